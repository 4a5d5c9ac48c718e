#pragma once

// The small views the shell's columns and cards are built from: the footer hairline, the clickable
// management row, the bottom fade and the column edge (both let every click through), the top-left
// host, the slim scroller, the breathing rhythm and the status dot chip, the card action button, and
// the wallet toggle with its knob. Geometry and colours are pure functions below each view.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/fixed.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/DesignTokens.h"
#include "ui/Layout.h"

namespace orv::ui {

struct V3Frame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const V3Frame&, const V3Frame&) = default;
};

// A hairline along the top edge of a footer: half a point of black at 0.1.
class V3V2SidebarFooterLine : public Gtk::Widget {
 public:
  V3V2SidebarFooterLine();

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
};

// A rounded row that holds its owner's content, washes while the pointer is over it in the active
// window, shows the pointing hand, and calls onClick at the press itself (the press goes no further).
class V3V2ManagementRow : public Gtk::Box {
 public:
  static constexpr Rgba kWash = Rgba::bytes(20, 24, 34, 0.07);
  // The row takes the kit's card radius, whatever radius its callers name.
  explicit V3V2ManagementRow(double radius = V3Radius::clock);
  ~V3V2ManagementRow() override;

  std::function<void()> onClick;
  double radius() const { return radius_; }
  bool washShown() const { return hovered_ && windowActive(); }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  void on_realize() override;
  void on_unrealize() override;

 private:
  bool windowActive() const;

  double radius_;
  bool hovered_ = false;
  sigc::connection activeWatch_;
  sigc::connection enterWatch_;
  sigc::connection leaveWatch_;
};

// A white fade over the bottom of a scrolling list; never a target of the pointer.
class V3V2SidebarBottomFade : public Gtk::Widget {
 public:
  V3V2SidebarBottomFade();

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
};

// The shading and the one-device-pixel hairline along a column's right edge; never a target.
class V3V2SidebarEdge : public Gtk::Widget {
 public:
  V3V2SidebarEdge();
  // The hairline of a view of `width` × `height` on a surface of `scale` (none: not yet realised),
  // its edges on the device pixel grid.
  static V3Frame hairline(double width, double height, std::optional<int> scale);

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
};

// A plain container whose children are placed by frames from its top left corner (GTK's own axes).
class V3FlippedHost : public Gtk::Fixed {
 public:
  V3FlippedHost() = default;
};

// The slim scroller: the kit's style class on a scrolled window (9 wide, no track, a capsule knob of
// black at 0.22 inset 1.5 across and 2 along).
namespace V3SlimScroller {
inline constexpr double width = 9;
void apply(Gtk::ScrolledWindow& scroll);
}  // namespace V3SlimScroller

// The one breathing rhythm of the shell: half a cycle of 0.7 s out (opacity 1 → 0.38, scale 1 → 0.82,
// ease-in-out) and back, phased on the monotonic clock so that every breathing element pulses together.
namespace V3Breathing {
inline constexpr double duration = 0.7;
struct Look {
  double opacity = 1;
  double scale = 1;
  friend bool operator==(const Look&, const Look&) = default;
};
// Seconds into the 1.4 s cycle at a monotonic time in microseconds (the frame clock's time).
double phase(std::int64_t monotonicMicros);
Look look(double phaseSeconds);
inline Look lookAt(std::int64_t monotonicMicros) { return look(phase(monotonicMicros)); }
}  // namespace V3Breathing

// A small inline counter: a coloured dot (breathing or still), a title and a number.
class V3V2StatusDotChip : public Gtk::Box {
 public:
  static constexpr Rgba kDefaultTitle = Rgba::bytes(139, 147, 161);
  static constexpr Rgba kDefaultCount = Rgba::bytes(32, 37, 47);
  V3V2StatusDotChip(const std::string& title, const std::string& count, const Rgba& color, bool breathing,
                    bool tintText = false, std::optional<Rgba> titleColor = std::nullopt);
  ~V3V2StatusDotChip() override;
  void setCount(long long count);

  std::string countText() const;
  Rgba titleColor() const { return titleColor_; }
  Rgba countColor() const { return countColor_; }
  bool breathing() const { return breathing_; }
  // The dot's look at a monotonic time (fully opaque and unscaled when still).
  V3Breathing::Look dotLookAt(std::int64_t monotonicMicros) const;
  Gtk::Label& countLabel() { return count_; }

 private:
  class Dot;
  std::unique_ptr<Dot> dot_;
  Gtk::Box inner_;
  Gtk::Label title_;
  Gtk::Label count_;
  Rgba titleColor_;
  Rgba countColor_;
  bool breathing_;
};

// The small capsule button of an account card. "登录" is the primary look (a light capsule, dark
// text); the others are translucent with white text, at half alpha when disabled. The title is set in
// the user's card face, fetched at every draw.
class V3CardActionButton : public Gtk::Button {
 public:
  static constexpr const char* kPrimaryTitle = "登录";
  explicit V3CardActionButton(const std::string& title);

  const std::string& title() const { return title_; }
  bool isPrimary() const { return title_ == kPrimaryTitle; }
  bool gray() const { return gray_; }
  void setGray(bool gray);
  bool disconnected() const { return disconnected_; }
  void setDisconnected(bool disconnected);

  struct Look {
    Rgba background;
    Rgba text;
    double radius = 0;
  };
  static Look look(const std::string& title, bool enabled, double height);

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  std::string title_;
  bool gray_ = false;
  bool disconnected_ = false;
};

// The knob of the wallet toggle: near white when blue, red otherwise.
class V3WalletKnobView : public Gtk::Widget {
 public:
  static constexpr Rgba kBlueColor = Rgba::grey(0.96);
  static constexpr Rgba kRedColor{0.92, 0.30, 0.30, 1};
  V3WalletKnobView();
  bool blue() const { return blue_; }
  void setBlue(bool blue);
  bool disconnected() const { return disconnected_; }
  void setDisconnected(bool disconnected);
  // The knob's exact size (its allocation is whole pixels).
  void setExactSize(double width, double height);

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  bool blue_ = true;
  bool disconnected_ = false;
  double width_ = 0;
  double height_ = 0;
};

// The two-position switch of the cards: a dark track, one label a position, a knob sliding under the
// chosen one. A click on the other half selects it and reports the new index.
class V3WalletToggle : public Gtk::Widget {
 public:
  static constexpr double kKnobInset = 1.5;
  static constexpr double kMoveSeconds = 0.26;
  static constexpr CubicBezier kMoveCurve{0.34, 1.3, 0.64, 1.0};
  explicit V3WalletToggle(const std::vector<std::string>& titles);
  ~V3WalletToggle() override;

  std::function<void(int)> onChange;
  int index() const { return index_; }
  // A direct write: moves nothing until the next layout and leaves the colours as they are.
  void setIndex(int index) { index_ = index; }
  void setSelected(int index);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool disconnected() const { return disconnected_; }
  void setDisconnected(bool disconnected);
  void setLabelFontPx(double px);
  V3WalletKnobView& knob() { return knob_; }
  Gtk::Label& label(int i) { return *labels_.at(static_cast<std::size_t>(i)); }

  static double segmentWidth(double width, int count);
  static V3Frame knobFrame(double width, double height, int index, int count);
  // Which index a press at x selects: 1 at or right of the centre, else 0.
  static int indexForPress(double x, double width);
  struct LabelColors {
    Rgba selected;
    Rgba other;
  };
  static LabelColors labelColors(int index);

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  void paint();
  void stopSlide();

  int index_ = 1;
  bool enabled_ = true;
  bool disconnected_ = false;
  double labelPx_ = 9.5;
  V3WalletKnobView knob_;
  std::vector<std::unique_ptr<Gtk::Label>> labels_;
  // The knob's slide: from → to along kMoveCurve on the frame clock; none when still.
  double knobFrom_ = 0;
  double knobTo_ = 0;
  double knobX_ = -1;  // < 0: at the index's place
  gint64 slideStart_ = -1;
  guint slideTick_ = 0;
};

}  // namespace orv::ui
