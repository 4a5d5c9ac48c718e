#pragma once

// In-window sheets. A toplevel's content lies in a Gtk::Overlay; a sheet is a card centred over a scrim
// that covers the content and takes its clicks. While a sheet is attached the content can neither be
// clicked nor focused, and the window's keys go to the sheet first. Sheets stack: the last one begun
// is on top and gets the keys.

#include <gdkmm/enums.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>
#include <sigc++/signal.h>

#include <functional>
#include <memory>
#include <vector>

namespace orv::ui {

class SheetHost {
 public:
  // The key handler of a sheet: (keyval, modifier state, capture phase) → handled. The capture call
  // comes before the focused widget sees the key, the bubble call after it left the key alone.
  using KeyHandler = std::function<bool(guint keyval, Gdk::ModifierType state, bool capturePhase)>;

  // The host of `window`, made at the first call: the overlay becomes the window's child and the
  // window's former child its content. It lives as long as the window.
  static SheetHost& of(Gtk::Window& window);
  // The host of `window` if it has one.
  static SheetHost* find(Gtk::Window& window);

  SheetHost(const SheetHost&) = delete;
  SheetHost& operator=(const SheetHost&) = delete;
  ~SheetHost();

  // Emitted with the window each time a sheet begins on it (before the sheet is shown).
  static sigc::signal<void(Gtk::Window&)>& signalSheetWillBegin();

  Gtk::Window& window() const { return window_; }
  Gtk::Overlay& overlay() { return overlay_; }
  // Replaces the content under the sheets (the caller keeps ownership).
  void setContent(Gtk::Widget* content);
  Gtk::Widget* content() { return overlay_.get_child(); }

  // Shows `card` (owned by the caller, alive until `ended` runs) as a sheet. `ended` receives the code
  // that ended it, after the card has left the window.
  void beginSheet(Gtk::Widget& card, std::function<void(int)> ended, KeyHandler keys = {});
  bool hasAttachedSheet() const { return !sheets_.empty(); }
  // The card of the top sheet, or none.
  Gtk::Widget* attachedSheet() const;
  // Ends the top sheet with `code`; nothing without one.
  void endSheet(int code);
  // Ends the sheet of `card` with `code`; false when it is not attached here.
  bool endSheet(Gtk::Widget& card, int code);

 private:
  explicit SheetHost(Gtk::Window& window);
  bool dispatchKey(guint keyval, Gdk::ModifierType state, bool capturePhase);
  void refreshContentAccess();

  struct Sheet;
  Gtk::Window& window_;
  Gtk::Overlay overlay_;
  std::vector<std::unique_ptr<Sheet>> sheets_;
};

}  // namespace orv::ui
