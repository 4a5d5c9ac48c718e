#include "ui/V3AccountSettingsView.h"

#include "ui/Kit.h"
#include "ui/SettingsFrame.h"
#include "ui/SettingsViews.h"

namespace orv::ui {

V3AccountSettingsView::V3AccountSettingsView()
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      form_(Gtk::make_managed<V3AccountFormView>(false)),
      saveButton_(Gtk::make_managed<V3SettingsActionButton>("保存并添加", V3SettingsActionButton::Kind::primary, 32)),
      cancelButton_(Gtk::make_managed<V3SettingsActionButton>("取消", V3SettingsActionButton::Kind::normal, 32)) {
  installKit();
  cancelButton_->set_size_request(118, -1);
  saveButton_->set_size_request(118, -1);
  cancelButton_->signal_clicked().connect([this] { cancel(); });
  saveButton_->setEnabled(false);
  saveButton_->signal_clicked().connect([this] { save(); });

  auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
  auto* row = V3SettingsLayout::hStack({V3SettingsLayout::flexibleSpace(), cancelButton_, saveButton_}, 10);
  row->set_hexpand(true);
  row->set_margin_top(18);
  row->set_margin_bottom(12);
  footer->append(*row);

  auto* body = Gtk::make_managed<V3SettingsScrollBody>(std::vector<Gtk::Widget*>{form_, footer});
  body->set_hexpand(true);
  body->set_vexpand(true);
  append(*body);
}

void V3AccountSettingsView::setOnSave(std::function<void()> action) {
  onSave_ = std::move(action);
  saveButton_->setEnabled(static_cast<bool>(onSave_));
}

void V3AccountSettingsView::save() {
  if (onSave_) {
    auto action = onSave_;
    action();
  }
}

void V3AccountSettingsView::cancel() {
  if (onCancel) {
    auto action = onCancel;
    action();
    return;
  }
  form_->resetForNewAccount();
}

}  // namespace orv::ui
