#include "ui/WindowRef.h"

#include <gtk/gtk.h>

#include "ui/SheetHost.h"

namespace orv::ui {

struct WindowRef::State {
  GWeakRef ref;
  State() { g_weak_ref_init(&ref, nullptr); }
  ~State() { g_weak_ref_clear(&ref); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

WindowRef::WindowRef(Gtk::Window* window) {
  if (window == nullptr) return;
  state_ = std::make_shared<State>();
  g_weak_ref_set(&state_->ref, window->gobj());
}

Gtk::Window* WindowRef::get() const {
  if (!state_) return nullptr;
  auto* object = static_cast<GtkWindow*>(g_weak_ref_get(&state_->ref));
  if (object == nullptr) return nullptr;
  // The C++ object of a live window is the one its GTK object carries; wrap finds it.
  Gtk::Window* window = Glib::wrap(object, false);
  g_object_unref(object);
  return window;
}

Gtk::Window* sheetWindowOf(Gtk::Widget& widget) {
  auto* window = dynamic_cast<Gtk::Window*>(widget.get_root());
  if (window == nullptr || SheetHost::find(*window) == nullptr) return nullptr;
  return window;
}

}  // namespace orv::ui
