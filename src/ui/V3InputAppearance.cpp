#include "ui/V3InputAppearance.h"

#include <gtk/gtk.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include "ui/V3KeyboardNavigation.h"

namespace orv::ui {

namespace {

bool appearanceInstalled = false;
gulong toplevelWatch = 0;  // the handler of the toplevel list's changes while installed
constexpr const char* kWatchedKey = "orv-input-appearance";

void installAppearanceStyle() {
  static bool installed = false;
  auto display = Gdk::Display::get_default();
  if (installed || !display) return;
  installed = true;
  auto provider = Gtk::CssProvider::create();
  const std::string cls = std::string(".") + V3InputAppearance::styleClass;
  const std::string ink = V3SettingsStyle::txt.css();
  provider->load_from_data(cls + " selection, " + cls + " > selection, " + cls + " text selection { background-color: " +
                           V3InputAppearance::selectionColor.css() + "; color: " + ink + "; }\n" + cls + ", " + cls +
                           " text { caret-color: " + ink + "; }\n");
  Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
}

bool isEditableField(GtkWidget* widget) {
  return GTK_IS_ENTRY(widget) || GTK_IS_TEXT(widget) || GTK_IS_SPIN_BUTTON(widget) ||
         GTK_IS_PASSWORD_ENTRY(widget) || GTK_IS_SEARCH_ENTRY(widget);
}

// The outermost editable text field that holds `widget` (a GtkText inside an entry stands for the entry).
Gtk::Widget* fieldOf(Gtk::Widget* widget) {
  Gtk::Widget* field = nullptr;
  for (Gtk::Widget* w = widget; w != nullptr; w = w->get_parent()) {
    if (isEditableField(w->gobj()) || GTK_IS_TEXT_VIEW(w->gobj())) field = w;
    else if (field != nullptr) break;
  }
  return field;
}

}  // namespace

bool V3InputAppearance::isInstalled() { return appearanceInstalled; }

void V3InputAppearance::install() {
  V3KeyboardNavigation::install();
  if (appearanceInstalled) return;
  appearanceInstalled = true;
  installAppearanceStyle();
  GListModel* toplevels = gtk_window_get_toplevels();
  toplevelWatch = g_signal_connect(
      toplevels, "items-changed", G_CALLBACK(+[](GListModel* list, guint position, guint, guint added, gpointer) {
        v3AttachToplevelsLater(list, position, added, &V3InputAppearance::attach);
      }),
      nullptr);
  v3AttachToplevelsLater(toplevels, 0, g_list_model_get_n_items(toplevels), &V3InputAppearance::attach);
}

void V3InputAppearance::uninstall() {
  V3KeyboardNavigation::uninstall();
  if (!appearanceInstalled) return;
  appearanceInstalled = false;
  if (toplevelWatch != 0) g_signal_handler_disconnect(gtk_window_get_toplevels(), toplevelWatch);
  toplevelWatch = 0;
}

bool V3InputAppearance::owns(Gtk::Window* window) {
  return window != nullptr && !GTK_IS_FILE_CHOOSER(window->gobj());
}

void V3InputAppearance::attach(Gtk::Window& window) {
  if (!appearanceInstalled || !owns(&window) || window.get_data(kWatchedKey) != nullptr) return;
  window.set_data(kWatchedKey, GINT_TO_POINTER(1));
  // The watch stays on the window; it acts only while the look is installed.
  Gtk::Window* target = &window;
  window.property_is_active().signal_changed().connect([target] {
    if (appearanceInstalled && target->is_active() && target->get_child() != nullptr) styleFields(*target->get_child());
  });
  window.property_focus_widget().signal_changed().connect([target] {
    if (!appearanceInstalled) return;
    Gtk::Widget* field = fieldOf(target->get_focus());
    if (field == nullptr) return;
    // A text view is centred whenever its editing begins, whatever its alignment was.
    if (GTK_IS_TEXT_VIEW(field->gobj())) {
      if (gtk_text_view_get_editable(GTK_TEXT_VIEW(field->gobj()))) {
        style(*field);
        gtk_text_view_set_justification(GTK_TEXT_VIEW(field->gobj()), GTK_JUSTIFY_CENTER);
      }
      return;
    }
    styleFields(*field);
  });
  if (window.is_active() && window.get_child() != nullptr) styleFields(*window.get_child());
}

void V3InputAppearance::style(Gtk::Widget& editable) {
  installAppearanceStyle();
  if (!editable.has_css_class(styleClass)) editable.add_css_class(styleClass);
}

void V3InputAppearance::styleFields(Gtk::Widget& view) {
  GtkWidget* raw = view.gobj();
  if (isEditableField(raw)) {
    if (gtk_editable_get_editable(GTK_EDITABLE(raw))) {
      if (gtk_editable_get_alignment(GTK_EDITABLE(raw)) != 0.5F) gtk_editable_set_alignment(GTK_EDITABLE(raw), 0.5F);
      style(view);
    }
  } else if (GTK_IS_TEXT_VIEW(raw) && gtk_text_view_get_editable(GTK_TEXT_VIEW(raw))) {
    style(view);
    if (gtk_text_view_get_justification(GTK_TEXT_VIEW(raw)) != GTK_JUSTIFY_CENTER) {
      gtk_text_view_set_justification(GTK_TEXT_VIEW(raw), GTK_JUSTIFY_CENTER);
    }
  }
  for (Gtk::Widget* child = view.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    styleFields(*child);
  }
}

}  // namespace orv::ui
