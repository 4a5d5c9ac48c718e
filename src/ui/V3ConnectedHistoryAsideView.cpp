#include "ui/V3ConnectedHistoryAsideView.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include <gtkmm/window.h>

#include "kit/DiagnosticLog.h"
#include "kit/Error.h"
#include "kit/MainThread.h"
#include "ui/Kit.h"
#include "ui/SettingsFrame.h"
#include "ui/SettingsViews.h"
#include "ui/SheetHost.h"
#include "ui/V3Dialog.h"
#include "ui/V3HistoryCollectionRules.h"
#include "ui/V3HistoryRecordsModel.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/V3ManualDrawPanel.h"

namespace orv::ui {

namespace collectionRules = V3HistoryCollectionRules;

namespace {

using Mode = history::V3HistoryCollectionNetworkMode;

std::string asideFailureText(std::exception_ptr error) { return V3HomepageDisplayModel::errorDescription(error); }

Mode routeMode(int index) {
  if (index == 0) return Mode::followSystem;
  if (index == 2) return Mode::serverPush;
  return Mode::softwareProxy;
}

}  // namespace

V3HistoryStatusDot::V3HistoryStatusDot(const Rgba& color) : color_(color) {
  set_size_request(8, 8);
  set_halign(Gtk::Align::CENTER);
  set_valign(Gtk::Align::CENTER);
}

void V3HistoryStatusDot::setColor(const Rgba& color) {
  color_ = color;
  queue_draw();
}

void V3HistoryStatusDot::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  auto cr = cairoFor(snapshot, *this);
  roundedRectangle(cr, 0, 0, get_width(), get_height(), 4);
  setSourceColor(cr, color_);
  cr->fill();
}

V3ConnectedHistoryAsideView::V3ConnectedHistoryAsideView(history::V3HistoryRuntimeConnection connection, bool compact,
                                                         std::function<void()> onSizeChanged, kit::Clock& clock)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      compact_(compact),
      onSizeChanged_(std::move(onSizeChanged)),
      connection_(std::move(connection)),
      clock_(clock),
      mode_({"跟随系统", "软件代理", "服务器推送"}, 108, 30, true),
      proxyPicker_(connection_),
      serverSave_("保存并连接", V3SettingsActionButton::Kind::primary, 32),
      serverHint_(V3SettingsLabel("启动、断线重连时自动补齐缺期", 11.5, FontWeight::regular, V3SettingsStyle::txt2)),
      statusDot_(Gtk::make_managed<V3HistoryStatusDot>(SystemColor::gray)),
      status_(V3SettingsLabel("未启动", 12.5, FontWeight::medium)),
      statusColor_(V3SettingsStyle::txt),
      start_("开始", V3SettingsActionButton::Kind::primary, 32),
      pause_("暂停", V3SettingsActionButton::Kind::normal, 32),
      stop_("停止", V3SettingsActionButton::Kind::danger, 32),
      openingTasks_(kit::mainthread::executor()),
      tasks_(kit::mainthread::executor()) {
  installKit();
  set_name(compact_ ? "v3-history-aside-compact" : "v3-history-aside");
  build();

  recordsModel_ = V3HistoryRecordsModel::shared(connection_, clock_);
  kit::Lifeline::Token token = lifeline_.token();
  recordsObserver_ = recordsModel_->observe([this, token] {
    if (token.alive()) applyRecordsInfo();
  });
  applyRecordsInfo();

  tasks_.spawn(this, "historyAside.address", &V3ConnectedHistoryAsideView::loadAddress, connection_);
  if (connection_.snapshots) stream_ = std::make_shared<history::V3HistorySnapshotStream>(connection_.snapshots());
  tasks_.spawn(this, "historyAside.feed", &V3ConnectedHistoryAsideView::feed, connection_, stream_);
}

V3ConnectedHistoryAsideView::~V3ConnectedHistoryAsideView() {
  lifeline_.end();
  tasks_.close();
  openingTasks_.close();
  if (stream_) stream_->end();
  if (recordsModel_ && recordsObserver_) {
    asio::post(kit::mainthread::executor(), [model = recordsModel_, id = *recordsObserver_] { model->removeObserver(id); });
  }
}

void V3ConnectedHistoryAsideView::build() {
  // Route selector: its tips, and the user's clicks switch the route.
  mode_.setToolTip("使用系统当前网络环境，不叠加软件代理", 0);
  mode_.setToolTip("在系统网络之上，再使用软件内选择的代理", 1);
  mode_.setToolTip("接收服务器主动推送，启动和重连时自动补齐本地缺期", 2);
  kit::Lifeline::Token token = lifeline_.token();
  mode_.onSelectionChanged = [this, token](int index) {
    if (token.alive()) routeChosen(index);
  };

  auto* statusRow = V3SettingsLayout::hStack({statusDot_, status_, V3SettingsLayout::flexibleSpace()}, 7);
  status_->set_xalign(0);
  start_.signal_clicked().connect([this] { startClicked(); });
  pause_.signal_clicked().connect([this] { pauseClicked(); });
  stop_.signal_clicked().connect([this] { stopClicked(); });
  auto* buttonRow = V3SettingsLayout::hStack({&start_, &pause_, &stop_}, 7);
  buttonRow->set_homogeneous(true);
  auto* control = V3SettingsLayout::vStack({statusRow, buttonRow}, 10);
  for (auto* row : {statusRow, buttonRow}) {
    row->set_halign(Gtk::Align::FILL);
    row->set_hexpand(true);
  }

  serverAddress_.set_placeholder_text("IP 或域名，例如 feed.example.com:28443");
  serverAddress_.set_tooltip_text("可填写 IP:端口 或 wss:// 地址；只填 IP 默认使用 28443 端口");
  serverAddress_.set_size_request(-1, 30);
  serverAddress_.set_name("history.server.address");
  gtk_accessible_update_property(GTK_ACCESSIBLE(serverAddress_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "服务器地址", -1);
  serverSave_.set_name("history.server.save");
  gtk_accessible_update_property(GTK_ACCESSIBLE(serverSave_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "保存并连接", -1);
  serverSave_.signal_clicked().connect([this] { saveServerClicked(); });
  serverHint_->set_xalign(0);
  serverPanel_ = V3SettingsLayout::vStack({V3SettingsLabel("服务器地址", 12.5), &serverAddress_, &serverSave_, serverHint_}, 7);
  for (Gtk::Widget* part : {static_cast<Gtk::Widget*>(&serverAddress_), static_cast<Gtk::Widget*>(&serverSave_),
                            static_cast<Gtk::Widget*>(serverHint_)}) {
    part->set_halign(Gtk::Align::FILL);
    part->set_hexpand(true);
  }
  serverPanel_->set_visible(false);

  manual_ = Gtk::make_managed<V3SettingsActionButton>("手动开奖", V3SettingsActionButton::Kind::normal, 32);
  manual_->set_name("history.manual-draw");
  manual_->signal_clicked().connect([this] { manualClicked(); });

  std::vector<Gtk::Widget*> views = {
      section("采集线路", {&mode_, &proxyPicker_, serverPanel_}),
      Gtk::make_managed<V3SettingsHairline>(),
      section("采集控制", {control}),
      Gtk::make_managed<V3SettingsHairline>(),
      section("手动开奖", {manual_}),
      Gtk::make_managed<V3SettingsHairline>(),
      section("当前任务", {info("采集状态", "status"), info("最新开奖期号", "latestPeriod"),
                           info("下期开奖时间", "nextDrawAt"), info("数据期数", "recordCount")}, 0),
      Gtk::make_managed<V3SettingsHairline>(),
      section("数据来源", {info("当前筛选", "filter"), info("显示范围", "range"), info("采集模式", "networkMode"),
                           info("最新来源", "lastSource")}, 0),
      Gtk::make_managed<V3SettingsHairline>(),
      section("运行健康", {info("补缺/调度", "health"), info("最近成功", "lastSuccess"), info("最近错误", "lastError")}, 0),
  };

  if (compact_) {
    container_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    container_->set_margin_top(12);
    container_->set_margin_start(14);
    container_->set_margin_bottom(20);
    container_->set_margin_end(14);
    for (std::size_t i = 0; i < 3; ++i) {
      views[i]->set_hexpand(true);
      container_->append(*views[i]);
    }
    append(*container_);
    // The other sections exist (their rows take the facts) but are never shown.
    auto* unshown = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    unshown->set_visible(false);
    for (std::size_t i = 3; i < views.size(); ++i) unshown->append(*views[i]);
    append(*unshown);
  } else {
    auto* column = Gtk::make_managed<V3SettingsAsideColumn>("", views);
    container_ = &column->stack();
    column->set_vexpand(true);
    append(*column);
  }
}

Gtk::Box* V3ConnectedHistoryAsideView::section(const std::string& title, const std::vector<Gtk::Widget*>& views,
                                                int spacing) {
  auto* heading = V3SettingsLabel(title, 13, FontWeight::semibold);
  heading->set_xalign(0);
  headings_[title] = heading;
  auto* stack = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, spacing);
  stack->set_margin_top(6);
  stack->set_margin_bottom(6);
  stack->append(*heading);
  for (auto* view : views) {
    view->set_halign(Gtk::Align::FILL);
    view->set_hexpand(true);
    stack->append(*view);
  }
  return stack;
}

Gtk::Widget* V3ConnectedHistoryAsideView::info(const std::string& label, const std::string& key) {
  auto* name = V3SettingsLabel(label, 12.5, FontWeight::regular, V3SettingsStyle::txt2);
  fieldLabels_[key] = name;
  auto* value = V3SettingsLabel("--", 12.5, FontWeight::medium);
  value->set_xalign(1);
  value->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
  value->set_name("history.fact." + key);
  values_[key] = value;
  auto* row = V3SettingsLayout::hStack({name, V3SettingsLayout::flexibleSpace(), value}, 10);
  row->set_margin_start(14);
  row->set_margin_end(14);
  row->set_margin_top(10);
  row->set_margin_bottom(10);
  return row;
}

void V3ConnectedHistoryAsideView::setValue(const std::string& key, const std::string& value) {
  if (auto it = values_.find(key); it != values_.end()) it->second->set_text(value);
}

std::optional<std::string> V3ConnectedHistoryAsideView::valueForValidation(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return std::string(it->second->get_text());
}

std::optional<std::string> V3ConnectedHistoryAsideView::fieldLabelForValidation(const std::string& key) const {
  auto it = fieldLabels_.find(key);
  if (it == fieldLabels_.end()) return std::nullopt;
  return std::string(it->second->get_text());
}

std::optional<std::string> V3ConnectedHistoryAsideView::headingForValidation(const std::string& title) const {
  auto it = headings_.find(title);
  if (it == headings_.end()) return std::nullopt;
  return std::string(it->second->get_text());
}

std::vector<Gtk::Widget*> V3ConnectedHistoryAsideView::shownViewsForValidation() const {
  std::vector<Gtk::Widget*> out;
  for (auto* child = container_->get_first_child(); child != nullptr; child = child->get_next_sibling())
    out.push_back(child);
  return out;
}

void V3ConnectedHistoryAsideView::applyRecordsInfo() {
  if (!recordsModel_) return;
  setValue("filter", recordsModel_->filterText().empty() ? std::string("无") : recordsModel_->filterText());
  setValue("range", recordsModel_->displayRangeText());
}

void V3ConnectedHistoryAsideView::sizeChanged() {
  if (compact_ && onSizeChanged_) onSizeChanged_();
}

// --- Snapshots ----------------------------------------------------------------------------------------------

void V3ConnectedHistoryAsideView::apply(const history::V3HistoryRuntimeSnapshot& snapshot) {
  snapshot_ = snapshot;
  const bool push = collectionRules::isServerPush(snapshot);
  const auto wording = collectionRules::routeWording(push);
  if (auto it = headings_.find("采集线路"); it != headings_.end()) it->second->set_text(wording.routeHeading);
  if (auto it = headings_.find("采集控制"); it != headings_.end()) it->second->set_text(wording.controlHeading);
  if (auto it = fieldLabels_.find("status"); it != fieldLabels_.end()) it->second->set_text(wording.statusLabel);
  if (auto it = fieldLabels_.find("networkMode"); it != fieldLabels_.end()) it->second->set_text(wording.modeLabel);
  pause_.setTitle(wording.pauseTitle);
  stop_.setTitle(wording.stopTitle);

  mode_.select(collectionRules::routeSegment(snapshot));
  proxyPicker_.apply(snapshot);
  if (serverPanel_ != nullptr) serverPanel_->set_visible(push);
  proxyPicker_.set_visible(!push);

  for (const auto& [key, value] : collectionRules::factValues(snapshot)) setValue(key, value);
  applyRecordsInfo();
  status_->set_tooltip_text("");
  applyPhase(snapshot);
  sizeChanged();
}

void V3ConnectedHistoryAsideView::applyPhase(const history::V3HistoryRuntimeSnapshot& snapshot) {
  ++openingGeneration_;
  ++phaseApplications_;
  openingRefreshPending_ = false;
  openingTasks_.cancelAll();
  const kit::Instant now = clock_.now();
  if (const auto delay = collectionRules::openingRefreshDelay(snapshot, now)) {
    openingRefreshPending_ = true;
    // The wake-up is fixed now, not when the task first runs.
    const auto wakeAt = clock_.monotonicNow() + kit::durationFromSeconds(*delay);
    openingTasks_.spawn(this, "historyAside.openingRefresh", &V3ConnectedHistoryAsideView::openingRefresh, wakeAt,
                        openingGeneration_);
  }
  const auto state = collectionRules::phaseState(snapshot, now);
  setState(state.text, state.color, state.startTitle, state.startEnabled, state.pauseEnabled, state.stopEnabled);
  setValue("status", state.text);
  setValue("health", collectionRules::healthText(snapshot));
}

void V3ConnectedHistoryAsideView::setState(const std::string& text, const Rgba& color, const std::string& startTitle,
                                           bool startEnabled, bool pauseEnabled, bool stopEnabled) {
  status_->set_text(text);
  statusColor_ = color;
  styleLabel(*status_, FontSpec{12.5, FontWeight::medium}, color);
  statusDot_->setColor(color);
  start_.setTitle(startTitle);
  start_.setEnabled(startEnabled);
  pause_.setEnabled(pauseEnabled);
  stop_.setEnabled(stopEnabled);
}

asio::awaitable<void> V3ConnectedHistoryAsideView::feed(kit::OwnerRef<V3ConnectedHistoryAsideView> self,
                                                        history::V3HistoryRuntimeConnection connection,
                                                        std::shared_ptr<history::V3HistorySnapshotStream> stream) {
  if (connection.currentSnapshot) {
    auto current = co_await connection.currentSnapshot();
    if (!self) co_return;
    self->apply(current);
  }
  if (!stream) co_return;
  while (true) {
    auto next = co_await stream->next();
    if (!next) co_return;
    if (auto* panel = self.get()) panel->apply(*next);
  }
}

asio::awaitable<void> V3ConnectedHistoryAsideView::loadAddress(kit::OwnerRef<V3ConnectedHistoryAsideView> self,
                                                               history::V3HistoryRuntimeConnection connection) {
  if (!connection.serverAddress) co_return;
  auto address = co_await connection.serverAddress();
  if (!self) co_return;
  self->serverAddress_.set_text(address.value_or(""));
}

asio::awaitable<void> V3ConnectedHistoryAsideView::openingRefresh(kit::OwnerRef<V3ConnectedHistoryAsideView> self,
                                                                  kit::Clock::TimePoint wakeAt,
                                                                  std::uint64_t generation) {
  co_await self->clock_.sleepUntil(wakeAt);
  // A phase application since then has replaced this refresh.
  if (!self || self->openingGeneration_ != generation || !self->snapshot_) co_return;
  self->openingRefreshPending_ = false;
  auto latest = *self->snapshot_;
  self->applyPhase(latest);
}

// --- Route and server address -----------------------------------------------------------------------------

void V3ConnectedHistoryAsideView::routeChosen(int index) {
  asio::co_spawn(kit::mainthread::executor(),
                 switchRoute(kit::OwnerRef<V3ConnectedHistoryAsideView>(this, lifeline_.token()), connection_, index),
                 asio::detached);
}

asio::awaitable<void> V3ConnectedHistoryAsideView::switchRoute(kit::OwnerRef<V3ConnectedHistoryAsideView> self,
                                                               history::V3HistoryRuntimeConnection connection,
                                                               int index) {
  std::exception_ptr failure;
  try {
    co_await connection.selectNetworkMode(routeMode(index));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure || !self) co_return;
  auto current = co_await connection.currentSnapshot();
  if (!self) co_return;
  self->apply(current);
  if (current.phase.is<history::V3HistoryRuntimePhase::Error>()) co_return;
  const std::string cause = asideFailureText(failure);
  self->status_->set_text("连接方式未切换，请重试");
  self->statusColor_ = SystemColor::orange;
  styleLabel(*self->status_, FontSpec{12.5, FontWeight::medium}, SystemColor::orange);
  self->status_->set_tooltip_text(cause);
  self->setValue("lastError", cause);
  self->sizeChanged();
}

void V3ConnectedHistoryAsideView::saveServerClicked() {
  std::string text = serverAddress_.get_text();
  serverSave_.setEnabled(false);
  asio::co_spawn(kit::mainthread::executor(),
                 saveServer(kit::OwnerRef<V3ConnectedHistoryAsideView>(this, lifeline_.token()), connection_, std::move(text)),
                 asio::detached);
}

asio::awaitable<void> V3ConnectedHistoryAsideView::saveServer(kit::OwnerRef<V3ConnectedHistoryAsideView> self,
                                                              history::V3HistoryRuntimeConnection connection,
                                                              std::string text) {
  if (!self) co_return;
  std::exception_ptr failure;
  std::optional<std::string> stored;
  try {
    co_await connection.saveServerAddress(text);
    stored = co_await connection.serverAddress();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (!failure) {
    self->serverAddress_.set_text(stored.value_or(text));
    self->serverHint_->set_text("地址已保存，正在连接；状态见下方");
  } else {
    co_await showFailure(self.get(), "服务器地址无法保存", asideFailureText(failure));
    if (!self) co_return;
  }
  self->serverSave_.setEnabled(true);
}

void V3ConnectedHistoryAsideView::manualClicked() { V3ManualDrawPanel::show(connection_, *manual_); }

// --- Run buttons ------------------------------------------------------------------------------------------

void V3ConnectedHistoryAsideView::startClicked() {
  const bool resume = snapshot_ && snapshot_->phase.is<history::V3HistoryRuntimePhase::Paused>();
  asio::co_spawn(kit::mainthread::executor(),
                 runStart(kit::OwnerRef<V3ConnectedHistoryAsideView>(this, lifeline_.token()), connection_, resume),
                 asio::detached);
}

asio::awaitable<void> V3ConnectedHistoryAsideView::runStart(kit::OwnerRef<V3ConnectedHistoryAsideView> self,
                                                            history::V3HistoryRuntimeConnection connection, bool resume) {
  std::exception_ptr failure;
  try {
    if (resume) co_await connection.resume();
    else co_await connection.start();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  std::string code = "unknown";
  try {
    std::rethrow_exception(failure);
  } catch (const kit::Error& error) {
    code = error.code();
  } catch (...) {
  }
  kit::writeLog(kit::DiagnosticSeverity::error, "history", std::string(resume ? "resume" : "start") + " failed: " + code);
  if (!self) co_return;
  const bool push = self->snapshot_ && collectionRules::isServerPush(*self->snapshot_);
  if (push) co_await showFailure(self.get(), "服务器连接未能启动", "请检查服务器地址和连接状态。");
  else co_await showFailure(self.get(), "历史采集无法启动", "请检查当前线路和历史专用代理节点。");
}

void V3ConnectedHistoryAsideView::pauseClicked() {
  asio::co_spawn(kit::mainthread::executor(),
                 runCall(connection_, [](history::V3HistoryRuntimeConnection& port) { return port.pause(); }),
                 asio::detached);
}

void V3ConnectedHistoryAsideView::stopClicked() {
  asio::co_spawn(kit::mainthread::executor(),
                 runCall(connection_, [](history::V3HistoryRuntimeConnection& port) { return port.stop(); }),
                 asio::detached);
}

asio::awaitable<void> V3ConnectedHistoryAsideView::runCall(history::V3HistoryRuntimeConnection connection, Call call) {
  try {
    co_await call(connection);
  } catch (...) {
    // Pause and stop report nothing: the next snapshot shows where the runtime stands.
  }
}

asio::awaitable<void> V3ConnectedHistoryAsideView::showFailure(Gtk::Widget* anchor, std::string title,
                                                               std::string detail) {
  auto dialog = V3Dialog::create();
  dialog->setMessageText(std::move(title));
  dialog->setInformativeText(std::move(detail));
  dialog->addButton("知道了");
  auto* window = anchor != nullptr ? dynamic_cast<Gtk::Window*>(anchor->get_root()) : nullptr;
  if (window != nullptr) {
    (void)co_await awaitAnswer([window, dialog](std::function<void(int)> done) {
      dialog->beginSheetModal(SheetHost::of(*window), std::move(done));
    });
  } else {
    (void)co_await dialog->runModal();
  }
}

}  // namespace orv::ui
