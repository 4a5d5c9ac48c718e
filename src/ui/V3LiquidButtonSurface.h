#pragma once

// The web-drawn face of the scheduler's large start or stop button: a self-contained page of blended,
// slowly turning colour layers, a pulsing light, an icon and "开始" / "停止", on the browser's surface
// (an ephemeral session, no background, never a target of the pointer, hidden from accessibility,
// nothing loaded but the page itself). The owner tells it whether scheduling runs (the animations
// play) and whether the pointer is over the button (the label grows).

#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace orv::browser {
class V3LiquidButtonSurface;
}

namespace orv::ui {

class V3LiquidButtonSurface {
 public:
  explicit V3LiquidButtonSurface(bool stop);
  ~V3LiquidButtonSurface();
  V3LiquidButtonSurface(const V3LiquidButtonSurface&) = delete;
  V3LiquidButtonSurface& operator=(const V3LiquidButtonSurface&) = delete;

  void setRunning(bool running);
  void setHovered(bool hovered);
  GtkWidget* widget() const;

  // The whole page of a variant and the script that brings it to a state.
  static std::string pageText(bool stop);
  static std::string syncScript(bool running, bool hovering);
  static const std::string& styles();

  WebKitWebView* webViewForValidation() const;
  bool isReadyForValidation() const;
  int syncCountForValidation() const;

 private:
  std::unique_ptr<browser::V3LiquidButtonSurface> surface_;
};

}  // namespace orv::ui
