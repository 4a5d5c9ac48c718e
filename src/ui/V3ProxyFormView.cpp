#include "ui/V3ProxyFormView.h"

#include "ui/SettingsViews.h"
#include "ui/V3ProxyFormRules.h"

namespace orv::ui {

V3ProxyFormView::V3ProxyFormView()
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      nameField_(Gtk::make_managed<V3SettingsInput>(260, "昵称")),
      hostField_(Gtk::make_managed<V3SettingsInput>(260, "代理地址或 IP")),
      portField_(Gtk::make_managed<V3SettingsInput>(96, "端口", true)),
      userField_(Gtk::make_managed<V3SettingsInput>(260, "无鉴权时可留空")),
      passField_(Gtk::make_managed<V3SettingsInput>(260, "无鉴权时可留空", false, true)),
      kindSelect_(V3SettingsSelect({"HTTP", "SOCKS5"}, 130)),
      historyDedicatedSwitch_(Gtk::make_managed<V3SettingsSwitch>(false)) {
  auto row = [](const char* title, const char* note, Gtk::Widget* control) {
    return Gtk::make_managed<V3SettingsRow>(title, note, std::vector<Gtk::Widget*>{control});
  };
  auto* card = Gtk::make_managed<V3SettingsCard>(std::vector<Gtk::Widget*>{
      row("节点名称", "用于账号选择和识别代理节点", nameField_),
      row("代理类型", "选择 HTTP 或 SOCKS5", kindSelect_),
      row("代理地址", "填写代理域名或 IP", hostField_),
      row("端口", "代理节点的端口号", portField_),
      row("代理账号", "无鉴权时可留空", userField_),
      row("代理密码", "无鉴权时可留空", passField_),
      row("历史采集专用", "打开后仅供公共历史开奖采集，不进入账号代理选择", historyDedicatedSwitch_)});
  card->set_hexpand(true);
  append(*card);
  // The inputs are the form's own children: while they can submit, the form is there.
  V3SettingsInput::connectKeyboard({nameField_, hostField_, portField_, userField_, passField_}, [this] {
    if (auto submit = onSubmit) submit();
  });
  clear();
}

void V3ProxyFormView::clear() {
  for (auto* field : {nameField_, hostField_, portField_, userField_, passField_}) field->setText("");
  kindSelect_->selectItem(0);
  historyDedicatedSwitch_->setOn(false);
}

bool V3ProxyFormView::isComplete() const {
  return proxyFormIsComplete(nameField_->text(), hostField_->text(), portField_->text());
}

std::string V3ProxyFormView::kindTitle() const {
  const int selected = kindSelect_->indexOfSelectedItem();
  const auto& items = kindSelect_->items();
  if (selected < 0 || selected >= static_cast<int>(items.size())) return "HTTP";
  return items[static_cast<std::size_t>(selected)].title;
}

}  // namespace orv::ui
