#pragma once

// The application's one alert and confirmation dialog: a white card with a heading, a detail text, an
// optional accessory and a right-aligned row of capsule buttons. It shows as a sheet over a window's
// content (SheetHost) or application-modal in a transient, modal, undecorated window whose answer is
// awaited; it never runs a nested main loop. Answers are 1000 + the index of the chosen button.
//
// Keys (a capture-phase key controller; keys with Control, Alt or Super held pass on): Return and
// keypad Enter press the first button (unless it is titled "取消" or disabled), Escape presses the
// button titled "取消" or a lone acknowledgement button, Tab and Shift-Tab move the focus through the
// card's enabled controls. No control has the focus when the dialog appears.

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kit/Asio.h"
#include "ui/Control.h"
#include "ui/SheetHost.h"

namespace orv::ui {

// A capsule button of the dialog: accent-filled when primary, white with a hairline outline otherwise.
class V3DialogButton : public Control {
 public:
  V3DialogButton(std::string title, bool primary);
  const std::string& title() const { return title_; }
  bool primary() const { return primary_; }
  int index() const { return index_; }
  // Whether Return and keypad Enter press this button (the first button's, unless cleared).
  bool answersReturn() const { return answersReturn_; }
  void clearReturnKeyEquivalent() { answersReturn_ = false; }

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  friend class V3Dialog;
  std::string title_;
  bool primary_;
  int index_ = 0;
  bool answersReturn_ = true;
};

// Clears a widget pointer when that widget's C++ object goes.
struct WidgetWatch : sigc::notifiable {
  Gtk::Widget** slot = nullptr;
};

enum class AlertStyle { warning, informational, critical };

class V3Dialog : public std::enable_shared_from_this<V3Dialog> {
 public:
  static std::shared_ptr<V3Dialog> create();
  ~V3Dialog();
  V3Dialog(const V3Dialog&) = delete;
  V3Dialog& operator=(const V3Dialog&) = delete;

  // Stored only: it changes neither look nor behaviour.
  AlertStyle alertStyle = AlertStyle::warning;
  // Read once, when the dialog is first shown.
  bool isCompact = true;

  const std::string& messageText() const { return messageText_; }
  void setMessageText(std::string text);
  const std::string& informativeText() const { return informativeText_; }
  // Hides the detail line when empty; on a shown dialog the card grows or shrinks at once.
  void setInformativeText(std::string text);
  // A caller's widget under the detail text, read when the dialog is first shown. The dialog's card
  // becomes its parent; the caller keeps ownership unless the widget is managed.
  void setAccessoryView(Gtk::Widget* view);
  Gtk::Widget* accessoryView() const { return accessory_; }

  // Appends a button; the first added is primary and answers Return, one titled "取消" answers Escape.
  // Buttons added after the first show are listed but never placed.
  V3DialogButton& addButton(const std::string& title);
  const std::vector<V3DialogButton*>& buttons() const { return buttons_; }

  // The card; as a sheet, `host.endSheet(card(), code)` ends it with a code of the caller's choice.
  Gtk::Box& card() { return card_; }

  // Shows the dialog as a sheet of `host` and returns at once; `handler` (optional) receives the answer
  // after the sheet has left. While open the dialog keeps itself alive (callers may drop it).
  void beginSheetModal(SheetHost& host, std::function<void(int)> handler = {});
  // Shows the dialog application-modal and returns at once; `completion` receives the answer after
  // the window has been hidden. The caller keeps the dialog alive meanwhile.
  void presentModal(std::function<void(int)> completion);
  // presentModal as an awaitable answer (resumes on the awaiting coroutine's executor).
  asio::awaitable<int> runModal();
  // The application-modal window while shown (for tests and callers that place it), or none.
  Gtk::Window* modalWindow() const { return modalWindow_.get(); }

  // Presses Escape's button, if any (what Escape does).
  void cancel();
  // Presses Return's button, if it is enabled (what Return does).
  void confirm();
  // Moves the focus to the next (or previous) enabled control of the card.
  void advanceFocus(bool backwards);

  // Dialogs open as sheets now (each keeps itself alive until its handler has run).
  static std::size_t activeCount();

 private:
  V3Dialog();
  void prepare();
  void chosen(int index);
  void finish(int code);
  bool handleKey(guint keyval, Gdk::ModifierType state);
  std::vector<Gtk::Widget*> focusCandidates();

  std::string messageText_;
  std::string informativeText_;
  Gtk::Widget* accessory_ = nullptr;
  WidgetWatch accessoryWatch_;
  std::vector<std::unique_ptr<V3DialogButton>> owned_;
  std::vector<V3DialogButton*> buttons_;
  bool prepared_ = false;
  Gtk::Box card_{Gtk::Orientation::VERTICAL};
  Gtk::Label heading_;
  Gtk::Box upperRule_;
  Gtk::Box body_{Gtk::Orientation::VERTICAL};
  Gtk::Label detail_;
  Gtk::Box lowerRule_;
  Gtk::Box buttonRow_{Gtk::Orientation::HORIZONTAL};
  SheetHost* sheetHost_ = nullptr;
  std::unique_ptr<Gtk::Window> modalWindow_;
  std::function<void(int)> modalCompletion_;
};

// The answer of a dialog that `present` shows, awaited: `present` gets the completion to hand to the
// dialog (beginSheetModal, presentModal); the awaiting coroutine resumes on its own executor.
asio::awaitable<int> awaitAnswer(std::function<void(std::function<void(int)>)> present);

}  // namespace orv::ui
