#pragma once

// The views of the settings kit: labels, the bordered card of rows, the row, the hairline, note, pair
// and info cards, the unit label, the layout builders of settings sections and the shell's view
// builders. Builders return managed widgets (their parent owns them).

#include <gtkmm/box.h>
#include <gtkmm/columnview.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <string>
#include <utility>
#include <vector>

#include "ui/DesignTokens.h"
#include "ui/SettingsControls.h"

namespace orv::ui {

// A one-line label truncated at its end, in the system font (equal-width digits with `mono`).
Gtk::Label* V3SettingsLabel(const std::string& text, double size, int weight = FontWeight::regular,
                            Rgba color = V3SettingsStyle::txt, bool mono = false);
// A grey unit or suffix label (12.5, txt3).
Gtk::Label* V3SettingsUnit(const std::string& text);

// A separator one device pixel high (line2).
class V3SettingsHairline : public Gtk::Widget {
 public:
  V3SettingsHairline();
  // One device pixel of the default display's first monitor, 0.5 without one.
  static double thickness();

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
};

// One row of a settings card: title and optional note on the left (at most 62 % of the row), the
// controls on the right, a hairline under every row but the last.
class V3SettingsRow : public Gtk::Box {
 public:
  V3SettingsRow(const std::string& title, const std::string& note, const std::vector<Gtk::Widget*>& controls);
  bool isLast() const { return isLast_; }
  void setLast(bool last);
  Gtk::Box& textColumn() { return text_; }
  Gtk::Box& controls() { return controls_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  double textWidthFor(double rowWidth) const;
  Gtk::Box text_{Gtk::Orientation::VERTICAL};
  Gtk::Box controls_{Gtk::Orientation::HORIZONTAL};
  bool isLast_ = false;
};

// The rounded, bordered card that stacks rows at full width (radius V3Radius.clock).
class V3SettingsCard : public Gtk::Box {
 public:
  explicit V3SettingsCard(const std::vector<Gtk::Widget*>& rows = {});
  // Replaces the rows; a V3SettingsRow's isLast is set by its place.
  void setRows(const std::vector<Gtk::Widget*>& rows);
};

// A bordered card of paragraphs: a semibold heading over a wrapping body each.
class V3SettingsNoteCard : public Gtk::Box {
 public:
  explicit V3SettingsNoteCard(const std::vector<std::pair<std::string, std::string>>& paragraphs);
};

// A form row of two titled halves; the right half 0.62 times as wide as the left, 24 between.
class V3SettingsPairRow : public Gtk::Box {
 public:
  struct Half {
    std::string title;
    std::string note;
    std::vector<Gtk::Widget*> controls;
  };
  V3SettingsPairRow(const Half& left, const Half& right);
  bool isLast() const { return isLast_; }
  void setLast(bool last);
  Gtk::Box& left() { return left_; }
  Gtk::Box& right() { return right_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  Gtk::Box left_{Gtk::Orientation::HORIZONTAL};
  Gtk::Box right_{Gtk::Orientation::HORIZONTAL};
  bool isLast_ = false;
};

// The bordered summary card of one object.
class V3SettingsInfoCard : public Gtk::Box {
 public:
  V3SettingsInfoCard(const std::string& title, const std::string& tag, Rgba tagColor,
                     const std::vector<std::pair<std::string, std::string>>& rows, Gtk::Widget* trailing,
                     const std::pair<std::string, Gtk::Widget*>* statusRow,
                     const std::vector<std::vector<Gtk::Widget*>>& actionRows);
  // The value labels of the label-value rows, in row order.
  const std::vector<Gtk::Label*>& valueLabels() const { return valueLabels_; }

 private:
  std::vector<Gtk::Label*> valueLabels_;
};

// Layout builders of settings sections.
namespace V3SettingsLayout {
Gtk::Box* hStack(const std::vector<Gtk::Widget*>& views, int spacing = 8);
Gtk::Box* vStack(const std::vector<Gtk::Widget*>& views, int spacing = 8);
// A spring that takes the spare width of a horizontal stack.
Gtk::Widget* flexibleSpace();
// A plain bar in Theme.line; the caller sets its size.
Gtk::Widget* divider();
Gtk::Label* sectionTitle(const std::string& text);
// A section title 4 in from the left over the content (6 below it, 11 above the bottom).
Gtk::Box* group(const std::string& title, Gtk::Widget& content);
// The views at the right end of a row, 18 below the top and 14 above the bottom.
Gtk::Box* actionRow(const std::vector<Gtk::Widget*>& views);
}  // namespace V3SettingsLayout

// A rectangle with a fill colour, corner radius and optional one-pixel border (Theme.line at 0.7).
class SurfaceView : public Gtk::Box {
 public:
  explicit SurfaceView(Rgba color = Theme::surface, double radius = V3Radius::clock, bool border = true);
  Rgba color() const { return color_; }
  double radius() const { return radius_; }
  bool border() const { return border_; }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  Rgba color_;
  double radius_;
  bool border_;
};

// The shell's view builders.
namespace ViewBuilders {
Gtk::Label* label(const std::string& text, double size = 13, Rgba color = Theme::text, int weight = FontWeight::regular);
// A radius-8 surface around an 11-pixel medium label, 9 in from the sides and 5 from top and bottom.
Gtk::Widget* pill(const std::string& text, Rgba background, Rgba foreground = {1, 1, 1, 1});
// A display-only switch: a 44 × 26 track (blue on, line off) with a 20 knob 3 from its end.
Gtk::Widget* toggle(bool on = true);
// A 32-high button of radius V3Radius.clock filled with `color`; its title is Theme.text on white and
// white on any other colour.
Control* actionButton(const std::string& title, Rgba color = Theme::blue);
// A bar in Theme.line; the caller sets its size.
Gtk::Widget* divider();
}  // namespace ViewBuilders

// Board tables: a Gtk::ColumnView in the kit's flat look (header band, white and zebra rows, one-pixel
// separators, no selection highlight). Rows of odd index (the second, fourth, …) get the zebra band.
void styleBoardTable(Gtk::ColumnView& table);

// A vertical scroll area of the settings frames with the slim scroller.
Gtk::ScrolledWindow* slimScrolledWindow(bool autoHide);

}  // namespace orv::ui
