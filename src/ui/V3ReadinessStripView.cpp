#include "ui/V3ReadinessStripView.h"

#include <gdkmm/display.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/stylecontext.h>

#include <string>

#include "ui/Kit.h"

namespace orv::ui {

namespace {

constexpr V3ReadinessLamp::Level kReadinessLevels[] = {V3ReadinessLamp::Level::ok, V3ReadinessLamp::Level::partial,
                                                       V3ReadinessLamp::Level::offline,
                                                       V3ReadinessLamp::Level::unknown};

// The dots' style sheet, on the default display once.
void installReadinessStyle() {
  static bool installed = false;
  if (installed) return;
  auto display = Gdk::Display::get_default();
  if (!display) return;
  installed = true;
  std::string css =
      ".v3-readiness-dot { min-width: 7px; min-height: 7px; border-radius: 3.5px; padding: 0; margin: 0; }\n";
  for (const auto level : kReadinessLevels) {
    css += std::string(".v3-readiness-dot.") + V3ReadinessStripView::levelClass(level) +
           " { background-color: " + V3ReadinessStripView::color(level).css() + "; }\n";
  }
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(css);
  Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

Rgba V3ReadinessStripView::color(V3ReadinessLamp::Level level) {
  switch (level) {
    case V3ReadinessLamp::Level::ok: return Rgba::bytes(43, 196, 99);
    case V3ReadinessLamp::Level::partial: return Rgba::bytes(240, 150, 30);
    case V3ReadinessLamp::Level::offline: return Rgba::bytes(232, 55, 41);
    case V3ReadinessLamp::Level::unknown: return Rgba::grey(0.08, 0.22);
  }
  return Rgba::grey(0.08, 0.22);
}

const char* V3ReadinessStripView::levelClass(V3ReadinessLamp::Level level) {
  switch (level) {
    case V3ReadinessLamp::Level::ok: return "v3-readiness-ok";
    case V3ReadinessLamp::Level::partial: return "v3-readiness-partial";
    case V3ReadinessLamp::Level::offline: return "v3-readiness-offline";
    case V3ReadinessLamp::Level::unknown: return "v3-readiness-unknown";
  }
  return "v3-readiness-unknown";
}

V3ReadinessStripView::V3ReadinessStripView(double fontSize, int spacing, int dotGap)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL), stack_(Gtk::Orientation::HORIZONTAL, spacing), fontSize_(fontSize),
      dotGap_(dotGap) {
  installKit();
  installReadinessStyle();
  set_size_request(-1, 14);
  stack_.set_valign(Gtk::Align::CENTER);
  stack_.set_halign(Gtk::Align::START);
  stack_.set_margin_start(2);
  append(stack_);

  auto click = Gtk::GestureClick::create();
  click->set_button(GDK_BUTTON_PRIMARY);  // a primary click, like a mouse-up
  click->signal_released().connect([this](int, double, double) {
    if (onClick) onClick();
  });
  add_controller(click);

  std::vector<V3ReadinessLamp> initial;
  for (const auto& name : V3ReadinessLamp::chainNames()) {
    initial.push_back(V3ReadinessLamp{name, V3ReadinessLamp::Level::unknown, ""});
  }
  apply(initial);
}

V3ReadinessStripView::Item V3ReadinessStripView::makeItem() {
  auto* dot = Gtk::make_managed<Gtk::Box>();
  dot->add_css_class("v3-readiness-dot");
  dot->set_size_request(7, 7);
  dot->set_valign(Gtk::Align::CENTER);
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_selectable(false);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, dotGap_);
  box->set_valign(Gtk::Align::CENTER);
  box->append(*dot);
  box->append(*label);
  stack_.append(*box);
  return Item{dot, label, box};
}

void V3ReadinessStripView::apply(const std::vector<V3ReadinessLamp>& lamps) {
  if (lamps == lamps_ && items_.size() == lamps.size()) return;
  lamps_ = lamps;
  if (items_.size() != lamps_.size()) {
    for (const auto& item : items_) stack_.remove(*item.box);
    items_.clear();
    for (std::size_t i = 0; i < lamps_.size(); ++i) items_.push_back(makeItem());
  }
  std::string tooltip;
  for (std::size_t i = 0; i < lamps_.size(); ++i) {
    const auto& lamp = lamps_[i];
    const auto& item = items_[i];
    for (const auto level : kReadinessLevels) item.dot->remove_css_class(levelClass(level));
    item.dot->add_css_class(levelClass(lamp.level));
    item.label->set_text(lamp.name);
    const double alpha = lamp.level == V3ReadinessLamp::Level::unknown ? 0.38 : 0.72;
    styleLabel(*item.label, FontSpec{fontSize_, FontWeight::medium}, Rgba::grey(0.08, alpha));
    item.box->set_tooltip_text(lamp.line());
    if (i > 0) tooltip += "\n";
    tooltip += lamp.line();
  }
  set_tooltip_text(tooltip);
}

}  // namespace orv::ui
