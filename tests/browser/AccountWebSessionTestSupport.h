#pragma once

// Collaborators of the web-session runtime's display tests: an event recorder that keeps what it
// gets, a read-script provider that answers like a betting page (or as a test tells it), and the
// pages' loading.

#include <webkit/webkit.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "WebKitTestSupport.h"
#include "browser/AccountWebSessionContracts.h"
#include "foundation/AccountFactsRequest.h"
#include "kit/Json.h"

namespace orv::browser::testing {

class RecordedEvents final : public AccountWebSessionEventRecording {
 public:
  asio::awaitable<void> record(AccountWebSessionEvent event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    co_return;
  }
  std::vector<AccountWebSessionEvent> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // "code" or "code:reason" of every event, in order.
  std::vector<std::string> codes() const {
    std::vector<std::string> out;
    for (const auto& event : all()) {
      out.push_back(std::string(rawValue(event.code)) + (event.reasonCode ? ":" + *event.reasonCode : ""));
    }
    return out;
  }
  std::size_t count(const std::string& code) const {
    std::size_t n = 0;
    for (const auto& c : codes()) n += c == code ? 1 : 0;
    return n;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<AccountWebSessionEvent> events_;
};

// The page-read message of the arguments as a JavaScript object literal, with the given quota.
inline std::string messageLiteral(const AccountPlatformReadScriptArguments& arguments,
                                  const std::string& quota = "1000.50", double observedAt = 1735689600) {
  kit::json::Value account = kit::json::Value::object();
  account.set("memberAccount", "member01");
  account.set("creditType", "cash");
  account.set("platformQuota", quota);
  account.set("unsettledAmount", "12.5");
  auto play = [](const char* id, kit::json::Value odds) {
    kit::json::Value p = kit::json::Value::object();
    p.set("id", id);
    p.set("singleLimit", "500");
    p.set("periodLimit", "5000");
    p.set("odds", std::move(odds));
    p.set("rebate", kit::json::Value());
    return p;
  };
  auto product = [](const char* id, std::vector<kit::json::Value> plays) {
    kit::json::Value p = kit::json::Value::object();
    p.set("id", id);
    p.set("totalPeriodLimit", "20000");
    p.set("plays", kit::json::Value::array(std::move(plays)));
    return p;
  };
  kit::json::Value root = kit::json::Value::object();
  root.set("schemaVersion", 1);
  root.set("userID", arguments.userID.rawValue().upperString());
  root.set("accountID", arguments.accountID.rawValue().upperString());
  root.set("generation", arguments.generation);
  root.set("sessionInstanceID", arguments.sessionInstanceID.rawValue().upperString());
  root.set("requestID", arguments.requestID.rawValue().upperString());
  root.set("period", arguments.targetPeriod ? kit::json::Value(arguments.targetPeriod->rawValue()) : kit::json::Value());
  root.set("account", std::move(account));
  root.set("products", kit::json::Value::array({product("orvane20", {play("sum.13", "1.98"), play("big", kit::json::Value())}),
                                                product("orvane_disk", {play("sum.13", "2.05")})}));
  root.set("observedAt", kit::json::Value::number(std::to_string(static_cast<long long>(observedAt))));
  return kit::json::write(root);
}

// `window.webkit.messageHandlers[<name>].postMessage(JSON.stringify(<message>))`.
inline std::string postingScript(const AccountPlatformReadScriptArguments& arguments,
                                 const std::string& quota = "1000.50", double observedAt = 1735689600) {
  return "window.webkit.messageHandlers[\"" + arguments.messageHandlerName + "\"].postMessage(JSON.stringify(" +
         messageLiteral(arguments, quota, observedAt) + "));";
}

// Makes each read's script with the test's function; by default one that answers at once.
class ScriptedReadProvider final : public AccountPlatformReadScriptProviding {
 public:
  using Make = std::function<std::string(const AccountPlatformReadScriptArguments&)>;
  std::string makeScript(const AccountPlatformReadScriptArguments& arguments) override {
    last = arguments;
    return make ? make(arguments) : postingScript(arguments);
  }
  Make make;
  std::optional<AccountPlatformReadScriptArguments> last;
};

// Loads the address and waits until the view shows it, loaded.
inline void loadPage(WebKitWebView* view, const std::string& url) {
  webkit_web_view_load_uri(view, url.c_str());
  ASSERT_TRUE(runUntil([&] {
    const char* uri = webkit_web_view_get_uri(view);
    return uri != nullptr && uri == url && !webkit_web_view_is_loading(view) &&
           evaluate(view, "document.readyState") == "\"complete\"";
  })) << url;
}

inline foundation::AccountFactsRequest displayRequest(const foundation::AccountSessionIdentity& identity) {
  return foundation::AccountFactsRequest{foundation::RequestID(kit::Uuid::random()), identity,
                                         foundation::AccountFactsRequestKind::initialDisplay(), std::nullopt,
                                         kit::Instant{1735689600.0}};
}

}  // namespace orv::browser::testing
