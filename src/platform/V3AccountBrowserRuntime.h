#pragma once

// The account web-session runtime: one live entry per betting-site account of the users it serves,
// each with the account's page. It opens, checks, recovers, logs out and cleans each account's web
// session, tells the session observers when an account comes online or goes offline, and carries
// the platform's reads and writes (the user and entry guards, the entry lookup, order submission).
// Everything runs on the main thread (the executor it is built with); there are no locks.
// The tasks it starts itself may outlive it: releasing it ends them without their touching it again.
// Its public coroutines use it across their waits: whoever awaits one keeps the runtime until it ends.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <string>
#include <vector>

#include "browser/AccountProxyCredential.h"
#include "browser/HumanVerifiedCaptureBrowser.h"
#include "config/V3ConfiguredAccountSessionPort.h"
#include "config/V3LocalConfigurationStore.h"
#include "config/V3LocalSecretVault.h"
#include "foundation/AccountPlatformBetNumber.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"
#include "kit/AsyncNotifier.h"
#include "kit/Clock.h"
#include "kit/Json.h"
#include "kit/SettingsStore.h"
#include "kit/Task.h"
#include "kit/TaskSet.h"
#include "platform/V3AccountConfigurationFiles.h"
#include "platform/V3AccountFormCommand.h"
#include "platform/V3AccountInformationReaders.h"
#include "platform/V3AccountLoginHealthMonitor.h"
#include "platform/V3AccountOddsReader.h"
#include "platform/V3AccountPlatformFacts.h"
#include "platform/V3CaptureNotices.h"
#include "platform/V3PlatformSubmission.h"
#include "platform/V3SessionRecovery.h"

namespace orv::browser {
class V3AccountBrowserWindows;
class V3AccountVoiceAnnouncer;
class V3BrowserWindowContentView;
}

namespace orv::platform {

enum class V3AccountManualOperationError { busy, notOnline, missingVerificationPage };
std::string_view toString(V3AccountManualOperationError error);
// busy: "该账号正在提交或打开验证页面，请稍后再试。"; notOnline: "该账号尚未登录，或登录会话已变化。请先恢复账号
// 登录。"; missingVerificationPage: "该账号缺少唯一有效的未结明细页面接口，请在账号采集中补齐。"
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

  // The user's account configuration files: the store (landing page, logout path, folders), or only
  // a folder lookup where a test keeps the store out.
  class Files {
   public:
    Files() = default;
    Files(std::nullptr_t) {}
    template <class F>
      requires std::is_constructible_v<CapturedDirectory, F> && (!std::is_same_v<std::decay_t<F>, std::nullptr_t>) &&
               (!std::is_same_v<std::decay_t<F>, Files>)
    Files(F directory) : directory_(std::move(directory)) {}
    Files(std::shared_ptr<V3AccountConfigurationFiles> store) : store_(std::move(store)) {}
    explicit operator bool() const { return store_ != nullptr || static_cast<bool>(directory_); }
    asio::awaitable<std::filesystem::path> operator()(const kit::Uuid& accountID, bool draft) const;
    const std::shared_ptr<V3AccountConfigurationFiles>& store() const { return store_; }

   private:
    std::shared_ptr<V3AccountConfigurationFiles> store_;
    CapturedDirectory directory_;
  };

  // One account's live session; defined in V3AccountBrowserRuntimeEntry.h.
  struct Entry;
  // One observer notification of an entry: whether it has ended.
  struct NotificationLink {
    bool done = false;
    kit::AsyncNotifier ended;
  };

  enum class AccountConnectionState { online, offline, loggedOut, loggingIn, disconnected };
  static std::string_view toString(AccountConnectionState state);
  static std::optional<AccountConnectionState> connectionState(std::string_view text);

  struct SessionObservers {
    std::function<asio::awaitable<void>(foundation::AccountSessionIdentity)> online;
    std::function<asio::awaitable<void>(foundation::AccountSessionIdentity, AccountConnectionState)> offline;
  };

  // What the runtime is built with. The executor is the main thread's (an io_context in tests).
  struct Options {
    asio::any_io_executor executor;
    std::shared_ptr<config::V3LocalConfigurationStore> store;
    std::shared_ptr<config::V3LocalSecretVault> secrets;
    // The user-defaults store (the recovery preference).
    std::shared_ptr<kit::SettingsStore> defaults;
    // Where the floor of session generations is kept (0600) across runs; none keeps it in memory.
    std::filesystem::path generationFile;
    bool speechEnabled = true;
    // How account pages are built (their data-store root, scripts, clock).
    browser::HumanVerifiedCaptureBrowser::Options pageOptions;
  };


  // The calls the runtime makes on an account page; each defaults to the entry's browser. Tests put
  // their own in.
  struct PageCalls {
    std::function<void(Entry&, const std::string& url)> navigate;
    std::function<asio::awaitable<std::optional<kit::json::Value>>(Entry&, std::string script, kit::json::Value arguments)>
        script;
    // A script that first checks that the page's document is on the account's trusted origin.
    std::function<asio::awaitable<std::optional<kit::json::Value>>(Entry&, std::string script, kit::json::Value arguments)>
        trustedScript;
    std::function<asio::awaitable<bool>(Entry&, std::string target, std::string label)> click;
    std::function<void(Entry&)> stop;
    std::function<asio::awaitable<bool>(Entry&)> removeWebsiteData;
  };

  // Builds an account's page for an open; tests give one that returns none.
  struct OpenRequest {
    foundation::UserID userID;
    V3AccountFormCommand command;
    std::uint64_t generation = 0;
    std::optional<config::V3LocalProxyRecord> proxy;
    // The login material, held in memory only.
    std::string password;
    std::optional<browser::AccountProxyCredentialReference> proxyReference;
    std::optional<browser::AccountProxyCredential> proxyCredential;
  };
  using PageFactory =
      std::function<asio::awaitable<std::shared_ptr<browser::HumanVerifiedCaptureBrowser>>(const OpenRequest&)>;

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

  // Extra taps on the marks (the window's alert, the voice, the login status); the observers and the
  // recovery are the runtime's own.
  struct MarkHooks {
    std::function<void(Entry&)> notifyOffline;
    std::function<asio::awaitable<void>(std::shared_ptr<Entry>)> recoverSession;
    std::function<void(const std::string& accountName, bool challenge)> announce;
    std::function<void(Entry&, const std::string& text)> showFailure;
    std::function<void(const kit::Uuid& accountID, const std::string& status)> applyLoginStatus;
  };

  static constexpr std::chrono::seconds platformFactsBudget{40};
  static constexpr std::chrono::seconds loginHealthPeriod{2};
  static constexpr std::chrono::seconds healthReadSpacing{10};
  static constexpr std::chrono::milliseconds navigationConfirmDelay{1500};

  // Runtime state, main thread only.
  bool speechEnabled = true;
  std::shared_ptr<config::V3LocalConfigurationStore> store;
  std::shared_ptr<config::V3LocalSecretVault> secrets;
  bool presentsWindows = true;
  bool automaticRecoveryEnabled = true;
  std::optional<kit::Uuid> captureID;
  std::optional<kit::Uuid> verificationID;
  V3AccountLoginHealthSettings loginHealth;
  PlatformReaders readers;
  MarkHooks hooks;
  PageCalls page;
  PageFactory makePage;
  // The voice of challenge, disconnection and recovery notices (none: silent).
  std::shared_ptr<browser::V3AccountVoiceAnnouncer> voice;
  // False keeps every window out (a program or test without a display).
  bool showsWindows = true;
  static constexpr std::chrono::seconds recoveryTimeout{25};
  static constexpr std::chrono::milliseconds recoveryPollInterval{100};
  // Empties the account's web data store in a helper process (the deletion's second step; the
  // cleaner by default).
  std::function<asio::awaitable<void>(foundation::UserID, foundation::AccountID)> cleanWebData;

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

  // Options with only a clock: the main thread's executor, nothing stored.
  explicit V3AccountBrowserRuntime(kit::Clock& clock);
  V3AccountBrowserRuntime(kit::Clock& clock, Options options);
  ~V3AccountBrowserRuntime();
  V3AccountBrowserRuntime(const V3AccountBrowserRuntime&) = delete;
  V3AccountBrowserRuntime& operator=(const V3AccountBrowserRuntime&) = delete;

  // Kept only while `isCurrent` answers true.
  void authorize(const foundation::UserID& userID, Files files, IsCurrent isCurrent);
  // Replaces any earlier pair of the user.
  void observeSessions(const foundation::UserID& userID, SessionObservers observers);
  void suppressWindowPresentation() { presentsWindows = false; }
  // Registers the live entry of its account, replacing any other.
  void registerEntry(std::shared_ptr<Entry> entry);
  void forget(const kit::Uuid& accountID);
  std::shared_ptr<Entry> entry(const kit::Uuid& accountID) const;
  // Online: no recovery running, scheduled or owed; the configured member shown (any letter case);
  // a credit, thousands separators removed, that is a decimal number not below zero.
  bool isOnline(const Entry& entry) const;
  void notifyOnline(const std::shared_ptr<Entry>& entry);
  void notifyOffline(const std::shared_ptr<Entry>& entry, AccountConnectionState state);

  // Generations: the floor every generation handed out by this runtime lies above, and the last
  // one handed out or retired per account.
  std::uint64_t generationBase() const { return generationBase_; }
  std::optional<std::uint64_t> generation(const kit::Uuid& accountID) const;
  // Hands out the account's next generation (kept in the floor file before it is returned).
  std::uint64_t nextGeneration(const kit::Uuid& accountID);
  // Retires the account's current generation, entry or not.
  void retireGeneration(const kit::Uuid& accountID);

  // The session port the account lifecycle coordinator drives.
  config::V3ConfiguredAccountSessionPort sessionPort();
  asio::awaitable<foundation::AccountSessionIdentity> login(config::V3AccountLoginConfiguration configuration,
                                                            kit::Uuid authorizationAttemptID);
  asio::awaitable<void> revoke(foundation::AccountSessionIdentity identity, kit::Uuid authorizationAttemptID);
  asio::awaitable<void> logout(foundation::UserID userID, foundation::AccountID accountID);
  asio::awaitable<void> deleteAccount(foundation::UserID userID, foundation::AccountID accountID);
  asio::awaitable<void> switchUser(std::optional<foundation::UserID> userID);

  // Opens the account's entry under a new generation (reusing a matching live one unless forceNew).
  asio::awaitable<std::shared_ptr<Entry>> open(foundation::UserID userID, V3AccountFormCommand command, bool forceNew);
  // The teardown of one account's entry; `reason` names the calling operation. The first form acts on
  // the entry of whatever user holds the account.
  asio::awaitable<void> stop(kit::Uuid accountID, std::string reason);
  asio::awaitable<void> stop(foundation::UserID userID, kit::Uuid accountID, std::string reason);
  // Re-applies a proxy record (none: direct) to a live entry's page in place.
  asio::awaitable<void> applyProxy(std::optional<config::V3LocalProxyRecord> record, std::shared_ptr<Entry> entry);
  // The holder of the account windows, made on first use.
  browser::V3AccountBrowserWindows& windows();
  void accountWebClosed(const kit::Uuid& accountID);
  void closePlatformVerification(Entry& entry);
  // The origin a logout expects the page on: the bookmark or login address as the page writes its
  // origin (lower case, no port for 443); none for an address without a trusted https origin.
  static std::optional<std::string> logoutOrigin(const Entry& entry);

  // Login health: the 2 s polling task and one check.
  void startLoginHealth(const std::shared_ptr<Entry>& entry);
  asio::awaitable<void> checkLoginHealth(std::shared_ptr<Entry> entry, bool forceRead = false);

  // Account windows and existing sessions.
  bool hasExistingWeb(const foundation::UserID& userID, const kit::Uuid& id) const;
  asio::awaitable<bool> presentExistingWeb(foundation::UserID userID, kit::Uuid id);
  // presentExistingWeb, with sessionUnavailable when there is no such session.
  asio::awaitable<void> restoreWeb(foundation::UserID userID, kit::Uuid id);
  // Holds a draft's capture still while it is saved (true: it was capturing), and restarts it after
  // a failed save.
  asio::awaitable<bool> suspendDraftForSave(foundation::UserID userID, kit::Uuid id);
  asio::awaitable<void> resumeDraftAfterFailedSave(foundation::UserID userID, kit::Uuid id);
  void clearChallenge(const std::shared_ptr<Entry>& entry);
  // The platform address edit of the window; false when refused.
  bool editPlatform(const std::shared_ptr<Entry>& entry, const std::string& text);

  // Platform verification: the account window steered to the platform's unsettled-orders page.
  asio::awaitable<void> openPlatformVerification(foundation::UserID userID, kit::Uuid id, foundation::PeriodID targetPeriod);
  asio::awaitable<std::optional<std::string>> capturedMemberHome(std::shared_ptr<Entry> entry);

  // Recovery.
  asio::awaitable<bool> recoverSession(std::shared_ptr<Entry> entry, bool announces, bool showsFailure,
                                       bool wasDisconnected = false);
  asio::awaitable<bool> attemptLoginRecovery(foundation::UserID userID, kit::Uuid id);
  asio::awaitable<bool> presentManualLogin(foundation::UserID userID, kit::Uuid id);

  // Platform logout.
  // True once the platform's login page showed after the logout.
  asio::awaitable<bool> requestPlatformLogout(foundation::UserID userID, kit::Uuid id);

  // User switch, user stop and proxy changes.
  asio::awaitable<void> stopUser(foundation::UserID userID);
  asio::awaitable<void> stopProxySessions(foundation::UserID userID, kit::Uuid proxyID);
  asio::awaitable<void> proxyChanged(foundation::UserID userID, kit::Uuid proxyID);

  // Writes "[v3-capture] " and the text as one line to standard error.
  static void diag(std::string_view text);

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

  // Whether the entry is still the live one of its account, its user current and the task not
  // cancelled.
  asio::awaitable<bool> current(const std::shared_ptr<Entry>& entry);
  const asio::any_io_executor& executor() const { return executor_; }
  kit::Clock& clock() const { return clock_; }

  // ---- Account configuration capture: the capture window, its acquisition, templates and the
  // verification after login. Main thread only. ----
  using Target = V3CaptureTarget;
  enum class DuplicateTemplateAction { overwrite, saveAs, cancel };
  using ConfigurationVerificationSummary = V3ConfigurationVerificationSummary;

  // A sheet on the account's window: message, informative text, buttons in order (the first answers
  // 1000, the next 1001, ...), and an optional text field (260 × 24) with its placeholder and text.
  struct SheetRequest {
    std::string message;
    std::string informative;
    bool warning = false;
    std::vector<std::string> buttons;
    std::optional<std::string> fieldText;
    std::string fieldPlaceholder;
  };
  struct SheetAnswer {
    int response = 0;
    std::string fieldText;
  };

  // The page calls of the capture workflow; each defaults to the entry's browser. Tests put their own in.
  struct CaptureCalls {
    std::function<asio::awaitable<void>(Entry&)> startCapture;
    std::function<void(Entry&)> pauseCapture;
    std::function<browser::HumanVerifiedCaptureState(const Entry&)> state;
    // The acquisition script in the page's world with its arguments.
    std::function<asio::awaitable<std::optional<kit::json::Value>>(Entry&, std::string, kit::json::Value)> acquire;
    std::function<asio::awaitable<void>(Entry&)> autofill;
  };
  // The reads of a verification after login; each defaults to the account page's reader.
  struct VerificationReads {
    std::function<asio::awaitable<V3AccountRealtimeInformationReading>(Entry&, std::filesystem::path)> realtime;
    std::function<asio::awaitable<V3AccountCurrentPeriodReader::Timing>(Entry&, std::filesystem::path)> timing;
    std::function<asio::awaitable<capture::AccountCapturedInformation>(Entry&, std::filesystem::path)> information;
    std::function<asio::awaitable<int>(Entry&, V3AccountOddsProduct, V3AccountOddsBoard, std::string period,
                                       std::string market, std::filesystem::path)>
        odds;
  };
  CaptureCalls capturePage = accountCapturePageCalls();
  // Remembers the entry's last page as its landing page when it qualifies (the session side's).
  std::function<void(const std::shared_ptr<Entry>&)> landingPage;
  // The session side's change of an entry's platform address (answers whether it was taken).
  std::function<bool(const std::shared_ptr<Entry>&, const std::string&)> platformAddressChange;
  // Sees each proxy configuration applied to an entry's page with its credential store (tests).
  std::function<void(Entry&, const browser::AccountProxyConfiguration&, const browser::AccountProxyCredentialStoring&)>
      proxyApplied;
  VerificationReads verificationReads = accountPageVerificationReads();
  // Answers sheets instead of the user where a test wants it (none: the window's own sheet).
  std::function<asio::awaitable<SheetAnswer>(const SheetRequest&, Entry&)> sheetResponder;

  static const std::vector<Target>& allTargets();
  static std::string targetName(std::string_view key);
  std::set<std::string> effectiveTargetKeys(const browser::SanitizedObservation& observation, Entry& entry);
  static bool hasAllReadOnlyTargets(const Entry& entry);
  static int observedRealBetCount(const Entry& entry);
  static std::vector<Target> orderedMissingRealBetTargets(const Entry& entry);
  // The market letter of a site code or a member-page letter (0, 2, 3, 4 and A-D), or none.
  static std::optional<std::string> marketLetter(const std::optional<std::string>& value);

  void presentAlert(const std::string& title, const std::string& detail, bool warning,
                    const std::shared_ptr<Entry>& entry, std::function<void()> completion = {});
  asio::awaitable<void> focusCapture(foundation::UserID userID, kit::Uuid id);
  asio::awaitable<void> presentCaptureNotice(foundation::UserID userID, kit::Uuid id, std::string title,
                                             std::string detail);

  void refreshCaptureState(const std::shared_ptr<Entry>& entry);
  void presentRealBetProgressIfNeeded(const std::shared_ptr<Entry>& entry);
  // The recording of one observation, after the one before it (see record()).
  asio::awaitable<void> recordObservation(kit::Task previous, std::weak_ptr<Entry> weak,
                                          browser::SanitizedObservation observation, std::uint64_t revision);

  void acquire(const std::shared_ptr<Entry>& entry, std::function<void()> completion = {});
  asio::awaitable<std::pair<bool, std::string>> acquirePhase(std::string phase, std::shared_ptr<Entry> entry);
  void presentAcquisitionSummary(const std::shared_ptr<Entry>& entry, bool automaticTraversalSucceeded);

  void generateReusableTemplate(const std::shared_ptr<Entry>& entry);
  asio::awaitable<std::optional<std::string>> promptTemplateName(std::string defaultName, std::shared_ptr<Entry> entry);
  asio::awaitable<DuplicateTemplateAction> chooseDuplicateTemplateAction(std::string name, std::shared_ptr<Entry> entry);
  // 0 without a window; otherwise the answer of the sheet, awaited (no nested main loop).
  asio::awaitable<SheetAnswer> runSheet(SheetRequest request, std::shared_ptr<Entry> entry);

  // Puts the entry's page into a window's content view and wires the view's controls to the entry.
  void attach(const std::shared_ptr<Entry>& entry, browser::V3BrowserWindowContentView& content);
  asio::awaitable<void> presentCapture(foundation::UserID userID, V3AccountFormCommand command,
                                       std::function<void()> onSave, std::function<void()> onTemplate);
  asio::awaitable<void> promoteDraft(foundation::UserID userID, kit::Uuid id);
  asio::awaitable<void> updateAccountConfiguration(foundation::UserID userID, config::V3LocalAccountRecord account);
  asio::awaitable<void> presentTemplateVerification(foundation::UserID userID, V3AccountFormCommand command,
                                                    std::function<void()> onVerified);
  asio::awaitable<ConfigurationVerificationSummary> verifyConfigurationAfterLogin(std::shared_ptr<Entry> entry);

 private:
  struct Authorization {
    IsCurrent isCurrent;
    Files files;
  };
  asio::awaitable<Authorization> requireCurrent(const foundation::UserID& userID);

  void publishFacts(const foundation::UserID& userID);
  bool isCurrentNow(const std::shared_ptr<Entry>& entry) const;
  void useAccountPageReaders();
  void useAccountPageCalls();
  void useAccountPageFactory(browser::HumanVerifiedCaptureBrowser::Options options);
  void reserveGenerations(std::uint64_t through);
  void chainNotification(Entry& entry, asio::awaitable<void> call);
  struct ProxyMaterial {
    std::optional<browser::AccountProxyCredentialReference> reference;
    std::optional<browser::AccountProxyCredential> credential;
  };
  asio::awaitable<ProxyMaterial> proxyMaterial(foundation::UserID userID,
                                               const std::optional<config::V3LocalProxyRecord>& record);
  void wirePage(const std::shared_ptr<Entry>& entry);
  void navigationCommitted(const std::shared_ptr<Entry>& entry, const std::optional<std::string>& url);
  void record(const browser::SanitizedObservation& observation, const std::shared_ptr<Entry>& entry);
  void showWeb(const std::shared_ptr<Entry>& entry);
  // The failure sheet "知道了" on the entry's window, when windows are presented and it has none.
  void showFailure(const std::shared_ptr<Entry>& entry, const std::string& message, const std::string& title = "账号配置");
  void applyStatus(const Entry& entry, const std::string& status);
  void announce(std::function<void(browser::V3AccountVoiceAnnouncer&)> speak);
  void rememberLandingURL(const std::shared_ptr<Entry>& entry, const std::optional<std::string>& url);
  asio::awaitable<std::shared_ptr<Entry>> recoverableEntry(foundation::UserID userID, kit::Uuid id);

  struct FactHandler {
    IsCurrent isCurrent;
    std::function<asio::awaitable<void>()> onChange;
  };
  std::map<foundation::UserID, FactHandler> factHandlers_;
  kit::Clock& clock_;
  asio::any_io_executor executor_;
  std::shared_ptr<kit::SettingsStore> defaults_;
  std::filesystem::path generationFile_;
  std::uint64_t generationBase_ = 0;
  std::uint64_t reservedGenerations_ = 0;
  foundation::AccountPlatformBetNumberIssuer betNumbers_;
  std::map<foundation::UserID, Authorization> authorizations_;
  std::map<kit::Uuid, std::shared_ptr<Entry>> entries_;
  std::map<kit::Uuid, std::uint64_t> generations_;
  std::set<kit::Uuid> pending_;
  std::map<foundation::UserID, SessionObservers> sessionObservers_;
  std::unique_ptr<browser::V3AccountBrowserWindows> windows_;

  // ---- Account configuration capture ----
  CaptureCalls accountCapturePageCalls();
  VerificationReads accountPageVerificationReads();

  // ---- Task bodies ----
  // The runtime's own tasks (save gates, recordings, acquisitions, health polls, recoveries, template
  // runs, verifications) reach the runtime only through a Self: it gives the runtime only while the
  // runtime lives, so a task that resumes after the runtime was released ends instead of touching it.
  using Self = kit::OwnerRef<V3AccountBrowserRuntime>;
  Self ownerRef() { return tasks_.ref(this); }
  static asio::awaitable<void> saveGate(Self self, std::weak_ptr<Entry> weak, std::size_t missingCount);
  static asio::awaitable<void> recordObservationOf(Self self, kit::Task previous, std::weak_ptr<Entry> weak,
                                                   browser::SanitizedObservation observation,
                                                   std::uint64_t revision);
  static asio::awaitable<void> runAcquisition(Self self, std::weak_ptr<Entry> weak,
                                              std::function<void()> completion);
  static asio::awaitable<std::pair<bool, std::string>> acquirePhaseOf(Self self, std::string phase,
                                                                      std::shared_ptr<Entry> entry);
  static asio::awaitable<void> runTemplateGeneration(Self self, std::weak_ptr<Entry> weak);
  static asio::awaitable<void> runVerification(Self self, std::weak_ptr<Entry> weak,
                                               V3AccountFormCommand command,
                                               std::function<void()> onVerified);
  static asio::awaitable<ConfigurationVerificationSummary> verifyConfigurationOf(
      Self self, std::shared_ptr<Entry> entry);
  static asio::awaitable<void> confirmNavigation(Self self, std::weak_ptr<Entry> weak);
  static asio::awaitable<void> pollLoginHealth(Self self, std::weak_ptr<Entry> weak);
  static asio::awaitable<void> checkLoginHealthOf(Self self, std::shared_ptr<Entry> entry, bool forceRead);
  static asio::awaitable<void> handleRejectedRead(Self self, std::shared_ptr<Entry> entry, std::string code);
  static asio::awaitable<void> confirmOnline(Self self, std::shared_ptr<Entry> entry);
  static asio::awaitable<void> recoverMemberHome(Self self, std::shared_ptr<Entry> entry);
  static asio::awaitable<void> enterPendingVerification(Self self, std::shared_ptr<Entry> entry);
  static asio::awaitable<std::optional<std::string>> capturedMemberHomeOf(Self self,
                                                                          std::shared_ptr<Entry> entry);
  static asio::awaitable<bool> recoverSessionOf(Self self, std::shared_ptr<Entry> entry, bool announces,
                                                bool showsFailure, bool wasDisconnected);
  static asio::awaitable<bool> recoveryOperation(Self self, std::weak_ptr<Entry> weak,
                                                 std::shared_ptr<V3SessionRecoveryAttempt> attempt);
  static asio::awaitable<bool> recoveryAttemptSteps(Self self, std::weak_ptr<Entry> weak,
                                                    std::shared_ptr<V3SessionRecoveryAttempt> attempt);

  // The runtime's tasks and its lifeline; callbacks handed to pages and windows (which may outlive
  // the runtime) check its token. Last member: it goes first, before anything its tasks could reach.
  kit::TaskSet tasks_;
};

}  // namespace orv::platform
