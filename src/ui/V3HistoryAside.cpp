#include "ui/V3HistoryAside.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "ui/SettingsControls.h"
#include "ui/SettingsFrame.h"
#include "ui/SettingsViews.h"
#include "ui/V3ConnectedHistoryAsideView.h"
#include "ui/V3Dropdown.h"

namespace orv::ui {

namespace {

void fillRoutePicker(V3Dropdown& picker, int mode, const std::vector<std::string>& titles) {
  picker.removeAllItems();
  if (mode == 0) {
    picker.addItem("使用系统当前网络");
    picker.setEnabled(false);
  } else if (titles.empty()) {
    picker.addItem("暂无可选节点");
    picker.setEnabled(false);
  } else {
    picker.addItem("尚未选择");
    for (const auto& title : titles) picker.addItem(title);
    picker.setEnabled(true);
  }
}

Gtk::Box* staticSection(const std::string& title, const std::vector<Gtk::Widget*>& views, int spacing = 8) {
  auto* heading = V3SettingsLabel(title, 13, FontWeight::semibold);
  heading->set_xalign(0);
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

Gtk::Widget* staticInfo(const std::string& label, const std::string& value) {
  auto* name = V3SettingsLabel(label, 12.5, FontWeight::regular, V3SettingsStyle::txt2);
  auto* shown = V3SettingsLabel(value, 12.5, FontWeight::medium);
  shown->set_xalign(1);
  auto* row = V3SettingsLayout::hStack({name, V3SettingsLayout::flexibleSpace(), shown}, 10);
  row->set_margin_start(14);
  row->set_margin_end(14);
  row->set_margin_top(10);
  row->set_margin_bottom(10);
  return row;
}

}  // namespace

void V3HistoryNetworkRoute::configure(V3PillSelector& selector, V3Dropdown& picker,
                                      std::vector<std::string> proxyNodeTitles, int initialMode,
                                      std::function<void(int)> onModeChanged) {
  // This desktop's own network settings, not another system's.
  selector.setToolTip("使用系统当前网络环境，不叠加软件代理", 0);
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
                                    std::function<void()> onSizeChanged, kit::Clock& clock) {
  return Gtk::make_managed<V3ConnectedHistoryAsideView>(connection, compact, std::move(onSizeChanged), clock);
}

Gtk::Widget* V3HistoryAside::column(const std::string& statusText, const Rgba& statusColor) {
  auto* selector = Gtk::make_managed<V3PillSelector>(std::vector<std::string>{"跟随系统", "软件代理"}, 108, 30, true);
  auto* picker = Gtk::make_managed<V3Dropdown>(true);
  V3HistoryNetworkRoute::configure(*selector, *picker);

  const std::string shownStatus = statusText.empty() ? std::string("未启动") : statusText;
  auto* label = V3SettingsLabel(shownStatus, 12.5, FontWeight::medium);
  label->set_name("history.static.status");
  auto* statusRow = V3SettingsLayout::hStack(
      {Gtk::make_managed<V3HistoryStatusDot>(statusColor), label, V3SettingsLayout::flexibleSpace()}, 7);
  auto* start = Gtk::make_managed<V3SettingsActionButton>("开始", V3SettingsActionButton::Kind::primary, 32);
  auto* pause = Gtk::make_managed<V3SettingsActionButton>("暂停", V3SettingsActionButton::Kind::normal, 32);
  auto* stop = Gtk::make_managed<V3SettingsActionButton>("停止", V3SettingsActionButton::Kind::danger, 32);
  for (auto* button : {start, pause, stop}) button->setEnabled(false);
  auto* buttonRow = V3SettingsLayout::hStack({start, pause, stop}, 7);
  buttonRow->set_homogeneous(true);
  auto* control = V3SettingsLayout::vStack({statusRow, buttonRow}, 10);
  for (auto* row : {statusRow, buttonRow}) {
    row->set_halign(Gtk::Align::FILL);
    row->set_hexpand(true);
  }

  std::vector<Gtk::Widget*> cards = {
      staticSection("采集线路", {selector, picker}),
      Gtk::make_managed<V3SettingsHairline>(),
      staticSection("采集控制", {control}),
      Gtk::make_managed<V3SettingsHairline>(),
      staticSection("当前任务", {staticInfo("采集状态", shownStatus), staticInfo("最新已开奖期号", "由公共历史提供"),
                                 staticInfo("下期期号", "由开奖时钟提供"), staticInfo("开奖时间", "由开奖时钟提供"),
                                 staticInfo("数据条数", "按需查询")}, 0),
      Gtk::make_managed<V3SettingsHairline>(),
      staticSection("数据来源", {staticInfo("当前筛选", "无"), staticInfo("显示范围", "最近记录"),
                                 staticInfo("采集模式", "BCLC公共源"), staticInfo("最新来源", "BCLC官方"),
                                 staticInfo("平台验证", "不依赖账号平台")}, 0),
      Gtk::make_managed<V3SettingsHairline>(),
      staticSection("运行健康", {staticInfo("补缺状态", "后台协调器提供"), staticInfo("调度健康", "以公共历史日志为准"),
                                 staticInfo("最近错误", "无")}, 0),
  };
  return Gtk::make_managed<V3SettingsAsideColumn>("", cards);
}

}  // namespace orv::ui
