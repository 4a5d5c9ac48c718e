#include "ui/V3ProxyFormDialog.h"

#include <boost/system/system_error.hpp>

#include "kit/MainThread.h"
#include "kit/TaskSet.h"
#include "ui/SettingsViews.h"
#include "ui/V3EditPanel.h"
#include "ui/V3ProxyFormView.h"

namespace orv::ui {

namespace {

// The create requests of new-proxy dialogs: a request goes on after its panel was hidden, so the tasks
// belong to the program. Never destroyed: no task is cancelled by the order in which statics go at exit.
kit::TaskSet& proxyCreateTasks() {
  static auto* tasks = new kit::TaskSet(kit::mainthread::executor());
  return *tasks;
}

struct NewProxyValues {
  std::string name;
  std::string kind;
  std::string host;
  std::string port;
  std::string username;
  std::string password;
  bool historyDedicated = false;
};

constexpr const char* kSaveProxyOperation = "保存代理节点";

}  // namespace

std::shared_ptr<V3ProxyFormDialogController> V3ProxyFormDialogController::create() {
  return std::shared_ptr<V3ProxyFormDialogController>(new V3ProxyFormDialogController());
}

void V3ProxyFormDialogController::build() {
  form_ = Gtk::make_managed<V3ProxyFormView>();
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);

  auto* title = V3SettingsLabel("新建代理", 24, FontWeight::bold);
  auto* subtitle = V3SettingsLabel("新增一个代理节点", 13.5, FontWeight::medium, V3SettingsStyle::txt3);
  auto* header = V3SettingsLayout::hStack({title, subtitle, V3SettingsLayout::flexibleSpace()}, 16);
  header->set_valign(Gtk::Align::START);

  reset_ = Gtk::make_managed<V3SettingsActionButton>("重置", V3SettingsActionButton::Kind::normal);
  save_ = Gtk::make_managed<V3SettingsActionButton>("保存并添加", V3SettingsActionButton::Kind::primary);
  std::weak_ptr<V3ProxyFormDialogController> weak = weak_from_this();
  reset_->signal_clicked().connect([weak] {
    if (auto self = weak.lock()) self->resetForm();
  });
  save_->signal_clicked().connect([weak] {
    if (auto self = weak.lock()) self->saveForm();
  });
  form_->onSubmit = [weak] {
    if (auto self = weak.lock()) self->saveForm();
  };
  auto* buttons = V3SettingsLayout::hStack({V3SettingsLayout::flexibleSpace(), reset_, save_}, 10);

  auto* stack = V3SettingsLayout::vStack({header, form_, buttons}, 16);
  for (auto* child : std::vector<Gtk::Widget*>{header, form_, buttons}) child->set_halign(Gtk::Align::FILL);
  stack->set_margin_start(28);
  stack->set_margin_end(28);
  stack->set_margin_top(22);
  stack->set_margin_bottom(20);
  stack->set_valign(Gtk::Align::START);
  content->append(*stack);

  panel_ = V3ModalPanel::create(760, 640, *content);
  panel_->title = "新建代理";
  panel_->shouldClose = [weak] {
    auto self = weak.lock();
    return self ? self->windowShouldClose() : true;
  };
}

void V3ProxyFormDialogController::present(Gtk::Window* from) {
  presentingWindow_ = WindowRef(from);
  if (!panel_) build();
  panel_->present(from);
}

bool V3ProxyFormDialogController::windowShouldClose() {
  hide();
  return false;
}

void V3ProxyFormDialogController::hide() {
  if (panel_) panel_->close();
}

void V3ProxyFormDialogController::resetForm() {
  if (form_ != nullptr) form_->clear();
}

void V3ProxyFormDialogController::saveForm() {
  if (form_ == nullptr || !form_->isComplete() || savingProxy_) return;
  if (!backend) {
    V3SettingsAlert::presentSaveFailure(kSaveProxyOperation, presentingWindow_.get(), std::nullopt);
    return;
  }
  // As typed: the service trims and checks.
  NewProxyValues values{form_->nameField().text(), form_->kindTitle(),      form_->hostField().text(),
                        form_->portField().text(), form_->userField().text(), form_->passField().text(),
                        form_->historyDedicatedSwitch().isOn()};
  savingProxy_ = true;
  auto run = [](std::shared_ptr<V3ProxyFormDialogController> self,
                std::shared_ptr<executor::V3ProxySettingsBackend> backend,
                NewProxyValues values) -> asio::awaitable<void> {
    std::optional<std::string> failure;
    bool failed = false;
    try {
      co_await backend->createProxy(std::move(values.name), std::move(values.kind), std::move(values.host),
                                    std::move(values.port), std::move(values.username), std::move(values.password),
                                    values.historyDedicated);
    } catch (const executor::V3ProxySettingsBackendException& error) {
      failed = true;
      failure = std::string(error.userFacingReason());
    } catch (const boost::system::system_error& error) {
      if (error.code() == asio::error::operation_aborted) {
        self->savingProxy_ = false;
        throw;
      }
      failed = true;
    } catch (...) {
      failed = true;
    }
    if (failed) {
      V3SettingsAlert::presentSaveFailure(kSaveProxyOperation, self->presentingWindow_.get(), failure);
    } else {
      // The typed password leaves the form with everything else.
      if (self->form_ != nullptr) self->form_->clear();
      if (auto saved = self->onSaved) saved();
      self->hide();
      V3SettingsAlert::presentNotice("代理添加成功", "节点已保存，可在代理列表中查看和检测。", AlertStyle::informational,
                                     self->presentingWindow_.get());
    }
    self->savingProxy_ = false;
  };
  proxyCreateTasks().start(run(shared_from_this(), backend, std::move(values)), "proxy.create");
}

}  // namespace orv::ui
