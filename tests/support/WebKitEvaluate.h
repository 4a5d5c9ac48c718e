#pragma once

// Evaluates a script in a web view's page and waits for its answer on the main loop.

#include <webkit/webkit.h>

#include <string>

#include "support/MainLoop.h"

namespace orv::test {

// The script's result as JSON text, or "error: …".
inline std::string evaluateScript(WebKitWebView* view, const std::string& script) {
  struct Box {
    bool done = false;
    std::string result;
  } box;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Box*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value != nullptr) {
          char* json = jsc_value_to_json(value, 0);
          out->result = json != nullptr ? json : "undefined";
          g_free(json);
          g_object_unref(value);
        } else {
          out->result = std::string("error: ") + (error != nullptr ? error->message : "");
        }
        if (error != nullptr) g_error_free(error);
        out->done = true;
      },
      &box);
  runUntil([&box] { return box.done; });
  return box.result;
}

}  // namespace orv::test
