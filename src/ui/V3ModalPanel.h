#pragma once

// The modal kit's panel and its builders. A panel shows its content on a white, rounded, shadowed card:
// as a card layer of its host window's sheets, or, without a host window, in a transient modal window of
// its own. Escape (no Shift, Control, Alt or Super) and Control+W ask the owner (`shouldClose`) before
// the panel closes; while a sheet lies above the panel those keys are the sheet's. A closed panel is
// kept: its owner may present it again or drop it.
//
// Departures from a free-floating panel: GTK 4 places windows through the compositor, so a panel is
// neither dragged by its background nor placed over its host by the program; the card is laid out by
// the host's sheet layer (centred) or by the window manager.

#include <gdkmm/enums.h>
#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/DesignTokens.h"
#include "ui/WindowRef.h"

namespace orv::ui {

class SheetHost;

class V3ModalPanel : public std::enable_shared_from_this<V3ModalPanel> {
 public:
  // A card of `width` × `height` (0 or less: the content's natural size in that direction) around
  // `content`, which the card takes (a managed content goes with the panel; any other must outlive it).
  static std::shared_ptr<V3ModalPanel> create(double width, double height, Gtk::Widget& content,
                                              double radius = V3StrategyModalStyle::radius);
  ~V3ModalPanel();
  V3ModalPanel(const V3ModalPanel&) = delete;
  V3ModalPanel& operator=(const V3ModalPanel&) = delete;

  // The title of its own window (not shown: the window has no title bar).
  std::string title;
  // The owner's answer to a close request (the keys, the window's close request); none: close.
  std::function<bool()> shouldClose;
  // After the panel has left the screen, on every path.
  std::function<void()> onClosed;
  // Keys the panel leaves alone, phase by phase (true: handled).
  std::function<bool(guint keyval, Gdk::ModifierType state, bool capturePhase)> onKey;

  // Shows the panel over `host` (a card layer of its sheets), or in its own transient window without
  // one. A panel shown elsewhere is closed first; one already shown there stays as it is.
  void present(Gtk::Window* host);
  // Asks `shouldClose`, then closes when it agrees (or there is none).
  void requestClose();
  // Leaves the screen without asking.
  void close();
  bool isShown() const { return shown_; }

  // The content, and the card surface around it.
  Gtk::Widget& card() { return content_; }
  Gtk::Box& surface() { return *surface_; }
  // The window it shows in (its host, or its own window), or none while hidden.
  Gtk::Window* shownWindow() const;
  Gtk::Window* windowForValidation() { return window_.get(); }
  // Whether a sheet lies above the panel.
  bool sheetAbove() const;

  // The keys that close: in the capture phase Escape without Shift, Control, Alt or Super, or exactly
  // Control+W (Caps Lock ignored); in the bubble phase Control+W with any other modifiers.
  static bool closesOn(guint keyval, Gdk::ModifierType state, bool capturePhase);

 private:
  V3ModalPanel(Gtk::Widget& content);
  bool handleKey(guint keyval, Gdk::ModifierType state, bool capturePhase);
  void ended();
  // The host's sheets, or none once the host window is gone (its sheets went with it).
  SheetHost* liveHost() const;

  Gtk::Widget& content_;
  std::unique_ptr<Gtk::Box> surface_;
  std::unique_ptr<Gtk::Window> window_;
  SheetHost* host_ = nullptr;
  WindowRef hostWindow_;
  bool shown_ = false;
};

// Builders of a panel's header, footer and section titles; each returns a new managed view.
namespace V3StrategyModalParts {
// 44 high: the title (14.5 semibold) 20 in from the left; the trailing view 16 in from the right, at
// least 12 after the title.
Gtk::Widget* header(const std::string& title, Gtk::Widget* trailing = nullptr);
// The summary, a spring, then the buttons at the right end; 8 apart, inset 20, 16, 8, 8.
Gtk::Widget* footer(Gtk::Widget& summary, const std::vector<Gtk::Widget*>& buttons);
// A caption (11.5, faint) 20 in from the left, `top` below the top and `bottom` above the bottom.
Gtk::Widget* sectionTitle(const std::string& text, int top = 12, int bottom = 6);
}  // namespace V3StrategyModalParts

namespace V3StrategyModalScroll {
// A vertical scroll area as tall as `content` up to `maxHeight`, scrolling beyond, with `inset` left
// and right, 4 above and 8 below (modalScrollWrapHeight); the content keeps clear of the 9-wide
// scroller.
Gtk::Widget* wrap(Gtk::Widget& content, double maxHeight, int inset);
}  // namespace V3StrategyModalScroll

// A hairline one device pixel thick along the top or bottom edge of its area.
class V3StrategyModalHairlineView : public Gtk::DrawingArea {
 public:
  enum class Edge { top, bottom };
  explicit V3StrategyModalHairlineView(Edge edge);
  Edge edge() const { return edge_; }

 private:
  Edge edge_;
};

}  // namespace orv::ui
