#include "ui/V3ExecutorSettingsPageView.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include "ui/V3HomepageDisplayModel.h"

namespace orv::ui {

namespace {

void installColumnStyle() {
  static bool installed = false;
  auto display = Gdk::Display::get_default();
  if (installed || !display) return;
  installed = true;
  auto provider = Gtk::CssProvider::create();
  provider->load_from_data(
      ".v3-executor-hub-dot { border-radius: 4px; background-color: rgb(255,69,58); }\n"
      ".v3-executor-hub-dot.connected { background-color: rgb(43,216,107); }\n"
      ".v3-executor-pair-button { border-radius: 13px; padding: 0 10px; min-height: 0; font-size: 12px;"
      " font-weight: 600; color: #ffffff; border: none; box-shadow: none; }\n"
      ".v3-executor-pair-button.connected { background: rgb(43,180,94); }\n"
      ".v3-executor-pair-button.partial { background: rgb(245,150,40); }\n"
      ".v3-executor-pair-button.disconnected { background: rgb(255,69,58); }\n");
  Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

const char* toString(V3ExecutorSettingsSection section) {
  switch (section) {
    case V3ExecutorSettingsSection::proxy: return "proxy";
    case V3ExecutorSettingsSection::account: return "account";
    case V3ExecutorSettingsSection::odds: return "odds";
    case V3ExecutorSettingsSection::history: return "history";
    case V3ExecutorSettingsSection::time: return "time";
    case V3ExecutorSettingsSection::distribution: return "distribution";
  }
  return "proxy";
}

V3ExecutorSettingsPageView::V3ExecutorSettingsPageView(std::shared_ptr<V3HomepageDisplayModel> model,
                                                       V3ExecutorSettingsSection section)
    : Gtk::Box(Gtk::Orientation::VERTICAL), model_(std::move(model)), section_(section) {
  add_css_class("v3-executor-settings-page");
  set_hexpand(true);
  set_vexpand(true);
  back_.signal_clicked().connect([this] { goBack(); });
  bar_.set_margin(12);
  bar_.append(back_);
  bar_.append(title_);
  append(bar_);
  show(section);
}

void V3ExecutorSettingsPageView::show(V3ExecutorSettingsSection section) {
  section_ = section;
  title_.set_text(toString(section));
}

void V3ExecutorSettingsPageView::goBack() {
  if (onBack) {
    auto back = onBack;
    back();
  }
}

V3ExecutorSidebarColumn::V3ExecutorSidebarColumn(std::shared_ptr<V3HomepageDisplayModel> model,
                                                 const std::string& userDisplayName)
    : Gtk::Box(Gtk::Orientation::VERTICAL), model_(std::move(model)) {
  installColumnStyle();
  add_css_class("v3-executor-sidebar-column");

  // The strip under the window's own buttons: lamps from x 76, the toggle's parking place at the end.
  chrome_.set_size_request(-1, 40);
  lamps_.set_margin_start(76);
  lamps_.set_valign(Gtk::Align::CENTER);
  lamps_.set_hexpand(true);
  lamps_.set_halign(Gtk::Align::START);
  hubDot_.add_css_class("v3-executor-hub-dot");
  hubDot_.set_size_request(8, 8);
  hubDot_.set_valign(Gtk::Align::CENTER);
  hubDot_.set_visible(false);  // kept hidden: the lamps say more
  hubLabel_.set_visible(false);
  parking_.set_size_request(30, 23);
  parking_.set_valign(Gtk::Align::CENTER);
  parking_.set_margin_end(10);
  chrome_.append(lamps_);
  chrome_.append(hubDot_);
  chrome_.append(hubLabel_);
  chrome_.append(parking_);
  append(chrome_);

  status_.set_size_request(-1, 42);
  status_.set_margin_start(16);
  status_.set_margin_end(20);
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_hexpand(true);
  pair_.add_css_class("v3-executor-pair-button");
  pair_.set_size_request(86, 26);
  pair_.set_valign(Gtk::Align::CENTER);
  pair_.set_focus_on_click(false);
  pair_.signal_clicked().connect([this] {
    if (model_ && model_->onOpenHubSettings) {
      auto open = model_->onOpenHubSettings;
      open();
    }
  });
  online_.set_valign(Gtk::Align::CENTER);
  offline_.set_valign(Gtk::Align::CENTER);
  status_.append(online_);
  status_.append(offline_);
  status_.append(*spacer);
  status_.append(pair_);
  append(status_);

  accounts_.set_margin_start(16);
  accounts_.set_margin_top(12);
  accounts_.set_vexpand(true);
  append(accounts_);

  footer_.set_size_request(-1, 45);
  footer_.set_margin_start(20);
  name_.set_text(userDisplayName);
  name_.set_tooltip_text(userDisplayName);
  name_.set_hexpand(true);
  name_.set_xalign(0);
  name_.set_ellipsize(Pango::EllipsizeMode::END);
  footer_.append(name_);
  append(footer_);

  if (model_) {
    observation_ = model_->observe([this](const std::optional<executor::HomepageDisplaySnapshot>&) {
      apply();
      showAccounts();
    });
  } else {
    apply();
  }
}

V3ExecutorSidebarColumn::~V3ExecutorSidebarColumn() {
  if (model_) model_->removeObserver(observation_);
}

void V3ExecutorSidebarColumn::apply() {
  const V3RunControlState state = model_ ? model_->runControl() : V3RunControlState{};
  hubText_ = state.hubConnected ? "中转站已连接" : (state.hubText.empty() ? "中转站未连接" : state.hubText);
  hubLabel_.set_text("奥凡28 · 调度机");
  hubLabel_.set_tooltip_text(hubText_);
  if (state.hubConnected) hubDot_.add_css_class("connected");
  else hubDot_.remove_css_class("connected");
  lamps_.apply(state.lamps.empty() ? V3ReadinessLamp::disconnected("调度机", "未连上中转") : state.lamps);
  for (const char* name : {"connected", "partial", "disconnected"}) pair_.remove_css_class(name);
  pair_.add_css_class(!state.hubConnected ? "disconnected" : (state.linkPartial ? "partial" : "connected"));
  pair_.set_tooltip_text(state.hubText);
  long long online = 0, offline = 0;
  if (model_) {
    for (const auto& card : model_->displayedAccounts()) {
      if (card.visualState == executor::AccountCardVisualState::online) ++online;
      else ++offline;
    }
  }
  online_.setCount(online);
  offline_.setCount(offline);
}

std::string V3ExecutorSidebarColumn::pairStateForValidation() const {
  for (const char* name : {"connected", "partial", "disconnected"}) {
    if (pair_.has_css_class(name)) return name;
  }
  return "";
}

void V3ExecutorSidebarColumn::showAccounts() {
  while (Gtk::Widget* child = accounts_.get_first_child()) accounts_.remove(*child);
  for (const auto& card : model_->displayedAccounts()) {
    auto* label = Gtk::make_managed<Gtk::Label>(card.displayName);
    label->set_xalign(0);
    accounts_.append(*label);
  }
}

std::vector<std::string> V3ExecutorSidebarColumn::accountNamesForValidation() const {
  std::vector<std::string> names;
  for (const Gtk::Widget* child = accounts_.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    if (auto* label = dynamic_cast<const Gtk::Label*>(child)) names.push_back(label->get_text());
  }
  return names;
}

}  // namespace orv::ui
