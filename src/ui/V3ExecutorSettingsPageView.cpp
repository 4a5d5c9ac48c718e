#include "ui/V3ExecutorSettingsPageView.h"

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
}

}  // namespace orv::ui
