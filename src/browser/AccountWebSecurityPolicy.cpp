#include "browser/AccountWebSecurityPolicy.h"

#include <webkit/webkit.h>

namespace orv::browser {

namespace {

std::optional<std::string> currentUri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? std::optional<std::string>(uri) : std::nullopt;
}

}  // namespace

AccountWebSecurityPolicy::AccountWebSecurityPolicy(
    std::unordered_set<TrustedWebOrigin, TrustedWebOriginHash> allowedOrigins,
    std::function<void(const AccountWebNavigationEvent&)> navigationEventHandler,
    std::function<void(const AccountWebNavigationTraceEvent&)> navigationTraceHandler)
    : decisions_(std::move(allowedOrigins)),
      navigationEventHandler_(std::move(navigationEventHandler)),
      navigationTraceHandler_(std::move(navigationTraceHandler)) {}

AccountWebSecurityPolicy::~AccountWebSecurityPolicy() {
  if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
}

void AccountWebSecurityPolicy::install(WebKitWebView* view) {
  if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
  view_ = view;
  g_signal_connect(view, "load-changed", G_CALLBACK(&AccountWebSecurityPolicy::onLoadChanged), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(&AccountWebSecurityPolicy::onLoadFailed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&AccountWebSecurityPolicy::onTerminated), this);
  g_signal_connect(view, "create", G_CALLBACK(&AccountWebSecurityPolicy::onCreate), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(&AccountWebSecurityPolicy::onPermission), this);
}

void AccountWebSecurityPolicy::trace(AccountWebNavigationTraceEvent event) const {
  if (navigationTraceHandler_) navigationTraceHandler_(event);
}

void AccountWebSecurityPolicy::report(AccountWebNavigationEvent event) const {
  if (navigationEventHandler_) navigationEventHandler_(event);
}

void AccountWebSecurityPolicy::onLoadChanged(WebKitWebView* view, int event, void* data) {
  auto* self = static_cast<AccountWebSecurityPolicy*>(data);
  using Trace = AccountWebNavigationTraceEvent;
  using Event = AccountWebNavigationEvent;
  switch (static_cast<WebKitLoadEvent>(event)) {
    case WEBKIT_LOAD_STARTED:
      self->trace({Trace::Kind::started, currentUri(view), 0});
      self->report({Event::Kind::started, std::nullopt, 0});
      break;
    case WEBKIT_LOAD_COMMITTED:
      self->report({Event::Kind::committed, currentUri(view), 0});
      break;
    case WEBKIT_LOAD_FINISHED:
      self->trace({Trace::Kind::finished, currentUri(view), 0});
      self->report({Event::Kind::finished, std::nullopt, 0});
      break;
    case WEBKIT_LOAD_REDIRECTED:
      break;
  }
}

int AccountWebSecurityPolicy::onLoadFailed(WebKitWebView* view, int, char*, void* error, void* data) {
  auto* self = static_cast<AccountWebSecurityPolicy*>(data);
  int code = error != nullptr ? static_cast<GError*>(error)->code : 0;
  self->trace({AccountWebNavigationTraceEvent::Kind::failed, currentUri(view), code});
  self->report({AccountWebNavigationEvent::Kind::failed, std::nullopt, code});
  return FALSE;
}

void AccountWebSecurityPolicy::onTerminated(WebKitWebView*, int, void* data) {
  auto* self = static_cast<AccountWebSecurityPolicy*>(data);
  self->trace({AccountWebNavigationTraceEvent::Kind::abandoned, std::nullopt, 0});
  self->report({AccountWebNavigationEvent::Kind::processTerminated, std::nullopt, 0});
}

void* AccountWebSecurityPolicy::onCreate(WebKitWebView* view, void* action, void*) {
  // No second view, ever: a request for a new window loads in this one.
  auto* navigation = static_cast<WebKitNavigationAction*>(action);
  WebKitURIRequest* request = webkit_navigation_action_get_request(navigation);
  if (request != nullptr) webkit_web_view_load_request(view, request);
  return nullptr;
}

int AccountWebSecurityPolicy::onPermission(WebKitWebView*, void* request, void*) {
  auto* permission = static_cast<WebKitPermissionRequest*>(request);
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(permission)) {
    webkit_permission_request_deny(permission);
    return TRUE;
  }
  return FALSE;
}

}  // namespace orv::browser
