#include "browser/V3BrowserChrome.h"

#include <gtk/gtk.h>

#include <cmath>

#include "kit/Text.h"

namespace orv::browser {

namespace {

void setSymbol(Gtk::Button& button, const std::string& symbol, int pixelSize) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(V3BrowserStyle::symbolicIconName(symbol));
  image->set_pixel_size(pixelSize);
  button.set_child(*image);
}

// The one tip card of the process and the view it belongs to.
struct TipState {
  bool suppressed = false;
  Gtk::Popover* popover = nullptr;
  Gtk::Label* label = nullptr;
  Gtk::Widget* owner = nullptr;
  GObject* ownerObject = nullptr;  // the owner's object, watched with a weak reference
  GtkWindow* suppressedWindow = nullptr;  // weak: GLib clears it when the window is finalized
  sigc::connection parentGone;            // the popover leaves a view that goes away
  std::function<bool(Gtk::Window&, Gtk::Widget&)> sheetProbe;
  GtkWidget* permittedRoot = nullptr;  // weak: GLib clears it when the view is finalized
};

TipState& tipState();
TipState& tipTrackerState() { return tipState(); }

TipState& tipState() {
  static TipState state;
  if (state.popover == nullptr) {
    state.popover = new Gtk::Popover();  // lives for the process
    state.popover->set_autohide(false);
    state.popover->set_has_arrow(false);
    state.popover->set_can_target(false);
    state.popover->add_css_class("v3-hover-tip-popover");
    state.label = Gtk::make_managed<Gtk::Label>();
    state.label->add_css_class("v3-hover-tip");
    state.popover->set_child(*state.label);
  }
  return state;
}

struct TipTracker {
  Glib::RefPtr<Gtk::EventControllerMotion> motion;
  V3HoverTip::TextProvider provider;
  V3HoverTip::Side side;
  sigc::connection unrealized;  // the view's unrealize handler, which goes with the tracker
  ~TipTracker() { unrealized.disconnect(); }
};

constexpr const char* kTipKey = "orv-v3-hover-tip";

// The owner is held weakly: a view that goes away while its tip shows leaves no owner behind.
void ownerFinalized(gpointer, GObject* gone);

void setTipOwner(Gtk::Widget* owner) {
  TipState& state = tipTrackerState();
  if (state.owner == owner) return;
  if (state.owner != nullptr && state.ownerObject != nullptr) {
    g_object_weak_unref(state.ownerObject, ownerFinalized, nullptr);
  }
  state.owner = owner;
  state.ownerObject = owner != nullptr ? G_OBJECT(owner->gobj()) : nullptr;
  if (state.ownerObject != nullptr) g_object_weak_ref(state.ownerObject, ownerFinalized, nullptr);
}

void ownerFinalized(gpointer, GObject* gone) {
  TipState& state = tipTrackerState();
  if (state.ownerObject != gone) return;
  state.ownerObject = nullptr;
  state.owner = nullptr;
  if (state.popover != nullptr) state.popover->popdown();
}

void detachTip(Gtk::Widget& view) {
  auto* tracker = static_cast<TipTracker*>(g_object_get_data(G_OBJECT(view.gobj()), kTipKey));
  if (tracker == nullptr) return;
  view.remove_controller(tracker->motion);
  TipState& state = tipState();
  if (state.owner == &view) V3HoverTip::hide();
  g_object_set_data(G_OBJECT(view.gobj()), kTipKey, nullptr);  // frees the tracker
}

}  // namespace

void installBrowserChromeStyle() {
  static bool installed = false;
  if (installed) return;
  auto display = Gdk::Display::get_default();
  if (!display) return;
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(V3BrowserStyle::css());
  Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  installed = true;
}

std::optional<std::string> toolbarIconResource(const std::string& named) {
  for (const std::string& path : {std::string(V3BrowserStyle::toolbarIconFolder) + "/" + named + ".png",
                                  std::string(V3BrowserStyle::resourceBase) + "/" + named + ".png"}) {
    if (g_resources_get_info(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr) != FALSE) {
      return path;
    }
  }
  return std::nullopt;
}

Gtk::Image* toolbarIcon(const std::string& named, const std::string& fallbackSymbol, const std::string& tip) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  if (auto path = toolbarIconResource(named)) {
    // Shown as drawn, at 17 px: the PNGs are drawn in the glyph colour.
    image->set_from_resource(*path);
    image->set_pixel_size(17);
  } else {
    image->set_from_icon_name(V3BrowserStyle::symbolicIconName(fallbackSymbol));
    image->set_pixel_size(15);
  }
  gtk_accessible_update_property(GTK_ACCESSIBLE(image->gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, tip.c_str(), -1);
  return image;
}

namespace V3HoverTip {

void set(Gtk::Widget& view, Side side, TextProvider provider) {
  detachTip(view);
  if (!provider) return;
  auto* tracker = new TipTracker{Gtk::EventControllerMotion::create(), std::move(provider), side, {}};
  Gtk::Widget* target = &view;
  tracker->motion->signal_enter().connect([target, tracker](double, double) {
    auto text = tracker->provider();
    if (text && !text->empty()) show(*text, *target, tracker->side);
  });
  tracker->motion->signal_leave().connect([target] { hide(*target); });
  view.add_controller(tracker->motion);
  g_object_set_data_full(G_OBJECT(view.gobj()), kTipKey, tracker,
                         [](gpointer p) { delete static_cast<TipTracker*>(p); });
  tracker->unrealized = view.signal_unrealize().connect([target] {
    TipState& state = tipState();
    if (gtk_widget_get_parent(GTK_WIDGET(state.popover->gobj())) == target->gobj()) {
      state.popover->popdown();
      state.popover->unparent();
      if (state.owner == target) setTipOwner(nullptr);
    }
  });
}

void set(Gtk::Widget& view, const std::optional<std::string>& text, Side side) {
  if (!text) {
    set(view, side, TextProvider());
    return;
  }
  std::string fixed = *text;
  set(view, side, [fixed]() -> std::optional<std::string> { return fixed; });
}

void show(const std::string& text, Gtk::Widget& view, Side side, int gap) {
  Placement placement;
  placement.gap = gap;
  show(text, view, side, placement);
}

void show(const std::string& text, Gtk::Widget& view, Side side, const Placement& placement) {
  TipState& state = tipState();
  if (text.empty()) return;
  if (state.suppressed) {
    // While suppressed only the permitted subtree shows tips.
    if (state.permittedRoot == nullptr) return;
    if (view.gobj() != state.permittedRoot && !gtk_widget_is_ancestor(view.gobj(), state.permittedRoot)) return;
  }
  auto* window = dynamic_cast<Gtk::Window*>(view.get_root());
  if (window == nullptr) return;
  if (state.sheetProbe && state.sheetProbe(*window, view)) return;
  if (state.suppressedWindow != nullptr && state.suppressedWindow == window->gobj()) return;
  if (state.owner != &view) {
    state.popover->popdown();
    if (state.popover->get_parent() != nullptr) state.popover->unparent();
    state.popover->set_parent(view);
    setTipOwner(&view);
    state.parentGone.disconnect();
    Gtk::Widget* parent = &view;
    state.parentGone = view.signal_unrealize().connect([parent] {
      TipState& tip = tipState();
      if (gtk_widget_get_parent(GTK_WIDGET(tip.popover->gobj())) != parent->gobj()) return;
      tip.popover->popdown();
      tip.popover->unparent();
      if (tip.owner == parent) setTipOwner(nullptr);
      tip.parentGone.disconnect();
    });
  }
  state.label->set_text(text);
  if (placement.lineSpacing > 0) {
    // Each line as high as one line of the tip's font plus the spacing.
    auto probe = state.label->create_pango_layout("X");
    int width = 0, height = 0;
    probe->get_pixel_size(width, height);
    PangoAttrList* list = pango_attr_list_new();
    pango_attr_list_insert(list, pango_attr_line_height_new_absolute(
                                     static_cast<int>((height + placement.lineSpacing) * PANGO_SCALE)));
    gtk_label_set_attributes(state.label->gobj(), list);
    pango_attr_list_unref(list);
  } else {
    gtk_label_set_attributes(state.label->gobj(), nullptr);
  }
  if (placement.anchor) {
    state.popover->set_pointing_to(*placement.anchor);
  } else {
    gtk_popover_set_pointing_to(state.popover->gobj(), nullptr);
  }
  const int gap = placement.gap;
  switch (side) {
    case Side::above: state.popover->set_position(Gtk::PositionType::TOP); state.popover->set_offset(0, -gap); break;
    case Side::below: state.popover->set_position(Gtk::PositionType::BOTTOM); state.popover->set_offset(0, gap); break;
    case Side::left: state.popover->set_position(Gtk::PositionType::LEFT); state.popover->set_offset(-gap, 0); break;
    case Side::right: state.popover->set_position(Gtk::PositionType::RIGHT); state.popover->set_offset(gap, 0); break;
  }
  state.popover->popup();
}

void hide() {
  TipState& state = tipState();
  if (state.popover != nullptr) state.popover->popdown();
  setTipOwner(nullptr);
}

void hide(Gtk::Widget& ownedBy) {
  if (tipState().owner == &ownedBy) hide();
}

void setSuppressedWindow(Gtk::Window* window) {
  TipState& state = tipState();
  GtkWindow* next = window != nullptr ? window->gobj() : nullptr;
  if (state.suppressedWindow != next) {
    if (state.suppressedWindow != nullptr) {
      g_object_remove_weak_pointer(G_OBJECT(state.suppressedWindow), reinterpret_cast<gpointer*>(&state.suppressedWindow));
    }
    state.suppressedWindow = next;
    if (next != nullptr) g_object_add_weak_pointer(G_OBJECT(next), reinterpret_cast<gpointer*>(&state.suppressedWindow));
  }
  if (next != nullptr) hide();
}

Gtk::Window* suppressedWindow() {
  GtkWindow* window = tipState().suppressedWindow;
  return window != nullptr ? Glib::wrap(window) : nullptr;
}

void setSheetProbe(std::function<bool(Gtk::Window&, Gtk::Widget&)> probe) { tipState().sheetProbe = std::move(probe); }

Gtk::Widget* ownerForValidation() { return tipState().owner; }

void setSuppressed(bool suppressed) {
  tipState().suppressed = suppressed;
  if (suppressed) hide();
  else permitWhileSuppressed(nullptr);
}

void permitWhileSuppressed(Gtk::Widget* root) {
  TipState& state = tipState();
  GtkWidget* next = root != nullptr ? root->gobj() : nullptr;
  if (state.permittedRoot == next) return;
  if (state.permittedRoot != nullptr) {
    g_object_remove_weak_pointer(G_OBJECT(state.permittedRoot), reinterpret_cast<gpointer*>(&state.permittedRoot));
  }
  state.permittedRoot = next;
  if (next != nullptr) g_object_add_weak_pointer(G_OBJECT(next), reinterpret_cast<gpointer*>(&state.permittedRoot));
}

bool isVisibleForValidation() {
  TipState& state = tipState();
  return state.owner != nullptr && state.popover->get_visible();
}

std::string visibleTextForValidation() { return isVisibleForValidation() ? std::string(tipState().label->get_text()) : ""; }

}  // namespace V3HoverTip

V3BrowserPill::V3BrowserPill(std::optional<int> width, bool dim, int height) : Gtk::Box(Gtk::Orientation::HORIZONTAL) {
  installBrowserChromeStyle();
  add_css_class("v3-pill");
  add_css_class("h" + std::to_string(height));
  if (dim) add_css_class("dim");
  set_size_request(width.value_or(-1), height);
  set_valign(Gtk::Align::CENTER);
  set_overflow(Gtk::Overflow::HIDDEN);
}

void V3BrowserPill::setTip(std::optional<std::string> tip) {
  tip_ = std::move(tip);
  V3HoverTip::set(*this, V3HoverTip::Side::below, [this]() { return tip_; });
}

double V3BrowserAccountRegion::measureName(Gtk::Widget& context, const std::string& name) {
  auto layout = context.create_pango_layout(name);
  Pango::FontDescription font;
  font.set_family("Noto Sans CJK SC");
  font.set_weight(Pango::Weight::SEMIBOLD);
  font.set_absolute_size(13.5 * PANGO_SCALE);
  layout->set_font_description(font);
  int width = 0;
  int height = 0;
  layout->get_size(width, height);
  return static_cast<double>(width) / PANGO_SCALE;
}

V3BrowserAccountRegion::V3BrowserAccountRegion(const std::string& displayName, double minWidth, double extra)
    : V3BrowserPill(std::nullopt, false, 32) {
  add_css_class("v3-account-region");
  double width = accountRegionWidth(measureName(*this, displayName), minWidth, extra);
  set_size_request(static_cast<int>(width), 32);
  name_.set_text(displayName);
  name_.set_ellipsize(Pango::EllipsizeMode::END);
  name_.set_justify(Gtk::Justification::CENTER);
  name_.set_hexpand(true);
  name_.set_margin_start(8);
  name_.set_margin_end(8);
  append(name_);
  // A press on the name is the region's (it belongs to the bar, which drags the window).
  name_.set_can_target(false);
}

V3BrowserGlyphButton::V3BrowserGlyphButton(const std::string& symbol, bool enabled, const std::string& tip)
    : enabled_(enabled) {
  installBrowserChromeStyle();
  add_css_class("v3-glyph");
  set_has_frame(false);
  set_focus_on_click(false);
  setSymbol(*this, symbol, 13);
  set_sensitive(enabled);
  gtk_widget_set_cursor_from_name(GTK_WIDGET(gobj()), enabled ? "pointer" : "default");
  set_tooltip_text("");
  signal_clicked().connect([this] {
    if (enabled_ && onClick) onClick();
  });
  V3HoverTip::set(*this, tip, V3HoverTip::Side::below);
}

void V3BrowserGlyphButton::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  set_sensitive(enabled);
  gtk_widget_set_cursor_from_name(GTK_WIDGET(gobj()), enabled ? "pointer" : "default");
}

V3BrowserNavigationPill::V3BrowserNavigationPill(const std::string& forwardTip)
    : V3BrowserPill(72, true, 32), forward_("chevron.right", false, forwardTip) {
  for (auto* button : {&back_, &forward_}) {
    button->set_size_request(30, 26);
    button->set_valign(Gtk::Align::CENTER);
  }
  back_.set_margin_start(4);
  forward_.set_margin_end(4);
  separator_.add_css_class("v3-separator");
  separator_.set_size_request(1, 18);
  separator_.set_valign(Gtk::Align::CENTER);
  separator_.set_hexpand(true);
  separator_.set_halign(Gtk::Align::CENTER);
  append(back_);
  append(separator_);
  append(forward_);
}

V3BrowserAddressField::V3BrowserAddressField(const std::string& placeholder) : V3BrowserPill(std::nullopt, false, 35) {
  add_css_class("v3-address");
  globe_.set_from_icon_name(V3BrowserStyle::symbolicIconName("globe"));
  globe_.set_pixel_size(13);
  globe_.set_size_request(18, 18);
  globe_.add_css_class("globe");
  globe_.set_margin_start(12);
  globe_.set_valign(Gtk::Align::CENTER);
  field_.set_has_frame(false);
  field_.set_alignment(0.5);
  field_.set_placeholder_text(placeholder);
  field_.set_hexpand(true);
  field_.set_margin_start(8);
  field_.set_margin_end(8);
  field_.set_valign(Gtk::Align::CENTER);
  field_.signal_activate().connect([this] { submitAddress(); });
  reload_.set_size_request(26, 26);
  reload_.set_margin_end(5);
  reload_.set_valign(Gtk::Align::CENTER);
  reload_.onClick = [this] {
    if (onReload) onReload();
  };
  append(globe_);
  append(field_);
  append(reload_);
}

void V3BrowserAddressField::submitAddress() {
  if (onSubmit) onSubmit(field_.get_text());
}

V3BrowserToolbarIconButton::V3BrowserToolbarIconButton(const std::string& symbol, const std::string& tip, bool primary,
                                                       bool disabled, double hoverAlpha, bool showsHoverShadow)
    : V3BrowserPill(36, false, 36), primary_(primary), hoverAlpha_(hoverAlpha), showsHoverShadow_(showsHoverShadow) {
  add_css_class("v3-icon-button");
  surface_.add_css_class("surface");
  surface_.set_size_request(30, 30);
  surface_.set_halign(Gtk::Align::CENTER);
  surface_.set_valign(Gtk::Align::CENTER);
  button_.set_has_frame(false);
  button_.set_focus_on_click(false);
  setSymbol(button_, symbol, 15);
  button_.set_size_request(30, 30);
  button_.set_halign(Gtk::Align::CENTER);
  button_.set_valign(Gtk::Align::CENTER);
  button_.signal_clicked().connect([this] { run(); });
  stack_.set_child(surface_);
  stack_.add_overlay(button_);
  stack_.set_hexpand(true);
  append(stack_);
  auto motion = Gtk::EventControllerMotion::create();
  motion->signal_enter().connect([this](double, double) { setHovered(true); });
  motion->signal_leave().connect([this] { setHovered(false); });
  add_controller(motion);
  button_.set_sensitive(!disabled);
  setTip(tip);
  gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, tip.c_str(), -1);
  refreshSurface();
}

V3BrowserToolbarIconButton::V3BrowserToolbarIconButton(const Asset& asset, const std::string& tip, bool primary,
                                                       bool disabled, double hoverAlpha, bool showsHoverShadow)
    : V3BrowserToolbarIconButton(asset.fallbackSymbol, tip, primary, disabled, hoverAlpha, showsHoverShadow) {
  button_.set_child(*toolbarIcon(asset.name, asset.fallbackSymbol, tip));
}

void V3BrowserToolbarIconButton::setEnabled(bool enabled) {
  button_.set_sensitive(enabled);
  refreshSurface();
}

void V3BrowserToolbarIconButton::updateTip(const std::string& tip) {
  setTip(tip);
  gtk_accessible_update_property(GTK_ACCESSIBLE(gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, tip.c_str(), -1);
}

void V3BrowserToolbarIconButton::run() {
  if (isEnabled() && onClick) onClick();
}

void V3BrowserToolbarIconButton::setHovered(bool hovered) {
  hovered_ = hovered;
  refreshSurface();
}

ToolbarIconAppearance V3BrowserToolbarIconButton::appearance() const {
  return toolbarIconAppearance(primary_, isEnabled(), hovered_, hoverAlpha_, showsHoverShadow_);
}

void V3BrowserToolbarIconButton::refreshSurface() {
  ToolbarIconAppearance look = appearance();
  Shadow shadow = V3BrowserStyle::pillShadow();
  std::string css = ".surface { background: " + look.surface.css() + "; } button, button:disabled { color: " +
                    look.glyph.css() + "; }";
  if (look.shadow) {
    css += " .v3-icon-button { box-shadow: 0 2px 6px " + shadow.color.css() + "; }";
  }
  if (look_) {
    surface_.get_style_context()->remove_provider(look_);
    button_.get_style_context()->remove_provider(look_);
    get_style_context()->remove_provider(look_);
  }
  look_ = Gtk::CssProvider::create();
  look_->load_from_data(css);
  for (Gtk::Widget* widget : std::initializer_list<Gtk::Widget*>{&surface_, &button_, this}) {
    widget->get_style_context()->add_provider(look_, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
  }
  gtk_widget_set_cursor_from_name(GTK_WIDGET(button_.gobj()), isEnabled() ? "pointer" : "default");
}

V3BrowserBookmarkButton::V3BrowserBookmarkButton() : V3BrowserToolbarIconButton("house", "打开账号平台", false, false, 0.07, false) {
  editItem_.set_has_frame(false);
  editItem_.signal_clicked().connect([this] {
    menu_.popdown();
    editBookmark();
  });
  menu_.set_child(editItem_);
  menu_.set_parent(*this);
  auto secondary = Gtk::GestureClick::create();
  secondary->set_button(GDK_BUTTON_SECONDARY);
  secondary->signal_pressed().connect([this](int, double, double) { showMenu(); });
  add_controller(secondary);
}

V3BrowserBookmarkButton::~V3BrowserBookmarkButton() {
  menu_.popdown();
  menu_.unparent();
}

bool V3BrowserBookmarkButton::showMenu() {
  if (!onEdit) return false;
  // A popover popped up in a window never shown stays tied to the window's frame clock after both
  // are gone: only a button on screen opens it.
  if (get_mapped()) menu_.popup();
  return true;
}

bool V3BrowserToolbarLayout::nativeGlassEnabledForValidation() { return false; }

void V3BrowserToolbarLayout::glassStyle(Gtk::Widget& widget, double cornerRadius, const std::string& extra) {
  widget.add_css_class("v3-glass");
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(".v3-glass { border-radius: " + std::to_string(cornerRadius) + "px; " + extra + " }");
  widget.get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

Gtk::Widget& V3BrowserToolbarLayout::glass(Gtk::Widget& view, double cornerRadius) {
  // No native glass here: the plain fallback, a white rounded container with a hairline and the
  // pill shadow around the view.
  auto* container = Gtk::make_managed<Gtk::Box>();
  glassStyle(*container, cornerRadius);
  container->set_valign(Gtk::Align::CENTER);
  container->set_overflow(Gtk::Overflow::HIDDEN);
  container->append(view);
  return *container;
}

V3BrowserToolbarView::V3BrowserToolbarView() : Glib::ObjectBase("V3BrowserToolbarView") {
  installBrowserChromeStyle();
  add_css_class("v3-toolbar");
  add_css_class("start");
  set_size_request(-1, static_cast<int>(kToolbarHeight));
  set_overflow(Gtk::Overflow::HIDDEN);
  controls_.set_parent(*this);
  left_.set_parent(*this);
  centre_.set_parent(*this);
  actionsHost_.set_parent(*this);
  V3BrowserToolbarLayout::glassStyle(actionsHost_, 21, "padding: 2px 5px;");
  // A press on the bar's own background moves the window.
  auto drag = Gtk::GestureDrag::create();
  drag->signal_drag_begin().connect([this, drag](double x, double y) {
    auto* native = get_native();
    if (native == nullptr) return;
    auto surface = native->get_surface();
    auto toplevel = std::dynamic_pointer_cast<Gdk::Toplevel>(surface);
    if (!toplevel) return;
    double nx = 0;
    double ny = 0;
    translate_coordinates(*dynamic_cast<Gtk::Widget*>(native), x, y, nx, ny);
    toplevel->begin_move(drag->get_device(), static_cast<int>(drag->get_current_button()), nx, ny,
                         drag->get_current_event_time());
  });
  add_controller(drag);
}

V3BrowserToolbarView::~V3BrowserToolbarView() {
  controls_.unparent();
  left_.unparent();
  centre_.unparent();
  actionsHost_.unparent();
}

void V3BrowserToolbarView::setShowsStartPage(bool shows) {
  showsStartPage_ = shows;
  if (shows) {
    remove_css_class("page");
    add_css_class("start");
  } else {
    remove_css_class("start");
    add_css_class("page");
  }
}

void V3BrowserToolbarView::assemble(Gtk::Widget& account, Gtk::Widget& navigation, Gtk::Widget& platform,
                                    Gtk::Widget& address, const std::vector<Gtk::Widget*>& actions) {
  for (Gtk::Widget* action : actions) action->set_size_request(36, 36);
  platform.set_size_request(36, 36);
  account_ = &account;
  address_ = &address;
  using L = V3BrowserToolbarLayout;
  left_.append(L::glass(account, 17.5));
  left_.append(L::glass(navigation, 16));
  centre_.append(L::glass(platform, 18));
  centre_.append(L::glass(address, 17.5));
  for (Gtk::Widget* action : actions) actionsHost_.append(*action);
  actionsHost_.set_visible(!actions.empty());
  queue_allocate();
}

Gtk::SizeRequestMode V3BrowserToolbarView::get_request_mode_vfunc() const { return Gtk::SizeRequestMode::CONSTANT_SIZE; }

void V3BrowserToolbarView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                         int& minimumBaseline, int& naturalBaseline) const {
  minimumBaseline = -1;
  naturalBaseline = -1;
  if (orientation == Gtk::Orientation::VERTICAL) {
    minimum = natural = static_cast<int>(kToolbarHeight);
    return;
  }
  int leftMin = 0, leftNat = 0, actMin = 0, actNat = 0, b1 = 0, b2 = 0;
  left_.measure(Gtk::Orientation::HORIZONTAL, -1, leftMin, leftNat, b1, b2);
  actionsHost_.measure(Gtk::Orientation::HORIZONTAL, -1, actMin, actNat, b1, b2);
  minimum = 92 + leftNat + 18 + 36 + 8 + 300 + 18 + actNat + 20;
  natural = 92 + leftNat + 18 + 36 + 8 + 510 + 18 + actNat + 20 + 200;
}

void V3BrowserToolbarView::place(Gtk::Widget& child, double x, int width, int barHeight) {
  int minimum = 0, natural = 0, b1 = 0, b2 = 0;
  child.measure(Gtk::Orientation::VERTICAL, width, minimum, natural, b1, b2);
  int height = std::min(barHeight, std::max(minimum, natural));
  Gtk::Allocation allocation(static_cast<int>(std::lround(x)), (barHeight - height) / 2, width, height);
  child.size_allocate(allocation, -1);
}

void V3BrowserToolbarView::size_allocate_vfunc(int width, int height, int) {
  int min = 0, nat = 0, b1 = 0, b2 = 0;
  left_.measure(Gtk::Orientation::HORIZONTAL, -1, min, nat, b1, b2);
  int leftWidth = nat;
  int actionsWidth = 0;
  if (actionsHost_.get_visible()) {
    actionsHost_.measure(Gtk::Orientation::HORIZONTAL, -1, min, nat, b1, b2);
    actionsWidth = nat;
  }
  layout_ = toolbarLayout(width, leftWidth, actionsWidth);
  controls_.measure(Gtk::Orientation::HORIZONTAL, -1, min, nat, b1, b2);
  place(controls_, kWindowControlX[0], nat, height);
  place(left_, layout_.leftX, leftWidth, height);
  if (address_ != nullptr) address_->set_size_request(static_cast<int>(layout_.addressWidth), 35);
  place(centre_, layout_.centreX, static_cast<int>(36 + 8 + layout_.addressWidth), height);
  if (actionsHost_.get_visible()) place(actionsHost_, layout_.actionsX, actionsWidth, height);
}

V3AuxiliaryCloseWindow::V3AuxiliaryCloseWindow() {
  installBrowserChromeStyle();
  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType state) { return handleCloseShortcut(keyval, state); }, false);
  add_controller(keys);
}

bool V3AuxiliaryCloseWindow::handleCloseShortcut(guint keyval, Gdk::ModifierType state) {
  if (!isAuxiliaryCloseShortcut(keyval, static_cast<unsigned>(state), attachedSheets > 0)) return false;
  close();  // close-request handlers may refuse; the key is consumed either way
  return true;
}

V3BrowserWindowContentView::V3BrowserWindowContentView(const std::string& addressPlaceholder,
                                                       const std::string& forwardTip, bool glassBackground)
    : address_(addressPlaceholder), navigation_(forwardTip) {
  installBrowserChromeStyle();
  set_child(column_);
  if (glassBackground) {
    add_css_class("v3-content-glass");
  } else {
    add_css_class("background");
  }
  bar_.set_hexpand(true);
  page_.set_hexpand(true);
  page_.set_vexpand(true);
  page_.add_css_class("v3-page");
  column_.append(bar_);
  column_.append(page_);
  address_.setUrl("");
  std::weak_ptr<bool> alive = alive_;
  address_.onSubmit = [this, alive](const std::string& text) {
    if (alive.expired()) return;
    bar_.setShowsStartPage(kit::text::isBlank(text));
  };
  platform_.onClick = [this, alive] {
    if (alive.expired()) return;
    openPlatform();
  };
}

V3BrowserWindowContentView::~V3BrowserWindowContentView() { alive_.reset(); }

void V3BrowserWindowContentView::setPlatformURL(std::string url) {
  platformURL_ = std::move(url);
  platformURLDidChange();
}

void V3BrowserWindowContentView::openPlatform() {
  if (get_root() == nullptr) return;
  if (kit::text::isBlank(platformURL_)) {
    presentSheet("没有设置登录网址", "请先回到账号设置填写当前账号的登录网址。", nullptr, {{"好", nullptr}});
    return;
  }
  address_.setUrl(platformURL_);
  bar_.setShowsStartPage(false);
  if (onOpenPlatform) onOpenPlatform();
}

void V3BrowserWindowContentView::presentBookmarkEditor(const std::string& name, const std::string& url,
                                                       std::function<void(const std::string&, const std::string&)> save) {
  if (get_root() == nullptr) return;
  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_row_spacing(8);
  grid->set_column_spacing(8);
  grid->set_size_request(360, 60);
  auto* nameField = Gtk::make_managed<Gtk::Entry>();
  nameField->set_text(name);
  nameField->set_placeholder_text("名称");
  nameField->set_size_request(300, -1);
  auto* urlField = Gtk::make_managed<Gtk::Entry>();
  urlField->set_text(url);
  urlField->set_placeholder_text("网址");
  grid->attach(*Gtk::make_managed<Gtk::Label>("名称"), 0, 0);
  grid->attach(*nameField, 1, 0);
  grid->attach(*Gtk::make_managed<Gtk::Label>("网址"), 0, 1);
  grid->attach(*urlField, 1, 1);
  presentSheet("修改书签", "可修改显示名称和 HTTPS 网址。", grid,
               {{"保存", [nameField, urlField, save] {
                   if (save) save(nameField->get_text(), urlField->get_text());
                 }},
                {"取消", nullptr}});
}

Gtk::Box& V3BrowserWindowContentView::presentSheet(const std::string& message, const std::string& informative,
                                                   Gtk::Widget* accessory,
                                                   const std::vector<std::pair<std::string, std::function<void()>>>& buttons) {
  endSheet();
  auto* dim = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
  dim->add_css_class("v3-sheet-dim");
  dim->set_hexpand(true);
  dim->set_vexpand(true);
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  card->add_css_class("v3-sheet");
  card->set_halign(Gtk::Align::CENTER);
  card->set_valign(Gtk::Align::START);
  card->set_margin_top(static_cast<int>(kToolbarHeight));
  auto* title = Gtk::make_managed<Gtk::Label>(message);
  title->add_css_class("message");
  title->set_xalign(0);
  card->append(*title);
  auto* detail = Gtk::make_managed<Gtk::Label>(informative);
  detail->set_xalign(0);
  card->append(*detail);
  if (accessory != nullptr) card->append(*accessory);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  row->set_halign(Gtk::Align::END);
  bool first = true;
  for (const auto& [label, action] : buttons) {
    auto* button = Gtk::make_managed<Gtk::Button>(label);
    if (first) button->add_css_class("suggested-action");
    first = false;
    button->signal_clicked().connect([this, dim, action = action] {
      // The action reads the sheet's fields: run it while they exist, then end the sheet.
      if (action) action();
      if (sheet_ == dim) endSheet();
    });
    row->append(*button);
  }
  card->append(*row);
  dim->append(*card);
  add_overlay(*dim);
  sheet_ = dim;
  if (auto* window = dynamic_cast<V3AuxiliaryCloseWindow*>(get_root())) ++window->attachedSheets;
  return *card;
}

bool V3BrowserWindowContentView::pressSheetButtonForValidation(const std::string& label) {
  if (sheet_ == nullptr) return false;
  std::vector<Gtk::Widget*> pending{sheet_};
  while (!pending.empty()) {
    Gtk::Widget* widget = pending.back();
    pending.pop_back();
    if (auto* button = dynamic_cast<Gtk::Button*>(widget); button != nullptr && std::string(button->get_label()) == label) {
      g_signal_emit_by_name(button->gobj(), "clicked");
      return true;
    }
    for (auto* child = widget->get_first_child(); child != nullptr; child = child->get_next_sibling()) {
      pending.push_back(child);
    }
  }
  return false;
}

void V3BrowserWindowContentView::endSheet() {
  if (sheet_ == nullptr) return;
  remove_overlay(*sheet_);
  sheet_ = nullptr;
  if (auto* window = dynamic_cast<V3AuxiliaryCloseWindow*>(get_root())) --window->attachedSheets;
}

V3AuxiliaryCloseWindow* makeBrowserWindow(const std::string& title, int width, int height, int minWidth, int minHeight,
                                          Gtk::Widget& content, bool transparent) {
  auto* window = new V3AuxiliaryCloseWindow();
  window->set_title(title);
  window->set_default_size(width, height);
  window->set_size_request(minWidth, minHeight);
  // The bar stands in for the title bar: an empty title bar hides the platform's own.
  auto* hidden = Gtk::make_managed<Gtk::Box>();
  hidden->set_visible(false);
  window->set_titlebar(*hidden);
  window->set_child(content);
  window->set_hide_on_close(true);
  if (transparent) window->add_css_class("v3-transparent");
  return window;
}

bool saveWidgetPng(Gtk::Widget& widget, const std::string& path) {
  int width = widget.get_width();
  int height = widget.get_height();
  auto* native = widget.get_native();
  if (width <= 0 || height <= 0 || native == nullptr) return false;
  auto paintable = Gtk::WidgetPaintable::create(widget);
  auto snapshot = Gtk::Snapshot::create();
  paintable->snapshot(snapshot, width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(GTK_SNAPSHOT(g_object_ref(snapshot->gobj())));
  if (node == nullptr) return false;
  GskRenderer* renderer = gtk_native_get_renderer(native->gobj());
  GdkTexture* texture = gsk_renderer_render_texture(renderer, node, nullptr);
  bool ok = texture != nullptr && gdk_texture_save_to_png(texture, path.c_str()) != FALSE;
  if (texture != nullptr) g_object_unref(texture);
  gsk_render_node_unref(node);
  return ok;
}

}  // namespace orv::browser
