#pragma once
// The small controls of the betting boards: the amount field of a board cell, the odds text of a cell
// (a label look that odds editing turns into an input), and the small rounded settings button.
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/text.h>

#include <functional>
#include <optional>
#include <string>

namespace orv::ui {

// Measures `text` at a font size in pixels (Pango by default; tests inject their own).
using BoardTextMeasure = std::function<double(const std::string& text, double size)>;

// The font size at which an amount fits a field `boundsWidth` wide: 11.5 down to 8.5 by measuring,
// else 8; `current` when the field is 12 wide or narrower or the text is empty.
double fitAmountFontSize(double boundsWidth, const std::string& text, double current, const BoardTextMeasure& measure);

// The amount of a board cell: a one-line text in a framed box, centred. Read-only until the board
// makes it editable; one edit (from focus-in to the first of Return or focus-out) ends with exactly one
// onUserEdit carrying the text as typed.
class AmountField : public Gtk::Box {
 public:
  static constexpr double maxFont = 11.5;
  static constexpr double minFont = 8;
  explicit AmountField(const std::string& text = "");

  std::function<void(const std::string&)> onUserEdit;
  const std::string& primaryAmount() const { return primaryAmount_; }
  std::string text() const;
  void setEditable(bool editable);
  bool isEditable() const { return editable_; }
  // Read-only for good: never takes the focus.
  void setRefusesFocus(bool refuses);
  void applyAmount(const std::string& amount);
  // "actual/virtual" ("--" for an empty virtual); an empty actual shows nothing.
  void applyCombinedAmount(const std::string& actual, const std::string& virtualAmount);
  bool showsCombined() const { return displayedVirtual_.has_value(); }
  double fontSize() const { return fontSize_; }
  void setMeasure(BoardTextMeasure measure) { measure_ = std::move(measure); }
  Gtk::Text& textWidget() { return text_; }

 protected:
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  void setShownText(const std::string& text);
  void leaveCombined();
  void beginEdit();
  void endEdit();
  void endEditUnlessFocused();
  void applyFont();
  Gtk::Text text_;
  std::string primaryAmount_;
  std::optional<std::string> displayedVirtual_;
  bool editable_ = false;
  bool refusesFocus_ = false;
  bool editing_ = false;
  bool focused_ = false;  // the field is its window's focus widget (whether or not the window is active)
  bool applying_ = false;
  double fontSize_ = maxFont;
  BoardTextMeasure measure_;
};

// The odds text of a board cell: red, centred, as a label; makeEditable() gives it the rounded input
// look and lets the user type. Its font shrinks to fit (13 down to 8.5); fitting never changes the text.
class BoardOddsLabel : public Gtk::Text {
 public:
  explicit BoardOddsLabel(const std::string& text);
  void makeEditable();
  bool isEditableInput() const { return editableInput_; }
  void fitOdds();
  double fontSize() const { return fontSize_; }
  void setMeasure(BoardTextMeasure measure) { measure_ = std::move(measure); }
  // Sets the text only when it differs.
  void showText(const std::string& text);

 protected:
  void size_allocate_vfunc(int width, int height, int baseline) override;

 private:
  void fitTo(int width);
  void applyFont();
  bool editableInput_ = false;
  double fontSize_ = 13;
  BoardTextMeasure measure_;
};

// A small rounded button with one title; onClick runs on the press.
class BoardSettingsButton : public Gtk::Box {
 public:
  explicit BoardSettingsButton(const std::string& title, int height = 30, int padding = 13);
  std::function<void()> onClick;
  Gtk::Label& title() { return title_; }

 private:
  Gtk::Label title_;
};

// Installs the boards' style sheet once.
void installBoardStyle();

}  // namespace orv::ui
