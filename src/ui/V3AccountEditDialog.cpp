#include "ui/V3AccountEditDialog.h"

#include "kit/MainThread.h"
#include "kit/TaskSet.h"
#include "ui/V3AccountFormBinding.h"
#include "ui/V3AccountFormView.h"

namespace orv::ui {

namespace V3AccountEditDialog {

namespace {

// The proxy lists the panels load after they show. Never destroyed: no task is cancelled by the
// order in which statics go at exit.
kit::TaskSet& accountPanelTasks() {
  static auto* tasks = new kit::TaskSet(kit::mainthread::executor());
  return *tasks;
}

asio::awaitable<void> loadProxiesOf(std::weak_ptr<V3AccountFormBinding> weak) {
  auto binding = weak.lock();
  if (!binding) co_return;
  // The binding's own task holds it while the list loads.
  auto load = binding->loadProxies();
  binding.reset();
  co_await std::move(load);
}

}  // namespace

std::shared_ptr<V3EditPanelController> present(const executor::V3AccountInfoSnapshot& snapshot, Gtk::Window* from,
                                               std::shared_ptr<executor::V3AccountSettingsBackend> backend,
                                               std::function<void()> onSaved,
                                               std::function<void()> onViewInformation) {
  // Managed: the panel's scroll view owns the form, and it goes with the panel.
  auto* form = Gtk::make_managed<V3AccountFormView>(true);
  form->load(snapshot);
  form->onViewInformation = std::move(onViewInformation);
  auto controller = V3EditPanelController::create();
  std::function<void()> save;
  if (backend) {
    auto binding = V3AccountFormBinding::create(*form, std::move(backend), snapshot);
    binding->onSaved = std::move(onSaved);
    accountPanelTasks().start(loadProxiesOf(binding), "account.edit.proxies");
    std::weak_ptr<V3EditPanelController> weakController = controller;
    // The save action holds the binding: it lives as long as the panel.
    save = [binding, weakController] {
      binding->save(false, [weakController] {
        if (auto panel = weakController.lock()) panel->close();
      });
    };
  }
  controller->present("编辑账号 · " + snapshot.name, "修改后保存会写回这张账号信息卡", *form, 1000, 800, from, true,
                      std::move(save));
  return controller;
}

V3AccountFormView* formOf(const V3EditPanelController& panel) {
  return dynamic_cast<V3AccountFormView*>(panel.contentForValidation());
}

}  // namespace V3AccountEditDialog

}  // namespace orv::ui
