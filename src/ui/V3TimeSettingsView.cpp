#include "ui/V3TimeSettingsView.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <optional>
#include <utility>
#include <vector>

#include "kit/Clock.h"
#include "kit/MainThread.h"
#include "ui/SettingsFrame.h"
#include "ui/SettingsViews.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/V3TimeSettingsRules.h"

namespace orv::ui {

namespace {

namespace rules = V3TimeSettingsRules;

std::string timeSettingsFailureText(std::exception_ptr error) { return V3HomepageDisplayModel::errorDescription(error); }

}  // namespace

Gtk::Widget* V3SettingsColumn(const std::string& title, Gtk::Widget& card, Gtk::Widget& actionView) {
  auto* group = V3SettingsLayout::group(title, card);
  auto* actions = V3SettingsLayout::actionRow({&actionView});
  auto* stack = V3SettingsLayout::vStack({group, actions}, 0);
  // Group and action row take the stack's whole width, so the card spans it and the action view sits
  // at its trailing edge.
  for (Gtk::Widget* part : {static_cast<Gtk::Widget*>(group), static_cast<Gtk::Widget*>(actions)}) {
    part->set_halign(Gtk::Align::FILL);
    part->set_hexpand(true);
  }
  card.set_halign(Gtk::Align::FILL);
  card.set_hexpand(true);
  return stack;
}

Gtk::Widget* V3SettingsTwoColumns(Gtk::Widget& left, Gtk::Widget& right) {
  // A homogeneous row gives both columns (width − 14) / 2; each starts at the top.
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, rules::kColumnSpacing);
  row->set_homogeneous(true);
  for (Gtk::Widget* column : {&left, &right}) {
    // A view that has a parent moves; the reference keeps it alive between the two parents.
    column->reference();
    if (column->get_parent() != nullptr) column->unparent();
    column->set_valign(Gtk::Align::START);
    column->set_halign(Gtk::Align::FILL);
    row->append(*column);
    column->unreference();
  }
  return row;
}

V3TimeSettingsView::V3TimeSettingsView(history::V3DrawTimingConnection connection,
                                       executor::V3SleepSettingsConnection sleepConnection, bool sealLocked,
                                       const std::string& sealTip)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      anchorPeriod_(Gtk::make_managed<V3SettingsInput>(200)),
      anchorStatus_(V3SettingsLabel(std::string(rules::kUncalibratedText), 12.5, FontWeight::regular,
                                    Rgba{0.44, 0.49, 0.58, 1})),
      saveAnchor_(Gtk::make_managed<V3SettingsActionButton>("按期号校准", V3SettingsActionButton::Kind::normal)),
      saveSoftware_(Gtk::make_managed<V3SettingsActionButton>("保存停盘与封盘", V3SettingsActionButton::Kind::normal)),
      sealInput_(Gtk::make_managed<V3SettingsInput>(120, "", true, false, std::string("秒"))),
      preventSleep_(Gtk::make_managed<V3SettingsSwitch>(false)),
      connection_(std::move(connection)),
      sleepConnection_(std::move(sleepConnection)),
      runtimeStatus_(V3SettingsLabel("", 12.5, FontWeight::regular, V3SettingsStyle::txt3)),
      sealLocked_(sealLocked),
      loads_(kit::mainthread::executor()) {
  add_css_class("v3-time-settings");
  for (auto& input : softwareInputs_) input = Gtk::make_managed<V3FormattedTimeInput>("");
  anchorStatus_->set_wrap(true);
  anchorStatus_->set_xalign(0);

  auto* clockNotes = Gtk::make_managed<V3SettingsNoteCard>(std::vector<std::pair<std::string, std::string>>{
      {"系统时间换算", "开奖钟按电脑当前时间自动换算成北京时间；若电脑时间不准，先校准系统时间。"},
      {"官方的一天",
       "温哥华 04:33 开第一期，每 3 分 30 秒一期，次日 03:56:30 开最后一期，正常一天 402 期。北京时间为 19:33 "
       "首期至次日 18:56:30 末期，19:00 切业务日。"},
      {"官方停盘与预热", "末期开奖后自动停盘；首期开盘 19:29:30 前 1 分钟（19:28:30）预热，开盘时恢复。官方这组时间无需手填。"},
      {"历史换钟日", "2026 年 3 月温哥华转为固定 UTC−7，此前春季换钟日只有 385 期；旧历史按当时实际时区保留。"},
      {"业务日", "统计、今日盈亏和策略跨日清零都按官方一天计算，日期记在温哥华首期那天。"},
  });

  auto* calibration = Gtk::make_managed<V3SettingsCard>(std::vector<Gtk::Widget*>{
      Gtk::make_managed<V3SettingsRow>("自动校准（默认）", "以历史库最新一期的官方开奖时间自动对钟",
                                       std::vector<Gtk::Widget*>{anchorStatus_}),
      Gtk::make_managed<V3SettingsRow>("只填期号校准（兜底）", "输入历史库里任意已开出期号，不需要填日期和时间",
                                       std::vector<Gtk::Widget*>{anchorPeriod_, saveAnchor_}),
  });

  auto* software = Gtk::make_managed<V3SettingsCard>(std::vector<Gtk::Widget*>{
      Gtk::make_managed<V3SettingsRow>("停盘时间", "北京时间，精确到秒；清空这一项并保存 = 跟随官方开奖时间停盘",
                                       std::vector<Gtk::Widget*>{softwareInputs_[0]}),
      Gtk::make_managed<V3SettingsRow>("预热时间", "北京时间，精确到秒", std::vector<Gtk::Widget*>{softwareInputs_[1]}),
      Gtk::make_managed<V3SettingsRow>("恢复时间", "北京时间，精确到秒", std::vector<Gtk::Widget*>{softwareInputs_[2]}),
      Gtk::make_managed<V3SettingsRow>("封盘提前时间", sealTip, std::vector<Gtk::Widget*>{sealInput_}),
  });

  auto* protection = Gtk::make_managed<V3SettingsCard>(std::vector<Gtk::Widget*>{Gtk::make_managed<V3SettingsRow>(
      "运行时防止系统休眠", "开启后防止系统空闲休眠；关闭或退出软件后释放，不改变屏幕锁定设置。",
      std::vector<Gtk::Widget*>{preventSleep_, runtimeStatus_})});

  auto* body = Gtk::make_managed<V3SettingsScrollBody>(std::vector<Gtk::Widget*>{
      V3SettingsLayout::group("开奖时钟", *clockNotes),
      V3SettingsLayout::group("本地开奖时钟校准", *calibration),
      V3SettingsColumn("软件停盘与封盘设置", *software, *saveSoftware_),
      V3SettingsLayout::group("运行保护", *protection),
  });
  body->set_vexpand(true);
  body->set_hexpand(true);
  append(*body);

  if (sealLocked_) sealInput_->setEnabled(false);
  setButtonsEnabled(false);
  saveAnchor_->signal_clicked().connect([this] { saveAnchorAction(); });
  saveSoftware_->signal_clicked().connect([this] { saveSoftwareAction(); });
  preventSleep_->setEnabled(false);
  const kit::Lifeline::Token token = lifeline_.token();
  preventSleep_->onChange = [this, token](bool on) {
    if (token.alive()) saveSleep(on);
  };
  refresh();
}

V3TimeSettingsView::~V3TimeSettingsView() {
  lifeline_.end();
  loads_.close();
}

void V3TimeSettingsView::root_vfunc() {
  Gtk::Box::root_vfunc();
  refresh();
}

void V3TimeSettingsView::setButtonsEnabled(bool enabled) {
  saveAnchor_->setEnabled(enabled);
  saveSoftware_->setEnabled(enabled);
}

void V3TimeSettingsView::setSwitchQuietly(bool on) { preventSleep_->setOn(on); }

void V3TimeSettingsView::refresh() {
  loads_.cancelAll();
  loads_.spawn(this, "timeSettings.load", &V3TimeSettingsView::load, connection_, sleepConnection_);
}

asio::awaitable<void> V3TimeSettingsView::load(kit::OwnerRef<V3TimeSettingsView> self,
                                               history::V3DrawTimingConnection connection,
                                               executor::V3SleepSettingsConnection sleepConnection) {
  // The call is made whether or not the port is connected: an unconnected one fails with its text.
  std::exception_ptr failure;
  std::optional<history::V3DrawTimingSnapshot> snapshot;
  try {
    snapshot = co_await connection.snapshot(kit::SystemClock::instance().now());
  } catch (...) {
    failure = std::current_exception();
  }
  const auto cancelled = co_await asio::this_coro::cancellation_state;
  if (!self || cancelled.cancelled() != asio::cancellation_type::none) co_return;
  if (snapshot) {
    auto& view = *self;
    view.anchorPeriod_->setText(snapshot->anchorPeriod.value_or(""));
    view.anchorStatus_->set_text(rules::calibrationStatus(*snapshot));
    const auto& times = snapshot->dailyTimes;
    const std::size_t first = times.size() > 3 ? times.size() - 3 : 0;
    for (std::size_t i = first, input = 0; i < times.size() && input < 3; ++i, ++input) {
      view.softwareInputs_[input]->setText(times[i]);
    }
    view.sealInput_->setText(rules::sealText(*snapshot));
    view.timingReady_ = true;
    view.setButtonsEnabled(!view.saving_);
  } else {
    self->anchorStatus_->set_text(timeSettingsFailureText(failure));
  }
  if (!sleepConnection.isConnected) co_return;
  std::optional<executor::V3SleepSettingsSnapshot> sleep;
  try {
    sleep = co_await sleepConnection.snapshot();
  } catch (...) {
    failure = std::current_exception();
  }
  const auto state = co_await asio::this_coro::cancellation_state;
  if (!self || state.cancelled() != asio::cancellation_type::none) co_return;
  if (!sleep) {
    self->runtimeStatus_->set_text(timeSettingsFailureText(failure));
    co_return;
  }
  self->setSwitchQuietly(sleep->isEnabled);
  self->sleepReady_ = true;
  self->preventSleep_->setEnabled(!self->savingSleep_);
  self->runtimeStatus_->set_text(rules::sleepStatus(sleep->isActive, false));
}

void V3TimeSettingsView::saveAnchorAction() {
  const std::string period = rules::calibrationPeriod(anchorPeriod_->text());
  auto calibrate = connection_.calibratePeriod;
  performSave([calibrate, period]() -> asio::awaitable<void> { return calibrate(period); });
}

void V3TimeSettingsView::saveSoftwareAction() {
  std::vector<std::string> times;
  for (auto* input : softwareInputs_) times.push_back(input->text());
  const auto seconds = rules::sealLeadSeconds(sealInput_->text());
  if (!seconds) {
    anchorStatus_->set_text(std::string(rules::kSealRefusedText));
    return;
  }
  auto saveWindow = connection_.saveWindow;
  auto saveSeal = connection_.saveSeal;
  const bool saveTheSeal = !sealLocked_;
  const int lead = *seconds;
  performSave([saveWindow, saveSeal, saveTheSeal, lead, times]() -> asio::awaitable<void> {
    return [](decltype(saveWindow) saveWindow, decltype(saveSeal) saveSeal, bool saveTheSeal, int lead,
              std::vector<std::string> times) -> asio::awaitable<void> {
      co_await saveWindow(1, std::move(times));
      if (saveTheSeal) co_await saveSeal(lead);
    }(saveWindow, saveSeal, saveTheSeal, lead, times);
  });
}

void V3TimeSettingsView::performSave(Operation operation) {
  if (!timingReady_ || saving_) return;
  saving_ = true;
  setButtonsEnabled(false);
  asio::co_spawn(kit::mainthread::executor(), runSave(kit::OwnerRef<V3TimeSettingsView>(this, lifeline_.token()), std::move(operation)),
                 asio::detached);
}

asio::awaitable<void> V3TimeSettingsView::runSave(kit::OwnerRef<V3TimeSettingsView> self, Operation operation) {
  std::exception_ptr failure;
  try {
    co_await operation();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  self->anchorStatus_->set_text(failure ? timeSettingsFailureText(failure) : std::string(rules::kSavedText));
  self->saving_ = false;
  self->setButtonsEnabled(self->connection_.isConnected);
}

void V3TimeSettingsView::saveSleep(bool enabled) {
  if (!sleepReady_ || savingSleep_) {
    setSwitchQuietly(!enabled);
    return;
  }
  savingSleep_ = true;
  preventSleep_->setEnabled(false);
  asio::co_spawn(kit::mainthread::executor(),
                 runSleepSave(kit::OwnerRef<V3TimeSettingsView>(this, lifeline_.token()), sleepConnection_, enabled),
                 asio::detached);
}

asio::awaitable<void> V3TimeSettingsView::runSleepSave(kit::OwnerRef<V3TimeSettingsView> self,
                                                       executor::V3SleepSettingsConnection sleepConnection,
                                                       bool enabled) {
  std::exception_ptr failure;
  executor::V3SleepSettingsSnapshot snapshot;
  try {
    co_await sleepConnection.setEnabled(enabled);
    snapshot = co_await sleepConnection.snapshot();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    self->setSwitchQuietly(!enabled);
    self->runtimeStatus_->set_text(timeSettingsFailureText(failure));
  } else {
    self->setSwitchQuietly(snapshot.isEnabled);
    self->runtimeStatus_->set_text(rules::sleepStatus(snapshot.isActive, true));
  }
  self->savingSleep_ = false;
  self->preventSleep_->setEnabled(true);
}

}  // namespace orv::ui
