#pragma once

// The closure ports through which the distribution center reaches the rest of the program: the
// user's account facts hub and the application's services. Tests replace any of them.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/V3LowQuotaNotice.h"
#include "distribution/AccountStateSnapshotStore.h"
#include "distribution/DistributionRuntimeSnapshot.h"
#include "executor/V3AccountInfoSnapshot.h"
#include "executor/V3OddsCheckPrompt.h"
#include "foundation/AccountPlatformFacts.h"
#include "foundation/AccountPlatformFactsContract.h"
#include "foundation/AccountSessionIdentity.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Asio.h"
#include "kit/ClosurePort.h"
#include "kit/Clock.h"
#include "kit/Decimal.h"
#include "kit/Instant.h"
#include "platform/V3PlatformSubmission.h"

namespace orv::executor {

// One reading of an account's facts through its live page; fails when the account cannot be read.
using V3AccountFactsReader = std::function<asio::awaitable<foundation::AccountPlatformFacts>()>;

// The operations of the user's account facts hub that distribution calls. `store` is the hub's
// snapshot store, fixed for the hub's life; the scheduler works over the same store.
struct V3AccountFactsHubPort {
  std::shared_ptr<distribution::AccountStateSnapshotStore> store;

  std::function<asio::awaitable<std::vector<foundation::AccountSessionIdentity>>()> onlineIdentities;
  std::function<asio::awaitable<std::vector<foundation::AccountSessionIdentity>>()> participatingIdentities;
  std::function<asio::awaitable<bool>(foundation::AccountID, foundation::PeriodID,
                                      foundation::AccountExecutionFactsRequirements, kit::Clock::Duration timeout,
                                      V3AccountFactsReader)>
      refreshExecutionFacts;
  std::function<asio::awaitable<bool>(foundation::AccountID, V3AccountFactsReader)> refreshDisplayFacts;
  std::function<asio::awaitable<bool>(foundation::AccountID, V3AccountFactsReader)> refreshClosingDisplay;
  std::function<asio::awaitable<void>(distribution::DistributionRuntimeState)> setDistributionRunState;
  std::function<asio::awaitable<bool>()> canRefreshIdleDisplay;
  std::function<asio::awaitable<std::uint64_t>()> idleDisplayGeneration;
  std::function<asio::awaitable<std::optional<foundation::AccountPlatformFacts>>(
      foundation::AccountID, kit::Clock::Duration timeout, V3AccountFactsReader)>
      refreshIdleDisplay;

  // A port over `store` whose every operation fails with "accountFactsHubDisconnected".
  static V3AccountFactsHubPort disconnected(std::shared_ptr<distribution::AccountStateSnapshotStore> store);
};

// What the user's draw timing says of the period on sale.
struct V3SealInfo {
  std::optional<kit::Instant> scheduledOpenAt;  // its scheduled draw, when known
  std::int64_t sealSeconds = 0;                 // how long before the draw betting closes
  std::string marketPhase;                      // "正常", "平台预热", "平台停盘" or "软件停盘"

  friend bool operator==(const V3SealInfo&, const V3SealInfo&) = default;
};

// The application's services as the center uses them. Every operation is awaited on the center's
// strand and runs wherever its owner runs it.
struct V3DistributionCenterPorts {
  using SessionReader = std::function<V3AccountFactsReader(foundation::AccountID)>;
  using BoundaryCallback = std::function<asio::awaitable<void>(kit::Instant)>;

  std::function<asio::awaitable<std::vector<V3AccountInfoSnapshot>>()> accountsProvider;
  SessionReader sessionReader;  // synchronous: gives the reader, reads nothing itself
  std::function<asio::awaitable<V3SealInfo>()> sealInfo;
  std::function<asio::awaitable<std::optional<std::string>>()> currentMarketPeriod;
  std::function<asio::awaitable<std::string>(kit::Instant)> phaseAt;
  std::function<asio::awaitable<std::int64_t>()> submissionDelay;  // milliseconds
  std::function<asio::awaitable<kit::Decimal>()> minimumActualQuota;
  // The odds the account's page shows for the product and period, by odds item key.
  std::function<asio::awaitable<std::map<std::string, std::string>>(
      foundation::AccountID, foundation::ProductID, std::string period, std::vector<std::string> itemKeys)>
      oddsReader;
  // Absent: the prompt port decides.
  std::function<asio::awaitable<V3OddsCheckOutcome>(V3OddsCheckPrompt)> oddsDecision;
  // Absent: accounts cannot be disabled from here.
  std::function<asio::awaitable<void>(foundation::AccountID)> disableAccount;
  std::function<asio::awaitable<platform::V3PlatformSubmissionResult>(
      foundation::AccountID, platform::V3PlatformSubmissionRequest, BoundaryCallback arm, BoundaryCallback started)>
      platformSubmitter;
  std::function<asio::awaitable<void>(std::vector<browser::V3LowQuotaNotice>)> lowQuotaNotice;
  std::function<asio::awaitable<void>()> onCycleChanged;

  // Ports that read nothing: no accounts, no market period, "正常", no delay, a zero minimum; the
  // readers and the submitter fail with "distributionPortDisconnected"; the notices go nowhere.
  static V3DistributionCenterPorts disconnected();
};

}  // namespace orv::executor
