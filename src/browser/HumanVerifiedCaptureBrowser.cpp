#include "browser/HumanVerifiedCaptureBrowser.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <boost/asio/detached.hpp>

#include "browser/AccountWebKitDataStore.h"
#include "browser/SystemAccountSecretVault.h"
#include "kit/MainThread.h"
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
  int navigationRequestCount = 0;
  int blockedNavigationCount = 0;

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
}

HumanVerifiedCaptureBrowser::~HumanVerifiedCaptureBrowser() {
  if (!impl_) return;
  Impl& d = *impl_;
  g_signal_handlers_disconnect_by_data(d.webView, &d);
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
  if (d.handlerInstalled) {
    webkit_user_content_manager_unregister_script_message_handler(d.contentController,
                                                                  std::string(messageHandlerName).c_str(), nullptr);
  }
  if (d.executionBoundaryHandlerInstalled) {
    webkit_user_content_manager_unregister_script_message_handler(
        d.contentController, std::string(executionBoundaryHandlerName).c_str(), nullptr);
  }
  d.handlerInstalled = false;
  d.executionBoundaryHandlerInstalled = false;
  d.controlledWriteEnabled = false;
  d.installedMessageHandlerCount = 0;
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

}  // namespace orv::browser
