#include "ui/V3ExecutorSettingsPageView.h"

#include "ui/V3HomepageDisplayModel.h"

namespace orv::ui {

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
  add_css_class("v3-executor-sidebar-column");
  name_.set_text(userDisplayName);
  name_.set_hexpand(true);
  name_.set_xalign(0);
  top_.set_margin_start(16);
  top_.set_margin_end(10);
  top_.set_margin_top(12);
  parking_.set_size_request(30, 23);
  top_.append(name_);
  top_.append(parking_);
  append(top_);
  accounts_.set_margin_start(16);
  accounts_.set_margin_top(12);
  append(accounts_);
  if (model_) {
    observation_ = model_->observe([this](const std::optional<executor::HomepageDisplaySnapshot>&) { showAccounts(); });
  }
}

V3ExecutorSidebarColumn::~V3ExecutorSidebarColumn() {
  if (model_) model_->removeObserver(observation_);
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
