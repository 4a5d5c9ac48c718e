#include "ui/V3ProxyFormView.h"

#include <charconv>

#include "kit/Text.h"
#include "ui/SettingsViews.h"

namespace orv::ui {

V3ProxyFormView::V3ProxyFormView()
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      nameField_(Gtk::make_managed<V3SettingsInput>(200, "名称")),
      hostField_(Gtk::make_managed<V3SettingsInput>(200, "地址")),
      portField_(Gtk::make_managed<V3SettingsInput>(96, "端口", true)),
      userField_(Gtk::make_managed<V3SettingsInput>(170, "账号")),
      passField_(Gtk::make_managed<V3SettingsInput>(170, "密码", false, true)),
      kindSelect_(V3SettingsSelect({"HTTP", "SOCKS5"}, 130)),
      historyDedicatedSwitch_(Gtk::make_managed<V3SettingsSwitch>(false)) {
  auto* card = Gtk::make_managed<V3SettingsCard>(std::vector<Gtk::Widget*>{
      Gtk::make_managed<V3SettingsRow>("名称", "", std::vector<Gtk::Widget*>{nameField_}),
      Gtk::make_managed<V3SettingsRow>("类型", "", std::vector<Gtk::Widget*>{kindSelect_}),
      Gtk::make_managed<V3SettingsRow>("地址 / 端口", "", std::vector<Gtk::Widget*>{hostField_, portField_}),
      Gtk::make_managed<V3SettingsRow>("鉴权", "", std::vector<Gtk::Widget*>{userField_, passField_}),
      Gtk::make_managed<V3SettingsRow>("历史采集专用", "", std::vector<Gtk::Widget*>{historyDedicatedSwitch_})});
  card->set_hexpand(true);
  append(*card);
}

bool V3ProxyFormView::isComplete() const {
  if (kit::text::isBlank(nameField_->text()) || kit::text::isBlank(hostField_->text())) return false;
  const std::string port = kit::text::trim(portField_->text());
  int value = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  return !port.empty() && error == std::errc() && end == port.data() + port.size() && value >= 1 && value <= 65535;
}

}  // namespace orv::ui
