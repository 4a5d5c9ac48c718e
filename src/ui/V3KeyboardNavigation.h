#pragma once

// Tab and Shift-Tab move the keyboard focus among the inputs of a window in reading order (rows from
// top to bottom, each from left to right, wrapping), confined to an overlay panel while one is shown
// ("v3-manual-draw-panel", "v3-about-overlay", "v3-history-status-dropdown"). The control that gets the
// focus is marked with a drawn outline (a style class; GTK's own focus ring stays off on controls it
// visits); a primary or secondary click removes it. Web pages, input-method composition, file choosers
// and the dropdown list popover keep GTK's own Tab. Main thread only.
//
// The candidate rules and the reading order are pure functions of a described tree, so that they can be
// checked without a display; the window side describes its widgets and applies the choice.

#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace orv::ui {

// One view of a navigation scope as the candidate rules see it.
struct V3NavigationNode {
  enum class Kind { view, webView, textField, button, settingsSwitch, control, textView, scrollView };
  Kind kind = Kind::view;
  bool hidden = false;
  double alpha = 1;
  bool enabled = true;
  bool editable = true;
  bool acceptsFocus = false;
  // A frame in window coordinates, y downwards.
  double x = 0, y = 0, width = 0, height = 0;
  void* handle = nullptr;  // the view described (a GtkWidget in a window)
  std::vector<V3NavigationNode> children;
};

// The candidates of a tree in subview order: hidden views and views of alpha ≤ 0.01 with all inside
// them, web views, disabled fields, buttons, switches and controls are left out; a candidate's inside
// is never visited.
std::vector<const V3NavigationNode*> v3NavigationCandidates(const V3NavigationNode& root);

// The reading order of candidate frames (indices into `frames`): sorted by vertical midpoint then left
// edge, cut into rows (a frame whose midpoint lies within 4 of its row's first joins it), each row from
// left to right.
struct V3NavigationFrame {
  double x = 0, y = 0, width = 0, height = 0;
};
std::vector<std::size_t> v3NavigationReadingOrder(const std::vector<V3NavigationFrame>& frames);

// The positions a Tab visits in turn, from `current` (none: the first forwards, the last backwards).
std::vector<std::size_t> v3NavigationVisits(std::size_t count, std::optional<std::size_t> current, bool backwards);

class V3KeyboardNavigation {
 public:
  // The overlay panels that confine Tab, and the popover where Tab is left to GTK.
  static constexpr const char* scopeIdentifiers[] = {"v3-manual-draw-panel", "v3-about-overlay",
                                                     "v3-history-status-dropdown"};
  static constexpr const char* dropdownPopoverIdentifier = "v3-dropdown-popover";
  // The style class of the focus outline.
  static constexpr const char* outlineClass = "v3-keyboard-outline";

  // Watches the toplevels and gives each (file choosers aside) a capture-phase key controller and click
  // gesture. Once; later calls do nothing.
  static void install();
  static bool isInstalled();
  // Undoes install(): the attached windows keep their controllers, which do nothing until the next
  // install(). For tests that install it, so that it does not outlive them.
  static void uninstall();
  // Moves the focus of `window` one step; true when a candidate was chosen (the Tab is consumed).
  static bool advance(Gtk::Window& window, bool backwards);
  static bool advanceForValidation(Gtk::Window& window, bool backwards) { return advance(window, backwards); }
  // The key handler of a toplevel: true when the key was consumed.
  static bool handleKey(Gtk::Window& window, guint keyval, Gdk::ModifierType state);
  // The control that carries the outline, or none.
  static Gtk::Widget* outlinedForValidation();
  // Removes the outline (a mouse press does this).
  static void removeOutline();
  // Describes the navigation scope of a window (its content, or the front-most shown overlay panel).
  static Gtk::Widget* scopeRoot(Gtk::Window& window);
  static V3NavigationNode describe(Gtk::Widget& root, Gtk::Window& window);
  // Attaches the controllers to one window (install() does this for every toplevel).
  static void attach(Gtk::Window& window);
};

// Calls `attach` for the toplevels at positions from … from + count - 1 of GTK's toplevel list, each at
// the next main-loop turn unless the window is gone by then: a window joins the list while it is being
// made, before its C++ wrapper exists.
void v3AttachToplevelsLater(GListModel* toplevels, guint from, guint count, void (*attach)(Gtk::Window&));

}  // namespace orv::ui
