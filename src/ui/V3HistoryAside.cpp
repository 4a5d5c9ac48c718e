#include "ui/V3HistoryAside.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <memory>
#include <optional>

#include "kit/Error.h"
#include "kit/MainThread.h"
#include "ui/Kit.h"
#include "ui/SettingsControls.h"
#include "ui/SettingsViews.h"
#include "ui/V3Dropdown.h"

namespace orv::ui {

namespace {

void fillRoutePicker(V3Dropdown& picker, int mode, const std::vector<std::string>& titles) {
  picker.removeAllItems();
  if (mode == 0) {
    picker.addItem("使用系统当前网络");
    picker.items().back().enabled = false;
  } else if (titles.empty()) {
    picker.addItem("暂无可选节点");
    picker.items().back().enabled = false;
  } else {
    picker.addItem("尚未选择");
    for (const auto& title : titles) picker.addItem(title);
  }
  picker.selectItem(0);
}

// The status of a snapshot's phase as the column shows it: text and dot colour.
std::pair<std::string, Rgba> asideStatus(const history::V3HistoryRuntimeSnapshot& snapshot) {
  using Phase = history::V3HistoryRuntimePhase;
  const auto& phase = snapshot.phase;
  if (phase.is<Phase::Running>()) return {"运行正常", V3SettingsStyle::green};
  if (phase.is<Phase::WaitingForDraw>()) return {"等待开奖", V3SettingsStyle::green};
  if (phase.is<Phase::CheckingProxies>()) return {"检测线路中", Theme::orange};
  if (phase.is<Phase::Paused>()) return {"已暂停", Theme::orange};
  if (phase.is<Phase::Stopped>()) return {"已停止", Rgba{0, 0, 0, 1}};
  if (phase.is<Phase::OfficialBreak>()) return {"官方停盘", Theme::orange};
  if (const auto* error = std::get_if<Phase::Error>(&phase.value)) {
    return {error->message.empty() ? std::string("采集异常") : error->message, V3SettingsStyle::danger};
  }
  return {"未启动", Rgba{0, 0, 0, 1}};
}

class V3AsideDot : public Gtk::Widget {
 public:
  V3AsideDot() {
    set_size_request(8, 8);
    set_valign(Gtk::Align::CENTER);
  }
  void setColor(const Rgba& color) {
    color_ = color;
    queue_draw();
  }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
    auto cr = cairoFor(snapshot, *this);
    roundedRectangle(cr, 0, 0, get_width(), get_height(), 4);
    setSourceColor(cr, color_);
    cr->fill();
  }

 private:
  Rgba color_{0, 0, 0, 1};
};

class V3HistoryAsideColumn : public Gtk::Box {
 public:
  V3HistoryAsideColumn(history::V3HistoryRuntimeConnection connection, bool compact,
                       std::function<void()> onSizeChanged)
      : Gtk::Box(Gtk::Orientation::VERTICAL, 8),
        connection_(std::move(connection)),
        compact_(compact),
        onSizeChanged_(std::move(onSizeChanged)),
        mode_({"跟随系统", "软件代理"}, 108, 30, true),
        picker_(true),
        start_("开始", V3SettingsActionButton::Kind::primary, 32),
        pause_("暂停", V3SettingsActionButton::Kind::normal, 32),
        stop_("停止", V3SettingsActionButton::Kind::danger, 32) {
    installKit();
    set_margin(14);
    set_name("v3-history-aside-column");
    std::weak_ptr<bool> alive = alive_;
    V3HistoryNetworkRoute::configure(mode_, picker_, {}, 0, [this, alive](int mode) {
      if (alive.expired()) return;
      run([mode](history::V3HistoryRuntimeConnection& port) {
        return port.selectNetworkMode(mode == 0 ? history::V3HistoryCollectionNetworkMode::followSystem
                                                : history::V3HistoryCollectionNetworkMode::softwareProxy);
      });
    });
    append(section("采集线路", {&mode_, &picker_}));
    append(*Gtk::make_managed<V3SettingsHairline>());

    statusText_.set_text("未启动");
    styleLabel(statusText_, FontSpec{12.5, FontWeight::medium}, V3SettingsStyle::txt);
    statusText_.set_xalign(0);
    statusText_.set_wrap(true);
    auto* statusRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 7);
    statusRow->append(dot_);
    statusRow->append(statusText_);
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 7);
    buttons->set_homogeneous(true);
    buttons->append(start_);
    buttons->append(pause_);
    buttons->append(stop_);
    errorText_.set_wrap(true);
    errorText_.set_xalign(0);
    errorText_.set_visible(false);
    styleLabel(errorText_, FontSpec{11.5}, V3SettingsStyle::danger);
    auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    inner->append(*statusRow);
    inner->append(*buttons);
    inner->append(errorText_);
    append(section("采集控制", {inner}));
    append(*Gtk::make_managed<V3SettingsHairline>());

    latestText_.set_xalign(0);
    styleLabel(latestText_, FontSpec{12}, V3SettingsStyle::txt2);
    latestText_.set_text("最新期号：--");
    append(section("采集数据", {&latestText_}));

    start_.signal_clicked().connect([this] {
      const bool paused = last_ && last_->phase.is<history::V3HistoryRuntimePhase::Paused>();
      run([paused](history::V3HistoryRuntimeConnection& port) { return paused ? port.resume() : port.start(); });
    });
    pause_.signal_clicked().connect([this] { run([](history::V3HistoryRuntimeConnection& port) { return port.pause(); }); });
    stop_.signal_clicked().connect([this] { run([](history::V3HistoryRuntimeConnection& port) { return port.stop(); }); });

    if (connection_.snapshots) {
      stream_ = std::make_shared<history::V3HistorySnapshotStream>(connection_.snapshots());
      asio::co_spawn(kit::mainthread::executor(), follow(stream_, alive_, this), asio::detached);
    }
  }

  ~V3HistoryAsideColumn() override {
    alive_.reset();
    if (stream_) stream_->end();
  }

 private:
  static Gtk::Box& section(const std::string& title, std::initializer_list<Gtk::Widget*> views) {
    auto* stack = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
    stack->set_margin_top(6);
    stack->set_margin_bottom(6);
    auto* label = Gtk::make_managed<Gtk::Label>(title);
    styleLabel(*label, FontSpec{13, FontWeight::semibold}, V3SettingsStyle::txt);
    label->set_xalign(0);
    stack->append(*label);
    for (auto* view : views) stack->append(*view);
    return *stack;
  }

  static asio::awaitable<void> follow(std::shared_ptr<history::V3HistorySnapshotStream> stream,
                                      std::weak_ptr<bool> alive, V3HistoryAsideColumn* column) {
    while (true) {
      auto next = co_await stream->next();
      if (!next || alive.expired()) co_return;
      column->apply(*next);
    }
  }

  void apply(const history::V3HistoryRuntimeSnapshot& snapshot) {
    last_ = snapshot;
    auto [text, color] = asideStatus(snapshot);
    statusText_.set_text(text);
    dot_.setColor(color);
    if (snapshot.networkSelection) {
      const auto mode = snapshot.networkSelection->mode();
      if (mode == history::V3HistoryCollectionNetworkMode::followSystem) mode_.select(0);
      else if (mode == history::V3HistoryCollectionNetworkMode::softwareProxy) mode_.select(1);
    }
    latestText_.set_text(snapshot.latestRecord ? "最新期号：" + std::to_string(snapshot.latestRecord->period)
                                               : std::string("最新期号：--"));
    sizeChanged();
  }

  using Action = std::function<asio::awaitable<void>(history::V3HistoryRuntimeConnection&)>;

  void run(Action action) {
    asio::co_spawn(kit::mainthread::executor(), runAction(connection_, std::move(action), alive_, this),
                   asio::detached);
  }

  static asio::awaitable<void> runAction(history::V3HistoryRuntimeConnection port, Action action,
                                         std::weak_ptr<bool> alive, V3HistoryAsideColumn* column) {
    std::exception_ptr failure;
    try {
      co_await action(port);
    } catch (...) {
      failure = std::current_exception();
    }
    if (alive.expired()) co_return;
    column->errorText_.set_text(failure ? kit::describeError(failure) : std::string());
    column->errorText_.set_visible(static_cast<bool>(failure));
    if (failure) column->sizeChanged();
  }

  void sizeChanged() {
    if (compact_ && onSizeChanged_) onSizeChanged_();
  }

  history::V3HistoryRuntimeConnection connection_;
  bool compact_;
  std::function<void()> onSizeChanged_;
  V3PillSelector mode_;
  V3Dropdown picker_;
  V3AsideDot dot_;
  Gtk::Label statusText_;
  V3SettingsActionButton start_;
  V3SettingsActionButton pause_;
  V3SettingsActionButton stop_;
  Gtk::Label errorText_;
  Gtk::Label latestText_;
  std::optional<history::V3HistoryRuntimeSnapshot> last_;
  std::shared_ptr<history::V3HistorySnapshotStream> stream_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

void V3HistoryNetworkRoute::configure(V3PillSelector& selector, V3Dropdown& picker,
                                      std::vector<std::string> proxyNodeTitles, int initialMode,
                                      std::function<void(int)> onModeChanged) {
  selector.setToolTip("使用 macOS 当前网络环境，不叠加软件代理", 0);
  selector.setToolTip("在系统网络之上，再使用软件内选择的代理", 1);
  picker.setFont(FontSpec{12.5, FontWeight::medium});
  picker.setFixedSize(-1, 34);
  selector.select(initialMode);
  fillRoutePicker(picker, initialMode, proxyNodeTitles);
  V3Dropdown* target = &picker;
  selector.onSelectionChanged = [target, proxyNodeTitles = std::move(proxyNodeTitles),
                                 onModeChanged = std::move(onModeChanged)](int mode) {
    fillRoutePicker(*target, mode, proxyNodeTitles);
    if (onModeChanged) onModeChanged(mode);
  };
}

Gtk::Widget* V3HistoryAside::column(const history::V3HistoryRuntimeConnection& connection, bool compact,
                                    std::function<void()> onSizeChanged) {
  return Gtk::make_managed<V3HistoryAsideColumn>(connection, compact, std::move(onSizeChanged));
}

}  // namespace orv::ui
