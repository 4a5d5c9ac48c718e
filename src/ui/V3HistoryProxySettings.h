#pragma once

// The draw-collection proxy pages of the strategy machine's settings page: the node form, the add-node
// page, a node's card and its edit panel. They work against `V3HistoryProxyBackend`, which nothing in
// this program implements yet: without one the page says "采集代理后端未接线。".

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/TaskSet.h"
#include "ui/SettingsControls.h"
#include "ui/V3EditPanel.h"
#include "ui/V3HistoryProxyBackend.h"
#include "ui/V3SettingsInput.h"

namespace orv::ui {

// Name, kind, address, port, user name and password of one collection proxy node, in a settings card.
class V3HistoryProxyFormView : public Gtk::Box {
 public:
  V3HistoryProxyFormView();

  // "HTTP", "SOCKS5" (the first is the default).
  static const std::vector<std::string>& kinds();

  V3SettingsInput& nameField() { return *nameField_; }
  V3PillSelector& kindSelector() { return *kindSelector_; }
  V3SettingsInput& hostField() { return *hostField_; }
  V3SettingsInput& portField() { return *portField_; }
  V3SettingsInput& userField() { return *userField_; }
  V3SettingsInput& passField() { return *passField_; }

  // Return in one of the five inputs.
  std::function<void()> onSubmit;

  void clear();
  // Fills the form for editing: a stored password shows as the saved-password mask, never as itself.
  void load(const V3HistoryProxyNodeSnapshot& node);
  // The selected kind, "HTTP" when none is selected.
  std::string kindTitle() const;
  bool isComplete() const;

 private:
  V3SettingsInput* nameField_;
  V3PillSelector* kindSelector_;
  V3SettingsInput* hostField_;
  V3SettingsInput* portField_;
  V3SettingsInput* userField_;
  V3SettingsInput* passField_;
};

// The add-node page: what the nodes are for, the form, "重置" and "保存并添加".
class V3HistoryProxySettingsView : public Gtk::Box {
 public:
  V3HistoryProxySettingsView(std::shared_ptr<V3HistoryProxyBackend> backend, std::function<void()> onSaved);

  V3HistoryProxyFormView& form() { return *form_; }
  V3SettingsActionButton& saveButton() { return *saveButton_; }
  V3SettingsActionButton& resetButton() { return *resetButton_; }
  std::shared_ptr<V3HistoryProxyBackend> backend;
  std::function<void()> onSaved;
  bool saving() const { return saving_; }

 private:
  void saveForm();
  void resetForm();
  void finishSave();

  V3HistoryProxyFormView* form_;
  V3SettingsActionButton* saveButton_;
  V3SettingsActionButton* resetButton_;
  bool saving_ = false;
  kit::TaskSet tasks_;  // last: ends first
};

// The card of one node: name with "采集专用", address, whether a password is stored, the last test and
// "检测", "编辑", "删除". It only reports clicks.
class V3HistoryProxyInfoCardView : public Gtk::Box {
 public:
  V3HistoryProxyInfoCardView(const V3HistoryProxyNodeSnapshot& node, const std::optional<std::string>& statusText);

  std::function<void()> onEdit;
  std::function<void()> onDelete;
  std::function<void()> onTest;

  void showTesting();
  void applyTestOutcome(const V3HistoryProxyTestOutcome& outcome);
  void discardStaleTest();

  static std::string text(const V3HistoryProxyTestOutcome& outcome);
  // Colours a status label by its text.
  static void applyStatusPresentation(Gtk::Label& label);

  V3SettingsActionButton& testButton() { return *testButton_; }
  V3SettingsActionButton& editButton() { return *editButton_; }
  V3SettingsActionButton& deleteButton() { return *deleteButton_; }
  Gtk::Label& statusLabel() { return *status_; }
  const std::vector<Gtk::Label*>& valueLabelsForValidation() const { return valueLabels_; }
  // Whether the card is still there (for work that outlives a click).
  kit::Lifeline::Token aliveToken() const { return alive_.token(); }

 private:
  V3SettingsActionButton* testButton_;
  V3SettingsActionButton* editButton_;
  V3SettingsActionButton* deleteButton_;
  Gtk::Label* status_;
  std::vector<Gtk::Label*> valueLabels_;
  kit::Lifeline alive_;
};

namespace V3HistoryProxyEditDialog {
// Opens "编辑采集代理节点" with the form filled from the node; "保存" is disabled without a backend.
std::shared_ptr<V3EditPanelController> present(const V3HistoryProxyNodeSnapshot& node, Gtk::Window* from,
                                               std::shared_ptr<V3HistoryProxyBackend> backend,
                                               std::function<void()> onSaved);
// The form of an open panel, for tests.
V3HistoryProxyFormView* formOf(const V3EditPanelController& panel);
}  // namespace V3HistoryProxyEditDialog

}  // namespace orv::ui
