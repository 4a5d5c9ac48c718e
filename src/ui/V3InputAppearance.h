#pragma once

// One look for every text input of the application, given from the outside: editable text fields and
// text views are centred, and their selection is drawn in rgb(201,207,217) with the kit's text colour
// for the selected text and the caret. install() watches the toplevels: a window's tree is styled when
// the window becomes active, an editable when it gains the focus. File choosers keep GTK's look. Main
// thread only.

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include "ui/DesignTokens.h"

namespace orv::ui {

class V3InputAppearance {
 public:
  static constexpr Rgba selectionColor = Rgba::bytes(201, 207, 217);
  // The style class that carries the selection and caret colours.
  static constexpr const char* styleClass = "v3-input-appearance";

  // Installs keyboard navigation (every call: it guards itself), then, once, the toplevel watch.
  static void install();
  static bool isInstalled();
  // Undoes install() (and the keyboard navigation's): the watched windows keep their handlers, which do
  // nothing until the next install(). For tests that install it, so that it does not outlive them.
  static void uninstall();
  // Gives an editable the selection and caret colours (nothing else).
  static void style(Gtk::Widget& editable);
  // Styles and centres every editable text field and text view at or below `view` (disabled ones too);
  // labels and read-only texts keep their alignment and colours.
  static void styleFields(Gtk::Widget& view);
  // False for no window and for a file chooser, true otherwise.
  static bool owns(Gtk::Window* window);
  // Attaches the watch to one window (install() does this for every toplevel).
  static void attach(Gtk::Window& window);
};

}  // namespace orv::ui
