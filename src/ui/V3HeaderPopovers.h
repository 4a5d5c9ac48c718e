#pragma once

// The homepage header's two popovers. Neither is a window nor a Gtk::Popover: each is a transparent
// cover laid over the whole content of the window (the window's overlay layer, SheetHost), holding a
// white card placed under its anchor (the pill that opened it). A press anywhere on the cover outside
// the card closes the popover; that press is claimed and reaches nothing beneath. Neither popover has
// keyboard shortcuts. Main thread only.
//
// - V3SealSettingOverlay edits the seal lead (how many seconds before the draw betting is sealed).
// - V3HistoryStatusDropdownOverlay shows and steers the draw collection.

#include <gtkmm/entry.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "history/V3HistoryRuntimeConnection.h"
#include "kit/Asio.h"
#include "ui/V3HeaderPillControl.h"
#include "ui/V3HeaderPopoverRules.h"

namespace orv::ui {

class SheetHost;
class V3StrategyCenteredFieldCell;
class V3PillSelector;
class V3Dropdown;
class V3SettingsActionButton;

// Where the header's beeps go: the display's beep, unless replaced (tests count them there).
namespace V3HeaderDisplay {
std::function<void(Gtk::Widget&)>& beepPort();
}

// What both popovers share: the cover, the anchor (followed until it goes), the card, the outside
// press and the fade.
class V3HeaderPopoverCover : public Gtk::Widget {
 public:
  ~V3HeaderPopoverCover() override;

  // Shows the popover over the window's content, above everything there; nothing when the anchor is
  // gone (or already shown).
  void present(Gtk::Window& window);
  // Removes the popover from the window and calls the close callback (once).
  void dismiss();
  // Removes the popover from the window without calling the close callback (its owner closes it).
  void withdraw();
  bool isPresented() const { return host_ != nullptr; }
  // The card's frame as last placed, in the cover's coordinates.
  V3PopoverFrame cardFrameForValidation() const { return frame_; }
  Gtk::Widget& cardForValidation() { return card_; }

 protected:
  V3HeaderPopoverCover(Gtk::Widget& anchor, std::function<void()> onClose, bool fadesCard);
  // The card's frame for the anchor's bounds (x, y, width, height in the cover's coordinates) in a
  // cover of width × height.
  virtual V3PopoverFrame place(const V3PopoverFrame& anchor, double width, double height) = 0;
  // The card's natural height at a width.
  double cardHeightFor(double width) const;
  V3PeriodCard card_;

  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  void pressed(double x, double y);
  void startFade();

  Gtk::Widget* anchor_;
  sigc::connection anchorGone_;
  std::function<void()> onClose_;
  bool fadesCard_;
  bool dismissed_ = false;
  SheetHost* host_ = nullptr;
  V3PopoverFrame frame_;
  Glib::RefPtr<Gtk::GestureClick> press_;
  guint fadeTick_ = 0;
  gint64 fadeStart_ = -1;

 protected:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The seal setting popover: the current lead, the header's warning line, a seconds field and 取消 /
// 保存. 保存 hands the number to onSave; success closes the popover, failure enables 保存 again and
// shows "保存失败" with the error's description. What the field may hold: a whole decimal number from 0
// through 209, white space around it allowed; anything else beeps.
class V3SealSettingOverlay : public V3HeaderPopoverCover {
 public:
  static constexpr const char* kDefaultTip = "由于需经分销机请把时间提前 5–8 秒！";

  V3SealSettingOverlay(Gtk::Widget& anchor, std::optional<int> currentSeconds, bool canSave,
                       const std::string& tipText = kDefaultTip, std::function<void()> onClose = {});
  ~V3SealSettingOverlay() override;

  // The save operation (set before presenting).
  std::function<asio::awaitable<void>(int)> onSave;

  // The field's number when acceptable, otherwise none.
  std::optional<int> enteredSeconds() const;
  // The rule behind enteredSeconds: trimmed of white space and line breaks, an optional sign and
  // digits only, 0 through 209.
  static std::optional<int> parseSeconds(std::string_view text) { return V3HeaderPopoverRules::sealSeconds(text); }
  // The card's frame under an anchor (y downwards): 221 wide, its top 9 below the anchor's bottom,
  // kept 8 from the cover's left and right edges; no vertical limit.
  static V3PopoverFrame cardFrame(const V3PopoverFrame& anchor, double coverWidth, double cardHeight) {
    return V3HeaderPopoverRules::sealCardFrame(anchor, coverWidth, cardHeight);
  }

  Gtk::Entry& fieldForValidation();
  V3OverlayButton& saveButtonForValidation() { return save_; }
  V3OverlayButton& cancelButtonForValidation() { return cancel_; }
  Gtk::Label& tipForValidation() { return tip_; }

 protected:
  V3PopoverFrame place(const V3PopoverFrame& anchor, double width, double height) override;

 private:
  void saveAction();

  std::unique_ptr<V3StrategyCenteredFieldCell> input_;
  Gtk::Label title_;
  Gtk::Label formula_;
  Gtk::Label tip_;
  Gtk::Label unit_;
  V3OverlayButton cancel_;
  V3OverlayButton save_;
};

// The draw-collection status popover. With a draw-history connection it hosts the compact draw-
// collection column (280 wide, as tall as the column needs, re-measured when the column changes);
// without one a static card of 280 × 260 with the route section and the given status text and dot
// colour, its 开始 / 暂停 / 停止 disabled. The cover is named "v3-history-status-dropdown".
class V3HistoryStatusDropdownOverlay : public V3HeaderPopoverCover {
 public:
  V3HistoryStatusDropdownOverlay(Gtk::Widget& anchor, const std::string& statusText, const Rgba& statusColor,
                                 std::optional<history::V3HistoryRuntimeConnection> connection,
                                 std::function<void()> onClose = {});
  ~V3HistoryStatusDropdownOverlay() override;

  // The card's frame under an anchor (y downwards): 280 wide, its top 8 below the anchor's bottom,
  // kept 8 inside the cover on every side (the top edge wins when the cover is too short).
  static V3PopoverFrame cardFrame(const V3PopoverFrame& anchor, double coverWidth, double coverHeight,
                                  double cardHeight) {
    return V3HeaderPopoverRules::statusCardFrame(anchor, coverWidth, coverHeight, cardHeight);
  }

  bool sizesToContent() const { return sizesToContent_; }
  Gtk::Label& statusTextForValidation() { return statusText_; }
  V3SettingsActionButton& startForValidation() { return *start_; }
  V3SettingsActionButton& pauseForValidation() { return *pause_; }
  V3SettingsActionButton& stopForValidation() { return *stop_; }

 protected:
  V3PopoverFrame place(const V3PopoverFrame& anchor, double width, double height) override;

 private:
  bool sizesToContent_ = false;
  Gtk::Label statusText_;
  std::unique_ptr<V3PillSelector> networkMode_;
  std::unique_ptr<V3Dropdown> proxyPicker_;
  std::unique_ptr<V3SettingsActionButton> start_;
  std::unique_ptr<V3SettingsActionButton> pause_;
  std::unique_ptr<V3SettingsActionButton> stop_;
};

}  // namespace orv::ui
