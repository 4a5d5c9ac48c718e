#pragma once

// The account browser: one web view per opened betting-site account, in the account's own web data
// store, behind its proxy, locked to one trusted https origin. Main thread only: creation, every
// operation and every callback.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/AccountBrowserProfile.h"
#include "browser/AccountProxyConfiguration.h"
#include "browser/AccountProxyCredential.h"
#include "browser/AccountSecretVault.h"
#include "browser/PassiveCaptureScripts.h"
#include "browser/TrustedWebOrigin.h"
#include "capture/AccountCapturedInformation.h"
#include "capture/AccountCapturedOddsContract.h"
#include "capture/AccountCapturedRealtimeContract.h"
#include "capture/AccountCapturedSubmissionContract.h"
#include "foundation/AccountInstanceID.h"
#include "foundation/KeychainReference.h"
#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/Json.h"
#include "kit/Uuid.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace orv::browser {

enum class HumanVerifiedCaptureState {
  awaitingHumanVerification,
  humanVerified,
  credentialsFilled,
  capturing,
  paused,
  failedClosed,
};
std::string_view toString(HumanVerifiedCaptureState state);

struct AccountBrowserNavigationState {
  bool canGoBack = false;
  bool canGoForward = false;
  bool canReload = false;
  friend bool operator==(const AccountBrowserNavigationState&, const AccountBrowserNavigationState&) = default;
};

// One checked observation of the page (the capture bridge's, or the navigation policy's logout).
struct SanitizedObservation {
  std::string endpoint;
  std::string path;
  std::optional<int> statusCode;
  std::vector<std::string> targetKeys;
  std::map<std::string, std::string> publicValues;
  std::optional<std::string> submissionDiagnostic;
  std::optional<capture::AccountCapturedInformation> accountInformation;
  std::optional<capture::AccountCapturedInformationContract> informationContract;
  std::optional<capture::AccountCapturedRealtimeContract> realtimeContract;
  std::optional<capture::AccountCapturedOddsContract> oddsContract;
  std::optional<capture::AccountCapturedSubmissionContract> submissionContract;
  std::optional<capture::AccountCapturedUnsettledContract> unsettledContract;
};

// The attempts of one autofill run: at most 12, 250 ms before the first and 700 ms before each later.
struct AccountLoginAutofillAttemptState {
  static constexpr int maximumAttempts = 12;
  int attempts = 0;
  bool busy = false;
  int nextDelayMilliseconds() const { return attempts == 0 ? 250 : 700; }
  bool begin() {
    if (busy || attempts >= maximumAttempts) return false;
    busy = true;
    ++attempts;
    return true;
  }
  void finish() { busy = false; }
  bool canRetry() const { return !busy && attempts < maximumAttempts; }
  void reset() { *this = {}; }
  friend bool operator==(const AccountLoginAutofillAttemptState&, const AccountLoginAutofillAttemptState&) = default;
};

// What the page shows when its configuration is about to be acquired.
struct AccountConfigurationAcquisitionPageState {
  std::string path;
  bool dismissedLatestAnnouncement = false;
  bool latestAnnouncementPresent = false;
  bool loginRequired = false;
  bool loading = false;
  bool hasCurrentPeriod = false;
  std::int64_t visibleOddsCount = 0;
  std::optional<std::int64_t> closeSeconds;

  // A current period, not loading, more than 5 odds, and no countdown or one above 45 s.
  bool hasUsableOdds() const {
    return hasCurrentPeriod && !loading && visibleOddsCount > 5 && (!closeSeconds || *closeSeconds > 45);
  }
  friend bool operator==(const AccountConfigurationAcquisitionPageState&,
                         const AccountConfigurationAcquisitionPageState&) = default;
  // From the acquisition script's answer; ControlledWriteError boundaryNotObserved for another shape.
  static AccountConfigurationAcquisitionPageState fromAnswer(const std::optional<kit::json::Value>& answer);
};

class HumanVerifiedCaptureBrowser {
 public:
  static constexpr std::string_view executionBoundaryHandlerName = "orvaneAssistantExecutionBoundaryV1";
  static constexpr std::string_view messageHandlerName = "orvaneAssistantBridgeV1";
  static constexpr int kLoadTimeLimitSeconds = 60;

  struct Options {
    // Where the account's web data store lies: <dataStoreRoot>/<identifier>/data|cache.
    std::filesystem::path dataStoreRoot;
    // The clock of the load time limit.
    kit::Clock* clock = nullptr;
    // The page scripts; a stand-in when none is given.
    PassiveCaptureScriptProvider captureScripts;
  };

  // Throws WebSessionControllerError untrustedHome (home without a trusted origin), the proxy
  // credential store's own error, or BrowserProfileError. The credential store must outlive the call
  // only; the vault is kept (none: the user's vault in the secret service).
  HumanVerifiedCaptureBrowser(const kit::Uuid& userID, foundation::AccountInstanceID accountID,
                              std::uint64_t generation, std::string_view homeURL, const AccountProxyConfiguration& proxy,
                              foundation::PlatformPasswordKeychainReference credentialReference,
                              std::optional<kit::Uuid> websiteDataStoreIdentifier,
                              std::shared_ptr<AccountSecretVault> secretVault,
                              const AccountProxyCredentialStoring& proxyCredentialStore, Options options);
  ~HumanVerifiedCaptureBrowser();
  HumanVerifiedCaptureBrowser(const HumanVerifiedCaptureBrowser&) = delete;
  HumanVerifiedCaptureBrowser& operator=(const HumanVerifiedCaptureBrowser&) = delete;

  // A boundary callback of a controlled write: given the instant, it records durably what is about to
  // happen (arm) or has happened (started); a throw refuses the phase.
  using BoundaryCallback = std::function<asio::awaitable<void>(kit::Instant)>;
  static constexpr std::chrono::seconds kBoundaryCallbackLimit{3};
  // What a write waits for beyond its own request time-out before it is judged by the boundary.
  static constexpr std::chrono::seconds kWriteDeadlineMargin{5};

  // Callbacks, called synchronously on the main thread.
  std::function<void(const SanitizedObservation&)> onSanitizedObservation;
  std::function<void(const std::optional<std::string>& url)> onNavigationCommitted;
  std::function<void()> onNavigationFinished;
  std::function<bool()> onTopLevelNavigationRequested;
  std::function<void(const AccountBrowserNavigationState&)> onNavigationStateChange;
  std::function<void(const std::string& host)> onNavigationBlocked;
  std::function<void()> onProxyAuthenticationFailure;

  // Loads a URL of the trusted origin (60 s limit); any other is refused, counted and reported.
  void navigate(std::string_view url);
  bool goBack();
  bool goForward();
  bool reload();
  static bool isLogoutPath(std::string_view path);

  // Shows the page in a container (a GtkBox, GtkWindow or GtkOverlay), moving it from any other.
  void attach(GtkWidget* container);
  void detachFromDisplay();
  // Stops capture and loading, removes message handlers and user scripts for good.
  void stop();
  // Throws WebSessionControllerError untrustedHome; another origin stops the browser and shows an
  // empty document of the new origin.
  void updateTrustedHomeURL(std::string_view url);
  // Removes all website data of the store; true when nothing is left. Await on the main thread's
  // executor. Never throws.
  asio::awaitable<bool> removeOwnedWebsiteDataAndVerify();

  // Re-applies a changed proxy to the live store (the page is not reloaded). Throws the store's error
  // or BrowserProfileError, changing nothing.
  void applyProxyConfiguration(const AccountProxyConfiguration& proxy, const AccountProxyCredentialStoring& credentialStore);

  // ---- Capture bridge ----
  // Installs the capture intake and the execution boundary (both in the program's isolated world)
  // and moves to capturing; nothing in failedClosed.
  void startCapture(bool autofillAfterReload);
  // Only while capturing: removes both handlers, refuses every pending write boundary, moves to paused.
  void pauseCapture();
  // One message as the relay posted it ({href, message} as JSON text); the intake checks it and
  // calls onSanitizedObservation with what passes.
  void receiveRelayedCaptureMessage(std::string_view json);
  // The intake's checks and readers on one relayed post: an observation, or none when any check fails
  // (another frame origin, account, generation or type; no payload, endpoint or path; "takeTicket").
  static std::optional<SanitizedObservation> readRelayedCaptureMessage(std::string_view json,
                                                                       const TrustedWebOrigin& trustedOrigin,
                                                                       const foundation::AccountInstanceID& accountID,
                                                                       std::uint64_t generation, kit::Instant now);

  // ---- Page scripts ----
  // Await on kit::mainthread::executor(). Each runs `script` as the body of an async function whose
  // parameters are the members of `arguments` (an object), in the program's isolated world of the
  // main frame, raced against 8 seconds (AccountReadOnlyOperationTimeoutError). The value is the
  // script's result as JSON; none for undefined.
  asio::awaitable<std::optional<kit::json::Value>> callReadOnlyJavaScript(std::string script, kit::json::Value arguments);
  // The same, only while the main document is on the trusted origin (checked natively, before the
  // script runs); ControlledWriteError untrustedMainDocument otherwise.
  asio::awaitable<std::optional<kit::json::Value>> callTrustedMainDocumentReadOnlyJavaScript(std::string script,
                                                                                            kit::json::Value arguments);
  // Runs in the page's own world, for scripts that need the capture script's globals.
  asio::awaitable<std::optional<kit::json::Value>> callPageWorldJavaScript(std::string script, kit::json::Value arguments);

  // ---- Capture-script probes (for checkers; no runtime path uses them) ----
  // Whether the page's world shows the passive capture script's installed flag. Never throws: a
  // time-out, a script error or any other value is false.
  asio::awaitable<bool> captureBootstrapReady();
  // Loads a document (base: the trusted origin) whose first inline script notes whether the capture
  // script had already run, then reads that note up to 40 times, 25 ms apart on the clock. True proves
  // document-start placement in the page's world. Never throws.
  asio::awaitable<bool> validateDocumentStartCaptureTiming();

  // ---- Site navigation ----
  // Clicks the site's own visible control labelled `label` for `target` (in the program's world);
  // true when one was clicked. ControlledWriteError untrustedMainDocument when the main document or
  // the target is off the trusted origin; the deadline race's error.
  asio::awaitable<bool> activateCapturedPageNavigation(std::string target, std::string label);
  // Closes the site's announcement (the capture script's helper, in the page's world) and reads the
  // page's state.
  asio::awaitable<AccountConfigurationAcquisitionPageState> prepareConfigurationAcquisitionPage();

  // ---- Login autofill ----
  // Fills the login form of the trusted main document with the account's login (never submits it),
  // retrying up to 12 times. The login goes to the page script as arguments in the program's world;
  // a main document off the trusted origin is refused natively and counts as an attempt. Await on
  // kit::mainthread::executor(); never throws.
  asio::awaitable<void> autofillCredentialsAfterExplicitStart();
  static std::string_view loginAutofillScript();
  // Only in awaitingHumanVerification: records humanVerified, then one autofill attempt without pause
  // or retry ("filled" gives credentialsFilled). Never throws.
  asio::awaitable<void> confirmHumanVerification();
  // Mutes every sound of the page (renewed by the owner after each committed navigation).
  void enforceSilentPlayback();
  bool isSilent() const;

  // ---- Controlled writes ----
  void prepareControlledWrite();
  // Runs a write script behind the execution boundary (arguments gain boundaryToken,
  // boundaryAccountInstanceID, boundaryGeneration). Gives the script's value only when "arm" and
  // "started" were both approved; ControlledWriteError captureNotRunning, untrustedMainDocument,
  // boundaryNotObserved (never armed: nothing left the page) or boundaryRejected (armed: the page may
  // have sent); the script's own error otherwise. A script that has not ended `requestTimeout` plus
  // both callback limits plus a margin after the call is judged by the boundary it reached.
  asio::awaitable<std::optional<kit::json::Value>> callControlledSameOriginWriteJavaScript(
      std::string script, kit::json::Value arguments, BoundaryCallback armBeforeBoundary,
      BoundaryCallback crossedBoundary, std::chrono::milliseconds requestTimeout);
  int pendingWriteBoundaryCount() const;

  // A posted generation: an integral number of 0 or more (a fraction is dropped); nothing for text,
  // null or absence.
  static std::optional<std::uint64_t> messageGeneration(const kit::json::Value* value);

  HumanVerifiedCaptureState state() const;
  AccountProxyConfiguration::Kind proxyEgressKind() const;
  const std::optional<std::string>& proxyEgressEndpoint() const;
  int effectiveProxyConfigurationCount() const;
  const TrustedWebOrigin& trustedOrigin() const;
  int keychainReadCount() const;
  int injectedScriptCount() const;
  int installedMessageHandlerCount() const;
  int scheduledAutofillNavigationCount() const;
  int navigationRequestCount() const;
  int blockedNavigationCount() const;
  bool captureUserScriptInstalled() const;

  // The web view (for the window that shows it, and for tests).
  WebKitWebView* webView() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace orv::browser
