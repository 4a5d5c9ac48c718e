#pragma once

// The homepage header's clickable controls: the draw-sound bell, the manual-draw shortcut, and the two
// pills that open the header's popovers (the seal pill under the countdown and the latest-period pill).
// None of them changes any state of the system by itself: the header hands them their actions and the
// providers through which the pills read and store data when a popover opens. Main thread only.

#include <gtkmm/gestureclick.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "history/V3HistoryRuntimeConnection.h"
#include "kit/Asio.h"
#include "ui/V3HeaderPillControl.h"

namespace orv::ui {

class V3SealSettingOverlay;
class V3HistoryStatusDropdownOverlay;

// The 30 × 23 bell: "bell" while the draw sound is on, "bell.slash" at opacity 0.6 while it is off.
// A press calls onClick (it does not change isOn itself); a rounded wash(0.06) under the pointer while
// the window is active.
class V3HeaderSoundControl : public Gtk::Widget {
 public:
  V3HeaderSoundControl();
  ~V3HeaderSoundControl() override;

  std::function<void()> onClick;
  bool isOn() const { return isOn_; }
  void setOn(bool on);
  bool isHovering() const { return hover_.hovering(); }

  std::string iconNameForValidation() const { return icon_.get_icon_name(); }
  double iconOpacityForValidation() const { return icon_.get_opacity(); }
  const std::string& descriptionForValidation() const { return description_; }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  void paintIcon();

  bool isOn_ = true;
  std::string description_;
  Gtk::Image icon_;
  V3ActiveWindowHover hover_;
  Glib::RefPtr<Gtk::GestureClick> press_;
};

// The manual-draw shortcut: draws only its icon (29 × 29, centred, at opacity 0.55, 0.85 while pressed)
// over a circular wash(0.06) under the pointer, and shows the hover tip "手动开奖" above it. A click
// (release over it) calls onClick. The header gives it the kit's "manual-draw" icon.
class V3ManualDrawShortcut : public Gtk::Widget {
 public:
  V3ManualDrawShortcut();
  ~V3ManualDrawShortcut() override;

  std::function<void()> onClick;
  // The icon drawn (a symbol of the design kit), or none: then only the hover circle is drawn.
  void setIcon(std::optional<std::string> symbol);
  const std::optional<std::string>& icon() const { return symbol_; }
  bool isHovering() const { return hover_.hovering(); }
  bool isHighlighted() const { return pressed_; }
  // The icon's opacity now: 0.85 while pressed, 0.55 otherwise.
  double iconOpacity() const { return pressed_ ? 0.85 : 0.55; }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  void unroot_vfunc() override;

 private:
  void hoverChanged(bool hovering);

  std::optional<std::string> symbol_;
  bool pressed_ = false;
  V3ActiveWindowHover hover_;
  Glib::RefPtr<Gtk::GestureClick> press_;
};

// A rounded chip of one colour holding a white, digit-aligned label 11 in from each side; 23 tall.
class V3HeaderChip : public Gtk::Widget {
 public:
  V3HeaderChip(const Rgba& color, const std::string& text);
  ~V3HeaderChip() override;
  Gtk::Label& label() { return label_; }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  Rgba color_;
  Gtk::Label label_;
};

// The seal pill: "距离封盘", a red chip with the time left to the seal, and the chevron. A click opens the
// seal setting popover under it once the current lead has been read.
class V3HeaderSealControl : public V3HeaderPillControl {
 public:
  V3HeaderSealControl();
  ~V3HeaderSealControl() override;

  std::function<bool()> canSaveProvider = [] { return false; };
  std::function<std::string()> tipProvider = [] { return std::string(); };
  std::function<asio::awaitable<std::optional<int>>()> secondsProvider;
  std::function<asio::awaitable<void>(int)> saveSeconds;

  std::string countdownText() const { return chip_.label().get_text(); }
  void setCountdownText(const std::string& text) { chip_.label().set_text(text); }
  // "距离封盘", two spaces and the countdown.
  std::string text() const { return "距离封盘  " + countdownText(); }
  // The chip, whose trailing edge the header aligns the manual-draw shortcut to.
  Gtk::Widget& timeChip() { return chip_; }
  V3SealSettingOverlay* overlayForValidation() const { return overlay_.get(); }

 private:
  void showOverlay();
  void closeOverlay();
  static asio::awaitable<void> openWhenRead(std::weak_ptr<bool> alive, V3HeaderSealControl* pill,
                                            std::uint64_t generation);

  mutable V3HeaderChip chip_;
  std::shared_ptr<V3SealSettingOverlay> overlay_;
  std::uint64_t openGeneration_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The latest-period pill: "第", a black chip with the latest drawn period, "期" and the chevron. A click
// opens the draw-collection status popover under it.
class V3HeaderPeriodControl : public V3HeaderPillControl {
 public:
  V3HeaderPeriodControl();
  ~V3HeaderPeriodControl() override;

  std::function<history::V3HistoryRuntimeConnection()> connectionProvider;
  std::function<std::pair<std::string, Rgba>()> statusProvider = [] {
    return std::pair<std::string, Rgba>{"未启动", Rgba{0, 0, 0, 1}};
  };

  std::string periodText() const { return chip_.label().get_text(); }
  void setPeriodText(const std::string& text) { chip_.label().set_text(text); }
  // "第", the period and "期".
  std::string text() const { return "第" + periodText() + "期"; }
  V3HistoryStatusDropdownOverlay* overlayForValidation() const { return overlay_.get(); }

 private:
  void showOverlay();
  void closeOverlay();

  mutable V3HeaderChip chip_;
  std::shared_ptr<V3HistoryStatusDropdownOverlay> overlay_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orv::ui
