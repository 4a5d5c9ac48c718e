#pragma once

// A weak reference to a window for work that outlives a click: it gives the window while its GTK
// object lives, and none afterwards. Main thread only.

#include <gtkmm/window.h>

#include <memory>

namespace orv::ui {

class WindowRef {
 public:
  WindowRef() = default;
  explicit WindowRef(Gtk::Window* window);
  Gtk::Window* get() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The toplevel window of a widget when it has sheets (SheetHost), else none: a question or notice of
// a settings page shows only there.
Gtk::Window* sheetWindowOf(Gtk::Widget& widget);

}  // namespace orv::ui
