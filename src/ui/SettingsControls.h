#pragma once

// The custom-drawn controls of the settings kit and the dialogs: the capsule action button, the tag,
// the switch, the pill selector, and the dialog's segmented control and check box.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/Control.h"
#include "ui/DesignTokens.h"
#include "ui/Motion.h"

namespace orv::ui {

// The capsule text button of settings pages, edit panels and dialogs, in four kinds.
class V3SettingsActionButton : public Control {
 public:
  enum class Kind { normal, primary, danger, dangerSolid };
  V3SettingsActionButton(std::string title, Kind kind, double height = 30, double padding = 13,
                         double fontSize = 12.5, bool preciseTextCentering = false);
  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  Kind kind() const { return kind_; }
  // The fill under the pointer state and kind (for drawing and tests).
  Rgba currentFill() const;

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  void enabledChanged() override;

 private:
  FontSpec font() const;
  std::string title_;
  Kind kind_;
  double height_;
  double padding_;
  double fontSize_;
  bool precise_;
};

// A small tinted label with corner radius 11.5 (status or category tag).
class V3SettingsTag : public Gtk::Widget {
 public:
  explicit V3SettingsTag(std::string text, Rgba color = V3SettingsStyle::blue);
  // The text's width rounded up + 22.
  double fittingTextWidth() const;
  // New text and colour; the tool tip keeps the text given at creation.
  void update(std::string text, Rgba color);
  const std::string& text() const { return text_; }

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  std::string text_;
  Rgba color_;
};

// The on/off switch of the settings forms: 34 × 20, toggled by a press or by Space, Return and keypad
// Enter; `onChange` hears every toggle by the user, setOn() none.
class V3SettingsSwitch : public Control {
 public:
  explicit V3SettingsSwitch(bool on);
  bool isOn() const { return on_; }
  void setOn(bool on);
  std::function<void(bool)> onChange;
  // The knob's left edge now (it slides while animating).
  double knobX() const { return knob_.value(); }

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  void enabledChanged() override;

 private:
  void toggleByUser();
  bool on_;
  Tween knob_{*this};
};

// The segmented one-of-n control of the settings kit: a light capsule track with an accent thumb that
// slides under the chosen segment.
class V3PillSelector : public Gtk::Widget {
 public:
  V3PillSelector(std::vector<std::string> titles, double segmentWidth, double height, bool fillsWidth = false);
  std::function<void(int)> onSelectionChanged;
  int selectedIndex() const { return selected_; }
  std::optional<std::string> selectedTitle() const;
  // Silent and without animation; -1 clears; other indexes outside the segments are ignored.
  void select(int index);
  // The first segment with the title; none or an unknown title clears the selection.
  void select(const std::optional<std::string>& title);
  void setSelectionEnabled(bool enabled);
  bool selectionEnabled() const { return enabled_; }
  void setToolTip(const std::string& tip, int index);
  // What a click on a segment does (also on the selected one): select with the slide, then report.
  void pick(int index);
  double thumbX() const { return thumb_.value(); }
  double currentSegmentWidth() const;
  int segmentAt(double x) const;

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  std::vector<std::string> titles_;
  std::vector<std::string> tips_;
  double segmentWidth_;
  double height_;
  bool fillsWidth_;
  int selected_ = 0;
  bool enabled_ = true;
  int pressedSegment_ = -1;
  Tween thumb_{*this};
};

// The dialog's segmented picker: a light grey track with a dark pill under the selected segment.
class V3DialogSegmentedControl : public Control {
 public:
  explicit V3DialogSegmentedControl(std::vector<std::string> labels, int selected = -1);
  int selectedSegment() const { return selected_; }
  void setSelectedSegment(int index);
  int segmentCount() const { return static_cast<int>(labels_.size()); }
  // The control's action: every arrow press and every click on a segment.
  sigc::signal<void()>& signal_action() { return action_; }

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  std::vector<std::string> labels_;
  int selected_;
  sigc::signal<void()> action_;
};

// The dialog's check box: a 16 × 16 rounded box with a white tick when on, the title from x 23.
class V3DialogCheckbox : public Control {
 public:
  enum class State { off, on, mixed };
  explicit V3DialogCheckbox(std::string title, State state = State::off);
  State state() const { return state_; }
  void setState(State state);
  const std::string& title() const { return title_; }
  // Emitted after a click changed the state.
  sigc::signal<void()>& signal_toggled() { return toggled_; }

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  std::string title_;
  State state_;
  sigc::signal<void()> toggled_;
};

}  // namespace orv::ui
