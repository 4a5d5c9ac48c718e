#pragma once

// The account web-session runtime: one live entry per betting-site account of each hub user, with
// the account's page. This holds what the platform's reads and writes need of it: the user and entry
// guards, the entry lookup, and the one write, order submission.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "browser/HumanVerifiedCaptureBrowser.h"
#include "foundation/AccountPlatformBetNumber.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Clock.h"
#include "platform/V3AccountLoginHealthMonitor.h"
#include "platform/V3AccountOddsReader.h"
#include "platform/V3AccountPlatformFacts.h"
#include "platform/V3PlatformSubmission.h"

namespace orv::platform {

enum class V3AccountManualOperationError { busy };
std::string_view toString(V3AccountManualOperationError error);
// "该账号正在提交或打开验证页面，请稍后再试。"
std::string_view message(V3AccountManualOperationError error);
class V3AccountManualOperationException : public kit::Error {
 public:
  explicit V3AccountManualOperationException(V3AccountManualOperationError error);
  V3AccountManualOperationError error() const noexcept { return error_; }

 private:
  V3AccountManualOperationError error_;
};

class V3AccountBrowserRuntime {
 public:
  using IsCurrent = std::function<bool()>;
  // The account's captured-configuration folder (its draft's while `draft`); throws when the owner
  // is no longer current.
  using CapturedDirectory = std::function<asio::awaitable<std::filesystem::path>(const kit::Uuid& accountID, bool draft)>;

  struct Entry {
    Entry(foundation::UserID owner, kit::Uuid account, browser::HumanVerifiedCaptureBrowser* page, CapturedDirectory folders,
          IsCurrent stillCurrent)
        : userID(owner), accountID(account), browser(page), files(std::move(folders)), isCurrent(std::move(stillCurrent)) {}
    foundation::UserID userID;
    kit::Uuid accountID;
    browser::HumanVerifiedCaptureBrowser* browser = nullptr;
    CapturedDirectory files;
    IsCurrent isCurrent;
    bool draft = false;
    std::map<std::string, std::string> publicValues;
    bool challengePending = false;
    bool online = false;
    bool submissionInFlight = false;
    // The account's display name and the configured platform login name.
    std::string name;
    std::string loginAccount;
    std::map<std::string, std::string> refreshedFinancialValues;
    bool manualLogoutInProgress = false;
    bool memberHomeRecoveryAttempted = false;
    bool recoveryScheduled = false;
    bool restoredAwaitingPage = false;
    bool informationRefreshScheduled = false;
  };

  // The page reads the runtime's facts and odds reads use (the account page's readers unless a test
  // puts others in).
  struct PlatformReaders {
    std::function<asio::awaitable<V3AccountRealtimeInformationReading>(Entry&, std::filesystem::path)> realtime;
    std::function<asio::awaitable<capture::AccountCapturedInformation>(Entry&, std::filesystem::path)> fullInformation;
    std::function<asio::awaitable<V3AccountLoginHealthMonitor::Evidence>(Entry&)> evidence;
    std::function<asio::awaitable<std::map<std::string, std::string>>(
        Entry&, std::filesystem::path, foundation::ProductID, V3AccountOddsReader::Board, std::string market,
        std::string period, std::vector<std::string> itemKeys)>
        odds;
    std::function<asio::awaitable<void>(std::filesystem::path, kit::Uuid, capture::AccountCapturedInformation)>
        storeInformation;
    std::function<asio::awaitable<std::optional<capture::AccountCapturedInformation>>(std::filesystem::path, kit::Uuid)>
        storedInformation;
  };

  // What a mark tells the rest of the program: the session observer, the session recovery, the voice,
  // the window's alert and its login status.
  struct MarkHooks {
    std::function<void(Entry&)> notifyOffline;
    std::function<asio::awaitable<void>(std::shared_ptr<Entry>)> recoverSession;
    std::function<void(const std::string& accountName, bool challenge)> announce;
    std::function<void(Entry&, const std::string& text)> showFailure;
    std::function<void(const kit::Uuid& accountID, const std::string& status)> applyLoginStatus;
  };

  static constexpr std::chrono::seconds platformFactsBudget{40};
  bool speechEnabled = true;
  bool automaticRecoveryEnabled = false;
  V3AccountLoginHealthSettings loginHealth;
  PlatformReaders readers;
  MarkHooks hooks;

  // The odds of the items' plays on both boards, with the page's market letter.
  asio::awaitable<std::map<std::string, std::string>> readExecutionOdds(foundation::UserID userID, kit::Uuid id,
                                                                        foundation::ProductID product, std::string period,
                                                                        std::vector<std::string> itemKeys);
  // The account's full facts within the 40 s budget (30 realtime, then 15 member-information attempts).
  asio::awaitable<foundation::AccountPlatformFacts> readPlatformFacts(foundation::UserID userID, kit::Uuid id);
  // An online account's facts for the period: evidence, one realtime reading, the stored information.
  asio::awaitable<foundation::AccountPlatformFacts> readPeriodFacts(foundation::UserID userID, kit::Uuid id);

  void markChallenge(const std::shared_ptr<Entry>& entry);
  void markDisconnected(const std::shared_ptr<Entry>& entry, const std::string& reason);
  void observeFacts(const foundation::UserID& userID, IsCurrent isCurrent, std::function<asio::awaitable<void>()> onChange);
  std::map<kit::Uuid, std::map<std::string, std::string>> liveValues(const foundation::UserID& userID) const;

  explicit V3AccountBrowserRuntime(kit::Clock& clock);

  // Kept only while `isCurrent` answers true.
  void authorize(const foundation::UserID& userID, CapturedDirectory files, IsCurrent isCurrent);
  // Registers the live entry of its account, replacing any other.
  void registerEntry(std::shared_ptr<Entry> entry);
  void forget(const kit::Uuid& accountID);
  bool isOnline(const Entry& entry) const { return entry.online; }

  // The market letter of the page's "pan_type": 0-3 or A-D; "A" for anything else.
  static std::string marketLetter(const std::map<std::string, std::string>& publicValues);

  // Places one order through the account's page; main thread. Throws
  // config::V3LocalConfigurationException sessionUnavailable, V3PlatformSubmissionError
  // robotChallenge or notOnline, V3AccountManualOperationException busy, and the submitter's errors.
  asio::awaitable<V3PlatformSubmissionResult> submitExecution(
      foundation::UserID userID, kit::Uuid id, V3PlatformSubmissionRequest request,
      browser::HumanVerifiedCaptureBrowser::BoundaryCallback armBeforeBoundary,
      browser::HumanVerifiedCaptureBrowser::BoundaryCallback crossedBoundary);

  // The entry lookup that every platform read and write begins with (sessionUnavailable).
  asio::awaitable<std::shared_ptr<Entry>> lookup(const foundation::UserID& userID, const kit::Uuid& id);

 private:
  struct Authorization {
    IsCurrent isCurrent;
    CapturedDirectory files;
  };
  asio::awaitable<Authorization> requireCurrent(const foundation::UserID& userID);
  asio::awaitable<bool> current(const std::shared_ptr<Entry>& entry);

  void publishFacts(const foundation::UserID& userID);
  bool isCurrentNow(const std::shared_ptr<Entry>& entry) const;
  void useAccountPageReaders();

  struct FactHandler {
    IsCurrent isCurrent;
    std::function<asio::awaitable<void>()> onChange;
  };
  std::map<foundation::UserID, FactHandler> factHandlers_;
  kit::Clock& clock_;
  foundation::AccountPlatformBetNumberIssuer betNumbers_;
  std::map<foundation::UserID, Authorization> authorizations_;
  std::map<kit::Uuid, std::shared_ptr<Entry>> entries_;
};

}  // namespace orv::platform
