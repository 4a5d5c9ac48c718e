#pragma once

// The animated face of a start or stop button: a web view on an ephemeral session showing one
// self-contained page. It only draws: it never takes pointer events (the control under it does) and
// is told by its owner whether the action runs and whether the pointer is over the control.

#include <functional>
#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace orv::browser {

class V3LiquidButtonSurface {
 public:
  // The script that brings the page to a state (running, hovering).
  using SyncScript = std::function<std::string(bool running, bool hovering)>;

  explicit V3LiquidButtonSurface(bool stop);
  // The same mechanics over another page: `pageText` is loaded once as HTML without a base address and
  // `syncScript` is run (its result and errors ignored) whenever a state changes once it has loaded.
  V3LiquidButtonSurface(const std::string& pageText, SyncScript syncScript);
  ~V3LiquidButtonSurface();
  V3LiquidButtonSurface(const V3LiquidButtonSurface&) = delete;
  V3LiquidButtonSurface& operator=(const V3LiquidButtonSurface&) = delete;

  // A change is sent to the page at once once it has loaded, and on loading otherwise.
  void setRunning(bool running);
  void setHovered(bool hovered);

  GtkWidget* widget() const;
  WebKitWebView* webViewForValidation() const;
  bool isReadyForValidation() const;
  // How many times the states went to the page.
  int syncCountForValidation() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace orv::browser
