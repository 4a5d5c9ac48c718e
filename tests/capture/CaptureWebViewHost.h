#pragma once

// A WebKitGTK view that hosts the capture script and the bridge relay the way the account browser
// does, for the gui tests: the capture script in the page world, the relay and the bridge handler in
// the isolated world. Everything runs on the test's thread, which owns the GLib main context.

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/AccountPassiveCaptureScript.h"
#include "support/DisplayStart.h"
#include "support/LeakCheck.h"
#include "support/Patience.h"

namespace orv::capture::test {

class CaptureWebViewHost {
 public:
  CaptureWebViewHost(const foundation::AccountInstanceID& accountInstanceID, std::uint64_t generation) {
    static const bool initialised = [] {
      ::orv::test::prepareLeakCheck();
      ::orv::test::startGtkOnDisplay();
      return true;
    }();
    (void)initialised;
    session_ = webkit_network_session_new_ephemeral();
    webkit_network_session_set_tls_errors_policy(session_, WEBKIT_TLS_ERRORS_POLICY_IGNORE);
    manager_ = webkit_user_content_manager_new();
    const std::string signal = "script-message-received::" + std::string(AccountCaptureBridge::handlerName);
    g_signal_connect(manager_, signal.c_str(), G_CALLBACK(&CaptureWebViewHost::onMessage), this);
    WebKitUserScript* capture = AccountPassiveCaptureScript::make(accountInstanceID, generation);
    webkit_user_content_manager_add_script(manager_, capture);
    webkit_user_script_unref(capture);
    WebKitUserScript* relay = AccountCaptureBridge::makeRelay();
    webkit_user_content_manager_add_script(manager_, relay);
    webkit_user_script_unref(relay);
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session_, "user-content-manager",
                                         manager_, nullptr));
    g_signal_connect(view_, "load-changed", G_CALLBACK(&CaptureWebViewHost::onLoadChanged), this);
    window_ = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window_, 1024, 768);
    gtk_window_set_child(window_, GTK_WIDGET(view_));
    gtk_window_present(window_);
  }

  ~CaptureWebViewHost() {
    gtk_window_destroy(window_);
    g_object_unref(manager_);
    g_object_unref(session_);
    // Let the view's teardown run.
    for (int i = 0; i < 50 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
  }

  CaptureWebViewHost(const CaptureWebViewHost&) = delete;
  CaptureWebViewHost& operator=(const CaptureWebViewHost&) = delete;

  // Capture runs while the handler exists.
  void startCapture() {
    if (!capturing_) {
      const std::string name(AccountCaptureBridge::handlerName);
      const std::string world(AccountCaptureBridge::worldName);
      webkit_user_content_manager_register_script_message_handler(manager_, name.c_str(), world.c_str());
      capturing_ = true;
    }
  }
  void stopCapture() {
    if (capturing_) {
      const std::string name(AccountCaptureBridge::handlerName);
      const std::string world(AccountCaptureBridge::worldName);
      webkit_user_content_manager_unregister_script_message_handler(manager_, name.c_str(), world.c_str());
      capturing_ = false;
    }
  }

  void load(const std::string& url) {
    loaded_ = false;
    webkit_web_view_load_uri(view_, url.c_str());
    if (!spinUntil([&] { return loaded_; })) throw std::runtime_error("page did not load: " + url);
  }
  void loadHtml(const std::string& html, const std::string& baseURL) {
    loaded_ = false;
    webkit_web_view_load_html(view_, html.c_str(), baseURL.c_str());
    if (!spinUntil([&] { return loaded_; })) throw std::runtime_error("html did not load");
  }

  // Runs `body` as the body of an async function in the page world and gives its result as JSON
  // text ("null" for undefined); a throw or rejection gives "error: <message>".
  std::string call(const std::string& body, std::chrono::milliseconds limit = ::orv::test::kPatience,
                   const char* world = nullptr) {
    struct Result {
      bool done = false;
      std::string text;
    } result;
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), -1, nullptr, world, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* asyncResult, gpointer data) {
          auto* out = static_cast<Result*>(data);
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                                  asyncResult, &error);
          if (value == nullptr) {
            out->text = std::string("error: ") + (error ? error->message : "");
            if (error) g_error_free(error);
          } else {
            if (jsc_value_is_undefined(value)) {
              out->text = "null";
            } else {
              char* json = jsc_value_to_json(value, 0);
              out->text = json ? json : "null";
              g_free(json);
            }
            g_object_unref(value);
          }
          out->done = true;
        },
        &result);
    if (!spinUntil([&] { return result.done; }, limit)) throw std::runtime_error("script did not finish");
    return result.text;
  }

  // Runs the main loop until `done` holds or the limit passes; false on the limit.
  bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = ::orv::test::kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      g_main_context_iteration(nullptr, FALSE);
      if (!g_main_context_pending(nullptr)) {
        // Wake at least every 10 ms without busy-waiting on an idle context.
        GSource* tick = g_timeout_source_new(10);
        g_source_set_callback(tick, +[](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, nullptr);
        g_source_unref(tick);
        g_main_context_iteration(nullptr, TRUE);
      }
    }
    return true;
  }
  // Runs the main loop for a while (timers of the page fire meanwhile).
  void spinFor(std::chrono::milliseconds span) {
    spinUntil([] { return false; }, span);
  }

  std::vector<RelayedCaptureMessage>& messages() { return messages_; }
  WebKitWebView* view() const { return view_; }

 private:
  static void onMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    auto* self = static_cast<CaptureWebViewHost*>(data);
    char* json = jsc_value_to_json(value, 0);
    if (json != nullptr) {
      if (auto read = AccountCaptureBridge::readRelayedPost(json)) self->messages_.push_back(std::move(*read));
      g_free(json);
    }
  }
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<CaptureWebViewHost*>(data)->loaded_ = true;
  }

  WebKitNetworkSession* session_ = nullptr;
  WebKitUserContentManager* manager_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWindow* window_ = nullptr;
  bool capturing_ = false;
  bool loaded_ = false;
  std::vector<RelayedCaptureMessage> messages_;
};

}  // namespace orv::capture::test
