#include "ui/V3ProxyEditDialog.h"

#include "kit/MainThread.h"
#include "kit/TaskSet.h"
#include "ui/V3ProxyFormView.h"
#include "ui/WindowRef.h"

namespace orv::ui {

namespace V3ProxyEditDialog {

namespace {

// The proxy saves started from panels: a save goes on after its panel has closed (its onSaved still
// runs), so the tasks belong to the program, not to a panel. Never destroyed: no task is cancelled by
// the order in which statics go at exit.
kit::TaskSet& proxySaveTasks() {
  static auto* tasks = new kit::TaskSet(kit::mainthread::executor());
  return *tasks;
}

struct ProxyUpdate {
  kit::Uuid id;
  std::string name;
  std::string kind;
  std::string host;
  std::string port;
  std::string username;
  std::string password;
  bool historyDedicated = false;
  bool replacingMissingCredential = false;
};

asio::awaitable<void> saveProxy(std::shared_ptr<executor::V3ProxySettingsBackend> backend, ProxyUpdate update,
                                std::function<void()> onSaved, WindowRef parent,
                                std::weak_ptr<V3EditPanelController> controller) {
  bool saved = false;
  try {
    co_await backend->updateProxy(update.id, update.name, update.kind, update.host, update.port, update.username,
                                  update.password, update.historyDedicated, update.replacingMissingCredential);
    saved = true;
  } catch (const boost::system::system_error& error) {
    if (error.code() == asio::error::operation_aborted) throw;
  } catch (...) {
  }
  if (!saved) {
    V3SettingsAlert::presentSaveFailure("保存代理节点", parent.get(), std::nullopt);
    co_return;
  }
  if (onSaved) onSaved();
  if (auto panel = controller.lock()) {
    // A typed password does not stay in the panel after its save.
    if (auto* form = formOf(*panel)) form->passField().setText("");
    panel->close();
  }
}

}  // namespace

std::shared_ptr<V3EditPanelController> present(const executor::V3ProxyNodeSnapshot& node, Gtk::Window* from,
                                               std::shared_ptr<executor::V3ProxySettingsBackend> backend,
                                               std::function<void()> onSaved) {
  // Managed: the panel's scroll view owns the form, and it goes with the panel.
  auto* form = Gtk::make_managed<V3ProxyFormView>();
  form->nameField().setText(node.name);
  auto& kinds = form->kindSelect();
  for (std::size_t i = 0; i < kinds.items().size(); ++i) {
    if (kinds.items()[i].title == node.kind) kinds.selectItem(static_cast<int>(i));
  }
  form->hostField().setText(node.host);
  form->portField().setText(node.port);
  form->userField().setText(node.username);
  const bool savedCredential = node.hasCredential && !node.credentialMissing;
  form->passField().setText(savedCredential ? V3ProxyFormView::savedPasswordMask : "");
  if (node.credentialMissing) form->passField().setPlaceholder("凭据已丢失，请重新输入密码");
  else if (node.hasCredential) form->passField().setPlaceholder("已保存；修改时直接输入新密码");
  else form->passField().setPlaceholder("无鉴权时可留空");
  if (node.credentialMissing) form->userField().setPlaceholder("凭据已丢失，请重新输入账号");
  form->historyDedicatedSwitch().setOn(node.isHistoryDedicated);

  auto controller = V3EditPanelController::create();
  std::function<void()> save;
  if (backend) {
    std::weak_ptr<V3EditPanelController> weakController = controller;
    WindowRef parent(from);
    // The form is the panel's content, and this action belongs to the panel: while it can run, the
    // form is there.
    save = [form, node, backend, onSaved, parent, weakController] {
      if (!form->isComplete()) return;
      ProxyUpdate update;
      update.id = node.id;
      update.kind = form->kindTitle();
      update.name = form->nameField().text();
      update.host = form->hostField().text();
      update.port = form->portField().text();
      update.username = form->userField().text();
      const std::string typed = form->passField().text();
      update.password = node.hasCredential && typed == V3ProxyFormView::savedPasswordMask ? std::string() : typed;
      update.historyDedicated = form->historyDedicatedSwitch().isOn();
      update.replacingMissingCredential = node.credentialMissing;
      proxySaveTasks().start(saveProxy(backend, std::move(update), onSaved, parent, weakController), "proxy.edit.save");
    };
  }
  controller->present("编辑代理节点", "修改后保存会写回这张代理信息卡", *form, 640, 800, from, true, std::move(save));
  return controller;
}

V3ProxyFormView* formOf(const V3EditPanelController& panel) {
  return dynamic_cast<V3ProxyFormView*>(panel.contentForValidation());
}

}  // namespace V3ProxyEditDialog

}  // namespace orv::ui
