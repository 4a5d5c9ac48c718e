#include "ui/V3KeyboardNavigation.h"

#include <gtk/gtk.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "ui/Control.h"
#include "ui/Kit.h"
#include "ui/SettingsControls.h"
#include "ui/SheetHost.h"
#include "ui/V3InputAppearance.h"

namespace orv::ui {

namespace {

void collectCandidates(const V3NavigationNode& node, std::vector<const V3NavigationNode*>& out) {
  using Kind = V3NavigationNode::Kind;
  if (node.hidden || node.alpha <= 0.01 || node.kind == Kind::webView) return;
  switch (node.kind) {
    case Kind::textField:
      if (node.editable && node.enabled) out.push_back(&node);
      return;
    case Kind::button:
    case Kind::settingsSwitch:
      if (node.enabled) out.push_back(&node);
      return;
    case Kind::control:
      if (!node.enabled) return;
      break;
    case Kind::textView:
      if (node.editable) out.push_back(&node);
      return;
    default:
      break;
  }
  if (node.acceptsFocus && node.kind != Kind::scrollView) {
    out.push_back(&node);
    return;
  }
  for (const auto& child : node.children) collectCandidates(child, out);
}

double midY(const V3NavigationFrame& f) { return f.y + f.height / 2; }

struct NavigationState {
  GtkWidget* outlined = nullptr;  // weak
  bool installed = false;
  gulong toplevelWatch = 0;  // the handler of the toplevel list's changes while installed
};

NavigationState& navigation() {
  static NavigationState state;
  return state;
}

constexpr const char* kAttachedKey = "orv-keyboard-navigation";
constexpr const char* kPreeditKey = "orv-preedit-active";
constexpr const char* kNoRingClass = "v3-no-focus-ring";

void installNavigationStyle() {
  static bool installed = false;
  auto display = Gdk::Display::get_default();
  if (installed || !display) return;
  installed = true;
  auto provider = Gtk::CssProvider::create();
  const std::string ring = Rgba::grey(0.45, 0.8).css();
  provider->load_from_data(
      std::string(".") + kNoRingClass + ", ." + kNoRingClass + ":focus-visible, ." + kNoRingClass +
      ":focus-within, ." + kNoRingClass + " :focus-visible { outline: 0 none transparent; }\n" + "." +
      V3KeyboardNavigation::outlineClass + ", ." + V3KeyboardNavigation::outlineClass + ":focus-visible, ." +
      V3KeyboardNavigation::outlineClass + ":focus-within { outline: 1.5px solid " + ring +
      "; outline-offset: 2px; }\n");
  Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
}

bool hiddenItself(GtkWidget* widget) {
  return !gtk_widget_get_visible(widget) || !gtk_widget_get_child_visible(widget);
}

// Front-most first; a hidden view is passed over with everything inside it (its own check covers
// the ancestors, since the search comes down from the content).
GtkWidget* scopeSearch(GtkWidget* view) {
  if (hiddenItself(view)) return nullptr;
  if (const char* name = gtk_widget_get_name(view)) {
    for (const char* scope : V3KeyboardNavigation::scopeIdentifiers) {
      if (std::strcmp(name, scope) == 0) return view;
    }
  }
  for (GtkWidget* child = gtk_widget_get_last_child(view); child != nullptr; child = gtk_widget_get_prev_sibling(child)) {
    if (GtkWidget* found = scopeSearch(child)) return found;
  }
  return nullptr;
}

GType webViewType() {
  static GType type = g_type_from_name("WebKitWebView");
  if (type == 0) type = g_type_from_name("WebKitWebView");
  return type;
}

bool isWebView(GtkWidget* widget) {
  GType type = webViewType();
  return type != 0 && G_TYPE_CHECK_INSTANCE_TYPE(widget, type);
}

bool isTextField(GtkWidget* widget) {
  return GTK_IS_ENTRY(widget) || GTK_IS_TEXT(widget) || GTK_IS_SPIN_BUTTON(widget) ||
         GTK_IS_PASSWORD_ENTRY(widget) || GTK_IS_SEARCH_ENTRY(widget);
}

bool isButton(GtkWidget* widget) {
  return GTK_IS_BUTTON(widget) || GTK_IS_CHECK_BUTTON(widget) || GTK_IS_SWITCH(widget) ||
         GTK_IS_MENU_BUTTON(widget) || GTK_IS_DROP_DOWN(widget);
}

bool acceptsFocus(GtkWidget* widget) {
  if (!gtk_widget_is_sensitive(widget) || !gtk_widget_get_can_focus(widget)) return false;
  return gtk_widget_get_focusable(widget) || isTextField(widget);
}

// The kit's own views carry a C++ wrapper; others are not given one here (no wrapper is made).
template <class T>
T* kitView(GtkWidget* widget) {
  auto* base = Glib::ObjectBase::_get_current_wrapper(G_OBJECT(widget));
  return base != nullptr ? dynamic_cast<T*>(base) : nullptr;
}

void describeInto(GtkWidget* raw, V3NavigationNode& node) {
  using Kind = V3NavigationNode::Kind;
  node.handle = raw;
  node.hidden = hiddenItself(raw);
  node.alpha = gtk_widget_get_opacity(raw);
  node.enabled = gtk_widget_is_sensitive(raw);
  node.acceptsFocus = acceptsFocus(raw);
  if (isWebView(raw)) {
    node.kind = Kind::webView;
    return;
  }
  if (isTextField(raw)) {
    node.kind = Kind::textField;
    node.editable = gtk_editable_get_editable(GTK_EDITABLE(raw)) != FALSE;
    return;
  }
  if (GTK_IS_TEXT_VIEW(raw)) {
    node.kind = Kind::textView;
    node.editable = gtk_text_view_get_editable(GTK_TEXT_VIEW(raw)) != FALSE;
    return;
  }
  if (auto* toggle = kitView<V3SettingsSwitch>(raw)) {
    node.kind = Kind::settingsSwitch;
    node.enabled = toggle->isEnabled() && node.enabled;
    return;
  }
  if (auto* control = kitView<Control>(raw)) {
    node.kind = Kind::control;
    node.enabled = control->isEnabled() && node.enabled;
  } else if (isButton(raw)) {
    node.kind = Kind::button;
    return;
  } else if (GTK_IS_SCROLLED_WINDOW(raw)) {
    node.kind = Kind::scrollView;
  } else if (!node.enabled) {
    node.kind = Kind::control;  // a disabled view: nothing inside it is visited
    return;
  }
  if (node.hidden || node.alpha <= 0.01) return;  // nothing inside is visited
  if (node.acceptsFocus && node.kind != Kind::scrollView) return;
  for (GtkWidget* child = gtk_widget_get_first_child(raw); child != nullptr; child = gtk_widget_get_next_sibling(child)) {
    node.children.emplace_back();
    describeInto(child, node.children.back());
  }
}

bool hasPreedit(Gtk::Widget* focus) {
  return focus != nullptr && g_object_get_data(G_OBJECT(focus->gobj()), kPreeditKey) != nullptr;
}

void trackPreedit(Gtk::Widget* focus) {
  if (focus == nullptr) return;
  GtkWidget* raw = focus->gobj();
  if (!GTK_IS_TEXT(raw) && !GTK_IS_TEXT_VIEW(raw)) return;
  if (g_object_get_data(G_OBJECT(raw), "orv-preedit-tracked") != nullptr) return;
  g_object_set_data(G_OBJECT(raw), "orv-preedit-tracked", GINT_TO_POINTER(1));
  g_signal_connect(raw, "preedit-changed", G_CALLBACK(+[](GtkWidget* self, const char* preedit, gpointer) {
                     const bool composing = preedit != nullptr && preedit[0] != '\0';
                     g_object_set_data(G_OBJECT(self), kPreeditKey, composing ? GINT_TO_POINTER(1) : nullptr);
                   }),
                   nullptr);
}

bool withinNamed(Gtk::Widget* widget, std::string_view name) {
  for (Gtk::Widget* w = widget; w != nullptr; w = w->get_parent()) {
    if (w->get_name().raw() == name) return true;
  }
  return false;
}

bool withinWebView(Gtk::Widget* widget) {
  for (Gtk::Widget* w = widget; w != nullptr; w = w->get_parent()) {
    if (isWebView(w->gobj())) return true;
  }
  return false;
}

void setOutlined(GtkWidget* widget) {
  NavigationState& state = navigation();
  if (state.outlined != nullptr) {
    gtk_widget_remove_css_class(state.outlined, V3KeyboardNavigation::outlineClass);
    g_object_remove_weak_pointer(G_OBJECT(state.outlined), reinterpret_cast<gpointer*>(&state.outlined));
    state.outlined = nullptr;
  }
  if (widget == nullptr) return;
  state.outlined = widget;
  g_object_add_weak_pointer(G_OBJECT(widget), reinterpret_cast<gpointer*>(&state.outlined));
  gtk_widget_add_css_class(widget, V3KeyboardNavigation::outlineClass);
}

}  // namespace

std::vector<const V3NavigationNode*> v3NavigationCandidates(const V3NavigationNode& root) {
  std::vector<const V3NavigationNode*> out;
  collectCandidates(root, out);
  return out;
}

std::vector<std::size_t> v3NavigationReadingOrder(const std::vector<V3NavigationFrame>& frames) {
  std::vector<std::size_t> sorted(frames.size());
  for (std::size_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
  std::sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
    const double ma = midY(frames[a]), mb = midY(frames[b]);
    if (ma != mb) return ma < mb;  // y grows downwards: the upper row has the smaller midpoint
    if (frames[a].x != frames[b].x) return frames[a].x < frames[b].x;
    return a < b;
  });
  std::vector<std::size_t> order;
  order.reserve(sorted.size());
  std::size_t rowStart = 0;
  for (std::size_t i = 0; i <= sorted.size(); ++i) {
    const bool cut = i == sorted.size() || std::abs(midY(frames[sorted[i]]) - midY(frames[sorted[rowStart]])) > 4;
    if (!cut) continue;
    std::vector<std::size_t> row(sorted.begin() + static_cast<std::ptrdiff_t>(rowStart),
                                 sorted.begin() + static_cast<std::ptrdiff_t>(i));
    std::sort(row.begin(), row.end(), [&](std::size_t a, std::size_t b) {
      return frames[a].x != frames[b].x ? frames[a].x < frames[b].x : a < b;
    });
    order.insert(order.end(), row.begin(), row.end());
    rowStart = i;
  }
  return order;
}

std::vector<std::size_t> v3NavigationVisits(std::size_t count, std::optional<std::size_t> current, bool backwards) {
  std::vector<std::size_t> visits;
  if (count == 0) return visits;
  std::size_t p = current && *current < count ? *current : (backwards ? 0 : count - 1);
  for (std::size_t i = 0; i < count; ++i) {
    p = backwards ? (p + count - 1) % count : (p + 1) % count;
    visits.push_back(p);
  }
  return visits;
}

bool V3KeyboardNavigation::isInstalled() { return navigation().installed; }

void V3KeyboardNavigation::install() {
  NavigationState& state = navigation();
  if (state.installed) return;
  state.installed = true;
  installNavigationStyle();
  GListModel* toplevels = gtk_window_get_toplevels();
  state.toplevelWatch = g_signal_connect(
      toplevels, "items-changed", G_CALLBACK(+[](GListModel* list, guint position, guint, guint added, gpointer) {
        v3AttachToplevelsLater(list, position, added, &V3KeyboardNavigation::attach);
      }),
      nullptr);
  v3AttachToplevelsLater(toplevels, 0, g_list_model_get_n_items(toplevels), &V3KeyboardNavigation::attach);
}

void V3KeyboardNavigation::uninstall() {
  NavigationState& state = navigation();
  if (!state.installed) return;
  removeOutline();
  state.installed = false;
  if (state.toplevelWatch != 0) g_signal_handler_disconnect(gtk_window_get_toplevels(), state.toplevelWatch);
  state.toplevelWatch = 0;
}

void V3KeyboardNavigation::attach(Gtk::Window& window) {
  if (!navigation().installed) return;
  if (GTK_IS_FILE_CHOOSER(window.gobj())) return;  // file choosers keep GTK's own Tab
  if (window.get_data(kAttachedKey) != nullptr) return;
  window.set_data(kAttachedKey, GINT_TO_POINTER(1));
  installNavigationStyle();
  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  Gtk::Window* target = &window;
  // The controllers stay on the window; they act only while the navigation is installed.
  keys->signal_key_pressed().connect(
      [target](guint keyval, guint, Gdk::ModifierType state) {
        return navigation().installed && handleKey(*target, keyval, state);
      },
      false);
  window.add_controller(keys);
  auto clicks = Gtk::GestureClick::create();
  clicks->set_button(0);
  clicks->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  Gtk::GestureClick* gesture = clicks.get();
  clicks->signal_pressed().connect([gesture](int, double, double) {
    const guint button = gesture->get_current_button();
    if (navigation().installed && (button == 1 || button == 3)) removeOutline();
  });
  window.add_controller(clicks);
  window.property_focus_widget().signal_changed().connect([target] {
    if (navigation().installed) trackPreedit(target->get_focus());
  });
  trackPreedit(window.get_focus());
}

bool V3KeyboardNavigation::handleKey(Gtk::Window& window, guint keyval, Gdk::ModifierType state) {
  if (keyval != GDK_KEY_Tab && keyval != GDK_KEY_ISO_Left_Tab && keyval != GDK_KEY_KP_Tab) return false;
  if (hasCommandModifier(state)) return false;
  if (GTK_IS_FILE_CHOOSER(window.gobj())) return false;
  Gtk::Widget* focus = window.get_focus();
  if (withinNamed(focus, dropdownPopoverIdentifier)) return false;
  if (hasPreedit(focus)) return false;
  if (withinWebView(focus)) return false;
  const bool backwards = keyval == GDK_KEY_ISO_Left_Tab ||
                         (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK;
  return advance(window, backwards);
}

Gtk::Widget* V3KeyboardNavigation::scopeRoot(Gtk::Window& window) {
  Gtk::Widget* content = window.get_child();
  if (content == nullptr) return nullptr;
  // An attached sheet takes the keys of its window: Tab stays in the top sheet.
  if (auto* host = SheetHost::find(window); host != nullptr && host->hasAttachedSheet()) {
    return host->attachedSheet();
  }
  if (GtkWidget* scope = scopeSearch(content->gobj())) return Glib::wrap(scope);
  return content;
}

V3NavigationNode V3KeyboardNavigation::describe(Gtk::Widget& root, Gtk::Window&) {
  V3NavigationNode node;
  describeInto(root.gobj(), node);
  node.hidden = false;  // the scope root itself is shown (the search checked it)
  return node;
}

bool V3KeyboardNavigation::advance(Gtk::Window& window, bool backwards) {
  Gtk::Widget* root = scopeRoot(window);
  if (root == nullptr) return false;
  V3NavigationNode tree = describe(*root, window);
  std::vector<const V3NavigationNode*> candidates = v3NavigationCandidates(tree);
  std::vector<V3NavigationFrame> frames;
  frames.reserve(candidates.size());
  for (const auto* candidate : candidates) {
    auto* widget = static_cast<GtkWidget*>(candidate->handle);
    graphene_rect_t bounds;
    if (!gtk_widget_compute_bounds(widget, GTK_WIDGET(window.gobj()), &bounds)) {
      graphene_rect_init(&bounds, 0, 0, 0, 0);
    }
    frames.push_back({bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height});
  }
  std::vector<std::size_t> order = v3NavigationReadingOrder(frames);
  if (order.empty()) return false;
  Gtk::Widget* focus = window.get_focus();
  std::optional<std::size_t> current;
  if (focus != nullptr) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      auto* widget = static_cast<GtkWidget*>(candidates[order[i]]->handle);
      if (widget == focus->gobj() || gtk_widget_is_ancestor(focus->gobj(), widget)) {
        current = i;
        break;
      }
    }
  }
  for (std::size_t position : v3NavigationVisits(order.size(), current, backwards)) {
    const V3NavigationNode* candidate = candidates[order[position]];
    auto* widget = static_cast<GtkWidget*>(candidate->handle);
    // GTK's own ring is never drawn on a visited control.
    if (!gtk_widget_has_css_class(widget, kNoRingClass)) gtk_widget_add_css_class(widget, kNoRingClass);
    if (!candidate->acceptsFocus) continue;
    if (gtk_widget_grab_focus(widget)) {
      if (candidate->kind == V3NavigationNode::Kind::textField) V3InputAppearance::styleFields(*Glib::wrap(widget));
      setOutlined(widget);
    }
    return true;
  }
  return false;
}

Gtk::Widget* V3KeyboardNavigation::outlinedForValidation() {
  GtkWidget* outlined = navigation().outlined;
  return outlined != nullptr ? Glib::wrap(outlined) : nullptr;
}

void V3KeyboardNavigation::removeOutline() { setOutlined(nullptr); }

void v3AttachToplevelsLater(GListModel* toplevels, guint from, guint count, void (*attach)(Gtk::Window&)) {
  struct Pending {
    GtkWindow* window;  // cleared by GObject when the window goes away first
    void (*attach)(Gtk::Window&);
  };
  for (guint i = from; i < from + count; ++i) {
    auto* raw = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
    if (raw == nullptr) continue;
    auto* pending = new Pending{raw, attach};
    g_object_add_weak_pointer(G_OBJECT(raw), reinterpret_cast<gpointer*>(&pending->window));
    g_idle_add_full(G_PRIORITY_HIGH_IDLE,
                    +[](gpointer data) -> gboolean {
                      auto* pending = static_cast<Pending*>(data);
                      if (pending->window != nullptr) {
                        g_object_remove_weak_pointer(G_OBJECT(pending->window),
                                                     reinterpret_cast<gpointer*>(&pending->window));
                        if (Gtk::Window* wrapped = Glib::wrap(pending->window)) pending->attach(*wrapped);
                      }
                      delete pending;
                      return G_SOURCE_REMOVE;
                    },
                    pending, nullptr);
    g_object_unref(raw);
  }
}

}  // namespace orv::ui
