#pragma once

// The values the homepage windows render. Every type is an immutable value compared field by field;
// texts are display-ready (the producer formats them and writes placeholders such as "—" or "--").

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "distribution/AccountDistributionSnapshot.h"
#include "distribution/DistributionRuntimeSnapshot.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Decimal.h"
#include "strategy/StrategyMachineSnapshot.h"
#include "strategy/StrategyStatisticsPresentationSnapshot.h"

namespace orv::executor {

// The runtime triple shown on the homepage.
struct HomepageUISnapshot {
  strategy::StrategyMachineSnapshot strategy;
  distribution::DistributionRuntimeSnapshot distribution;
  std::vector<distribution::AccountDistributionSnapshot> accounts;

  // No strategy descriptor, stopped, no items or plan; distribution stopped without text or period;
  // no accounts.
  static HomepageUISnapshot empty() { return {}; }

  friend bool operator==(const HomepageUISnapshot&, const HomepageUISnapshot&) = default;
};

enum class HomepageCollectionVisualState { idle, running, warning, paused, stopped, error, officialBreak };
std::string_view toString(HomepageCollectionVisualState state) noexcept;
std::optional<HomepageCollectionVisualState> parseHomepageCollectionVisualState(std::string_view text) noexcept;

// The public draw header band.
struct HomepageHeaderSnapshot {
  std::string beijingClockText;
  std::string currentPeriodText;
  std::string sealCountdownText;
  std::string drawCountdownText;
  std::string drawTimeText;
  std::string latestDrawPeriodText;
  std::vector<std::string> latestDrawBallTexts;
  std::string latestDrawSumText;
  HomepageCollectionVisualState collectionState = HomepageCollectionVisualState::idle;
  std::string collectionStatusText;
  std::string updatedText;
  bool isDrawSoundEnabled = false;

  friend bool operator==(const HomepageHeaderSnapshot&, const HomepageHeaderSnapshot&) = default;
};

// The strategy statistics workspace.
struct HomepageStatisticsSnapshot {
  strategy::StrategyStatisticsPresentationSnapshot presentation;
  std::string detailFilterText;
  std::string overviewFilterText;

  friend bool operator==(const HomepageStatisticsSnapshot&, const HomepageStatisticsSnapshot&) = default;
};

enum class AccountCardVisualState { online, offline, loggedOut, disabled, needsAssistance };
std::string_view toString(AccountCardVisualState state) noexcept;
std::optional<AccountCardVisualState> parseAccountCardVisualState(std::string_view text) noexcept;

// The result of an account's last proxy check. Not hashable.
namespace account_card_proxy {
struct Connected {
  std::int64_t latencyMilliseconds = 0;
  friend bool operator==(const Connected&, const Connected&) = default;
};
struct Failed {
  std::string reason;
  friend bool operator==(const Failed&, const Failed&) = default;
};
struct Direct {
  friend bool operator==(const Direct&, const Direct&) = default;
};
struct NotChecked {
  friend bool operator==(const NotChecked&, const NotChecked&) = default;
};
struct Checking {
  friend bool operator==(const Checking&, const Checking&) = default;
};
}  // namespace account_card_proxy
using AccountCardProxyStatus = std::variant<account_card_proxy::Connected, account_card_proxy::Failed,
                                            account_card_proxy::Direct, account_card_proxy::NotChecked,
                                            account_card_proxy::Checking>;

// One account card. Only `requiresManualAssistance` changes after construction.
struct AccountCardPresentationSnapshot {
  foundation::AccountID id;
  std::string displayName;
  std::string marketMark;
  std::string shareText;
  std::string platformQuotaText;
  std::string actualQuotaText;
  std::string platformProfitText;
  std::string actualProfitText;
  std::string unsettledText;
  std::string statusText;
  AccountCardVisualState visualState = AccountCardVisualState::offline;
  bool isUserEnabled = false;
  bool requiresManualAssistance = false;
  bool hasSyncFailure = false;
  bool missedCurrentDistribution = false;
  std::string proxyText;
  AccountCardProxyStatus proxyStatus = account_card_proxy::NotChecked{};

  friend bool operator==(const AccountCardPresentationSnapshot&, const AccountCardPresentationSnapshot&) = default;
};

enum class StrategyDisplayRole { normal, positive, warning, danger, muted };
std::string_view toString(StrategyDisplayRole role) noexcept;
std::optional<StrategyDisplayRole> parseStrategyDisplayRole(std::string_view text) noexcept;

// One label and value line of the strategy panel.
struct StrategyDisplayItemPresentation {
  std::string id;
  std::string label;
  std::string value;
  StrategyDisplayRole role = StrategyDisplayRole::normal;

  friend bool operator==(const StrategyDisplayItemPresentation&, const StrategyDisplayItemPresentation&) = default;
};

// The unified distribution settings as the settings form shows them (option labels as stored).
struct DistributionSettingsPresentationSnapshot {
  std::optional<std::uint64_t> revision;
  std::string amountModeText;
  std::string finalRoundingText;
  std::string presetOddsText;
  std::string orvane20RebateText;
  std::string orvaneDiskRebateText;
  std::string methodText;
  std::string preparationText;
  std::string oddsCheckText;
  std::optional<std::string> feedbackText;
  bool isSaving = false;

  friend bool operator==(const DistributionSettingsPresentationSnapshot&,
                         const DistributionSettingsPresentationSnapshot&) = default;
};

// One order line (one distribution command of one account) of the management centre.
struct DistributionManagementRowSnapshot {
  foundation::ActionID id;
  foundation::AccountID accountID;
  std::string accountName;
  foundation::PeriodID targetPeriod;
  std::string productText;
  std::string playAndOddsText;
  std::string actualAmountText;
  std::string virtualAmountText;
  std::string submissionStatusText;
  std::string verificationStatusText;
  bool isConfirmedComplete = false;

  // The values in the order the management centre builds them: the product text last.
  static DistributionManagementRowSnapshot make(foundation::ActionID id, foundation::AccountID accountID,
                                                std::string accountName, foundation::PeriodID targetPeriod,
                                                std::string playAndOddsText, std::string actualAmountText,
                                                std::string virtualAmountText, std::string submissionStatusText,
                                                std::string verificationStatusText, bool isConfirmedComplete,
                                                std::string productText);

  friend bool operator==(const DistributionManagementRowSnapshot&, const DistributionManagementRowSnapshot&) = default;
};

// One account's section of the management centre for one period.
struct DistributionManagementAccountSnapshot {
  foundation::AccountID id;
  std::string accountName;
  foundation::PeriodID targetPeriod;
  std::string actualTotalText;
  std::string virtualTotalText;
  std::string submissionStatusText;
  std::string verificationStatusText;
  bool verificationInFlight = false;
  bool actionInFlight = false;
  std::vector<foundation::ActionID> selectedActionIDs;
  bool requiresManualAssistance = false;
  bool canAbandon = false;
  std::vector<DistributionManagementRowSnapshot> rows;

  // The values in the management centre's order: the rows before the two flags.
  static DistributionManagementAccountSnapshot make(
      foundation::AccountID id, std::string accountName, foundation::PeriodID targetPeriod,
      std::string actualTotalText, std::string virtualTotalText, std::string submissionStatusText,
      std::string verificationStatusText, bool verificationInFlight, bool actionInFlight = false,
      std::vector<foundation::ActionID> selectedActionIDs = {}, std::vector<DistributionManagementRowSnapshot> rows = {},
      bool canAbandon = false, bool requiresManualAssistance = false);

  friend bool operator==(const DistributionManagementAccountSnapshot&,
                         const DistributionManagementAccountSnapshot&) = default;
};

// The money totals of one period; amounts compare by numeric value (2.5 equals 2.50).
struct DistributionManagementTotalsSnapshot {
  foundation::PeriodID targetPeriod;
  std::optional<kit::Decimal> planAmount;
  kit::Decimal completedActualAmount;
  kit::Decimal completedVirtualAmount;

  friend bool operator==(const DistributionManagementTotalsSnapshot&,
                         const DistributionManagementTotalsSnapshot&) = default;
};

// One archived order line of the submission history.
struct V3DistributionHistoryEntry {
  std::string period;
  std::string archivedAtText;
  std::string accountName;
  std::string playAndOddsText;
  std::string actualAmountText;
  std::string virtualAmountText;
  std::string submissionStatusText;
  std::string verificationStatusText;

  friend bool operator==(const V3DistributionHistoryEntry&, const V3DistributionHistoryEntry&) = default;
};

// One page of the submission history; the default is the empty first page.
struct DistributionHistorySnapshot {
  std::vector<V3DistributionHistoryEntry> entries;
  bool hasPrevious = false;
  bool hasNext = false;
  std::vector<DistributionManagementTotalsSnapshot> totals;
  std::int64_t pageIndex = 1;
  std::vector<DistributionManagementAccountSnapshot> accounts;

  friend bool operator==(const DistributionHistorySnapshot&, const DistributionHistorySnapshot&) = default;
};

// The page of the submission history a request wants.
enum class DistributionHistoryPageDirection { newest, next, previous };

// Everything the homepage shows at one moment.
struct HomepageDisplaySnapshot {
  HomepageUISnapshot homepage;
  std::optional<HomepageHeaderSnapshot> header;
  std::optional<HomepageStatisticsSnapshot> statistics;
  std::vector<AccountCardPresentationSnapshot> accounts;
  std::vector<StrategyDisplayItemPresentation> strategyDisplayItems;
  std::optional<DistributionSettingsPresentationSnapshot> settings;
  std::vector<DistributionManagementAccountSnapshot> managementAccounts;
  std::optional<DistributionManagementTotalsSnapshot> managementTotals;
  DistributionHistorySnapshot submissionHistory;
  std::set<foundation::AccountID> manualAssistanceAccountIDs;

  // The values in the producers' order: the history page before the totals. The four optional parts
  // are always given; the others may be left at their defaults.
  static HomepageDisplaySnapshot make(std::optional<HomepageHeaderSnapshot> header,
                                      std::optional<HomepageStatisticsSnapshot> statistics,
                                      std::optional<DistributionSettingsPresentationSnapshot> settings,
                                      std::optional<DistributionManagementTotalsSnapshot> managementTotals);
  static HomepageDisplaySnapshot make(HomepageUISnapshot homepage, std::optional<HomepageHeaderSnapshot> header,
                                      std::optional<HomepageStatisticsSnapshot> statistics,
                                      std::vector<AccountCardPresentationSnapshot> accounts,
                                      std::vector<StrategyDisplayItemPresentation> strategyDisplayItems,
                                      std::optional<DistributionSettingsPresentationSnapshot> settings,
                                      std::vector<DistributionManagementAccountSnapshot> managementAccounts,
                                      DistributionHistorySnapshot submissionHistory,
                                      std::optional<DistributionManagementTotalsSnapshot> managementTotals,
                                      std::set<foundation::AccountID> manualAssistanceAccountIDs);

  // A copy with `homepage.distribution` replaced and every other field kept.
  HomepageDisplaySnapshot replacingDistribution(distribution::DistributionRuntimeSnapshot distribution) const;

  friend bool operator==(const HomepageDisplaySnapshot&, const HomepageDisplaySnapshot&) = default;
};

}  // namespace orv::executor
