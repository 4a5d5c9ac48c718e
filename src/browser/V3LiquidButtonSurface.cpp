#include "browser/V3LiquidButtonSurface.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>

namespace orv::browser {

namespace {

constexpr const char* kSurfaceStyles = R"css(
*{box-sizing:border-box}
html,body{margin:0;padding:0;overflow:hidden;background:transparent;user-select:none;-webkit-user-select:none;width:100%;height:100%}
.button-shell{position:absolute;inset:0;border-radius:14px;overflow:hidden;display:flex;align-items:center;justify-content:center}
.btn-wrapper{position:relative;width:calc(100% - 4px);height:calc(100% - 4px);border-radius:12px;border:2px solid #fff;overflow:hidden;display:flex;align-items:center;justify-content:center;font-family:Inter,sans-serif;font-weight:600;filter:saturate(.65) brightness(1.8)}
.btn-wrapper.stop{filter:saturate(.65) brightness(1.8) hue-rotate(120deg)}
.gradient-btn{position:absolute;inset:0;background:red;mix-blend-mode:color-dodge;box-shadow:inset 0 0 10px 9px #558;border-radius:12px;color:#000;text-shadow:0 1px 3px #fff;font-size:20px;letter-spacing:2px;cursor:pointer;display:flex;align-items:center;justify-content:center;border:0;transition:color .3s,text-shadow .3s}
.icon{width:20px;height:20px;margin-right:8px}
.gradient-layer{position:absolute;width:500%;aspect-ratio:1;left:-160px;mix-blend-mode:difference;background:radial-gradient(ellipse at 65% 180%,#fff,#00f,#fff,#00f,#fff,#00f,#fff,#00f,#fff,#00f,#fff);animation:turn linear infinite;animation-play-state:paused}
.gradient-layer:nth-of-type(1){animation-delay:0s;animation-duration:25s}
.gradient-layer:nth-of-type(2){animation-delay:.15s;animation-duration:15.9s}
.gradient-layer:nth-of-type(3){animation-delay:.53s;animation-duration:26.4s}
.gradient-layer:nth-of-type(4){animation-delay:.45s;animation-duration:17.8s}
.gradient-layer:nth-of-type(5){animation-delay:1.6s;animation-duration:19.2s}
.gradient-layer:nth-of-type(6){animation-delay:1.6s;animation-duration:29.2s}
.gradient-layer:nth-of-type(7){animation-delay:1.6s;animation-duration:20.2s}
.light{position:absolute;width:80%;height:1.9rem;border-radius:999px;background:rgba(255,255,255,.333);filter:blur(5px);animation:pulse-light 3s ease-in-out infinite;animation-play-state:paused}
.text-overlay{position:absolute;inset:0;display:flex;align-items:center;justify-content:center;color:#000;font-size:20px;letter-spacing:2px;text-shadow:0 0 4px #fff;box-shadow:inset 0 -4px 4px rgba(0,0,0,.27),inset 0 4px 4px rgba(255,255,255,.333);border-radius:12px;mix-blend-mode:multiply;animation:pulse-text 5s infinite;animation-play-state:paused;transition:transform .3s}
.btn-wrapper.running .gradient-layer,.btn-wrapper.running .light,.btn-wrapper.running .text-overlay{animation-play-state:running}
.btn-wrapper.hovering .text-overlay{transform:scale(1.1)}
.btn-wrapper.hovering .gradient-btn{color:transparent;text-shadow:none}
.btn-wrapper.pressing .text-overlay{transform:scale(.95)}
.btn-wrapper.pressing .gradient-btn{color:transparent}
@keyframes turn{to{transform:rotate(360deg)}}
@keyframes pulse-light{0%,100%{opacity:1}50%{opacity:.1}}
@keyframes pulse-text{0%,100%{opacity:1}50%{opacity:.5}}
)css";

// The icons as data addresses: a rounded play triangle and a rounded square, black on transparent.
constexpr const char* kPlayIcon =
    "data:image/svg+xml;utf8,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 80 80'%3E%3Cpath "
    "d='M24 14 L64 38 Q68 40 64 42 L24 66 Q18 69 18 62 L18 18 Q18 11 24 14Z' fill='black'/%3E%3C/svg%3E";
constexpr const char* kStopIcon =
    "data:image/svg+xml;utf8,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 80 80'%3E%3Crect x='16' y='16' "
    "width='48' height='48' rx='10' fill='black'/%3E%3C/svg%3E";

std::string surfaceDocument(bool stop) {
  const std::string kind = stop ? "stop" : "start";
  const std::string label = stop ? "停止" : "开始";
  const std::string icon = std::string("<img class=\"icon\" alt=\"\" src=\"") + (stop ? kStopIcon : kPlayIcon) + "\">";
  std::string layers;
  for (int i = 0; i < 7; ++i) layers += "<div class=\"gradient-layer\"></div>";
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
         "img-src data:; connect-src 'none'; frame-src 'none'; form-action 'none'\">"
         "<style>" + std::string(kSurfaceStyles) + "</style></head><body><div class=\"button-shell\">"
         "<div id=\"" + kind + "\" class=\"btn-wrapper " + kind + "\">"
         "<button class=\"gradient-btn\" aria-label=\"" + label + "\">" + icon + label + "</button>" + layers +
         "<div class=\"light\"></div><div class=\"text-overlay\" aria-hidden=\"true\">" + icon + label +
         "</div></div></div></body></html>";
}

}  // namespace

struct V3LiquidButtonSurface::Impl {
  GtkWidget* view = nullptr;
  bool ready = false;
  bool running = false;
  bool hovering = false;
  int syncs = 0;
  SyncScript syncScript;

  void sync() {
    if (!ready) return;
    ++syncs;
    const std::string script = syncScript(running, hovering);
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }
};

V3LiquidButtonSurface::V3LiquidButtonSurface(bool stop)
    : V3LiquidButtonSurface(surfaceDocument(stop), [](bool running, bool hovering) {
        return std::string("(function(){const w=document.querySelector('.btn-wrapper');if(!w)return;") +
               "w.classList.toggle('running'," + (running ? "true" : "false") + ");" +
               "w.classList.toggle('hovering'," + (hovering ? "true" : "false") + ");})();";
      }) {}

V3LiquidButtonSurface::V3LiquidButtonSurface(const std::string& pageText, SyncScript syncScript)
    : impl_(std::make_unique<Impl>()) {
  impl_->syncScript = std::move(syncScript);
  WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
  impl_->view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, nullptr));
  g_object_unref(session);
  g_object_ref_sink(impl_->view);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(impl_->view), &clear);
  gtk_widget_set_can_target(impl_->view, FALSE);
  gtk_widget_set_can_focus(impl_->view, FALSE);
  gtk_accessible_update_state(GTK_ACCESSIBLE(impl_->view), GTK_ACCESSIBLE_STATE_HIDDEN, TRUE, -1);
  g_signal_connect(impl_->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* impl = static_cast<Impl*>(data);
                     if (event != WEBKIT_LOAD_FINISHED || impl->ready) return;
                     impl->ready = true;
                     impl->sync();
                   }),
                   impl_.get());
  g_signal_connect(impl_->view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer data) -> gboolean {
                     auto* impl = static_cast<Impl*>(data);
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
                     WebKitURIRequest* request =
                         webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(navigation));
                     const char* uri = webkit_uri_request_get_uri(request);
                     if (!impl->ready && uri != nullptr && std::string(uri) == "about:blank") {
                       webkit_policy_decision_use(decision);
                     } else {
                       webkit_policy_decision_ignore(decision);
                     }
                     return TRUE;
                   }),
                   impl_.get());
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(impl_->view), pageText.c_str(), nullptr);
}

V3LiquidButtonSurface::~V3LiquidButtonSurface() {
  g_signal_handlers_disconnect_by_data(impl_->view, impl_.get());
  g_object_unref(impl_->view);
}

void V3LiquidButtonSurface::setRunning(bool running) {
  if (running == impl_->running) return;
  impl_->running = running;
  impl_->sync();
}

void V3LiquidButtonSurface::setHovered(bool hovered) {
  if (hovered == impl_->hovering) return;
  impl_->hovering = hovered;
  impl_->sync();
}

GtkWidget* V3LiquidButtonSurface::widget() const { return impl_->view; }
WebKitWebView* V3LiquidButtonSurface::webViewForValidation() const { return WEBKIT_WEB_VIEW(impl_->view); }
bool V3LiquidButtonSurface::isReadyForValidation() const { return impl_->ready; }
int V3LiquidButtonSurface::syncCountForValidation() const { return impl_->syncs; }

}  // namespace orv::browser
