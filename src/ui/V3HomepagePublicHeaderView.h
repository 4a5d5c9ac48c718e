#pragma once

// The homepage's public header: the white band across the top of the centre column, 127 tall. Four
// segments from left to right: the Beijing flip clock with a caller's row of controls under it, the
// current period with its draw time, the draw countdown with the seal pill, and the latest draw with
// the collection status; two parking places for the sidebar toggles and an optional accessory beside
// the clock. The frames come from the pure computeFrames(); a layout manager applies them.
//
// apply() shows one header snapshot (placeholders for none); the clock is never cleared. Main thread
// only. The header holds its model strongly; the closures it hands out hold the header and the model
// weakly.

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/widget.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "executor/HomepageDisplaySnapshot.h"
#include "kit/Asio.h"
#include "ui/DesignTokens.h"
#include "ui/V3HeaderControls.h"
#include "ui/V3HomepageFlipClockView.h"
#include "ui/V3PeriodStyle.h"

namespace orv::ui {

class V3HomepageDisplayModel;
class V3HomepageCollectionDot;
class V3HomepageDrawBallsView;
class V3DrawRecordWindowController;

// A rectangle of the header, origin top left, y downwards.
struct V3HeaderRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double maxX() const { return x + width; }
  friend bool operator==(const V3HeaderRect&, const V3HeaderRect&) = default;
};

// Where everything of the header lies for one width.
struct V3PublicHeaderFrames {
  V3HeaderRect clock;
  V3HeaderRect period;
  V3HeaderRect countdown;
  V3HeaderRect result;
  V3HeaderRect leftParking;
  V3HeaderRect rightParking;
  double gap1 = 0;
  double gap2 = 0;
  double gap3 = 0;
};

class V3HomepagePublicHeaderView : public Gtk::Widget {
 public:
  using State = executor::HomepageCollectionVisualState;

  static constexpr double topBandHeight = 82;
  static constexpr double toolbarHeight = 45;
  static constexpr double height = topBandHeight + toolbarHeight;  // 127
  static constexpr double clockVisibleWidth = V3HomepageFlipClockView::visibleClockWidth;
  static constexpr double resultSegmentWidth = 306;
  // The segments' minimum widths in the compact mode and the fixed ones in the expanded mode.
  static constexpr double periodSegmentWidth = 142;
  static constexpr double compactCountdownWidth = 110;
  static constexpr double expandedCountdownWidth = 174;

  // The frames at `width`: the clock segment starts at 28 (120 with the left toggle parked) and is
  // `selectorRowWidth` wide when the selector row is the scheduler toolbar host, else
  // clockVisibleWidth; the result segment ends 28 before the right edge. Expanded: the period and
  // countdown segments are 142 and 174, gap 2 takes a fifth of the rest, gap 1 = gap 2 + 16,
  // gap 3 = gap 2 + 8, the result 306 + 2 × gap 2, gap 2 at least 0. Compact: period 142, countdown 110,
  // result 306, the rest shared by the gaps with gap 1 = gap 2 + 40 and gap 3 = gap 2 + 9, gap 1 at least
  // 8 (so gap 2 and gap 3 may go below 0 and their neighbours overlap). In the compact mode the period
  // and countdown segments grow to their content's width when it is wider than their minimum. A header
  // narrower than that runs its result segment past the right margin.
  static V3PublicHeaderFrames computeFrames(double width, bool expandsResults, bool leftParked,
                                            std::optional<double> selectorRowWidth, double periodContentWidth = 0,
                                            double countdownContentWidth = 0);
  // The narrowest width at which the gaps keep their least widths.
  static double minimumWidth(bool expandsResults, bool leftParked, std::optional<double> selectorRowWidth,
                             double periodContentWidth = 0, double countdownContentWidth = 0);
  // The status label's colour of a state.
  static Rgba statusColor(State state);

  // `selectorRow` (managed by the caller or owned by the header once placed) sits under the clock.
  // `selectorRowWidth`: the row's own width when it is the scheduler toolbar host.
  V3HomepagePublicHeaderView(std::shared_ptr<V3HomepageDisplayModel> model, Gtk::Widget* selectorRow,
                             bool expandsResults = false, std::optional<double> selectorRowWidth = std::nullopt);
  ~V3HomepagePublicHeaderView() override;

  // Shows a snapshot, or every placeholder for none.
  void apply(const std::optional<executor::HomepageHeaderSnapshot>& snapshot);
  // Hands a clock text to the flip clock.
  void applyBeijingClockText(const std::string& text);

  void setLeftToggleParked(bool parked);
  bool isLeftToggleParked() const { return leftParked_; }
  Gtk::Box& toggleParkingHost() { return toggleParkingHost_; }
  Gtk::Box& leftToggleParkingHost() { return leftToggleParkingHost_; }
  Gtk::Widget* clockAccessory() const { return clockAccessory_; }
  // Replaces the accessory beside the clock (26 × 23, 6 after the clock's visible width, 2 below its
  // top); none only removes the current one.
  void setClockAccessory(Gtk::Widget* accessory);

  // Geometry reported to the header's users.
  V3HomepageFlipClockView::Size clockGeometry() const { return V3HomepageFlipClockView::size; }
  double clockSeamHeight() const { return V3HomepageFlipClockView::seamHeight; }
  double clockGlyphFontSize() const { return V3HomepageFlipClockView::glyphFontSize; }
  std::vector<double> clockShadowStyle() const;
  // The period, countdown and result segments' frames as allocated.
  std::vector<V3HeaderRect> rightSegmentFrames() const;
  V3PublicHeaderFrames currentFrames() const;

  // What the header shows.
  const std::string& displayedPeriod() const { return currentPeriodValue_; }
  std::vector<std::string> displayedClock() const { return clock_.components(); }
  std::vector<std::string> displayedBallTexts() const;
  // The seal pill's text, the countdown, the draw time, the latest-period pill's text, the status and
  // the update label.
  std::vector<std::string> displayedHeaderFacts() const;
  std::optional<bool> lastSoundFromSnapshot() const { return lastSoundFromSnapshot_; }
  bool isSoundOn() const { return sound_.isOn(); }
  State collectionStateForValidation() const { return collectionState_; }

  // What the header's controls do (the seal and period pills call the providers).
  void toggleSound();
  void openManualDraw();
  void openDrawRecords();
  bool sealCanSave() const;
  std::string sealTip() const;
  // The seal pill's providers: the seal lead now (none when it cannot be read) and the save.
  static asio::awaitable<std::optional<int>> sealSeconds(std::weak_ptr<V3HomepageDisplayModel> model);
  static asio::awaitable<void> saveSeal(std::weak_ptr<V3HomepageDisplayModel> model, int seconds);
  // The latest-period pill's status: the status label's text now and the colour of the last state.
  std::pair<std::string, Rgba> periodPillStatus() const;

  V3HomepageFlipClockView& clockForValidation() { return clock_; }
  V3HomepageCollectionDot& statusDotForValidation() { return *statusDot_; }
  V3HomepageDrawBallsView& ballsForValidation() { return *balls_; }
  V3HeaderSoundControl& soundForValidation() { return sound_; }
  V3ManualDrawShortcut& manualDrawForValidation() { return manualDraw_; }
  V3HeaderSealControl& sealForValidation() { return seal_; }
  V3HeaderPeriodControl& latestPeriodForValidation() { return latestPeriod_; }
  Gtk::Widget& segmentForValidation(int index) { return *publicSegments_.at(static_cast<std::size_t>(index)); }
  Gtk::Label& statusLabelForValidation() { return statusText_; }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  void unroot_vfunc() override;

 private:
  class Layout;
  friend class Layout;
  class Segment;

  void buildClockSegment(Gtk::Widget* selectorRow);
  void buildPeriodSegment();
  void buildCountdownSegment();
  void buildResultSegment();
  void setSoundOn(bool on);
  Segment* ownSegment(std::unique_ptr<Segment> segment);
  V3PublicHeaderFrames currentFrames(int width) const;
  // The natural widths of the period and countdown segments' content.
  std::pair<double, double> contentWidths() const;

  std::shared_ptr<V3HomepageDisplayModel> model_;
  bool expandsResults_;
  std::optional<double> selectorRowWidth_;
  bool leftParked_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  V3HomepageFlipClockView clock_;
  V3HomepageCollectionDot* statusDot_ = nullptr;
  V3HeaderSoundControl sound_;
  V3ManualDrawShortcut manualDraw_;
  std::optional<bool> lastSoundFromSnapshot_;
  Gtk::Label period_{"--"};
  V3HeaderSealControl seal_;
  Gtk::Label countdown_{"--:--"};
  Gtk::Label drawTime_{"开奖时间 --:--:--"};
  V3HeaderPeriodControl latestPeriod_;
  V3DrawRecordWindowController* drawRecords_;
  V3HomepageDrawBallsView* balls_ = nullptr;
  Gtk::Label statusText_{"未启动"};
  Gtk::Label updatedText_{"数据更新：--"};
  std::string currentPeriodValue_ = "--";
  State collectionState_ = State::idle;
  std::vector<Gtk::Widget*> publicSegments_;
  Gtk::Box toggleParkingHost_;
  Gtk::Box leftToggleParkingHost_;
  Gtk::Widget* clockAccessory_ = nullptr;
  Segment* clockSegment_ = nullptr;
  // Last, so that the segments go first: they let go of the members above.
  std::vector<std::unique_ptr<Segment>> ownedSegments_;
};

}  // namespace orv::ui
