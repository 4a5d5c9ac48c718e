#pragma once

// The runtime's record of one account's live web session. Only the runtime's own sources (and their
// tests) include this header.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "browser/HumanVerifiedCaptureBrowser.h"
#include "capture/AccountCapturedInformation.h"
#include "foundation/AccountSessionIdentity.h"
#include "kit/Clock.h"
#include "kit/Task.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "platform/V3AccountFormCommand.h"
#include "platform/V3SessionRecovery.h"

namespace orv::browser {
class V3BrowserWindowContentView;
}

namespace orv::platform {

// Compared by identity: a replaced entry may still be held by running work, which then finds it no
// longer current and drops its result.
struct V3AccountBrowserRuntime::Entry {
  Entry(foundation::UserID owner, V3AccountFormCommand accountCommand,
        std::shared_ptr<browser::HumanVerifiedCaptureBrowser> page, foundation::AccountSessionIdentity sessionIdentity,
        Files userFiles, IsCurrent stillCurrent)
      : userID(owner),
        command(std::move(accountCommand)),
        browser(std::move(page)),
        identity(sessionIdentity),
        files(std::move(userFiles)),
        isCurrent(std::move(stillCurrent)),
        draft(!command.expectedRevision.has_value()) {}

  const foundation::UserID userID;
  // id (the key of the runtime's tables), name, settings.loginURL, settings.loginAccount, proxyID.
  V3AccountFormCommand command;
  // Owned for the entry's whole life; absent only in tests that keep the page out.
  const std::shared_ptr<browser::HumanVerifiedCaptureBrowser> browser;
  const foundation::AccountSessionIdentity identity;
  const Files files;
  const IsCurrent isCurrent;
  std::optional<std::string> lastURL;
  // The platform address entered in the window; it stands for settings.loginURL as the home.
  std::optional<std::string> bookmarkURL;
  bool platformVerificationHomeRequested = false;
  // An account not saved yet: no login-health polling, online notice or information refresh.
  bool draft = true;
  std::set<std::string> targets;
  std::optional<capture::AccountCapturedInformation> capturedAccountInformation;
  std::set<std::string> verifiedSubmissionTargetKeys;
  bool verifiedUnsettledContract = false;
  bool acquisitionInProgress = false;
  bool didPresentRealBetReminder = false;
  std::int64_t lastObservedRealBetCount = 0;
  // "member_account", "credit", "unsettled", "today_profit", "pan_type", "login_status".
  std::map<std::string, std::string> publicValues;
  std::map<std::string, std::string> refreshedFinancialValues;
  kit::Task acquisition;
  kit::Task loginHealth;
  std::shared_ptr<V3SessionRecoveryAttempt> recovery;
  bool recoveryScheduled = false;
  // Set when a recovery starts and by the manual-login path; only a recovery that succeeds or a
  // manual login accepted by the health check clears it.
  bool recoveryNeedsManual = false;
  bool manualLoginFormSeen = false;
  // Raised when a recovery starts and ends and when a platform logout starts.
  std::uint64_t recoveryRevision = 0;
  bool restoredAwaitingPage = false;
  bool challengePending = false;
  kit::Task navigationConfirm;
  // The observers were told online and not since told offline.
  bool announcedOnline = false;
  // The last observer notification; each new one waits for it.
  std::shared_ptr<V3AccountBrowserRuntime::NotificationLink> sessionNotification;
  kit::Task informationRefresh;
  bool informationRefreshScheduled = false;
  // Never cleared: the entry is retired after a platform logout.
  bool manualLogoutInProgress = false;
  bool submissionInFlight = false;
  bool verificationOpening = false;
  std::optional<std::string> platformVerificationTarget;
  bool platformVerificationActive = false;
  // Monotonic time of the last full login-health read (none yet: absent).
  std::optional<kit::Clock::TimePoint> lastHealthRead;
  bool healthReadInFlight = false;
  int explicitAuthRejections = 0;
  bool memberHomeRecoveryAttempted = false;
  bool memberHomeRetryRequested = false;
  // The last task of the chain that records capture observations.
  kit::Task writes;
  // The window content view that shows the page; cleared when that window goes.
  browser::V3BrowserWindowContentView* content = nullptr;
};

}  // namespace orv::platform
