#pragma once

// The content of the settings page on which a new betting-site account is added: the account form for
// a new account in a scrolling column, then a footer with "取消" and "保存并添加". The view neither
// validates nor saves: its host binds the form and sets the actions. "保存并添加" is enabled exactly
// while `onSave` is set. Main thread only.

#include <gtkmm/box.h>

#include <functional>

#include "ui/SettingsControls.h"
#include "ui/V3AccountFormView.h"

namespace orv::ui {

class V3AccountSettingsView : public Gtk::Box {
 public:
  V3AccountSettingsView();
  V3AccountSettingsView(const V3AccountSettingsView&) = delete;
  V3AccountSettingsView& operator=(const V3AccountSettingsView&) = delete;

  V3AccountFormView& form() { return *form_; }
  V3SettingsActionButton& saveButton() { return *saveButton_; }
  V3SettingsActionButton& cancelButton() { return *cancelButton_; }

  // Run by "保存并添加"; setting it enables the button, clearing it disables the button.
  const std::function<void()>& onSave() const { return onSave_; }
  void setOnSave(std::function<void()> action);
  // Run by "取消"; without it "取消" resets the form for a new account.
  std::function<void()> onCancel;
  // The form's "查看个人资讯" action.
  const std::function<void()>& onViewInformation() const { return form_->onViewInformation; }
  void setOnViewInformation(std::function<void()> action) { form_->onViewInformation = std::move(action); }

  // The buttons' actions.
  void save();
  void cancel();

 private:
  V3AccountFormView* form_;
  V3SettingsActionButton* saveButton_;
  V3SettingsActionButton* cancelButton_;
  std::function<void()> onSave_;
};

}  // namespace orv::ui
