#include "browser/AccountWebKitProfile.h"

#include <webkit/webkit.h>

#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <utility>

#include "browser/AccountWebKitDataStore.h"
#include "kit/MainThread.h"
#include "kit/Text.h"
#include "kit/Url.h"

namespace orv::browser {

using foundation::AccountPlatformReadError;
using foundation::AccountPlatformReadFailure;

struct AccountWebKitProfile::PendingRead {
  foundation::RequestID requestID;
  foundation::AccountSessionIdentity identity;
  std::optional<foundation::PeriodID> expectedPeriod;
  std::string messageHandlerName;
  std::string token;  // the main frame's proof, known only to the wrapper of the read script
  // Emplaced, never assigned: Asio's move assignment of this type wraps it in itself without end.
  std::optional<boost::asio::any_completion_handler<void(std::exception_ptr, AccountPlatformReadMessage)>> handler;
  asio::any_io_executor work;
  gulong signalID = 0;
  kit::Task timeoutTask;
};

// What a message handler's signal reaches: the profile and the read it was connected for, weakly.
struct AccountWebKitProfile::MessageLink {
  std::weak_ptr<AccountWebKitProfile> profile;
  std::weak_ptr<PendingRead> read;
};

namespace {

struct ScriptLink {
  std::weak_ptr<AccountWebKitProfile> profile;
  std::function<void()> onFailure;
};

// The read script after a prelude that makes the main frame's handler post [token, body]: the read
// script posts as usual, and only a post through the main frame's own handler object carries the token
// (a subframe's handler object is another one).
std::string wrappedScript(const std::string& script, const std::string& handlerName, const std::string& token) {
  std::string text;
  text.reserve(script.size() + 512);
  text += "(function () {\n";
  text += "const handler = window.webkit.messageHandlers[\"" + handlerName + "\"];\n";
  text += "const post = handler.postMessage.bind(handler);\n";
  text += "Object.defineProperty(handler, \"postMessage\", {value: (body) => post([\"" + token + "\", body])});\n";
  text += "})();\n{\n";  // the read script's declarations stay its own
  text += script;
  text += "\n}\nundefined;\n";
  return text;
}

asio::awaitable<void> recordEvent(std::shared_ptr<AccountWebSessionEventRecording> events,
                                  AccountWebSessionEvent event) {
  co_await events->record(std::move(event));
}

}  // namespace

AccountWebKitProfile::AccountWebKitProfile(foundation::UserID userID, foundation::AccountID accountID,
                                           kit::Uuid dataStoreIdentifier, WebKitNetworkSession* dataStore,
                                           AccountPlatformReadPageContract pageContract,
                                           std::shared_ptr<AccountPlatformReadScriptProviding> scriptProvider,
                                           std::shared_ptr<AccountWebSessionEventRecording> events, kit::Clock& clock)
    : userID_(userID),
      accountID_(accountID),
      dataStoreIdentifier_(dataStoreIdentifier),
      dataStore_(WEBKIT_NETWORK_SESSION(g_object_ref(dataStore))),
      pageContract_(std::move(pageContract)),
      scriptProvider_(std::move(scriptProvider)),
      events_(std::move(events)),
      clock_(&clock) {
  contentManager_ = webkit_user_content_manager_new();
  webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", dataStore_,
                                          "user-content-manager", contentManager_, nullptr));
  g_object_ref_sink(webView_);
}

std::shared_ptr<AccountWebKitProfile> AccountWebKitProfile::create(
    foundation::UserID userID, foundation::AccountID accountID, kit::Uuid dataStoreIdentifier,
    WebKitNetworkSession* dataStore, AccountPlatformReadPageContract pageContract,
    std::shared_ptr<AccountPlatformReadScriptProviding> scriptProvider,
    std::shared_ptr<AccountWebSessionEventRecording> events, kit::Clock& clock) {
  return std::shared_ptr<AccountWebKitProfile>(new AccountWebKitProfile(userID, accountID, dataStoreIdentifier,
                                                                        dataStore, std::move(pageContract),
                                                                        std::move(scriptProvider), std::move(events),
                                                                        clock));
}

AccountWebKitProfile::~AccountWebKitProfile() {
  // A reader still waiting hears that the session went (its completion never runs inline).
  if (pending_) {
    std::shared_ptr<PendingRead> read = std::move(pending_);
    read->timeoutTask.cancel();
    auto work = read->work;
    asio::post(work, [handler = std::move(*read->handler)]() mutable {
      std::move(handler)(std::make_exception_ptr(AccountPlatformReadError(AccountPlatformReadFailure::sessionChanged)),
                         AccountPlatformReadMessage{});
    });
  }
  // The last holder may be a read port on another thread: GObjects are released on the main thread.
  auto release = [view = webView_, manager = contentManager_, store = dataStore_] {
    if (view != nullptr) g_object_unref(view);
    if (manager != nullptr) g_object_unref(manager);
    g_object_unref(store);
  };
  if (kit::mainthread::isMainThread()) {
    release();
  } else {
    kit::mainthread::post(release);
  }
}

std::string AccountWebKitProfile::messageHandlerName(const foundation::RequestID& requestID) {
  std::string name(AccountPlatformReadPageContract::messageHandlerPrefix);
  for (char c : requestID.rawValue().upperString()) {
    if (c != '-') name += c;
  }
  return name;
}

bool AccountWebKitProfile::originMatches(std::string_view fixedPageURL, std::string_view pageURL) {
  const std::optional<kit::Url> fixed = kit::Url::parse(fixedPageURL);
  const std::optional<kit::Url> page = kit::Url::parse(pageURL);
  if (!fixed.has_value() || !page.has_value()) return false;
  const std::string scheme = fixed->normalizedScheme();
  const std::optional<std::string> host = fixed->normalizedHost();
  if (scheme.empty() || !host.has_value() || host->empty()) return false;
  const std::uint16_t expectedPort = fixed->port.value_or(scheme == "https" ? 443 : 80);
  const std::string pageScheme = page->normalizedScheme();
  std::uint16_t pagePort = page->port.value_or(0);
  if (pagePort == 0) pagePort = pageScheme == "https" ? 443 : 80;
  return pageScheme == scheme && page->normalizedHost() == host && pagePort == expectedPort;
}

bool AccountWebKitProfile::showsFixedPage() const {
  if (webView_ == nullptr) return false;
  const char* uri = webkit_web_view_get_uri(webView_);
  return uri != nullptr && uri == pageContract_.fixedPageURL();
}

asio::awaitable<AccountPlatformReadMessage> AccountWebKitProfile::performRead(
    foundation::AccountFactsRequest request, std::optional<foundation::PeriodID> expectedPeriod) {
  return read(weak_from_this(), std::move(request), std::move(expectedPeriod));
}

asio::awaitable<AccountPlatformReadMessage> AccountWebKitProfile::read(std::weak_ptr<AccountWebKitProfile> weak,
                                                                       foundation::AccountFactsRequest request,
                                                                       std::optional<foundation::PeriodID> expectedPeriod) {
  auto fail = [](AccountPlatformReadFailure failure) { return AccountPlatformReadError(failure); };
  if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
    throw fail(AccountPlatformReadFailure::cancelled);
  }
  std::shared_ptr<AccountWebKitProfile> self = weak.lock();
  if (!self || self->destroyed_ || self->webView_ == nullptr) throw fail(AccountPlatformReadFailure::sessionChanged);
  if (self->pending_) throw fail(AccountPlatformReadFailure::unavailable);
  if (!self->requestTombstones_.insert(request.requestID).second) throw fail(AccountPlatformReadFailure::unavailable);
  if (!self->showsFixedPage()) throw fail(AccountPlatformReadFailure::unavailable);

  const std::string handlerName = messageHandlerName(request.requestID);
  const AccountPlatformReadScriptArguments arguments{request.requestID,
                                                     request.identity.userID,
                                                     request.identity.accountID,
                                                     request.identity.generation,
                                                     request.identity.sessionInstanceID,
                                                     expectedPeriod,
                                                     handlerName};
  std::string script;
  try {
    script = self->scriptProvider_->makeScript(arguments);
  } catch (...) {
    throw fail(AccountPlatformReadFailure::unavailable);
  }
  if (kit::text::isBlank(script)) throw fail(AccountPlatformReadFailure::unavailable);

  auto pending = std::make_shared<PendingRead>(
      PendingRead{request.requestID, request.identity, std::move(expectedPeriod), handlerName, {}, {}, {}, 0, {}});
  for (char c : kit::Uuid::random().upperString()) {
    if (c != '-') pending->token += c;
  }
  // Everything up to the suspension runs in this one turn of the main loop.
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>,
                                          void(std::exception_ptr, AccountPlatformReadMessage)>(
      [self = std::move(self), pending, script = std::move(script)](auto handler) mutable {
        pending->work = asio::any_io_executor(asio::prefer(asio::get_associated_executor(handler),
                                                           asio::execution::outstanding_work.tracked));
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
          slot.assign([profile = std::weak_ptr<AccountWebKitProfile>(self),
                       read = std::weak_ptr<PendingRead>(pending)](asio::cancellation_type_t) {
            kit::mainthread::post([profile, read] {
              auto p = profile.lock();
              auto r = read.lock();
              if (p && r && p->pending_ == r) p->finishPending(AccountPlatformReadFailure::cancelled);
            });
          });
        }
        pending->handler.emplace(std::move(handler));
        self->begin(pending, script);
      },
      asio::use_awaitable);
}

void AccountWebKitProfile::begin(const std::shared_ptr<PendingRead>& read, const std::string& script) {
  pending_ = read;
  const std::string signal = "script-message-received::" + read->messageHandlerName;
  read->signalID = g_signal_connect_data(
      contentManager_, signal.c_str(), G_CALLBACK(&AccountWebKitProfile::onScriptMessage),
      new MessageLink{weak_from_this(), read},
      [](gpointer link, GClosure*) { delete static_cast<MessageLink*>(link); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler(contentManager_, read->messageHandlerName.c_str(),
                                                              kScriptWorld);
  read->timeoutTask = kit::Task::start(kit::mainthread::executor(),
                                       expireRead(weak_from_this(), read, clock_, pageContract_.timeoutMilliseconds()),
                                       "browser.pageReadTimeout");

  auto* link = new ScriptLink{weak_from_this(), nullptr};
  link->onFailure = [profile = weak_from_this(), weakRead = std::weak_ptr<PendingRead>(read)] {
    auto p = profile.lock();
    auto r = weakRead.lock();
    if (p && r && p->pending_ == r) p->finishPending(AccountPlatformReadFailure::unavailable);
  };
  const std::string text = wrappedScript(script, read->messageHandlerName, read->token);
  webkit_web_view_evaluate_javascript(
      webView_, text.c_str(), -1, kScriptWorld, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ScriptLink> owned(static_cast<ScriptLink*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr) g_object_unref(value);
        if (error == nullptr) return;
        g_error_free(error);
        owned->onFailure();
      },
      link);
}

asio::awaitable<void> AccountWebKitProfile::expireRead(std::weak_ptr<AccountWebKitProfile> weak,
                                                       std::weak_ptr<PendingRead> read, kit::Clock* clock,
                                                       std::uint64_t milliseconds) {
  co_await clock->sleepFor(std::chrono::milliseconds(milliseconds));
  auto self = weak.lock();
  auto current = read.lock();
  if (self && current && self->pending_ == current) self->finishPending(AccountPlatformReadFailure::timeout);
}

void AccountWebKitProfile::onScriptMessage(WebKitUserContentManager*, JSCValue* value, void* data) {
  const auto* link = static_cast<const MessageLink*>(data);
  std::shared_ptr<AccountWebKitProfile> self = link->profile.lock();
  std::shared_ptr<PendingRead> read = link->read.lock();
  if (!self) return;
  self->receive(read, value);
}

void AccountWebKitProfile::receive(const std::shared_ptr<PendingRead>& read, JSCValue* value) {
  auto contextRejected = [this] { recordRejected("bridge_context_rejected", std::nullopt); };
  if (destroyed_ || !pending_ || pending_ != read) return contextRejected();
  // The main frame's wrapper posts [token, body]; anything else did not come through it.
  if (!jsc_value_is_array(value)) return contextRejected();
  JSCValue* length = jsc_value_object_get_property(value, "length");
  const int count = jsc_value_to_int32(length);
  g_object_unref(length);
  if (count != 2) return contextRejected();
  JSCValue* token = jsc_value_object_get_property_at_index(value, 0);
  bool tokenMatches = false;
  if (jsc_value_is_string(token)) {
    char* text = jsc_value_to_string(token);
    tokenMatches = text != nullptr && read->token == text;
    g_free(text);
  }
  g_object_unref(token);
  if (!tokenMatches) return contextRejected();
  if (webView_ == nullptr) return contextRejected();
  const char* uri = webkit_web_view_get_uri(webView_);
  if (uri == nullptr || !originMatches(pageContract_.fixedPageURL(), uri)) return contextRejected();
  if (!showsFixedPage()) return contextRejected();

  const foundation::RequestID pendingRequest = read->requestID;
  std::optional<AccountPlatformReadMessage> message;
  JSCValue* body = jsc_value_object_get_property_at_index(value, 1);
  if (jsc_value_is_string(body)) {
    char* text = jsc_value_to_string(body);
    try {
      if (text != nullptr) message = StrictAccountPlatformReadDecoder::decode(text);
    } catch (...) {
      message.reset();
    }
    g_free(text);
  }
  g_object_unref(body);
  if (message.has_value() && message->requestID != pendingRequest.rawValue()) {
    recordRejected("bridge_request_rejected", pendingRequest);
    return;
  }
  const std::optional<std::string> expected =
      read->expectedPeriod ? std::optional<std::string>(read->expectedPeriod->rawValue()) : std::nullopt;
  if (message.has_value() && message->period == expected) {
    finishPending(std::move(*message));
    return;
  }
  recordRejected("bridge_schema_rejected", pendingRequest);
  finishPending(AccountPlatformReadFailure::unavailable);
}

void AccountWebKitProfile::cancel(const foundation::RequestID& requestID,
                                  const foundation::AccountSessionIdentity& identity) {
  if (pending_ && pending_->requestID == requestID && pending_->identity == identity) {
    finishPending(AccountPlatformReadFailure::cancelled);
  }
}

void AccountWebKitProfile::finishPending(Outcome outcome) {
  std::shared_ptr<PendingRead> read = std::move(pending_);
  pending_.reset();
  if (!read) return;
  read->timeoutTask.cancel();
  if (contentManager_ != nullptr) {
    webkit_user_content_manager_unregister_script_message_handler(contentManager_, read->messageHandlerName.c_str(),
                                                                  kScriptWorld);
    if (read->signalID != 0) g_signal_handler_disconnect(contentManager_, read->signalID);
    read->signalID = 0;
  }
  std::exception_ptr error;
  AccountPlatformReadMessage message;
  if (const auto* failure = std::get_if<AccountPlatformReadFailure>(&outcome)) {
    error = std::make_exception_ptr(AccountPlatformReadError(*failure));
  } else {
    message = std::move(std::get<AccountPlatformReadMessage>(outcome));
  }
  auto work = read->work;
  asio::post(work, [handler = std::move(*read->handler), error, message = std::move(message)]() mutable {
    std::move(handler)(error, std::move(message));
  });
}

void AccountWebKitProfile::recordRejected(std::string reasonCode, std::optional<foundation::RequestID> requestID) {
  AccountWebSessionEvent event{AccountWebSessionEventCode::bridgeMessageRejected, userID_, accountID_, std::nullopt,
                               requestID, std::move(reasonCode)};
  asio::co_spawn(kit::mainthread::executor(), recordEvent(events_, std::move(event)), asio::detached);
}

void AccountWebKitProfile::releaseWebView() {
  if (webView_ == nullptr) return;
  WebKitWebView* view = std::exchange(webView_, nullptr);
  g_object_unref(view);
}

asio::awaitable<void> AccountWebKitProfile::clearData(WebKitNetworkSession* dataStore) {
  try {
    (void)co_await clearAllWebsiteDataAndVerify(dataStore);
  } catch (...) {
    // The clearing has no failure of its own to report; the store's removal follows.
  }
  g_object_unref(dataStore);
}

asio::awaitable<void> AccountWebKitProfile::destroy() {
  if (destroyed_) co_return;
  destroyed_ = true;
  finishPending(AccountPlatformReadFailure::sessionChanged);
  if (webView_ != nullptr) webkit_web_view_stop_loading(webView_);
  releaseWebView();
  // Nothing of the profile is touched after this wait.
  co_await clearData(WEBKIT_NETWORK_SESSION(g_object_ref(dataStore_)));
}

}  // namespace orv::browser
