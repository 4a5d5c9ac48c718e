#include "browser/SchedulerPlatformDesignKit.h"

#include <gtk/gtk.h>

namespace orv::browser::platformkit {

namespace {

void styleWidget(Gtk::Widget& widget, const std::string& css) {
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(css);
  widget.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 3);
}

std::string px(double value) {
  std::string text = std::to_string(value);
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text + "px";
}

}  // namespace

SurfaceView::SurfaceView(Rgba color, double radius, bool border) : Gtk::Box(Gtk::Orientation::HORIZONTAL) {
  css_ = "box { background: " + color.css() + "; border-radius: " + px(radius) + "; border: " +
         (border ? "1px solid " + Rgba{Theme::line.red, Theme::line.green, Theme::line.blue, 0.7}.css() : std::string("none")) +
         "; }";
  styleWidget(*this, css_);
}

Gtk::Label* label(const std::string& text, double size, Rgba color, int weight) {
  auto* view = Gtk::make_managed<Gtk::Label>(text);
  view->set_ellipsize(Pango::EllipsizeMode::END);
  view->set_xalign(0);
  styleWidget(*view, "label { font-size: " + px(size) + "; color: " + color.css() + "; font-weight: " +
                         std::to_string(weight) + "; }");
  return view;
}

Gtk::Box* hStack(const std::vector<Gtk::Widget*>& views, int spacing) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, spacing);
  for (auto* view : views) {
    view->set_valign(Gtk::Align::CENTER);
    box->append(*view);
  }
  return box;
}

Gtk::Box* vStack(const std::vector<Gtk::Widget*>& views, int spacing) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, spacing);
  for (auto* view : views) {
    view->set_halign(Gtk::Align::START);
    box->append(*view);
  }
  return box;
}

Gtk::Box* flexibleSpace() {
  auto* space = Gtk::make_managed<Gtk::Box>();
  space->set_hexpand(true);
  return space;
}

SurfaceView* pill(const std::string& text, Rgba background, Rgba foreground) {
  auto* surface = Gtk::make_managed<SurfaceView>(background, 8, false);
  auto* inner = label(text, 11, foreground, 500);
  inner->set_margin_start(8);
  inner->set_margin_end(8);
  inner->set_margin_top(3);
  inner->set_margin_bottom(3);
  surface->append(*inner);
  return surface;
}

bool actionTitleIsDark(Rgba color) { return color == Rgba{1, 1, 1, 1}; }

Gtk::Button* actionButton(const std::string& title, Rgba color) {
  auto* button = Gtk::make_managed<Gtk::Button>(title);
  button->set_has_frame(false);
  button->set_size_request(-1, 32);
  Rgba titleColour = actionTitleIsDark(color) ? Theme::text : Rgba{1, 1, 1, 1};
  styleWidget(*button, "button { background: " + color.css() + "; color: " + titleColour.css() +
                           "; border-radius: 14px; min-height: 32px; padding: 0 14px; font-size: 12.5px; font-weight: 500; }");
  return button;
}

SurfaceView* toggle(bool on) {
  auto* track = Gtk::make_managed<SurfaceView>(on ? Theme::blue : Theme::line, 13, false);
  track->set_size_request(44, 26);
  auto* knob = Gtk::make_managed<SurfaceView>(Rgba{1, 1, 1, 1}, 10, false);
  knob->set_size_request(20, 20);
  knob->set_valign(Gtk::Align::CENTER);
  knob->set_margin_start(3);
  knob->set_margin_end(3);
  if (!on) track->append(*knob);
  if (on) {
    track->append(*flexibleSpace());
    track->append(*knob);
  } else {
    track->append(*flexibleSpace());
  }
  return track;
}

Gtk::Box* divider() {
  auto* line = Gtk::make_managed<Gtk::Box>();
  styleWidget(*line, "box { background: " + Theme::line.css() + "; }");
  return line;
}

}  // namespace orv::browser::platformkit
