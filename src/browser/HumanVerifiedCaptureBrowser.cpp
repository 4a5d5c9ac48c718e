#include "browser/HumanVerifiedCaptureBrowser.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <webkit/webkit.h>

#include <boost/asio/detached.hpp>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include "browser/AccountExecutionBoundary.h"
#include "browser/AccountReadOnlyOperationTimeout.h"
#include "browser/AccountWebKitDataStore.h"
#include "browser/CapturePayloadReaders.h"
#include "capture/AccountCapturedContractDecoder.h"
#include "capture/AccountPassiveCaptureScript.h"
#include "kit/GioCall.h"
#include "browser/SystemAccountSecretVault.h"
#include "kit/MainThread.h"
#include "kit/Task.h"
#include "kit/Text.h"
#include "kit/Url.h"

namespace orv::browser {

namespace {

constexpr std::size_t kLogoutPathLimit = 512;

struct ProxyAuthenticationContext {
  std::string host;
  int port = 0;
  std::optional<AccountProxyCredential> credential;
};

std::optional<ProxyAuthenticationContext> makeProxyAuthenticationContext(
    const AccountProxyConfiguration& proxy, const AccountProxyCredentialStoring& credentialStore) {
  if (proxy.kind() == AccountProxyConfiguration::Kind::direct) return std::nullopt;
  std::optional<AccountProxyCredential> credential;
  if (proxy.credentialReference()) credential = credentialStore.credential(*proxy.credentialReference());
  return ProxyAuthenticationContext{kit::text::asciiLower(proxy.host()), proxy.port(), std::move(credential)};
}

std::optional<std::string> egressEndpointOf(const AccountProxyConfiguration& proxy) {
  if (proxy.kind() == AccountProxyConfiguration::Kind::direct) return std::nullopt;
  return proxy.host() + ":" + std::to_string(proxy.port());
}

enum class Policy { allow, cancel };

std::string viewUri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

bool isProxyAuthenticationFailure(const GError* error) {
  if (error == nullptr) return false;
  if (error->domain == G_IO_ERROR &&
      (error->code == G_IO_ERROR_PROXY_AUTH_FAILED || error->code == G_IO_ERROR_PROXY_NEED_AUTH)) {
    return true;
  }
  std::string message = kit::text::asciiLower(error->message != nullptr ? error->message : "");
  return message.find("proxy") != std::string::npos && message.find("authentication") != std::string::npos;
}

}  // namespace

std::string_view toString(HumanVerifiedCaptureState state) {
  switch (state) {
    case HumanVerifiedCaptureState::awaitingHumanVerification: return "awaitingHumanVerification";
    case HumanVerifiedCaptureState::humanVerified: return "humanVerified";
    case HumanVerifiedCaptureState::credentialsFilled: return "credentialsFilled";
    case HumanVerifiedCaptureState::capturing: return "capturing";
    case HumanVerifiedCaptureState::paused: return "paused";
    case HumanVerifiedCaptureState::failedClosed: return "failedClosed";
  }
  return "failedClosed";
}

struct HumanVerifiedCaptureBrowser::Impl : std::enable_shared_from_this<Impl> {
  HumanVerifiedCaptureBrowser* owner = nullptr;
  WebKitWebView* webView = nullptr;
  WebKitUserContentManager* contentController = nullptr;
  WebKitNetworkSession* dataStore = nullptr;
  kit::Clock* clock = nullptr;

  bool shouldAutofillAfterCaptureReload = true;
  HumanVerifiedCaptureState state = HumanVerifiedCaptureState::awaitingHumanVerification;
  AccountProxyConfiguration::Kind proxyEgressKind = AccountProxyConfiguration::Kind::direct;
  std::optional<std::string> proxyEgressEndpoint;
  foundation::AccountInstanceID accountID;
  std::uint64_t generation = 0;
  foundation::PlatformPasswordKeychainReference credentialReference;
  TrustedWebOrigin trustedOrigin;
  std::shared_ptr<AccountSecretVault> secretVault;
  std::optional<ProxyAuthenticationContext> proxyAuthenticationContext;
  bool proxyAuthenticationFailureReported = false;
  bool handlerInstalled = false;
  bool executionBoundaryHandlerInstalled = false;
  bool controlledWriteEnabled = false;
  bool captureUserScriptInstalled = false;
  int keychainReadCount = 0;
  int injectedScriptCount = 0;
  int installedMessageHandlerCount = 0;
  int scheduledAutofillNavigationCount = 0;
  // The pending automatic autofill after a capture reload; a new schedule replaces (cancels) it.
  kit::Task autofillTask;
  void scheduleAutofillAfterCaptureReload();
  void cancelAutofillAfterCaptureReload() { autofillTask = kit::Task(); }
  static asio::awaitable<void> autofillAfterCaptureReload(std::weak_ptr<Impl> weak);
  int navigationRequestCount = 0;
  int blockedNavigationCount = 0;

  struct PendingWriteBoundary {
    BoundaryCallback armBeforeBoundary;
    BoundaryCallback callback;
    bool phaseRunning = false;
    bool armed = false;
    bool approved = false;
    bool started = false;
    bool replied = false;
  };
  std::map<std::string, std::shared_ptr<PendingWriteBoundary>> pendingWriteBoundaries;

  static gboolean onBoundaryMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data);
  static void onCaptureMessage(WebKitUserContentManager*, JSCValue* value, gpointer data);
  void installBoundaryHandler();
  void removeBridgeHandlers();

  // One main-frame load, from its start to the next: a refusal is counted once in it, and a failure
  // reports the end of the navigation once.
  bool blockedThisLoad = false;
  bool failedThisLoad = false;
  bool proxyCredentialOfferedThisLoad = false;
  bool responseThisLoad = false;
  std::uint64_t loadEpoch = 0;

  Impl(foundation::AccountInstanceID id, foundation::PlatformPasswordKeychainReference reference, TrustedWebOrigin origin)
      : accountID(std::move(id)), credentialReference(std::move(reference)), trustedOrigin(std::move(origin)) {}

  void publishNavigationState() {
    if (!owner->onNavigationStateChange) return;
    AccountBrowserNavigationState navigationState{webkit_web_view_can_go_back(webView) != FALSE,
                                                  webkit_web_view_can_go_forward(webView) != FALSE,
                                                  webkit_web_view_get_uri(webView) != nullptr};
    owner->onNavigationStateChange(navigationState);
  }

  void reportBlocked(std::string_view url) {
    ++blockedNavigationCount;
    if (owner->onNavigationBlocked) owner->onNavigationBlocked(hostOfUrl(url));
  }

  Policy navigationPolicy(std::string_view url, bool isMainFrame) {
    if (!isMainFrame) return Policy::allow;
    if (url == "about:blank") return Policy::allow;
    if (trustedOrigin.contains(url)) return Policy::allow;
    reportBlocked(url);
    return Policy::cancel;
  }

  // `counted`: whether a refusal of this load was already counted (then it is not again).
  Policy topLevelNavigationPolicy(std::string_view url, bool alreadyCounted) {
    Policy policy;
    if (alreadyCounted) {
      policy = (url == "about:blank" || trustedOrigin.contains(url)) ? Policy::allow : Policy::cancel;
    } else {
      policy = navigationPolicy(url, true);
    }
    if (policy == Policy::cancel) return policy;
    if (owner->onTopLevelNavigationRequested && !owner->onTopLevelNavigationRequested()) return Policy::cancel;
    return Policy::allow;
  }

  // Steps of a main-frame action once its URL is known: policy, then the logout observation.
  Policy decideMainFrame(std::string_view url) {
    if (url.empty()) return Policy::allow;
    bool alreadyCounted = blockedThisLoad;
    std::uint64_t before = static_cast<std::uint64_t>(blockedNavigationCount);
    Policy policy = topLevelNavigationPolicy(url, alreadyCounted);
    if (static_cast<std::uint64_t>(blockedNavigationCount) != before) blockedThisLoad = true;
    if (policy == Policy::cancel) return policy;
    if (state == HumanVerifiedCaptureState::capturing && trustedOrigin.contains(url) &&
        HumanVerifiedCaptureBrowser::isLogoutPath(pathOfUrl(url)) && owner->onSanitizedObservation) {
      SanitizedObservation observation;
      observation.endpoint = "logout";
      std::string path = pathOfUrl(url);
      observation.path = path.substr(0, kLogoutPathLimit);
      observation.targetKeys = {"shared:logout"};
      owner->onSanitizedObservation(observation);
    }
    return Policy::allow;
  }

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // A request for a new window has no target frame: it is judged as a main-frame action. No window is
      // ever made (create answers none), so an allowed one loads nothing.
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      std::string url = uri != nullptr ? uri : "";
      bool saved = self->blockedThisLoad;
      self->blockedThisLoad = false;
      Policy policy = url.empty() ? Policy::allow : self->decideMainFrame(url);
      self->blockedThisLoad = saved;
      if (policy == Policy::cancel) {
        webkit_policy_decision_ignore(decision);
      } else {
        webkit_policy_decision_use(decision);
      }
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_main_frame_main_resource(response) == FALSE) return FALSE;
      self->responseThisLoad = true;
      const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
      std::string url = uri != nullptr ? uri : "";
      if (url.empty() || url == "about:blank" || self->trustedOrigin.contains(url)) return FALSE;
      if (!self->blockedThisLoad) {
        self->blockedThisLoad = true;
        self->reportBlocked(url);
      }
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Navigation actions carry no main-frame flag here: sub-frames pass, and the main frame is held at
    // its load start and redirects, and at its response.
    return FALSE;
  }

  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    switch (event) {
      case WEBKIT_LOAD_STARTED:
      case WEBKIT_LOAD_REDIRECTED: {
        if (event == WEBKIT_LOAD_STARTED) {
          self->blockedThisLoad = false;
          self->failedThisLoad = false;
          self->proxyCredentialOfferedThisLoad = false;
          self->responseThisLoad = false;
        }
        if (self->decideMainFrame(viewUri(view)) == Policy::cancel) webkit_web_view_stop_loading(view);
        break;
      }
      case WEBKIT_LOAD_COMMITTED: {
        self->responseThisLoad = true;
        if (self->owner->onNavigationCommitted) {
          const char* uri = webkit_web_view_get_uri(view);
          self->owner->onNavigationCommitted(uri != nullptr ? std::optional<std::string>(uri) : std::nullopt);
        }
        self->publishNavigationState();
        break;
      }
      case WEBKIT_LOAD_FINISHED: {
        if (self->failedThisLoad) break;  // reported by the failure
        self->publishNavigationState();
        if (self->owner->onNavigationFinished) self->owner->onNavigationFinished();
        if (self->state == HumanVerifiedCaptureState::capturing && self->shouldAutofillAfterCaptureReload) {
          self->scheduleAutofillAfterCaptureReload();
        }
        break;
      }
    }
  }

  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->failedThisLoad = true;
    // A SOCKS proxy that refuses the login asks no question: the failed load is its one report.
    if (self->proxyEgressKind == AccountProxyConfiguration::Kind::socks5 && isProxyAuthenticationFailure(error)) {
      self->reportProxyAuthenticationFailure();
    }
    // An HTTP proxy that turns the offered login down ends the load before any answer of the site,
    // without asking again.
    if (self->proxyEgressKind == AccountProxyConfiguration::Kind::httpConnect && self->proxyCredentialOfferedThisLoad &&
        !self->responseThisLoad) {
      self->reportProxyAuthenticationFailure();
    }
    self->publishNavigationState();
    if (self->owner->onNavigationFinished) self->owner->onNavigationFinished();
    return TRUE;  // no error page: the page stays as it was
  }

  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    self->publishNavigationState();
    if (self->owner->onNavigationFinished) self->owner->onNavigationFinished();
  }

  void reportProxyAuthenticationFailure() {
    if (proxyAuthenticationFailureReported) return;
    proxyAuthenticationFailureReported = true;
    if (owner->onProxyAuthenticationFailure) owner->onProxyAuthenticationFailure();
  }

  static gboolean onAuthenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (webkit_authentication_request_is_for_proxy(request) == FALSE) {
      // The platform's own server asks: no dialog, no credential.
      webkit_authentication_request_cancel(request);
      return TRUE;
    }
    const auto& context = self->proxyAuthenticationContext;
    const char* host = webkit_authentication_request_get_host(request);
    bool answer = context && host != nullptr && kit::text::asciiLower(host) == context->host &&
                  static_cast<int>(webkit_authentication_request_get_port(request)) == context->port &&
                  webkit_authentication_request_is_retry(request) == FALSE && context->credential &&
                  (!context->credential->username.empty() || !context->credential->password.empty());
    if (answer) {
      WebKitCredential* credential =
          webkit_credential_new(context->credential->username.c_str(), context->credential->password.c_str(),
                                WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
      webkit_authentication_request_authenticate(request, credential);
      webkit_credential_free(credential);
      self->proxyCredentialOfferedThisLoad = true;
      return TRUE;
    }
    self->reportProxyAuthenticationFailure();
    webkit_authentication_request_cancel(request);
    return TRUE;
  }

  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
      webkit_permission_request_deny(request);
      return TRUE;
    }
    return FALSE;
  }

  void addPageScripts(const PassiveCaptureScripts& scripts) {
    WebKitUserScript* capture =
        webkit_user_script_new(scripts.captureSource.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentController, capture);
    webkit_user_script_unref(capture);
    if (scripts.relaySource) {
      WebKitUserScript* relay = webkit_user_script_new_for_world(
          scripts.relaySource->c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
          scripts.relayWorld.c_str(), nullptr, nullptr);
      webkit_user_content_manager_add_script(contentController, relay);
      webkit_user_script_unref(relay);
    }
  }

  void startLoadTimeLimit() {
    std::uint64_t epoch = ++loadEpoch;
    if (clock == nullptr) return;
    std::weak_ptr<Impl> weak = weak_from_this();
    kit::Clock* timeSource = clock;
    asio::co_spawn(kit::mainthread::executor(), loadTimeLimit(weak, timeSource, epoch), asio::detached);
  }

  static asio::awaitable<void> loadTimeLimit(std::weak_ptr<Impl> weak, kit::Clock* timeSource, std::uint64_t epoch) {
    try {
      co_await timeSource->sleepFor(std::chrono::seconds(kLoadTimeLimitSeconds));
    } catch (...) {
      co_return;
    }
    auto self = weak.lock();
    if (!self || self->loadEpoch != epoch || self->webView == nullptr) co_return;
    if (webkit_web_view_is_loading(self->webView) != FALSE) webkit_web_view_stop_loading(self->webView);
  }
};

HumanVerifiedCaptureBrowser::HumanVerifiedCaptureBrowser(
    const kit::Uuid& userID, foundation::AccountInstanceID accountID, std::uint64_t generation, std::string_view homeURL,
    const AccountProxyConfiguration& proxy, foundation::PlatformPasswordKeychainReference credentialReference,
    std::optional<kit::Uuid> websiteDataStoreIdentifier, std::shared_ptr<AccountSecretVault> secretVault,
    const AccountProxyCredentialStoring& proxyCredentialStore, Options options) {
  auto origin = TrustedWebOrigin::fromUrl(homeURL);
  if (!origin) throw WebSessionControllerError(AccountWebSessionControllerError::untrustedHome);
  impl_ = std::make_shared<Impl>(accountID, std::move(credentialReference), std::move(*origin));
  Impl& d = *impl_;
  d.owner = this;
  d.generation = generation;
  d.clock = options.clock != nullptr ? options.clock : &kit::SystemClock::instance();
  d.proxyEgressKind = proxy.kind();
  d.proxyEgressEndpoint = egressEndpointOf(proxy);
  d.secretVault = secretVault ? std::move(secretVault) : std::make_shared<SystemAccountSecretVault>(userID);
  d.proxyAuthenticationContext = makeProxyAuthenticationContext(proxy, proxyCredentialStore);

  AccountBrowserProfile profile(userID, accountID, proxy, websiteDataStoreIdentifier, proxyCredentialStore,
                                options.dataStoreRoot);
  d.contentController = webkit_user_content_manager_new();
  auto provider = options.captureScripts ? options.captureScripts : PassiveCaptureScriptProvider(&accountPassiveCaptureScripts);
  d.addPageScripts(provider(accountID, generation));
  d.captureUserScriptInstalled = true;
  d.dataStore = profile.dataStore();
  g_object_ref(d.dataStore);
  d.webView = profile.makeWebView(d.contentController);
  gtk_widget_set_hexpand(GTK_WIDGET(d.webView), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(d.webView), TRUE);

  g_signal_connect(d.webView, "decide-policy", G_CALLBACK(&Impl::onDecidePolicy), &d);
  g_signal_connect(d.webView, "load-changed", G_CALLBACK(&Impl::onLoadChanged), &d);
  g_signal_connect(d.webView, "load-failed", G_CALLBACK(&Impl::onLoadFailed), &d);
  g_signal_connect(d.webView, "web-process-terminated", G_CALLBACK(&Impl::onWebProcessTerminated), &d);
  g_signal_connect(d.webView, "authenticate", G_CALLBACK(&Impl::onAuthenticate), &d);
  g_signal_connect(d.webView, "create", G_CALLBACK(&Impl::onCreate), &d);
  g_signal_connect(d.webView, "permission-request", G_CALLBACK(&Impl::onPermissionRequest), &d);
  g_signal_connect(d.contentController,
                   ("script-message-with-reply-received::" + std::string(executionBoundaryHandlerName)).c_str(),
                   G_CALLBACK(&Impl::onBoundaryMessage), &d);
  g_signal_connect(d.contentController, ("script-message-received::" + std::string(messageHandlerName)).c_str(),
                   G_CALLBACK(&Impl::onCaptureMessage), &d);
}

HumanVerifiedCaptureBrowser::~HumanVerifiedCaptureBrowser() {
  if (!impl_) return;
  Impl& d = *impl_;
  g_signal_handlers_disconnect_by_data(d.webView, &d);
  g_signal_handlers_disconnect_by_data(d.contentController, &d);
  d.pendingWriteBoundaries.clear();
  d.cancelAutofillAfterCaptureReload();
  webkit_web_view_stop_loading(d.webView);
  detachFromDisplay();
  g_object_unref(d.webView);
  g_object_unref(d.contentController);
  g_object_unref(d.dataStore);
  d.webView = nullptr;
  d.owner = nullptr;
}

void HumanVerifiedCaptureBrowser::navigate(std::string_view url) {
  Impl& d = *impl_;
  auto origin = TrustedWebOrigin::fromUrl(url);
  if (!origin || !(*origin == d.trustedOrigin)) {
    d.reportBlocked(url);
    return;
  }
  if (d.state != HumanVerifiedCaptureState::capturing) d.state = HumanVerifiedCaptureState::awaitingHumanVerification;
  ++d.navigationRequestCount;
  std::string text(url);
  webkit_web_view_load_uri(d.webView, text.c_str());
  d.startLoadTimeLimit();
  d.publishNavigationState();
}

bool HumanVerifiedCaptureBrowser::goBack() {
  Impl& d = *impl_;
  if (webkit_web_view_can_go_back(d.webView) == FALSE) return false;
  webkit_web_view_go_back(d.webView);
  d.publishNavigationState();
  return true;
}

bool HumanVerifiedCaptureBrowser::goForward() {
  Impl& d = *impl_;
  if (webkit_web_view_can_go_forward(d.webView) == FALSE) return false;
  webkit_web_view_go_forward(d.webView);
  d.publishNavigationState();
  return true;
}

bool HumanVerifiedCaptureBrowser::reload() {
  Impl& d = *impl_;
  if (webkit_web_view_get_uri(d.webView) == nullptr) return false;
  webkit_web_view_reload(d.webView);
  d.publishNavigationState();
  return true;
}

bool HumanVerifiedCaptureBrowser::isLogoutPath(std::string_view path) {
  std::string lower = kit::text::asciiLower(path);
  for (std::string_view fragment : {"logout", "loginout", "signout", "/member/out", "/member/exit"}) {
    if (lower.find(fragment) != std::string::npos) return true;
  }
  return false;
}

void HumanVerifiedCaptureBrowser::attach(GtkWidget* container) {
  detachFromDisplay();
  GtkWidget* view = GTK_WIDGET(impl_->webView);
  if (GTK_IS_BOX(container)) {
    gtk_box_append(GTK_BOX(container), view);
  } else if (GTK_IS_WINDOW(container)) {
    gtk_window_set_child(GTK_WINDOW(container), view);
  } else if (GTK_IS_OVERLAY(container)) {
    gtk_overlay_set_child(GTK_OVERLAY(container), view);
  } else {
    gtk_widget_set_parent(view, container);
  }
}

void HumanVerifiedCaptureBrowser::detachFromDisplay() {
  GtkWidget* view = GTK_WIDGET(impl_->webView);
  GtkWidget* parent = gtk_widget_get_parent(view);
  if (parent == nullptr) return;
  if (GTK_IS_BOX(parent)) {
    gtk_box_remove(GTK_BOX(parent), view);
  } else if (GTK_IS_WINDOW(parent)) {
    gtk_window_set_child(GTK_WINDOW(parent), nullptr);
  } else if (GTK_IS_OVERLAY(parent)) {
    gtk_overlay_set_child(GTK_OVERLAY(parent), nullptr);
  } else {
    gtk_widget_unparent(view);
  }
}

void HumanVerifiedCaptureBrowser::stop() {
  Impl& d = *impl_;
  if (d.captureUserScriptInstalled) {
    webkit_web_view_evaluate_javascript(d.webView, "window.__orvane28StopPassiveCapture?.()", -1, nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
  webkit_web_view_stop_loading(d.webView);
  d.removeBridgeHandlers();
  d.cancelAutofillAfterCaptureReload();
  webkit_user_content_manager_remove_all_scripts(d.contentController);
  d.captureUserScriptInstalled = false;
}

void HumanVerifiedCaptureBrowser::updateTrustedHomeURL(std::string_view url) {
  Impl& d = *impl_;
  auto parsed = kit::Url::parse(url);
  if (!parsed || parsed->normalizedScheme() != "https" || parsed->userInfo) {
    throw WebSessionControllerError(AccountWebSessionControllerError::untrustedHome);
  }
  auto origin = TrustedWebOrigin::fromUrl(url);
  if (!origin) throw WebSessionControllerError(AccountWebSessionControllerError::untrustedHome);
  if (*origin == d.trustedOrigin) return;
  stop();
  d.trustedOrigin = std::move(*origin);
  std::string base(url);
  webkit_web_view_load_html(d.webView, "", base.c_str());
}

asio::awaitable<bool> HumanVerifiedCaptureBrowser::removeOwnedWebsiteDataAndVerify() {
  std::shared_ptr<Impl> keep = impl_;
  try {
    co_return co_await clearAllWebsiteDataAndVerify(keep->dataStore);
  } catch (...) {
    co_return false;
  }
}

void HumanVerifiedCaptureBrowser::applyProxyConfiguration(const AccountProxyConfiguration& proxy,
                                                          const AccountProxyCredentialStoring& credentialStore) {
  Impl& d = *impl_;
  auto context = makeProxyAuthenticationContext(proxy, credentialStore);
  AccountBrowserProfile::configure(d.dataStore, proxy, credentialStore);
  d.proxyEgressKind = proxy.kind();
  d.proxyEgressEndpoint = egressEndpointOf(proxy);
  d.proxyAuthenticationContext = std::move(context);
  d.proxyAuthenticationFailureReported = false;
}

HumanVerifiedCaptureState HumanVerifiedCaptureBrowser::state() const { return impl_->state; }
AccountProxyConfiguration::Kind HumanVerifiedCaptureBrowser::proxyEgressKind() const { return impl_->proxyEgressKind; }
const std::optional<std::string>& HumanVerifiedCaptureBrowser::proxyEgressEndpoint() const {
  return impl_->proxyEgressEndpoint;
}
int HumanVerifiedCaptureBrowser::effectiveProxyConfigurationCount() const {
  return AccountBrowserProfile::effectiveProxyConfigurationCount(impl_->dataStore);
}
const TrustedWebOrigin& HumanVerifiedCaptureBrowser::trustedOrigin() const { return impl_->trustedOrigin; }
int HumanVerifiedCaptureBrowser::keychainReadCount() const { return impl_->keychainReadCount; }
int HumanVerifiedCaptureBrowser::injectedScriptCount() const { return impl_->injectedScriptCount; }
int HumanVerifiedCaptureBrowser::installedMessageHandlerCount() const { return impl_->installedMessageHandlerCount; }
int HumanVerifiedCaptureBrowser::scheduledAutofillNavigationCount() const {
  return impl_->scheduledAutofillNavigationCount;
}
int HumanVerifiedCaptureBrowser::navigationRequestCount() const { return impl_->navigationRequestCount; }
int HumanVerifiedCaptureBrowser::blockedNavigationCount() const { return impl_->blockedNavigationCount; }
bool HumanVerifiedCaptureBrowser::captureUserScriptInstalled() const { return impl_->captureUserScriptInstalled; }
WebKitWebView* HumanVerifiedCaptureBrowser::webView() const { return impl_->webView; }


// ---------------------------------------------------------------------------------------------------
// The page bridge: script calls, the execution boundary and the capture intake. Every script the
// program writes runs in the isolated world that the capture relay shares, where page code cannot
// reach the handlers, wrap the request objects or read the arguments.

namespace {

constexpr std::string_view kScriptWorld = capture::AccountCaptureBridge::worldName;

constexpr std::string_view kAcceptedSubmissionDiagnostics[] = {
    "waiting_response",        "request_shape_missing",   "gameplay_missing",      "request_fields_mismatch",
    "response_json_missing",   "response_http_failed",    "response_not_accepted", "response_period_missing",
    "response_count_mismatch", "response_order_missing",  "response_order_duplicate", "complete"};

bool isIdentifier(std::string_view key) {
  if (key.empty() || kit::text::isAsciiDigit(static_cast<unsigned char>(key.front()))) return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return kit::text::isAsciiLetterOrDigit(static_cast<unsigned char>(c)) || c == '_' || c == '$';
  });
}

// The script as the body of an async function of the named arguments, which arrive as one JSON text
// and are parsed by the isolated world's own JSON.
std::string wrappedScript(const std::string& script, const kit::json::Value& arguments) {
  std::string names;
  std::string values;
  if (arguments.isObject()) {
    for (const auto& [key, value] : arguments.asObject()) {
      if (!isIdentifier(key)) continue;
      names += (names.empty() ? "" : ", ") + key;
      values += std::string(values.empty() ? "" : ", ") + "__orvArguments[\"" + key + "\"]";
    }
  }
  return "const __orvArguments = JSON.parse(__orvArgumentsJson);\nreturn await (async (" + names + ") => {\n" + script +
         "\n})(" + values + ");";
}

WebViewScriptError scriptErrorOf(const GError* error) {
  if (error != nullptr && error->domain == G_IO_ERROR) {
    if (error->code == G_IO_ERROR_TIMED_OUT) {
      return WebViewScriptError(WebViewScriptError::Domain::urlLoading, WebViewScriptError::urlTimedOut);
    }
    if (error->code == G_IO_ERROR_CONNECTION_CLOSED || error->code == G_IO_ERROR_BROKEN_PIPE) {
      return WebViewScriptError(WebViewScriptError::Domain::urlLoading, WebViewScriptError::urlNetworkConnectionLost);
    }
  }
  return WebViewScriptError(WebViewScriptError::Domain::webKit, error != nullptr ? error->code : 0);
}

// Calls the script once in the web view; no deadline of its own.
asio::awaitable<std::optional<kit::json::Value>> callScript(WebKitWebView* view, std::string body,
                                                           std::string argumentsJson, bool isolatedWorld) {
  const std::string worldName(kScriptWorld);
  const char* world = isolatedWorld ? worldName.c_str() : nullptr;
  g_object_ref(view);
  struct ViewRef {
    WebKitWebView* view;
    ~ViewRef() { g_object_unref(view); }
  } keep{view};
  auto result = co_await kit::mainthread::gioCall([&](GAsyncReadyCallback callback, gpointer data) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "__orvArgumentsJson", g_variant_new_string(argumentsJson.c_str()));
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, g_variant_builder_end(&builder), world,
                                                   nullptr, nullptr, callback, data);
  });
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(view, result.get(), &error);
  if (value == nullptr) {
    const auto failure = scriptErrorOf(error);
    if (error != nullptr) g_error_free(error);
    throw failure;
  }
  std::optional<kit::json::Value> out;
  if (!jsc_value_is_undefined(value)) {
    char* json = jsc_value_to_json(value, 0);
    if (json != nullptr) {
      try {
        out = kit::json::parse(json);
      } catch (const std::exception&) {
      }
      g_free(json);
    }
  }
  g_object_unref(value);
  co_return out;
}

std::optional<kit::json::Value> jsonOf(JSCValue* value) {
  char* json = jsc_value_to_json(value, 0);
  if (json == nullptr) return std::nullopt;
  std::optional<kit::json::Value> out;
  try {
    if (std::strlen(json) <= capture::AccountCapturedContractDecoder::maximumMessageBytes) out = kit::json::parse(json);
  } catch (const std::exception&) {
  }
  g_free(json);
  return out;
}

// The reply of one boundary message, given exactly once: {"approved": false} unless answered before
// it goes (also when the browser or the view goes first).
class BoundaryReply {
 public:
  BoundaryReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  BoundaryReply(const BoundaryReply&) = delete;
  BoundaryReply& operator=(const BoundaryReply&) = delete;
  ~BoundaryReply() {
    answer(false);
    g_object_unref(context_);
  }
  void answer(bool approved) {
    if (reply_ == nullptr) return;
    JSCValue* value = jsc_value_new_from_json(context_, approved ? R"({"approved":true})" : R"({"approved":false})");
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// The operation within the callback limit; on time-out the operation is cancelled and the refusal
// comes once it has stopped (one that ignores cancellation delays the refusal, never turns it into
// success).
asio::awaitable<void> withBoundaryTimeout(kit::Clock& clock, std::function<asio::awaitable<void>()> operation) {
  struct State {
    bool done = false;
    bool timedOut = false;
    std::exception_ptr error;
    kit::AsyncNotifier notifier;
    asio::cancellation_signal cancel;
  };
  auto state = std::make_shared<State>();
  const auto executor = co_await asio::this_coro::executor;
  asio::co_spawn(executor, std::move(operation)(),
                 asio::bind_cancellation_slot(state->cancel.slot(),
                                              asio::bind_executor(executor, [state](std::exception_ptr error) {
                                                state->done = true;
                                                state->error = error;
                                                state->notifier.notifyAll();
                                              })));
  asio::co_spawn(
      executor,
      [](std::weak_ptr<State> weak, kit::Clock& c) -> asio::awaitable<void> {
        try {
          co_await c.sleepFor(HumanVerifiedCaptureBrowser::kBoundaryCallbackLimit);
        } catch (...) {
          co_return;
        }
        auto s = weak.lock();
        if (!s || s->done) co_return;
        s->timedOut = true;
        s->cancel.emit(asio::cancellation_type::terminal);
      }(state, clock),
      asio::detached);
  while (!state->done) {
    const auto seen = state->notifier.generation();
    if (state->done) break;
    co_await state->notifier.waitChange(seen);
  }
  if (state->timedOut) throw ControlledWriteError(AccountControlledWriteError::boundaryTimedOut);
  if (state->error) std::rethrow_exception(state->error);
}

}  // namespace

namespace resources {
extern const std::string_view kLoginAutofillScript;
extern const std::string_view kMenuNavigationScript;
extern const std::string_view kAcquisitionPageScript;
}

AccountConfigurationAcquisitionPageState AccountConfigurationAcquisitionPageState::fromAnswer(
    const std::optional<kit::json::Value>& answer) {
  const auto fail = [] { return ControlledWriteError(AccountControlledWriteError::boundaryNotObserved); };
  if (!answer || !answer->isObject()) throw fail();
  const auto flag = [&](std::string_view key) {
    const auto* value = answer->find(key);
    if (!value || !value->isBool()) throw fail();
    return value->asBool();
  };
  const auto integer = [](const kit::json::Value* value) -> std::optional<std::int64_t> {
    if (!value || !value->isNumber()) return std::nullopt;
    try {
      return value->asInt64();
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  AccountConfigurationAcquisitionPageState state;
  const auto* path = answer->find("path");
  if (!path || !path->isString()) throw fail();
  state.path = path->asString();
  state.dismissedLatestAnnouncement = flag("dismissedLatestAnnouncement");
  state.latestAnnouncementPresent = flag("latestAnnouncementPresent");
  state.loginRequired = flag("loginRequired");
  state.loading = flag("loading");
  state.hasCurrentPeriod = flag("hasCurrentPeriod");
  const auto odds = integer(answer->find("visibleOddsCount"));
  if (!odds) throw fail();
  state.visibleOddsCount = *odds;
  state.closeSeconds = integer(answer->find("closeSeconds"));
  return state;
}

asio::awaitable<bool> HumanVerifiedCaptureBrowser::activateCapturedPageNavigation(std::string target, std::string label) {
  const auto current = TrustedWebOrigin::fromUrl(viewUri(impl_->webView));
  const auto destination = TrustedWebOrigin::fromUrl(target);
  if (!current || !(*current == impl_->trustedOrigin) || !destination || !(*destination == impl_->trustedOrigin)) {
    throw ControlledWriteError(AccountControlledWriteError::untrustedMainDocument);
  }
  kit::json::Value arguments = kit::json::Value::object();
  arguments.set("targetURL", kit::json::Value(target));
  arguments.set("label", kit::json::Value(label));
  const auto answer = co_await callReadOnlyJavaScript(std::string(resources::kMenuNavigationScript), arguments);
  co_return answer && answer->isBool() && answer->asBool();
}

asio::awaitable<AccountConfigurationAcquisitionPageState> HumanVerifiedCaptureBrowser::prepareConfigurationAcquisitionPage() {
  const auto answer =
      co_await callPageWorldJavaScript(std::string(resources::kAcquisitionPageScript), kit::json::Value::object());
  co_return AccountConfigurationAcquisitionPageState::fromAnswer(answer);
}

std::string_view HumanVerifiedCaptureBrowser::loginAutofillScript() { return resources::kLoginAutofillScript; }

namespace {

// The autofill arguments of the account's stored login; none when it cannot be read.
std::optional<kit::json::Value> autofillArguments(AccountSecretVault& vault,
                                                  const foundation::PlatformPasswordKeychainReference& reference,
                                                  const foundation::AccountInstanceID& accountID,
                                                  const TrustedWebOrigin& origin) {
  try {
    const auto credential = vault.readPlatformCredential(reference, accountID);
    kit::json::Value arguments = kit::json::Value::object();
    arguments.set("trustedOrigins", kit::json::Value::array({kit::json::Value(origin.toString())}));
    arguments.set("accountValue", kit::json::Value(credential.account()));
    arguments.set("passwordValue", kit::json::Value(credential.password()));
    return arguments;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

// One run of the autofill script on the trusted main document: its result text, or none when the
// document is not trusted, the run failed or timed out.
static asio::awaitable<std::optional<std::string>> runAutofillOnce(HumanVerifiedCaptureBrowser& browser,
                                                                   WebKitWebView* view, const TrustedWebOrigin& trusted,
                                                                   int& injectedScriptCount,
                                                                   const kit::json::Value& arguments) {
  // The main document is checked natively; the page's own code cannot fake its address.
  const auto origin = TrustedWebOrigin::fromUrl(viewUri(view));
  if (!origin || !(*origin == trusted)) co_return std::nullopt;
  try {
    const auto answer =
        co_await browser.callReadOnlyJavaScript(std::string(HumanVerifiedCaptureBrowser::loginAutofillScript()), arguments);
    ++injectedScriptCount;
    const auto* result = answer && answer->isObject() ? answer->find("result") : nullptr;
    co_return result && result->isString() ? std::optional<std::string>(result->asString()) : std::string("invalid_result");
  } catch (...) {
    co_return std::nullopt;
  }
}

// The automatic autofill after a capture reload: runs only while capturing, holds the browser weakly
// between its waits, leaves the state as it is and ends on "filled", after 12 attempts, or when
// cancelled (a new schedule, a pause, a stop or the browser's end).
asio::awaitable<void> HumanVerifiedCaptureBrowser::Impl::autofillAfterCaptureReload(std::weak_ptr<Impl> weak) {
  const auto live = [&weak]() -> std::shared_ptr<Impl> {
    auto d = weak.lock();
    if (!d || d->owner == nullptr || d->state != HumanVerifiedCaptureState::capturing) return nullptr;
    return d;
  };
  std::optional<kit::json::Value> arguments;
  kit::Clock* clock = nullptr;
  {
    auto d = live();
    if (!d) co_return;
    ++d->keychainReadCount;
    arguments = autofillArguments(*d->secretVault, d->credentialReference, d->accountID, d->trustedOrigin);
    clock = d->clock;
  }
  if (!arguments) co_return;
  AccountLoginAutofillAttemptState attempts;
  for (;;) {
    const int delay = attempts.nextDelayMilliseconds();
    if (!live() || !attempts.begin()) co_return;
    try {
      co_await clock->sleepFor(std::chrono::milliseconds(delay));
    } catch (...) {
      co_return;  // cancelled
    }
    auto d = live();
    if (!d) co_return;
    const auto result = co_await runAutofillOnce(*d->owner, d->webView, d->trustedOrigin, d->injectedScriptCount,
                                                 *arguments);
    attempts.finish();
    if (result == "filled" || !attempts.canRetry()) co_return;
  }
}

void HumanVerifiedCaptureBrowser::Impl::scheduleAutofillAfterCaptureReload() {
  if (state != HumanVerifiedCaptureState::capturing) return;
  cancelAutofillAfterCaptureReload();
  ++scheduledAutofillNavigationCount;
  autofillTask = kit::Task::start(kit::mainthread::executor(), autofillAfterCaptureReload(weak_from_this()),
                                  "browser.autofill-after-reload");
}

asio::awaitable<void> HumanVerifiedCaptureBrowser::autofillCredentialsAfterExplicitStart() {
  std::shared_ptr<Impl> d = impl_;
  const bool wasCapturing = d->state == HumanVerifiedCaptureState::capturing;
  if (d->state == HumanVerifiedCaptureState::awaitingHumanVerification) d->state = HumanVerifiedCaptureState::humanVerified;
  ++d->keychainReadCount;
  const auto arguments = autofillArguments(*d->secretVault, d->credentialReference, d->accountID, d->trustedOrigin);
  if (!arguments) co_return;
  AccountLoginAutofillAttemptState attempts;
  for (;;) {
    const int delay = attempts.nextDelayMilliseconds();
    if (!attempts.begin()) co_return;
    try {
      co_await d->clock->sleepFor(std::chrono::milliseconds(delay));
    } catch (...) {
    }
    if (d->owner == nullptr) co_return;
    const auto result = co_await runAutofillOnce(*this, d->webView, d->trustedOrigin, d->injectedScriptCount, *arguments);
    attempts.finish();
    if (result == "filled") {
      if (!wasCapturing) d->state = HumanVerifiedCaptureState::credentialsFilled;
      co_return;
    }
    if (!attempts.canRetry()) co_return;
  }
}

asio::awaitable<void> HumanVerifiedCaptureBrowser::confirmHumanVerification() {
  std::shared_ptr<Impl> d = impl_;
  if (d->state != HumanVerifiedCaptureState::awaitingHumanVerification) co_return;
  d->state = HumanVerifiedCaptureState::humanVerified;
  ++d->keychainReadCount;
  const auto arguments = autofillArguments(*d->secretVault, d->credentialReference, d->accountID, d->trustedOrigin);
  if (!arguments) co_return;
  const auto result = co_await runAutofillOnce(*this, d->webView, d->trustedOrigin, d->injectedScriptCount, *arguments);
  if (result == "filled") d->state = HumanVerifiedCaptureState::credentialsFilled;
}

void HumanVerifiedCaptureBrowser::enforceSilentPlayback() { webkit_web_view_set_is_muted(impl_->webView, TRUE); }

bool HumanVerifiedCaptureBrowser::isSilent() const { return webkit_web_view_get_is_muted(impl_->webView) != FALSE; }

std::optional<std::uint64_t> HumanVerifiedCaptureBrowser::messageGeneration(const kit::json::Value* value) {
  if (value == nullptr || !value->isNumber()) return std::nullopt;
  try {
    auto text = value->asDecimal().normalized().toString();
    if (!text.empty() && text.front() == '-') return std::nullopt;
    if (const auto dot = text.find('.'); dot != std::string::npos) text.resize(dot);
    if (text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    std::uint64_t out = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void HumanVerifiedCaptureBrowser::Impl::installBoundaryHandler() {
  if (executionBoundaryHandlerInstalled) return;
  webkit_user_content_manager_register_script_message_handler_with_reply(
      contentController, std::string(executionBoundaryHandlerName).c_str(), std::string(kScriptWorld).c_str());
  executionBoundaryHandlerInstalled = true;
}

void HumanVerifiedCaptureBrowser::Impl::removeBridgeHandlers() {
  const std::string world(kScriptWorld);
  if (handlerInstalled) {
    webkit_user_content_manager_unregister_script_message_handler(contentController,
                                                                  std::string(messageHandlerName).c_str(), world.c_str());
  }
  if (executionBoundaryHandlerInstalled) {
    webkit_user_content_manager_unregister_script_message_handler(
        contentController, std::string(executionBoundaryHandlerName).c_str(), world.c_str());
  }
  // A phase still running finds its boundary gone and is answered false.
  pendingWriteBoundaries.clear();
  handlerInstalled = false;
  executionBoundaryHandlerInstalled = false;
  controlledWriteEnabled = false;
  installedMessageHandlerCount = 0;
}

void HumanVerifiedCaptureBrowser::startCapture(bool autofillAfterReload) {
  Impl& d = *impl_;
  d.shouldAutofillAfterCaptureReload = autofillAfterReload;
  if (d.state == HumanVerifiedCaptureState::failedClosed) return;
  if (d.state == HumanVerifiedCaptureState::capturing) {
    if (autofillAfterReload) d.scheduleAutofillAfterCaptureReload();
    return;
  }
  if (d.state == HumanVerifiedCaptureState::awaitingHumanVerification) d.state = HumanVerifiedCaptureState::humanVerified;
  if (!d.handlerInstalled) {
    webkit_user_content_manager_register_script_message_handler(
        d.contentController, std::string(messageHandlerName).c_str(), std::string(kScriptWorld).c_str());
    d.handlerInstalled = true;
    d.installedMessageHandlerCount = 1;
  }
  d.installBoundaryHandler();
  d.state = HumanVerifiedCaptureState::capturing;
  if (autofillAfterReload) d.scheduleAutofillAfterCaptureReload();
}

void HumanVerifiedCaptureBrowser::pauseCapture() {
  Impl& d = *impl_;
  if (d.state != HumanVerifiedCaptureState::capturing) return;
  d.removeBridgeHandlers();
  d.cancelAutofillAfterCaptureReload();
  d.state = HumanVerifiedCaptureState::paused;
}

void HumanVerifiedCaptureBrowser::prepareControlledWrite() {
  Impl& d = *impl_;
  d.installBoundaryHandler();
  d.controlledWriteEnabled = true;
}

int HumanVerifiedCaptureBrowser::pendingWriteBoundaryCount() const {
  return static_cast<int>(impl_->pendingWriteBoundaries.size());
}

asio::awaitable<std::optional<kit::json::Value>> HumanVerifiedCaptureBrowser::callReadOnlyJavaScript(
    std::string script, kit::json::Value arguments) {
  std::shared_ptr<Impl> d = impl_;
  auto body = wrappedScript(script, arguments);
  auto json = kit::json::write(arguments.isObject() ? arguments : kit::json::Value::object());
  co_return co_await AccountReadOnlyOperationTimeout::run<std::optional<kit::json::Value>>(
      *d->clock, AccountReadOnlyOperationTimeout::pageScriptLimit,
      [d, body, json]() { return callScript(d->webView, body, json, true); });
}

asio::awaitable<std::optional<kit::json::Value>> HumanVerifiedCaptureBrowser::callPageWorldJavaScript(
    std::string script, kit::json::Value arguments) {
  std::shared_ptr<Impl> d = impl_;
  auto json = kit::json::write(arguments.isObject() ? arguments : kit::json::Value::object());
  auto body = wrappedScript(script, arguments);
  co_return co_await AccountReadOnlyOperationTimeout::run<std::optional<kit::json::Value>>(
      *d->clock, AccountReadOnlyOperationTimeout::pageScriptLimit,
      [d, body, json]() { return callScript(d->webView, body, json, false); });
}

namespace {

bool answeredTrue(const std::optional<kit::json::Value>& answer) {
  return answer && answer->isBool() && answer->asBool();
}

}  // namespace

asio::awaitable<bool> HumanVerifiedCaptureBrowser::captureBootstrapReady() {
  try {
    co_return answeredTrue(co_await callPageWorldJavaScript("return window.__orvane28PassiveCaptureInstalled === true;",
                                                            kit::json::Value::object()));
  } catch (...) {
    co_return false;
  }
}

asio::awaitable<bool> HumanVerifiedCaptureBrowser::validateDocumentStartCaptureTiming() {
  std::shared_ptr<Impl> d = impl_;
  const std::string base = d->trustedOrigin.toString();
  const bool validBase = kit::Url::parse(base).has_value();
  webkit_web_view_load_html(d->webView,
                            "<script>window.__captureReadyBeforePlatformScript="
                            "(window.__orvane28PassiveCaptureInstalled===true);</script>",
                            validBase ? base.c_str() : nullptr);
  for (int attempt = 0; attempt < 40; ++attempt) {
    try {
      if (answeredTrue(co_await callPageWorldJavaScript("return window.__captureReadyBeforePlatformScript === true;",
                                                        kit::json::Value::object()))) {
        co_return true;
      }
    } catch (...) {
    }
    try {
      co_await d->clock->sleepFor(std::chrono::milliseconds(25));
    } catch (...) {
    }
  }
  co_return false;
}

asio::awaitable<std::optional<kit::json::Value>> HumanVerifiedCaptureBrowser::callTrustedMainDocumentReadOnlyJavaScript(
    std::string script, kit::json::Value arguments) {
  const auto origin = TrustedWebOrigin::fromUrl(viewUri(impl_->webView));
  if (!origin || !(*origin == impl_->trustedOrigin)) {
    throw ControlledWriteError(AccountControlledWriteError::untrustedMainDocument);
  }
  co_return co_await callReadOnlyJavaScript(std::move(script), std::move(arguments));
}

asio::awaitable<std::optional<kit::json::Value>> HumanVerifiedCaptureBrowser::callControlledSameOriginWriteJavaScript(
    std::string script, kit::json::Value arguments, BoundaryCallback armBeforeBoundary, BoundaryCallback crossedBoundary,
    std::chrono::milliseconds requestTimeout) {
  std::shared_ptr<Impl> d = impl_;
  if (!d->executionBoundaryHandlerInstalled ||
      (d->state != HumanVerifiedCaptureState::capturing && !d->controlledWriteEnabled)) {
    throw ControlledWriteError(AccountControlledWriteError::captureNotRunning);
  }
  const auto origin = TrustedWebOrigin::fromUrl(viewUri(d->webView));
  if (!origin || !(*origin == d->trustedOrigin)) {
    throw ControlledWriteError(AccountControlledWriteError::untrustedMainDocument);
  }
  const auto token = kit::Uuid::random().lowerString();
  auto boundary = std::make_shared<Impl::PendingWriteBoundary>();
  boundary->armBeforeBoundary = std::move(armBeforeBoundary);
  boundary->callback = std::move(crossedBoundary);
  d->pendingWriteBoundaries[token] = boundary;

  if (!arguments.isObject()) arguments = kit::json::Value::object();
  arguments.set("boundaryToken", kit::json::Value(token));
  arguments.set("boundaryAccountInstanceID", kit::json::Value(d->accountID.rawValue()));
  arguments.set("boundaryGeneration", kit::json::Value(d->generation));
  auto json = kit::json::write(arguments);
  auto body = wrappedScript(script, arguments);

  const auto limit = requestTimeout + 2 * kBoundaryCallbackLimit + kWriteDeadlineMargin;
  std::optional<kit::json::Value> value;
  std::exception_ptr failure;
  bool timedOut = false;
  try {
    value = co_await AccountReadOnlyOperationTimeout::run<std::optional<kit::json::Value>>(
        *d->clock, std::chrono::duration_cast<kit::Clock::Duration>(limit),
        [d, body, json]() { return callScript(d->webView, body, json, true); });
  } catch (const AccountReadOnlyOperationTimeoutError&) {
    timedOut = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (auto it = d->pendingWriteBoundaries.find(token); it != d->pendingWriteBoundaries.end() && it->second == boundary) {
    d->pendingWriteBoundaries.erase(it);
  }
  if (failure) std::rethrow_exception(failure);
  // Judged by the flags reached. Once armed and approved the page may have sent, so anything short
  // of an approved "started" is a refusal, never "not observed".
  if (!boundary->armed) throw ControlledWriteError(AccountControlledWriteError::boundaryNotObserved);
  if (timedOut || !boundary->approved || !boundary->started) {
    throw ControlledWriteError(AccountControlledWriteError::boundaryRejected);
  }
  co_return value;
}

gboolean HumanVerifiedCaptureBrowser::Impl::onBoundaryMessage(WebKitUserContentManager*, JSCValue* value,
                                                               WebKitScriptMessageReply* reply, gpointer data) {
  auto* d = static_cast<Impl*>(data);
  auto answer = std::make_shared<BoundaryReply>(reply, jsc_value_get_context(value));
  if (d->state != HumanVerifiedCaptureState::capturing && !d->controlledWriteEnabled) return TRUE;
  if (!d->executionBoundaryHandlerInstalled) return TRUE;
  const auto body = jsonOf(value);
  if (!body || !body->isObject()) return TRUE;
  // The write script posts its frame's origin and whether it is the top frame; it runs in the
  // isolated world, where page code cannot change either.
  const auto* origin = body->find("origin");
  const auto* top = body->find("isMainFrame");
  const auto* account = body->find("accountInstanceID");
  const auto generation = messageGeneration(body->find("generation"));
  const auto messageOrigin =
      origin && origin->isString() ? TrustedWebOrigin::fromUrl(origin->asString()) : std::optional<TrustedWebOrigin>();
  const auto messageAccount =
      account && account->isString() ? std::optional<std::string>(account->asString()) : std::nullopt;
  if (!AccountExecutionBoundaryIdentityPolicy::accepts(top && top->isBool() && top->asBool(), messageOrigin,
                                                       d->trustedOrigin, messageAccount, d->accountID, generation,
                                                       d->generation)) {
    return TRUE;
  }
  const auto* token = body->find("token");
  const auto* phase = body->find("phase");
  if (!token || !token->isString() || !phase || !phase->isString()) return TRUE;
  const auto it = d->pendingWriteBoundaries.find(token->asString());
  if (it == d->pendingWriteBoundaries.end()) return TRUE;
  auto boundary = it->second;
  if (boundary->phaseRunning || boundary->replied) return TRUE;
  const bool arm = phase->asString() == "arm" && !boundary->armed;
  const bool started = !arm && phase->asString() == "started" && boundary->approved && !boundary->started;
  if (!arm && !started) return TRUE;
  boundary->phaseRunning = true;

  std::weak_ptr<Impl> weakBrowser = d->weak_from_this();
  std::weak_ptr<PendingWriteBoundary> weakBoundary = boundary;
  asio::co_spawn(
      kit::mainthread::executor(),
      [](std::weak_ptr<Impl> weakBrowser, std::weak_ptr<PendingWriteBoundary> weakBoundary,
         std::shared_ptr<BoundaryReply> answer, std::string token, bool arm) -> asio::awaitable<void> {
        BoundaryCallback operation;
        kit::Clock* clock = nullptr;
        {
          auto browser = weakBrowser.lock();
          auto boundary = weakBoundary.lock();
          if (!browser || !boundary) co_return;  // answered false
          operation = arm ? boundary->armBeforeBoundary : boundary->callback;
          clock = browser->clock;
        }
        const auto now = clock->now();
        const auto withinLimit = [clock, operation, now]() -> asio::awaitable<void> {
          co_await withBoundaryTimeout(*clock, [operation, now]() -> asio::awaitable<void> {
            if (operation) co_await operation(now);
          });
        };
        bool ok = true;
        if (arm) {
          ok = co_await AccountControlledWriteApprovalGate::approve(withinLimit);
        } else {
          try {
            co_await withinLimit();
          } catch (...) {
            ok = false;
          }
        }
        auto browser = weakBrowser.lock();
        auto boundary = weakBoundary.lock();
        if (!browser || !boundary) co_return;
        const auto current = browser->pendingWriteBoundaries.find(token);
        const bool stillCurrent = current != browser->pendingWriteBoundaries.end() && current->second == boundary;
        if (!ok) {
          boundary->replied = true;
          boundary->phaseRunning = false;
          answer->answer(false);
          co_return;
        }
        if (!stillCurrent) co_return;  // answered false
        if (arm) {
          boundary->armed = true;
          boundary->approved = true;
          boundary->phaseRunning = false;
        } else {
          boundary->started = true;
          boundary->replied = true;
        }
        answer->answer(true);
      }(weakBrowser, weakBoundary, answer, token->asString(), arm),
      asio::detached);
  return TRUE;
}

void HumanVerifiedCaptureBrowser::Impl::onCaptureMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
  auto* d = static_cast<Impl*>(data);
  char* json = jsc_value_to_json(value, 0);
  if (json == nullptr) return;
  const std::string text(json);
  g_free(json);
  if (d->owner != nullptr) d->owner->receiveRelayedCaptureMessage(text);
}

void HumanVerifiedCaptureBrowser::receiveRelayedCaptureMessage(std::string_view json) {
  Impl& d = *impl_;
  if (d.state != HumanVerifiedCaptureState::capturing) return;
  auto observation = readRelayedCaptureMessage(json, d.trustedOrigin, d.accountID, d.generation, d.clock->now());
  if (observation && onSanitizedObservation) onSanitizedObservation(*observation);
}

std::optional<SanitizedObservation> HumanVerifiedCaptureBrowser::readRelayedCaptureMessage(
    std::string_view json, const TrustedWebOrigin& trustedOrigin, const foundation::AccountInstanceID& accountID,
    std::uint64_t generation, kit::Instant now) {
  const auto relayed = capture::AccountCaptureBridge::readRelayedPost(json);
  if (!relayed) return std::nullopt;
  // The frame's origin is that of the relay's own address.
  const auto frameOrigin = TrustedWebOrigin::fromUrl(relayed->href);
  if (!frameOrigin || !(*frameOrigin == trustedOrigin)) return std::nullopt;
  kit::json::Value message;
  try {
    if (relayed->message.size() > capture::AccountCapturedContractDecoder::maximumMessageBytes) return std::nullopt;
    message = kit::json::parse(relayed->message,
                               {.maxDepth = capture::AccountCapturedContractDecoder::maximumMessageDepth});
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!message.isObject()) return std::nullopt;
  const auto* account = message.find("accountInstanceID");
  if (!account || !account->isString() || account->asString() != accountID.rawValue()) return std::nullopt;
  if (messageGeneration(message.find("generation")) != generation) return std::nullopt;
  const auto* type = message.find("type");
  if (!type || !type->isString() || type->asString() != "capture_observation") return std::nullopt;
  const auto* payload = message.find("payload");
  if (!payload || !payload->isObject()) return std::nullopt;
  const auto* origin = payload->find("origin");
  if (!origin || !origin->isString() || origin->asString() != trustedOrigin.toString()) return std::nullopt;
  const auto* endpoint = payload->find("endpoint");
  if (!endpoint || !endpoint->isString() || endpoint->asString() == "takeTicket") return std::nullopt;
  const auto* path = payload->find("path");
  if (!path || !path->isString()) return std::nullopt;

  SanitizedObservation observation;
  observation.endpoint = endpoint->asString();
  observation.path = path->asString();
  observation.accountInformation = CapturePayloadReaders::capturedAccountInformation(*payload);
  if (observation.accountInformation) {
    observation.informationContract = capture::AccountCapturedContractDecoder::informationContract(*payload, now);
  }
  observation.realtimeContract = capture::AccountCapturedContractDecoder::realtimeContract(*payload);
  observation.oddsContract = capture::AccountCapturedContractDecoder::oddsContract(*payload);
  observation.submissionContract = capture::AccountCapturedContractDecoder::submissionContract(*payload);
  observation.unsettledContract = capture::AccountCapturedContractDecoder::unsettledContract(*payload);
  if (const auto* diagnostic = payload->find("submissionDiagnostic"); diagnostic && diagnostic->isString()) {
    const auto& text = diagnostic->asString();
    if (std::find(std::begin(kAcceptedSubmissionDiagnostics), std::end(kAcceptedSubmissionDiagnostics), text) !=
        std::end(kAcceptedSubmissionDiagnostics)) {
      observation.submissionDiagnostic = text;
    }
  }
  if (const auto status = CapturePayloadReaders::integerNumber(payload->find("statusCode"));
      status && *status >= INT32_MIN && *status <= INT32_MAX) {
    observation.statusCode = static_cast<int>(*status);
  }
  observation.targetKeys = CapturePayloadReaders::targetKeys(
      *payload, observation.endpoint, observation.informationContract, observation.realtimeContract,
      observation.oddsContract, observation.submissionContract, observation.unsettledContract);
  observation.publicValues = CapturePayloadReaders::publicAccountValues(*payload);
  return observation;
}

}  // namespace orv::browser
