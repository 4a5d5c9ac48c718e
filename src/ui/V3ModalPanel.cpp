#include "ui/V3ModalPanel.h"

#include <gdk/gdkkeysyms.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/viewport.h>

#include <cmath>

#include "ui/Kit.h"
#include "ui/SettingsViews.h"
#include "ui/SheetHost.h"
#include "ui/V3StrategyModalRules.h"

namespace orv::ui {

namespace {

// The active visible window other than `except`, else any visible one: what a panel without a host
// stays above.
Gtk::Window* modalPanelOwnerWindow(const Gtk::Window* except) {
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    if (window != except && window->get_visible() && window->is_active()) return window;
  }
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    if (window != except && window->get_visible()) return window;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<V3ModalPanel> V3ModalPanel::create(double width, double height, Gtk::Widget& content, double radius) {
  installKit();
  std::shared_ptr<V3ModalPanel> panel(new V3ModalPanel(content));
  auto& surface = *panel->surface_;
  surface.add_css_class("v3-modal-panel");
  if (std::abs(radius - V3StrategyModalStyle::radius) > 1e-9) {
    const std::string name = "v3-modal-radius-" + std::to_string(static_cast<long>(std::lround(radius * 100)));
    char value[32];
    std::snprintf(value, sizeof value, "%.4gpx", radius);
    installStyle(".v3-modal-panel." + name + " { border-radius: " + value + "; }\n");
    surface.add_css_class(name);
  }
  // The content is clipped to the card's rounded corners; the card's own shadow is not.
  surface.set_overflow(Gtk::Overflow::HIDDEN);
  surface.set_size_request(width > 0 ? static_cast<int>(std::ceil(width)) : -1,
                           height > 0 ? static_cast<int>(std::ceil(height)) : -1);
  content.set_hexpand(true);
  content.set_vexpand(true);
  surface.append(content);
  return panel;
}

V3ModalPanel::V3ModalPanel(Gtk::Widget& content)
    : content_(content), surface_(std::make_unique<Gtk::Box>(Gtk::Orientation::VERTICAL)) {}

SheetHost* V3ModalPanel::liveHost() const { return hostWindow_.get() != nullptr ? host_ : nullptr; }

V3ModalPanel::~V3ModalPanel() {
  onClosed = nullptr;
  if (auto* host = liveHost()) host->endSheet(*surface_, 0);
  if (window_) {
    window_->set_visible(false);
    window_->unset_child();
  }
  if (content_.get_parent() == surface_.get()) surface_->remove(content_);
}

bool V3ModalPanel::closesOn(guint keyval, Gdk::ModifierType state, bool capturePhase) {
  using M = Gdk::ModifierType;
  // Caps Lock, the pointer buttons and the rest are no modifiers here.
  const M held = state & (M::SHIFT_MASK | M::CONTROL_MASK | M::ALT_MASK | M::SUPER_MASK | M::META_MASK);
  const bool w = gdk_keyval_to_lower(keyval) == GDK_KEY_w;
  if (capturePhase) {
    if (keyval == GDK_KEY_Escape && held == static_cast<M>(0)) return true;
    return w && held == M::CONTROL_MASK;
  }
  return w && (held & M::CONTROL_MASK) == M::CONTROL_MASK;
}

Gtk::Window* V3ModalPanel::shownWindow() const {
  if (!shown_) return nullptr;
  if (host_ != nullptr) return hostWindow_.get();
  return window_.get();
}

bool V3ModalPanel::sheetAbove() const {
  if (!shown_) return false;
  if (host_ != nullptr) {
    auto* host = liveHost();
    return host != nullptr && host->attachedSheet() != surface_.get();
  }
  if (window_) {
    auto* own = SheetHost::find(*window_);
    return own != nullptr && own->hasAttachedSheet();
  }
  return false;
}

bool V3ModalPanel::handleKey(guint keyval, Gdk::ModifierType state, bool capturePhase) {
  if (!shown_ || sheetAbove()) return false;
  auto self = shared_from_this();  // the owner may drop the panel while it answers
  if (closesOn(keyval, state, capturePhase)) {
    requestClose();
    return true;
  }
  auto keys = onKey;
  return keys && keys(keyval, state, capturePhase);
}

void V3ModalPanel::present(Gtk::Window* host) {
  if (shown_ && host_ != nullptr && liveHost() == nullptr) ended();  // its host window went
  if (shown_) {
    if (host != nullptr && host_ != nullptr && hostWindow_.get() == host) return;
    if (host == nullptr && host_ == nullptr) {
      window_->present();
      return;
    }
    close();
  }
  std::weak_ptr<V3ModalPanel> weak = weak_from_this();
  auto keys = [weak](guint keyval, Gdk::ModifierType state, bool capture) {
    auto self = weak.lock();
    return self && self->handleKey(keyval, state, capture);
  };
  shown_ = true;
  if (host != nullptr) {
    host_ = &SheetHost::of(*host);
    hostWindow_ = WindowRef(host);
    host_->beginSheet(*surface_, [weak](int) {
      if (auto self = weak.lock()) self->ended();
    }, keys);
    return;
  }
  if (!window_) {
    window_ = std::make_unique<Gtk::Window>();
    window_->add_css_class("v3-modal");
    window_->set_decorated(false);
    window_->set_modal(true);
    window_->set_child(*surface_);
    for (bool capture : {true, false}) {
      auto controller = Gtk::EventControllerKey::create();
      controller->set_propagation_phase(capture ? Gtk::PropagationPhase::CAPTURE : Gtk::PropagationPhase::BUBBLE);
      controller->signal_key_pressed().connect(
          [keys, capture](guint keyval, guint, Gdk::ModifierType state) { return keys(keyval, state, capture); },
          false);
      window_->add_controller(controller);
    }
    window_->signal_close_request().connect(
        [weak] {
          if (auto self = weak.lock()) self->requestClose();
          return true;  // the panel hides itself; its window is never destroyed by the close request
        },
        false);
  }
  window_->set_title(title);
  if (auto* owner = modalPanelOwnerWindow(window_.get())) window_->set_transient_for(*owner);
  window_->present();
}

void V3ModalPanel::requestClose() {
  if (!shown_) return;
  auto self = shared_from_this();
  auto ask = shouldClose;
  if (!ask || ask()) close();
}

void V3ModalPanel::close() {
  if (!shown_) return;
  auto self = shared_from_this();
  if (host_ != nullptr) {
    if (auto* host = liveHost()) {
      host->endSheet(*surface_, 0);  // runs ended()
      return;
    }
    ended();
    return;
  }
  if (window_) window_->set_visible(false);
  ended();
}

void V3ModalPanel::ended() {
  if (!shown_) return;
  shown_ = false;
  host_ = nullptr;
  if (auto closed = onClosed) closed();
}

// --- Parts -----------------------------------------------------------------------------------------------

namespace V3StrategyModalParts {

Gtk::Widget* header(const std::string& title, Gtk::Widget* trailing) {
  installKit();
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
  box->set_size_request(-1, static_cast<int>(V3StrategyModalStyle::headerHeight));
  auto* titleLabel = ViewBuilders::label(title, 14.5, Theme::text, FontWeight::semibold);
  titleLabel->set_margin_start(20);
  titleLabel->set_valign(Gtk::Align::CENTER);
  titleLabel->set_xalign(0);
  titleLabel->set_hexpand(true);
  titleLabel->set_halign(Gtk::Align::START);
  box->append(*titleLabel);
  if (trailing != nullptr) {
    trailing->set_margin_end(16);
    trailing->set_valign(Gtk::Align::CENTER);
    trailing->set_halign(Gtk::Align::END);
    box->append(*trailing);
  }
  return box;
}

Gtk::Widget* footer(Gtk::Widget& summary, const std::vector<Gtk::Widget*>& buttons) {
  std::vector<Gtk::Widget*> views{&summary, V3SettingsLayout::flexibleSpace()};
  views.insert(views.end(), buttons.begin(), buttons.end());
  auto* stack = V3SettingsLayout::hStack(views, 8);
  stack->set_margin_start(20);
  stack->set_margin_end(16);
  stack->set_margin_top(8);
  stack->set_margin_bottom(8);
  return stack;
}

Gtk::Widget* sectionTitle(const std::string& text, int top, int bottom) {
  auto* caption = ViewBuilders::label(text, 11.5, Theme::faint, FontWeight::regular);
  caption->set_xalign(0);
  caption->set_halign(Gtk::Align::START);
  caption->set_margin_start(20);
  caption->set_margin_end(20);
  caption->set_margin_top(top);
  caption->set_margin_bottom(bottom);
  return caption;
}

}  // namespace V3StrategyModalParts

namespace V3StrategyModalScroll {

Gtk::Widget* wrap(Gtk::Widget& content, double maxHeight, int inset) {
  auto* scroll = slimScrolledWindow(false);
  auto* viewport = Gtk::make_managed<Gtk::Viewport>(Glib::RefPtr<Gtk::Adjustment>(), Glib::RefPtr<Gtk::Adjustment>());
  viewport->set_scroll_to_focus(true);
  // Clear of the 9-wide scroller.
  content.set_margin_end(9);
  viewport->set_child(content);
  scroll->set_child(*viewport);
  scroll->set_propagate_natural_height(true);
  scroll->set_max_content_height(static_cast<int>(maxHeight));
  scroll->set_overlay_scrolling(true);
  auto* outer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
  outer->set_margin_start(inset);
  outer->set_margin_end(inset);
  scroll->set_margin_top(4);
  scroll->set_margin_bottom(8);
  outer->append(*scroll);
  return outer;
}

}  // namespace V3StrategyModalScroll

// --- Hairline ------------------------------------------------------------------------------------------

V3StrategyModalHairlineView::V3StrategyModalHairlineView(Edge edge) : edge_(edge) {
  installKit();
  set_draw_func([this](const Cairo::RefPtr<Cairo::Context>& cr, int width, int height) {
    const double thickness = hairlineFor(*this);
    setSourceColor(cr, V3StrategyModalStyle::hairline);
    cr->rectangle(0, edge_ == Edge::top ? 0 : height - thickness, width, thickness);
    cr->fill();
  });
}

}  // namespace orv::ui
