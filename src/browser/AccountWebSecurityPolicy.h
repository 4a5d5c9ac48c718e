#pragma once

// A self-contained navigation and UI policy for a web view: it reports navigations to two optional
// handlers, loads new-window requests in the view itself, and denies camera and microphone. The
// account browser does not install it (it is its own navigation policy). Main thread only.

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>

#include "browser/TrustedWebOrigin.h"

typedef struct _WebKitWebView WebKitWebView;

namespace orv::browser {

struct AccountWebNavigationEvent {
  enum class Kind { started, committed, finished, failed, blocked, processTerminated };
  Kind kind;
  std::optional<std::string> url;  // committed
  int errorCode = 0;               // failed
  friend bool operator==(const AccountWebNavigationEvent&, const AccountWebNavigationEvent&) = default;
};

struct AccountWebNavigationTraceEvent {
  enum class Kind { started, finished, failed, abandoned };
  Kind kind;
  std::optional<std::string> url;
  int errorCode = 0;
  friend bool operator==(const AccountWebNavigationTraceEvent&, const AccountWebNavigationTraceEvent&) = default;
};

class AccountWebSecurityPolicy {
 public:
  AccountWebSecurityPolicy(std::unordered_set<TrustedWebOrigin, TrustedWebOriginHash> allowedOrigins,
                           std::function<void(const AccountWebNavigationEvent&)> navigationEventHandler,
                           std::function<void(const AccountWebNavigationTraceEvent&)> navigationTraceHandler);
  ~AccountWebSecurityPolicy();
  AccountWebSecurityPolicy(const AccountWebSecurityPolicy&) = delete;
  AccountWebSecurityPolicy& operator=(const AccountWebSecurityPolicy&) = delete;

  // Becomes the view's policy (one view at a time; the view must outlive the policy or be released first).
  void install(WebKitWebView* view);

  static bool authorizeUserInitiatedNavigation(std::string_view url) {
    return AccountWebSecurityDecisions::authorizeUserInitiatedNavigation(url);
  }
  bool isTrustedBridgeOrigin(const std::optional<TrustedWebOrigin>& origin) const {
    return decisions_.isTrustedBridgeOrigin(origin);
  }

 private:
  static void onLoadChanged(WebKitWebView* view, int event, void* self);
  static int onLoadFailed(WebKitWebView* view, int event, char* uri, void* error, void* self);
  static void onTerminated(WebKitWebView* view, int reason, void* self);
  static void* onCreate(WebKitWebView* view, void* action, void* self);
  static int onPermission(WebKitWebView* view, void* request, void* self);
  void trace(AccountWebNavigationTraceEvent event) const;
  void report(AccountWebNavigationEvent event) const;

  AccountWebSecurityDecisions decisions_;
  std::function<void(const AccountWebNavigationEvent&)> navigationEventHandler_;
  std::function<void(const AccountWebNavigationTraceEvent&)> navigationTraceHandler_;
  WebKitWebView* view_ = nullptr;
};

}  // namespace orv::browser
