#pragma once

// Two small views of the homepage's public header: the collection dot, an 18-point lamp whose halo
// breathes in the colour and pace of the draw-collection state (the status text as its hover tip), and
// the draw-balls row, the latest draw as ball + ball + ball = sum, or "暂无开奖" while the draw is
// incomplete; the whole row is one click target. Main thread only.
//
// The breathing is a tick callback over the pure frame(): it runs only while the dot is mapped, and
// starts again from its first frame on a new state and each time the dot is mapped again.

#include <gtkmm/box.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "executor/HomepageDisplaySnapshot.h"
#include "ui/DesignTokens.h"

namespace orv::ui {

class V3HomepageCollectionDot : public Gtk::Widget {
 public:
  using State = executor::HomepageCollectionVisualState;
  // The halo's scale and opacity and the core's opacity at `seconds` after the breathing started.
  struct Frame {
    double haloScale = 1;
    double haloOpacity = 0.5;
    double coreOpacity = 1;
  };

  static constexpr double side = 18;
  static constexpr double discDiameter = 9;

  V3HomepageCollectionDot();
  ~V3HomepageCollectionDot() override;

  // Colours the dot, keeps the tip (shown on hover while not empty) and restarts the breathing when the
  // state differs from the one applied last.
  void apply(State state, const std::string& tip);

  static Rgba color(State state);
  // Seconds of one breath.
  static double breathingPeriod(State state);
  // The halo grows from 1 to 1.9 while fading from 0.5 to 0 (ease-out), once a period; the core dims
  // from 1 to 0.45 and back (ease-in-ease-out), once a period.
  static Frame frame(State state, double seconds);
  // CSS-style cubic Bézier timing curve through (0,0), (x1,y1), (x2,y2), (1,1) at progress `x`.
  static double timingCurve(double x1, double y1, double x2, double y2, double x);

  std::optional<State> appliedState() const { return appliedState_; }
  const std::string& appliedTip() const { return appliedTip_; }
  bool isBreathingForValidation() const { return tickID_ != 0; }
  Frame currentFrameForValidation() const { return current_; }

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  void on_map() override;
  void on_unmap() override;

 private:
  void restartBreathing();
  void stopBreathing();
  static gboolean onTick(GtkWidget* widget, GdkFrameClock* clock, gpointer data);

  std::optional<State> appliedState_;
  std::string appliedTip_;
  guint tickID_ = 0;
  std::optional<gint64> startMicroseconds_;
  Frame current_;
};

// One number ball of 48 points showing its text; nothing for a text that is not an integer in 0-27.
class V3HomepageBallView : public Gtk::Widget {
 public:
  static constexpr double diameter = 48;
  explicit V3HomepageBallView(std::string text);
  const std::string& text() const { return text_; }
  // The number drawn, or none.
  static std::optional<int> number(const std::string& text);

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  std::string text_;
};

class V3HomepageDrawBallsView : public Gtk::Box {
 public:
  static constexpr double operatorWidth = 14;

  V3HomepageDrawBallsView();

  // Called at the press of the primary button anywhere on the row (no highlight); none: nothing.
  std::function<void()> onClick;
  // The first three ball texts followed by the sum text when it is not empty, as last applied.
  std::vector<std::string> displayedTexts;

  // Rebuilds the row: three balls, "+", "+", "=" and the sum ball when there are three ball texts and a
  // sum; else the placeholder "暂无开奖".
  void apply(const std::vector<std::string>& ballTexts, const std::string& sumText);
  // The texts of the row's items in order (balls by their text, signs and the placeholder by theirs).
  std::vector<std::string> itemTextsForValidation() const;

 private:
  Glib::RefPtr<Gtk::GestureClick> press_;
};

}  // namespace orv::ui
