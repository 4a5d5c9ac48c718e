#include "ui/V3AccountFormView.h"

#include "config/V3LocalConfigurationError.h"
#include "kit/Decimal.h"
#include "kit/Text.h"
#include "ui/Kit.h"

namespace orv::ui {

// --- Pure rules ------------------------------------------------------------------------------------

namespace {

using config::V3LocalConfigurationError;
using config::V3LocalConfigurationException;

// A whole number: an optional sign and ASCII digits.
std::optional<kit::Decimal> parseWholeNumber(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (!kit::text::isAsciiDigits(digits)) return std::nullopt;
  return kit::Decimal::parse(text.front() == '+' ? text.substr(1) : text);
}

}  // namespace

bool v3AccountFormInputIsValid(std::string_view name, std::string_view share,
                               std::optional<std::string_view> shownCloseBefore) {
  if (kit::text::trimSpacesAndTabs(name).empty()) return false;
  const auto value = kit::Decimal::parse(kit::text::trimSpacesAndTabs(share));
  if (!value) return false;
  static const kit::Decimal lowest = *kit::Decimal::parse("0.5");
  static const kit::Decimal highest = kit::Decimal(10);
  if (*value < lowest || *value > highest) return false;
  if (shownCloseBefore) {
    const auto seconds = parseWholeNumber(kit::text::trimSpacesAndTabs(*shownCloseBefore));
    if (!seconds || *seconds < kit::Decimal(1) || *seconds > kit::Decimal(209)) return false;
  }
  return true;
}

platform::V3AccountFormCommand v3AccountFormCommand(const V3AccountFormInput& input,
                                                    const std::optional<executor::V3AccountInfoSnapshot>& snapshot,
                                                    const kit::Uuid& draftID,
                                                    const std::vector<executor::V3ProxyNodeSnapshot>& proxies) {
  if (!v3AccountFormInputIsValid(input.name, input.share, input.shownCloseBefore))
    throw V3LocalConfigurationException(V3LocalConfigurationError::invalidValue);
  if (input.proxyPosition < 0 || static_cast<std::size_t>(input.proxyPosition) > proxies.size())
    throw V3LocalConfigurationException(V3LocalConfigurationError::proxyNotFound);

  config::V3LocalAccountSettings settings;  // the six distribution settings at their defaults
  settings.loginURL = kit::text::trim(input.loginURL);
  settings.loginAccount = kit::text::trim(input.loginAccount);
  settings.share = input.share;
  settings.showInSidebar = input.showInSidebar;
  settings.closeBeforeSeconds = "";
  if (snapshot) {
    settings.oddsSource = snapshot->oddsSource;
    settings.oddsCheck = snapshot->oddsCheck;
    settings.preparation = snapshot->preparation;
    settings.closeBeforeSeconds = snapshot->closeBeforeSeconds;
    settings.minimumActualQuota = snapshot->minimumActualQuota;
    settings.rounding = snapshot->rounding;
  }

  std::optional<std::string> password;
  if (!input.password.empty() && !(snapshot && input.password == kV3SavedPasswordMask)) password = input.password;

  platform::V3AccountFormCommand command;
  command.id = snapshot ? snapshot->id : draftID;
  if (snapshot) command.expectedRevision = snapshot->revision;
  command.name = input.name;
  command.settings = std::move(settings);
  command.passwordUpdate = std::move(password);
  if (input.proxyPosition > 0) command.proxyID = proxies[static_cast<std::size_t>(input.proxyPosition - 1)].id;
  return command;
}

// --- The form --------------------------------------------------------------------------------------

namespace {

const Rgba kAccountFormStatusColor{176 / 255.0, 108 / 255.0, 12 / 255.0, 1};

V3SettingsInput* makeInput(double width, const std::string& placeholder, bool numeric = false, bool secure = false) {
  return Gtk::make_managed<V3SettingsInput>(width, placeholder, numeric, secure);
}

V3PillSelector* makePills(std::vector<std::string> titles, double segmentWidth) {
  return Gtk::make_managed<V3PillSelector>(std::move(titles), segmentWidth, 28);
}

V3SettingsActionButton* makeButton(const std::string& title) {
  return Gtk::make_managed<V3SettingsActionButton>(title, V3SettingsActionButton::Kind::normal);
}

}  // namespace

V3AccountFormView::V3AccountFormView(bool isEditingExistingAccount)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      isEditingExistingAccount_(isEditingExistingAccount),
      nameField_(makeInput(200, "昵称")),
      shareField_(makeInput(96, "", true)),
      loginURL_(makeInput(260, "登录页面网址")),
      loginUser_(makeInput(170, "输入登录账号")),
      loginPass_(makeInput(170, "输入登录密码", false, true)),
      limitButton_(makeButton("查看个人资讯")),
      captureButton_(makeButton("获取配置")),
      importButton_(makeButton("导入")),
      exportButton_(makeButton("导出")),
      templateButton_(makeButton("模板")),
      apiStatusLabel_(V3SettingsLabel("", 12.5, FontWeight::regular, kAccountFormStatusColor)),
      informationStatusLabel_(V3SettingsLabel("", 12.5, FontWeight::regular, kAccountFormStatusColor)),
      sourceSel_(makePills({"预设赔率", "盘口赔率"}, 76)),
      checkSel_(makePills({"提交前核对", "提交后核对", "不进行核对"}, 88)),
      prepSel_(makePills({"封盘准备", "新期准备"}, 104)),
      closeBeforeField_(makeInput(96, "", true)),
      minQuota_(makeInput(96, "", true)),
      roundSel_(makePills({"祛除小数", "四舍五入", "向上去整"}, 88)),
      proxySel_(V3SettingsSelect({kV3AccountDirectProxyTitle}, 200)),
      sidebarSwitch_(Gtk::make_managed<V3SettingsSwitch>(true)) {
  installKit();
  shareField_->setText("10");
  minQuota_->setText("1000");
  sourceSel_->select(0);
  checkSel_->select(2);
  prepSel_->select(0);
  roundSel_->select(2);

  captureButton_->setEnabled(false);
  importButton_->setEnabled(false);
  exportButton_->setEnabled(false);
  templateButton_->setEnabled(false);
  limitButton_->signal_clicked().connect([this] { viewInformation(); });

  auto* basic = Gtk::make_managed<V3SettingsCard>(std::vector<Gtk::Widget*>{Gtk::make_managed<V3SettingsPairRow>(
      V3SettingsPairRow::Half{"账号名称", "仅用于软件内识别这个账号", {nameField_}},
      V3SettingsPairRow::Half{"实际成数", "盘口输赢 × 成数 ÷ 10", {shareField_, V3SettingsUnit("成")}})});

  std::vector<Gtk::Widget*> configurationControls =
      isEditingExistingAccount_ ? std::vector<Gtk::Widget*>{apiStatusLabel_, exportButton_}
                                : std::vector<Gtk::Widget*>{apiStatusLabel_, captureButton_, importButton_, templateButton_};
  unplaced_ = isEditingExistingAccount_
                  ? std::vector<V3SettingsActionButton*>{captureButton_, importButton_, templateButton_}
                  : std::vector<V3SettingsActionButton*>{exportButton_};
  auto* login = Gtk::make_managed<V3SettingsCard>(std::vector<Gtk::Widget*>{
      Gtk::make_managed<V3SettingsRow>("登录网址", "账号实际登录页面的网址", std::vector<Gtk::Widget*>{loginURL_}),
      Gtk::make_managed<V3SettingsRow>("登录账号 / 密码", "密码仅保存在本机",
                                       std::vector<Gtk::Widget*>{loginUser_, loginPass_}),
      Gtk::make_managed<V3SettingsRow>("账号配置信息", "从账号页面获取或导入接口配置", configurationControls),
      Gtk::make_managed<V3SettingsRow>("个人资讯", "从平台个人资讯获取账号退水及限额配置",
                                       std::vector<Gtk::Widget*>{informationStatusLabel_, limitButton_})});

  closeBeforeRow().set_visible(false);

  distributionCard_ = Gtk::make_managed<V3SettingsCard>(std::vector<Gtk::Widget*>{
      Gtk::make_managed<V3SettingsRow>(
          "赔率来源", "这个账号用预设赔率还是盘口实时赔率；计划保存后会形成这条计划自己的赔率快照",
          std::vector<Gtk::Widget*>{sourceSel_}),
      Gtk::make_managed<V3SettingsRow>("赔率核对模式",
                                       "提交前核对：先比计划与平台赔率，符合再提交\u3000·\u3000提交后核对：先提交，验证后"
                                       "再核对\u3000·\u3000不进行核对：跳过比较，仍保留提交验证与归档",
                                       std::vector<Gtk::Widget*>{checkSel_}),
      Gtk::make_managed<V3SettingsRow>("下期计划准备方式",
                                       "封盘准备：封盘时读账号卡并备好下期\u3000·\u3000新期准备：公共换期后到 03:20 "
                                       "读账号卡当前额度",
                                       std::vector<Gtk::Widget*>{prepSel_}),
      closeBeforeRow_,
      Gtk::make_managed<V3SettingsRow>(
          "最低实际额度自动停用",
          "实际额度 = 平台额度 × 账号成数 ÷ 10。低于该值的账号自动停用、不参与分配；额度补足后需手动启用",
          std::vector<Gtk::Widget*>{minQuota_, V3SettingsUnit("实际额度")}),
      Gtk::make_managed<V3SettingsRow>("取整单位", "实货换虚货时怎么取整（这是这个账号自己的换算设置）",
                                       std::vector<Gtk::Widget*>{roundSel_})});
  distributionCard_->set_visible(false);

  auto* proxy = Gtk::make_managed<V3SettingsCard>(std::vector<Gtk::Widget*>{
      Gtk::make_managed<V3SettingsRow>("代理", "默认使用直连（本地网络）；选择代理后固定使用该节点，失败⛔ 不会自动转直连",
                                       std::vector<Gtk::Widget*>{proxySel_}),
      Gtk::make_managed<V3SettingsRow>("添加后显示在侧边栏", "关掉就不在侧边栏显示，账号仍在这里，随时可以打开",
                                       std::vector<Gtk::Widget*>{sidebarSwitch_})});

  for (Gtk::Widget* section : {static_cast<Gtk::Widget*>(V3SettingsLayout::group("基本信息", *basic)),
                               static_cast<Gtk::Widget*>(V3SettingsLayout::group("登录信息", *login)),
                               static_cast<Gtk::Widget*>(distributionCard_),
                               static_cast<Gtk::Widget*>(V3SettingsLayout::group("代理与显示", *proxy))}) {
    section->set_hexpand(true);
    section->set_halign(Gtk::Align::FILL);
    append(*section);
  }
}

V3AccountFormView::~V3AccountFormView() {
  alive_.end();
  // The configuration buttons that this kind of form does not place have no parent to free them.
  for (auto* button : unplaced_) delete button;
}

V3SettingsRow& V3AccountFormView::closeBeforeRow() {
  if (closeBeforeRow_ == nullptr) {
    closeBeforeRow_ = Gtk::make_managed<V3SettingsRow>(
        "封盘提前时间", "账号原有值保留，当前使用统一分销设置",
        std::vector<Gtk::Widget*>{closeBeforeField_, V3SettingsUnit("秒")});
  }
  return *closeBeforeRow_;
}

void V3AccountFormView::viewInformation() {
  if (onViewInformation) {
    auto action = onViewInformation;  // the action may replace itself
    action();
  }
}

void V3AccountFormView::load(const executor::V3AccountInfoSnapshot& snapshot) {
  nameField_->setText(snapshot.name);
  shareField_->setText(snapshot.share);
  loginURL_->setText(snapshot.loginURL);
  loginUser_->setText(snapshot.loginAccount);
  if (!snapshot.loginAccount.empty()) {
    loginPass_->setText(savedPasswordMask_);
    loginPass_->setPlaceholder("已保存；修改时直接输入新密码");
  } else {
    loginPass_->setText("");
    loginPass_->setPlaceholder("输入登录密码");
  }
  sourceSel_->select(std::optional<std::string>(snapshot.oddsSource));
  checkSel_->select(std::optional<std::string>(snapshot.oddsCheck));
  prepSel_->select(std::optional<std::string>(snapshot.preparation));
  roundSel_->select(std::optional<std::string>(snapshot.rounding));
  closeBeforeField_->setText(snapshot.closeBeforeSeconds);
  minQuota_->setText(snapshot.minimumActualQuota);
  const auto& items = proxySel_->items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].title == snapshot.proxy) {
      proxySel_->selectItem(static_cast<int>(i));
      break;
    }
  }
  sidebarSwitch_->setOn(snapshot.showInSidebar);
}

void V3AccountFormView::resetForNewAccount() {
  shareField_->setText("10");
  minQuota_->setText("1000");
  for (auto* input : {nameField_, loginURL_, loginUser_, loginPass_, closeBeforeField_}) input->setText("");
  loginPass_->setPlaceholder("输入登录密码");
  sourceSel_->select(0);
  checkSel_->select(2);
  prepSel_->select(0);
  roundSel_->select(2);
  proxySel_->selectItem(0);
  sidebarSwitch_->setOn(true);
  apiStatusLabel_->set_text("");
  informationStatusLabel_->set_text("");
}

bool V3AccountFormView::isValid() const {
  const auto in = input();
  return v3AccountFormInputIsValid(in.name, in.share, in.shownCloseBefore);
}

V3AccountFormInput V3AccountFormView::input() const {
  V3AccountFormInput in;
  in.name = nameField_->text();
  in.share = shareField_->text();
  if (closeBeforeRow_ != nullptr && closeBeforeRow_->get_visible()) in.shownCloseBefore = closeBeforeField_->text();
  in.loginURL = loginURL_->text();
  in.loginAccount = loginUser_->text();
  in.password = loginPass_->text();
  in.proxyPosition = proxySel_->indexOfSelectedItem();
  in.showInSidebar = sidebarSwitch_->isOn();
  return in;
}

}  // namespace orv::ui
