#include "ui/V3HomepagePublicHeaderView.h"

#include <gtk/gtk.h>
#include <gtkmm/image.h>
#include <gtkmm/layoutmanager.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "browser/V3BrowserChrome.h"
#include "kit/Clock.h"
#include "ui/DesignTokens.h"
#include "ui/Kit.h"
#include "ui/V3DrawRecordWindowController.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/V3HomepageDrawBallsView.h"
#include "ui/V3ManualDrawPanel.h"

namespace orv::ui {

namespace {

constexpr double kHeaderSegmentTop = 8;
constexpr double kHeaderSegmentBottom = 9;
constexpr double kHeaderSegmentHeight = V3HomepagePublicHeaderView::height - kHeaderSegmentTop - kHeaderSegmentBottom;
constexpr Rgba kHeaderPeriodBlue = Rgba::bytes(41, 112, 255);
constexpr Rgba kHeaderCountdownGreen = Rgba::bytes(29, 127, 60);
constexpr Rgba kHeaderSystemLabel{0, 0, 0, 0.85};

Gtk::Allocation headerAllocation(const V3HeaderRect& rect) {
  return Gtk::Allocation(static_cast<int>(std::lround(rect.x)), static_cast<int>(std::lround(rect.y)),
                         std::max(0, static_cast<int>(std::lround(rect.width))),
                         std::max(0, static_cast<int>(std::lround(rect.height))));
}

void styleHeaderCaption(Gtk::Label& label) {
  styleLabel(label, FontSpec{13.5, FontWeight::semibold}, V3WorkspacePalette::muted);
  label.set_xalign(0);
}

}  // namespace

// ---- Frames ------------------------------------------------------------------------------------------

V3PublicHeaderFrames V3HomepagePublicHeaderView::computeFrames(double width, bool expandsResults, bool leftParked,
                                                               std::optional<double> selectorRowWidth,
                                                               double periodContentWidth, double countdownContentWidth) {
  V3PublicHeaderFrames frames;
  const double clockWidth = selectorRowWidth.value_or(clockVisibleWidth);
  const double leading = leftParked ? 80 + 30 + 10 : 28;
  const double periodWidth = expandsResults ? periodSegmentWidth : std::max(periodSegmentWidth, periodContentWidth);
  const double countdownWidth =
      expandsResults ? expandedCountdownWidth : std::max(compactCountdownWidth, countdownContentWidth);
  const double rest = width - leading - clockWidth - 28;
  double gap2 = 0;
  double resultWidth = resultSegmentWidth;
  if (expandsResults) {
    // 142 + 174 + 306 + 2 g (result) + (g + 16) + g + (g + 8)
    gap2 = (rest - (periodWidth + countdownWidth + resultSegmentWidth + 24)) / 5;
  } else {
    // period + countdown + 306 + (g + 40) + g + (g + 9)
    gap2 = (rest - (periodWidth + countdownWidth + resultSegmentWidth + 49)) / 3;
  }
  // Expanded: gap 2 is at least 0; compact: gap 1 (gap 2 + 40) is at least 8.
  gap2 = std::max(expandsResults ? 0.0 : 8.0 - 40.0, gap2);
  if (expandsResults) resultWidth = resultSegmentWidth + 2 * gap2;
  frames.gap2 = gap2;
  frames.gap1 = gap2 + (expandsResults ? 16 : 40);
  frames.gap3 = gap2 + (expandsResults ? 8 : 9);

  double x = leading;
  frames.clock = {x, kHeaderSegmentTop, clockWidth, kHeaderSegmentHeight};
  x += clockWidth + frames.gap1;
  frames.period = {x, kHeaderSegmentTop, periodWidth, kHeaderSegmentHeight};
  x += periodWidth + frames.gap2;
  frames.countdown = {x, kHeaderSegmentTop, countdownWidth, kHeaderSegmentHeight};
  x += countdownWidth + frames.gap3;
  frames.result = {x, kHeaderSegmentTop, resultWidth, kHeaderSegmentHeight};
  frames.leftParking = {80, 5.5, leftParked ? 30.0 : 0.0, 23};
  frames.rightParking = {width - 14 - 30, 5.5, 30, 23};
  return frames;
}

double V3HomepagePublicHeaderView::minimumWidth(bool expandsResults, bool leftParked,
                                                std::optional<double> selectorRowWidth, double periodContentWidth,
                                                double countdownContentWidth) {
  const double clockWidth = selectorRowWidth.value_or(clockVisibleWidth);
  const double leading = leftParked ? 120 : 28;
  const double period = expandsResults ? periodSegmentWidth : std::max(periodSegmentWidth, periodContentWidth);
  const double countdown =
      expandsResults ? expandedCountdownWidth : std::max(compactCountdownWidth, countdownContentWidth);
  // The gaps at their least: 0, 16, 8 expanded; 8, −32, −23 compact.
  const double segments = period + countdown + resultSegmentWidth + (expandsResults ? 24 : 49 - 96);
  return leading + clockWidth + segments + 28;
}

Rgba V3HomepagePublicHeaderView::statusColor(State state) {
  switch (state) {
    case State::idle:
      return kHeaderSystemLabel;
    case State::running:
      return kHeaderCountdownGreen;
    case State::warning:
      return SystemColor::orange;
    case State::paused:
    case State::stopped:
    case State::error:
      return SystemColor::red;
    case State::officialBreak:
      return SystemColor::gray;
  }
  return kHeaderSystemLabel;
}

// ---- Segments ----------------------------------------------------------------------------------------

// A plain container that places each child by its own rule from the container's size and the child's
// natural size (a child wider than the container is held to its width unless the rule says otherwise).
class V3HomepagePublicHeaderView::Segment : public Gtk::Widget {
 public:
  using Place = std::function<Gtk::Allocation(int width, int height, int childWidth, int childHeight)>;

  explicit Segment(double minimumWidth) : minimumWidth_(minimumWidth) { set_overflow(Gtk::Overflow::VISIBLE); }
  ~Segment() override {
    for (auto& item : items_) item.widget->unparent();
  }

  void add(Gtk::Widget& child, Place place) {
    child.set_parent(*this);
    items_.push_back({&child, std::move(place)});
  }
  void remove(Gtk::Widget& child) {
    auto found = std::find_if(items_.begin(), items_.end(), [&](const Item& item) { return item.widget == &child; });
    if (found == items_.end()) return;
    items_.erase(found);
    child.unparent();
  }
  // The widest child's natural width (the caption, the middle and the bottom row).
  double contentWidth() const {
    int widest = 0;
    for (const auto& item : items_) {
      if (!item.widget->get_visible()) continue;
      int minimum = 0;
      int natural = 0;
      int ignored = 0;
      item.widget->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
      widest = std::max({widest, minimum, natural});
    }
    return widest;
  }
  bool holds(const Gtk::Widget& child) const {
    return std::any_of(items_.begin(), items_.end(), [&](const Item& item) { return item.widget == &child; });
  }

  // Three rows: the caption at the top, the middle centred, the bottom at the bottom (+ offset).
  void threeRows(Gtk::Widget& caption, Gtk::Widget& middle, Gtk::Widget& bottom, int bottomOffset = 0) {
    add(caption, [](int w, int, int cw, int ch) { return Gtk::Allocation(0, 0, std::min(cw, w), ch); });
    add(middle, [](int w, int h, int cw, int ch) { return Gtk::Allocation(0, (h - ch) / 2, std::min(cw, w), ch); });
    add(bottom, [bottomOffset](int w, int h, int cw, int ch) {
      return Gtk::Allocation(0, h - ch + bottomOffset, std::min(cw, w), ch);
    });
  }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }
  void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override {
    minimum = natural = static_cast<int>(std::lround(orientation == Gtk::Orientation::HORIZONTAL
                                                         ? minimumWidth_
                                                         : kHeaderSegmentHeight));
    minimumBaseline = naturalBaseline = -1;
  }
  void size_allocate_vfunc(int width, int height, int) override {
    for (auto& item : items_) {
      if (!item.widget->get_visible()) continue;
      int minimum = 0;
      int natural = 0;
      int ignored = 0;
      item.widget->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, ignored, ignored);
      const int childWidth = std::max(minimum, natural);
      int minimumHeight = 0;
      int naturalHeight = 0;
      item.widget->measure(Gtk::Orientation::VERTICAL, childWidth, minimumHeight, naturalHeight, ignored, ignored);
      item.widget->size_allocate(item.place(width, height, childWidth, std::max(minimumHeight, naturalHeight)), -1);
    }
  }

 private:
  struct Item {
    Gtk::Widget* widget;
    Place place;
  };
  double minimumWidth_;
  std::vector<Item> items_;
};

// Places the segments and the parking places by computeFrames() at the header's width; 127 tall.
class V3HomepagePublicHeaderView::Layout : public Gtk::LayoutManager {
 public:
  explicit Layout(V3HomepagePublicHeaderView& header)
      : Glib::ObjectBase("OrvPublicHeaderLayout"), Gtk::LayoutManager(), header_(header) {}

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc(const Gtk::Widget&) const override {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
  }
  void measure_vfunc(const Gtk::Widget&, Gtk::Orientation orientation, int, int& minimum, int& natural,
                     int& minimumBaseline, int& naturalBaseline) const override {
    if (orientation == Gtk::Orientation::VERTICAL) {
      minimum = natural = static_cast<int>(height);
    } else {
      const auto [period, countdown] = header_.contentWidths();
      minimum = natural = static_cast<int>(std::ceil(
          minimumWidth(header_.expandsResults_, header_.leftParked_, header_.selectorRowWidth_, period, countdown)));
    }
    minimumBaseline = naturalBaseline = -1;
  }
  void allocate_vfunc(const Gtk::Widget&, int width, int, int) override {
    const auto frames = header_.currentFrames(width);
    const V3HeaderRect* segments[] = {&frames.clock, &frames.period, &frames.countdown, &frames.result};
    for (std::size_t i = 0; i < header_.publicSegments_.size(); ++i) {
      header_.publicSegments_[i]->size_allocate(headerAllocation(*segments[i]), -1);
    }
    header_.leftToggleParkingHost_.size_allocate(headerAllocation(frames.leftParking), -1);
    header_.toggleParkingHost_.size_allocate(headerAllocation(frames.rightParking), -1);
  }

 private:
  V3HomepagePublicHeaderView& header_;
};

// ---- Construction --------------------------------------------------------------------------------------

V3HomepagePublicHeaderView::V3HomepagePublicHeaderView(std::shared_ptr<V3HomepageDisplayModel> model,
                                                       Gtk::Widget* selectorRow, bool expandsResults,
                                                       std::optional<double> selectorRowWidth)
    : Glib::ObjectBase("OrvPublicHeaderView"),
      model_(std::move(model)),
      expandsResults_(expandsResults),
      selectorRowWidth_(selectorRowWidth),
      drawRecords_(&V3DrawRecordWindowController::shared()) {
  installKit();
  set_name("v3-public-header");
  add_css_class("v3-public-header");
  set_overflow(Gtk::Overflow::HIDDEN);

  // The sound control: a click flips it and asks the model to switch the runtime's sound.
  sound_.set_name("v3-header-sound");
  std::weak_ptr<bool> alive = alive_;
  sound_.onClick = [this, alive] {
    if (!alive.expired()) toggleSound();
  };
  browser::V3HoverTip::set(sound_, browser::V3HoverTip::Side::above, [this, alive]() -> std::optional<std::string> {
    if (alive.expired()) return std::string("开启开奖声音");
    return std::string(sound_.isOn() ? "关闭开奖声音" : "开启开奖声音");
  });

  // The manual-draw shortcut.
  manualDraw_.set_name("v3-manual-draw-shortcut");
  manualDraw_.setIcon(std::string("manual-draw"));
  manualDraw_.set_size_request(48, 40);
  manualDraw_.onClick = [this, alive] {
    if (!alive.expired()) openManualDraw();
  };

  // The pills' providers: they hold the header and the model weakly.
  std::weak_ptr<V3HomepageDisplayModel> weakModel = model_;
  latestPeriod_.connectionProvider = [weakModel] {
    if (auto model = weakModel.lock()) return model->publicDrawConnection().history();
    return history::V3HistoryRuntimeConnection::disconnected();
  };
  seal_.canSaveProvider = [weakModel] {
    auto model = weakModel.lock();
    return model && model->publicDrawConnection().timing().isConnected && !model->sealLocked;
  };
  seal_.tipProvider = [weakModel] {
    auto model = weakModel.lock();
    return model ? model->sealTipText : std::string();
  };
  seal_.secondsProvider = [weakModel] { return sealSeconds(weakModel); };
  seal_.saveSeconds = [weakModel](int seconds) { return saveSeal(weakModel, seconds); };

  buildClockSegment(selectorRow);
  buildPeriodSegment();
  buildCountdownSegment();
  buildResultSegment();
  for (auto* segment : publicSegments_) segment->set_parent(*this);
  toggleParkingHost_.set_parent(*this);
  leftToggleParkingHost_.set_parent(*this);
  set_layout_manager(Glib::make_refptr_for_instance<Gtk::LayoutManager>(new Layout(*this)));
  apply(std::nullopt);
  lastSoundFromSnapshot_.reset();  // the first apply() of the owner sets the sound control
}

V3HomepagePublicHeaderView::Segment* V3HomepagePublicHeaderView::ownSegment(std::unique_ptr<Segment> segment) {
  ownedSegments_.push_back(std::move(segment));
  return ownedSegments_.back().get();
}

V3HomepagePublicHeaderView::~V3HomepagePublicHeaderView() {
  alive_.reset();
  browser::V3HoverTip::hide(sound_);
  toggleParkingHost_.unparent();
  leftToggleParkingHost_.unparent();
  for (auto* segment : publicSegments_) segment->unparent();
}

void V3HomepagePublicHeaderView::buildClockSegment(Gtk::Widget* selectorRow) {
  auto* segment = ownSegment(std::make_unique<Segment>(selectorRowWidth_.value_or(clockVisibleWidth)));
  clockSegment_ = segment;
  segment->add(clock_, [](int, int, int cw, int ch) { return Gtk::Allocation(0, -1, cw, ch); });
  if (selectorRow != nullptr) {
    segment->add(*selectorRow, [](int, int h, int cw, int ch) { return Gtk::Allocation(0, h - 1 - ch, cw, ch); });
  }
  publicSegments_.push_back(segment);
}

void V3HomepagePublicHeaderView::buildPeriodSegment() {
  styleLabel(period_, FontSpec{23, 800, true}, kHeaderPeriodBlue);
  styleLabel(drawTime_, FontSpec{12.5, FontWeight::regular}, V3WorkspacePalette::muted);
  for (auto* label : {&period_, &drawTime_}) label->set_xalign(0);
  auto* segment = ownSegment(std::make_unique<Segment>(periodSegmentWidth));
  auto& caption = *Gtk::make_managed<Gtk::Label>("当前期号");
  styleHeaderCaption(caption);
  segment->threeRows(caption, period_, drawTime_);
  publicSegments_.push_back(segment);
}

void V3HomepagePublicHeaderView::buildCountdownSegment() {
  styleLabel(countdown_, FontSpec{26, 800, true}, kHeaderCountdownGreen);
  countdown_.set_xalign(0);
  seal_.set_name("v3-seal-pill");
  auto* segment = ownSegment(std::make_unique<Segment>(expandsResults_ ? expandedCountdownWidth : compactCountdownWidth));
  auto& caption = *Gtk::make_managed<Gtk::Label>("开奖倒计时");
  styleHeaderCaption(caption);
  if (expandsResults_) {
    auto* middle = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    middle->set_valign(Gtk::Align::CENTER);
    countdown_.set_valign(Gtk::Align::CENTER);
    manualDraw_.set_valign(Gtk::Align::CENTER);
    middle->append(countdown_);
    middle->append(manualDraw_);
    segment->threeRows(caption, *middle, seal_, 6);
  } else {
    segment->threeRows(caption, countdown_, seal_, 6);
    // Beside the seal pill: centred 13.05 before the trailing edge of its time chip, on the countdown's
    // middle.
    segment->add(manualDraw_, [this, segment](int, int, int cw, int ch) {
      graphene_rect_t chip;
      double chipTrailing = 0;
      if (gtk_widget_compute_bounds(seal_.timeChip().gobj(), GTK_WIDGET(segment->gobj()), &chip)) {
        chipTrailing = chip.origin.x + chip.size.width;
      }
      const auto label = countdown_.get_allocation();
      const double centreX = chipTrailing - 13.05;
      const double centreY = label.get_y() + label.get_height() / 2.0;
      return Gtk::Allocation(static_cast<int>(std::lround(centreX - cw / 2.0)),
                             static_cast<int>(std::lround(centreY - ch / 2.0)), cw, ch);
    });
  }
  publicSegments_.push_back(segment);
}

void V3HomepagePublicHeaderView::buildResultSegment() {
  auto* segment = ownSegment(std::make_unique<Segment>(resultSegmentWidth));
  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto& caption = *Gtk::make_managed<Gtk::Label>("最新开奖结果");
  styleHeaderCaption(caption);
  auto* flexible = Gtk::make_managed<Gtk::Box>();
  flexible->set_hexpand(true);
  latestPeriod_.set_name("v3-latest-period-pill");
  // 8 apart, but 2 between the latest-period pill and the sound control.
  auto* pillAndSound = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 2);
  latestPeriod_.set_valign(Gtk::Align::CENTER);
  sound_.set_valign(Gtk::Align::CENTER);
  pillAndSound->append(latestPeriod_);
  pillAndSound->append(sound_);
  for (auto* item : std::initializer_list<Gtk::Widget*>{&caption, flexible, pillAndSound}) {
    item->set_valign(Gtk::Align::CENTER);
    top->append(*item);
  }

  balls_ = Gtk::make_managed<V3HomepageDrawBallsView>();
  balls_->set_name("v3-draw-balls");
  std::weak_ptr<bool> alive = alive_;
  auto model = model_;
  balls_->onClick = [this, alive, model] {
    if (alive.expired()) return;
    drawRecords_->show(model->publicDrawConnection().history());
  };

  auto* bottom = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
  statusDot_ = Gtk::make_managed<V3HomepageCollectionDot>();
  styleLabel(statusText_, FontSpec{12.5, FontWeight::semibold}, kHeaderSystemLabel);
  statusText_.set_ellipsize(Pango::EllipsizeMode::END);
  styleLabel(updatedText_, FontSpec{12.5, FontWeight::regular}, V3WorkspacePalette::muted);
  updatedText_.set_ellipsize(Pango::EllipsizeMode::END);
  auto* spring = Gtk::make_managed<Gtk::Box>();
  spring->set_hexpand(true);
  for (auto* item : std::initializer_list<Gtk::Widget*>{statusDot_, &statusText_, spring, &updatedText_}) {
    item->set_valign(Gtk::Align::CENTER);
    bottom->append(*item);
  }

  constexpr int rowWidth = static_cast<int>(resultSegmentWidth);
  segment->add(*top, [](int, int, int, int ch) { return Gtk::Allocation(0, 9 - ch / 2, rowWidth, ch); });
  segment->add(*balls_, [](int, int h, int, int ch) { return Gtk::Allocation(0, (h - ch) / 2, rowWidth, ch); });
  segment->add(*bottom, [](int, int h, int, int ch) { return Gtk::Allocation(0, h - ch, rowWidth, ch); });
  publicSegments_.push_back(segment);
}

// ---- Geometry -------------------------------------------------------------------------------------------

std::vector<double> V3HomepagePublicHeaderView::clockShadowStyle() const {
  return {V3HomepageFlipClockView::shadowAlpha, V3HomepageFlipClockView::shadowBlurRadius,
          V3HomepageFlipClockView::shadowVerticalOffset};
}

V3PublicHeaderFrames V3HomepagePublicHeaderView::currentFrames() const { return currentFrames(get_width()); }

V3PublicHeaderFrames V3HomepagePublicHeaderView::currentFrames(int width) const {
  const auto [period, countdown] = contentWidths();
  return computeFrames(width, expandsResults_, leftParked_, selectorRowWidth_, period, countdown);
}

std::pair<double, double> V3HomepagePublicHeaderView::contentWidths() const {
  if (ownedSegments_.size() < 3) return {0, 0};
  return {ownedSegments_[1]->contentWidth(), ownedSegments_[2]->contentWidth()};
}

std::vector<V3HeaderRect> V3HomepagePublicHeaderView::rightSegmentFrames() const {
  std::vector<V3HeaderRect> frames;
  for (std::size_t i = 1; i < publicSegments_.size(); ++i) {
    const auto allocation = publicSegments_[i]->get_allocation();
    frames.push_back({static_cast<double>(allocation.get_x()), static_cast<double>(allocation.get_y()),
                      static_cast<double>(allocation.get_width()), static_cast<double>(allocation.get_height())});
  }
  return frames;
}

void V3HomepagePublicHeaderView::setLeftToggleParked(bool parked) {
  if (leftParked_ == parked) return;
  leftParked_ = parked;
  queue_resize();
}

void V3HomepagePublicHeaderView::setClockAccessory(Gtk::Widget* accessory) {
  if (clockAccessory_ != nullptr && clockSegment_->holds(*clockAccessory_)) clockSegment_->remove(*clockAccessory_);
  clockAccessory_ = accessory;
  if (accessory == nullptr) return;
  if (auto* parent = accessory->get_parent(); parent != nullptr && parent != clockSegment_) accessory->unparent();
  clockSegment_->add(*accessory, [](int, int, int, int) {
    return Gtk::Allocation(static_cast<int>(std::lround(clockVisibleWidth + 6)), -1 + 2, 26, 23);
  });
  clockSegment_->queue_allocate();
}

// ---- Snapshot ---------------------------------------------------------------------------------------------

void V3HomepagePublicHeaderView::apply(const std::optional<executor::HomepageHeaderSnapshot>& snapshot) {
  static const executor::HomepageHeaderSnapshot empty{};
  const auto& s = snapshot ? *snapshot : empty;
  auto present = [](const std::string& text, const char* placeholder) {
    return text.empty() ? std::string(placeholder) : text;
  };
  // 1. The clock keeps what it shows unless a clock text comes.
  if (snapshot && !s.beijingClockText.empty()) clock_.setTime(s.beijingClockText);
  // 2. Period.
  currentPeriodValue_ = present(s.currentPeriodText, "--");
  period_.set_text(currentPeriodValue_);
  // 3-5. Seal countdown, draw countdown, draw time.
  seal_.setCountdownText(present(s.sealCountdownText, "--:--"));
  countdown_.set_text(present(s.drawCountdownText, "--:--"));
  drawTime_.set_text("开奖时间 " + present(s.drawTimeText, "--:--:--"));
  // 6. Latest period.
  latestPeriod_.setPeriodText(present(s.latestDrawPeriodText, "--"));
  // 7-9. Collection state: the dot, the status label and its colour (the period pill reads both).
  collectionState_ = snapshot ? s.collectionState : State::idle;
  statusDot_->apply(collectionState_, s.collectionStatusText);
  statusText_.set_text(present(s.collectionStatusText, "未启动"));
  styleLabel(statusText_, FontSpec{12.5, FontWeight::semibold}, statusColor(collectionState_));
  {
    std::weak_ptr<bool> alive = alive_;
    const Rgba color = statusColor(collectionState_);
    latestPeriod_.statusProvider = [this, alive, color] {
      if (alive.expired()) return std::pair<std::string, Rgba>{"未启动", color};
      return std::pair<std::string, Rgba>{statusText_.get_text(), color};
    };
  }
  // 10. Update time.
  updatedText_.set_text("数据更新：" + present(s.updatedText, "--"));
  // 11. Sound: follows the runtime only when the runtime's setting changes.
  const bool sound = snapshot ? s.isDrawSoundEnabled : false;
  if (!lastSoundFromSnapshot_ || *lastSoundFromSnapshot_ != sound) {
    setSoundOn(sound);
    lastSoundFromSnapshot_ = sound;
  }
  // 12. Balls.
  balls_->apply(s.latestDrawBallTexts, s.latestDrawSumText);
}

void V3HomepagePublicHeaderView::applyBeijingClockText(const std::string& text) { clock_.setTime(text); }

std::vector<std::string> V3HomepagePublicHeaderView::displayedBallTexts() const { return balls_->displayedTexts; }

std::vector<std::string> V3HomepagePublicHeaderView::displayedHeaderFacts() const {
  return {seal_.text(),          countdown_.get_text(),  drawTime_.get_text(),
          latestPeriod_.text(), statusText_.get_text(), updatedText_.get_text()};
}

std::pair<std::string, Rgba> V3HomepagePublicHeaderView::periodPillStatus() const {
  return {statusText_.get_text(), statusColor(collectionState_)};
}

// ---- Controls ------------------------------------------------------------------------------------------

void V3HomepagePublicHeaderView::setSoundOn(bool on) { sound_.setOn(on); }

void V3HomepagePublicHeaderView::toggleSound() {
  setSoundOn(!sound_.isOn());
  model_->send(executor::ui_command::ToggleDrawSound{});
}

void V3HomepagePublicHeaderView::openManualDraw() {
  V3ManualDrawPanel::show(model_->publicDrawConnection().history(), manualDraw_);
}

void V3HomepagePublicHeaderView::openDrawRecords() {
  if (balls_->onClick) balls_->onClick();
}

bool V3HomepagePublicHeaderView::sealCanSave() const {
  return model_->publicDrawConnection().timing().isConnected && !model_->sealLocked;
}

std::string V3HomepagePublicHeaderView::sealTip() const { return model_->sealTipText; }

asio::awaitable<std::optional<int>> V3HomepagePublicHeaderView::sealSeconds(std::weak_ptr<V3HomepageDisplayModel> model) {
  auto timing = [&]() -> std::optional<history::V3DrawTimingConnection> {
    if (auto held = model.lock()) return held->publicDrawConnection().timing();
    return std::nullopt;
  }();
  if (!timing) co_return std::nullopt;
  try {
    auto snapshot = co_await timing->snapshot(kit::SystemClock::instance().now());
    co_return snapshot.sealSeconds;
  } catch (...) {
    co_return std::nullopt;  // reading the seal lead never fails the pill
  }
}

asio::awaitable<void> V3HomepagePublicHeaderView::saveSeal(std::weak_ptr<V3HomepageDisplayModel> model, int seconds) {
  auto timing = [&]() -> std::optional<history::V3DrawTimingConnection> {
    if (auto held = model.lock()) return held->publicDrawConnection().timing();
    return std::nullopt;
  }();
  if (!timing) co_return;
  co_await timing->saveSeal(seconds);
}

void V3HomepagePublicHeaderView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const GdkRGBA white{1, 1, 1, 1};
  const graphene_rect_t bounds =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(get_width()), static_cast<float>(get_height()));
  gtk_snapshot_append_color(snapshot->gobj(), &white, &bounds);
  Gtk::Widget::snapshot_vfunc(snapshot);
}

void V3HomepagePublicHeaderView::unroot_vfunc() {
  // Leaving the window closes the draw records the balls opened.
  drawRecords_->close();
  Gtk::Widget::unroot_vfunc();
}

}  // namespace orv::ui
