#include "ui/V3ExecutorSettingsPageView.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

#include "ui/V3HomepageDisplayModel.h"
#include "ui/Kit.h"
#include "ui/Resources.h"

#include <glibmm/main.h>
#include <gtkmm/image.h>
#include <gtkmm/picture.h>

namespace orv::ui {

namespace {

void installColumnStyle() {
  installStyle(
      ".v3-executor-hub-dot { border-radius: 4px; background-color: rgb(255,69,58); }\n"
      ".v3-executor-hub-dot.connected { background-color: rgb(43,216,107); }\n"
      ".v3-executor-sidebar-column { background-color: white; }\n"
      ".v3-executor-about-icon { color: rgb(78,86,102); }\n");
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
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      model_(std::move(model)),
      userDisplayName_(userDisplayName),
      accountList_(model_) {
  installColumnStyle();
  add_css_class("v3-executor-sidebar-column");
  set_overflow(Gtk::Overflow::VISIBLE);

  // The strip under the window's own buttons: lamps from x 76, the toggle's parking place at the end,
  // both centred 17 below the top.
  chrome_.set_size_request(-1, 40);
  lamps_.set_margin_start(76);
  lamps_.set_valign(Gtk::Align::START);
  lamps_.set_margin_top(8);
  lamps_.set_size_request(-1, 18);
  lamps_.set_hexpand(true);
  lamps_.set_halign(Gtk::Align::START);
  hubDot_.add_css_class("v3-executor-hub-dot");
  hubDot_.set_size_request(8, 8);
  hubDot_.set_valign(Gtk::Align::CENTER);
  hubDot_.set_visible(false);  // kept hidden: the lamps say more
  hubLabel_.set_visible(false);
  parking_.set_size_request(30, 23);
  parking_.set_valign(Gtk::Align::START);
  parking_.set_margin_top(6);
  parking_.set_margin_end(10);
  chrome_.append(lamps_);
  chrome_.append(hubDot_);
  chrome_.append(hubLabel_);
  chrome_.append(parking_);
  content_.append(chrome_);

  status_.set_size_request(-1, 42);
  status_.set_margin_start(16);
  status_.set_margin_end(20);
  auto* spacer = Gtk::make_managed<Gtk::Box>();
  spacer->set_hexpand(true);
  pair_.set_size_request(86, 26);
  pair_.set_valign(Gtk::Align::CENTER);
  std::weak_ptr<bool> alive = alive_;
  pair_.onClick = [this, alive] {
    if (alive.expired() || !model_ || !model_->onOpenHubSettings) return;
    auto open = model_->onOpenHubSettings;
    open();
  };
  online_.set_valign(Gtk::Align::CENTER);
  offline_.set_valign(Gtk::Align::CENTER);
  status_.append(online_);
  status_.append(offline_);
  status_.append(*spacer);
  status_.append(pair_);
  content_.append(status_);

  accountList_.set_vexpand(true);
  content_.append(accountList_);

  // The footer: the user's row (picture, name) and the about button.
  footerLine_.set_size_request(-1, 1);
  footer_.append(footerLine_);
  footerRow_.set_size_request(-1, 44);
  auto* picture = Gtk::make_managed<Gtk::Picture>();
  if (auto texture = V2SidebarImageResource::profile()) picture->set_paintable(texture);
  picture->set_size_request(14, 14);
  picture->set_can_shrink(true);
  picture->set_valign(Gtk::Align::CENTER);
  name_.set_text(userDisplayName);
  name_.set_tooltip_text(userDisplayName);
  styleLabel(name_, FontSpec{14}, Rgba::bytes(43, 49, 64));
  name_.set_xalign(0);
  name_.set_ellipsize(Pango::EllipsizeMode::END);
  name_.set_hexpand(true);
  userStack_.append(*picture);
  userStack_.append(name_);
  userStack_.set_margin_start(12);
  userStack_.set_margin_end(12);
  userStack_.set_valign(Gtk::Align::CENTER);
  userRow_.append(userStack_);
  userRow_.set_name("v3-v2-sidebar-user-row");
  userRow_.set_size_request(-1, 34);
  userRow_.set_valign(Gtk::Align::CENTER);
  userRow_.set_hexpand(true);
  userRow_.set_margin_start(8);
  userRow_.onClick = [this, alive] {
    if (!alive.expired()) toggleUserMenu(userRow_);
  };
  auto* aboutIcon = Gtk::make_managed<Gtk::Image>();
  if (hasSymbol("questionmark.circle")) aboutIcon->set_from_icon_name(symbolicIconName("questionmark.circle"));
  aboutIcon->set_pixel_size(16);
  aboutIcon->set_size_request(16, 16);
  aboutIcon->set_halign(Gtk::Align::CENTER);
  aboutIcon->set_valign(Gtk::Align::CENTER);
  aboutIcon->set_hexpand(true);
  aboutIcon->add_css_class("v3-executor-about-icon");
  gtk_accessible_update_property(GTK_ACCESSIBLE(aboutIcon->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "关于奥凡28", -1);
  about_.append(*aboutIcon);
  about_.set_name("v3-v2-sidebar-about");
  about_.set_size_request(34, 34);
  about_.set_valign(Gtk::Align::CENTER);
  about_.set_margin_end(8);
  about_.onClick = [this, alive] {
    if (!alive.expired()) pickUserCommand(executor::ui_command::OpenAbout{});
  };
  footerRow_.append(userRow_);
  footerRow_.append(about_);
  footer_.append(footerRow_);
  footer_.set_vexpand(false);
  content_.append(footer_);

  // The fade over the bottom of the cards and the shaded edge lie above the content.
  layers_.set_child(content_);
  fade_.set_valign(Gtk::Align::END);
  fade_.set_margin_bottom(45);
  fade_.set_size_request(-1, 34);
  edge_.set_halign(Gtk::Align::END);
  edge_.set_size_request(22, -1);
  layers_.add_overlay(fade_);
  layers_.add_overlay(edge_);
  layers_.set_vexpand(true);
  append(layers_);

  if (model_) {
    observation_ = model_->observe([this, alive](const std::optional<executor::HomepageDisplaySnapshot>&) {
      if (!alive.expired()) apply();
    });
  } else {
    apply();
  }
}

V3ExecutorSidebarColumn::~V3ExecutorSidebarColumn() {
  alive_.reset();
  if (userMenu_) userMenu_->remove();
  userMenu_.reset();
  if (model_) model_->removeObserver(observation_);
}

void V3ExecutorSidebarColumn::apply() {
  name_.set_text(userDisplayName_);
  name_.set_tooltip_text(userDisplayName_);
  const V3RunControlState state = model_ ? model_->runControl() : V3RunControlState{};
  hubText_ = state.hubConnected ? "中转站已连接" : (state.hubText.empty() ? "中转站未连接" : state.hubText);
  hubLabel_.set_text("奥凡28 · 调度机");
  hubLabel_.set_tooltip_text(hubText_);
  if (state.hubConnected) hubDot_.add_css_class("connected");
  else hubDot_.remove_css_class("connected");
  lamps_.apply(state.lamps.empty() ? V3ReadinessLamp::disconnected("调度机", "未连上中转") : state.lamps);
  pair_.setConnected(state.hubConnected);
  pair_.setPartial(state.linkPartial);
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

void V3ExecutorSidebarColumn::toggleUserMenu(Gtk::Widget& anchor) {
  if (userMenuOpen_) {
    dismissUserMenu();
    return;
  }
  auto* window = dynamic_cast<Gtk::Window*>(get_root());
  if (window == nullptr) return;
  std::weak_ptr<bool> alive = alive_;
  auto menu = std::make_shared<V3V2UserMenuOverlay>(anchor, userDisplayName_, V3V2UserMenuOverlay::standardItems(),
                                                    [this, alive] {
                                                      if (!alive.expired()) dismissUserMenu();
                                                    });
  menu->setShowsHubSettings(false);
  menu->onPick = [this, alive](const executor::HomepageUICommand& command) {
    if (!alive.expired()) pickUserCommand(command);
  };
  menu->present(*window);
  if (!menu->isPresented()) return;
  userMenu_ = std::move(menu);
  userMenuOpen_ = true;
}

void V3ExecutorSidebarColumn::dismissUserMenu() {
  if (userMenu_) {
    userMenu_->remove();
    // The menu may be in the middle of its own press: it is let go at the next turn.
    auto menu = std::move(userMenu_);
    Glib::signal_idle().connect_once([menu] {});
  }
  userMenu_.reset();
  userMenuOpen_ = false;
}

void V3ExecutorSidebarColumn::pickUserCommand(const executor::HomepageUICommand& command) {
  dismissUserMenu();
  if (model_) model_->send(command);
}

std::vector<std::string> V3ExecutorSidebarColumn::accountNamesForValidation() const {
  std::vector<std::string> names;
  for (auto* card : accountList_.cardsInOrder()) names.push_back(card->snapshot().displayName);
  return names;
}

}  // namespace orv::ui
