#pragma once

// The small inputs of the draw records and time settings, each a Gtk::Text in the settings outline (a
// 1-px rounded line) with its line vertically centred:
//   V3FormattedTimeInput  "HH:MM:SS", reformatted while typed (six number characters at most);
//   V3DatePickerField     a day "yyyy-MM-dd" typed (Return takes it, leaving the field takes a changed
//                         valid day) or picked in the day calendar popover of its calendar button;
//   V3FilterSearchField   a search line with a magnifier that reports every edit.
// Writes by code (setText) never call the controls' own callbacks. Main thread only.

#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/popover.h>
#include <gtkmm/text.h>
#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/Instant.h"
#include "ui/V3DrawRecordTexts.h"

namespace orv::ui {

class V3StrategyDayPopoverView;

// The outline and the centred line the three share: an optional leading icon, the text, an optional
// trailing button.
class V3OutlinedTextInput : public Gtk::Widget {
 public:
  Gtk::Text& editorForValidation() { return field_; }
  // Whether the user is editing the field (it has the keyboard focus).
  bool isEditing() const;

 protected:
  V3OutlinedTextInput(double width, double height, double fontSize, bool centred, bool tabularDigits,
                      const std::string& placeholder);
  ~V3OutlinedTextInput() override;
  void setLeading(Gtk::Widget* icon);
  void setTrailing(Gtk::Widget* button);
  // Unparents the icon and the button (derived classes own them and call this in their destructor).
  void releaseDecorations();
  // Sets the text without reporting it as an edit.
  void writeSilently(const std::string& text);
  bool writing() const { return writing_; }

  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

  Gtk::Text field_;
  std::shared_ptr<V3OutlinedTextInput*> alive_;

 private:
  double width_;
  double height_;
  Gtk::Widget* leading_ = nullptr;
  Gtk::Widget* trailing_ = nullptr;
  bool writing_ = false;
};

class V3FormattedTimeInput : public V3OutlinedTextInput {
 public:
  explicit V3FormattedTimeInput(const std::string& value = "");
  std::string text() const;
  // Shows the formatted form, also while the user is editing; reports nothing.
  void setText(const std::string& text);
  static std::string formatted(const std::string& text) { return formattedTimeText(text); }
};

class V3DatePickerField : public V3OutlinedTextInput {
 public:
  explicit V3DatePickerField(double width = 150, std::optional<std::string> value = std::nullopt);
  ~V3DatePickerField() override;

  std::string text() const;
  // Changes the field only while the user is not editing it; a valid day becomes the selection either way.
  void setText(const std::string& text);
  kit::Instant selected() const { return selected_; }
  // The chosen day, after Return with a valid day or a pick in the calendar.
  std::function<void(kit::Instant)> onPick;

  static std::optional<kit::Instant> parse(const std::string& text) { return parseDayText(text); }
  static std::string format(kit::Instant date) { return formatDayText(date); }

  // Takes the typed day (trimmed); an invalid one sets the tool tip and opens (or closes) the calendar.
  void submitDate();
  // Opens the day calendar, or closes it when shown.
  void toggle();
  Gtk::Popover* popoverForValidation() { return popover_.get(); }
  V3StrategyDayPopoverView* calendarForValidation() { return calendar_; }
  Gtk::Button& calendarButtonForValidation() { return button_; }

 private:
  void endEditing();
  void picked(kit::Instant date);

  Gtk::Button button_;
  std::unique_ptr<Gtk::Popover> popover_;
  V3StrategyDayPopoverView* calendar_ = nullptr;
  kit::Instant selected_;
};

class V3FilterSearchField : public V3OutlinedTextInput {
 public:
  explicit V3FilterSearchField(double width = 168, const std::string& placeholder = "筛选期号 / 日期");
  ~V3FilterSearchField() override;
  std::string text() const;
  // Changes the field only while the user is not editing it; reports nothing.
  void setText(const std::string& text);
  // The whole text after every edit of the user.
  std::function<void(const std::string&)> onChange;

 private:
  Gtk::Image icon_;
};

}  // namespace orv::ui
