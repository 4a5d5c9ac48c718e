// The sign-in: the main window at once, then one start-up task that signs the root in, installs the
// runtime and releases the start-up gate; its failure dialog, and the notice of a replaced session.
#include "app/ExecutorDelegate.h"
#include "app/ExecutorDelegateState.h"
#include "distributor/DistributorModel.h"
#include "executor/ExecutorUserAccess.h"
#include "kit/MainThread.h"
#include "scheduler/SchedulerModel.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/V3HomepageDisplayShell.h"
#include "ui/V3PublicDrawPresentation.h"

namespace orv::app {

namespace delegate_detail {
asio::awaitable<void> refreshRunControl(std::weak_ptr<ExecutorDelegate> self);
}

namespace {

constexpr const char* kStartupFailureHeading = "调度机登录未完成";
constexpr const char* kStartupFailureSuffix = "\n\n请重新登录；仍不行请退出程序后重开。";
constexpr const char* kReplacedHeading = "调度已停止";
constexpr const char* kReplacedSuffix = "。如需在本机继续，请先关闭另一台电脑上的调度机，再退出登录后重新登录。";

asio::awaitable<void> startupBody(std::weak_ptr<ExecutorDelegate> weak, kit::Uuid userID, std::string password,
                                  std::optional<std::string> hubToken) {
  std::shared_ptr<executor::ExecutorRoot> root;
  bool offline = false;
  {
    auto self = weak.lock();
    if (!self) co_return;
    root = self->root();
    offline = self->offline();
  }
  std::exception_ptr failure;
  try {
    co_await root->login(userID, password, offline, hubToken);
    {
      auto self = weak.lock();
      if (!self) co_return;
      self->bindSessionConnections();
    }
    co_await root->installV3Runtime();
  } catch (...) {
    failure = std::current_exception();
  }
  if (weak.expired()) co_return;
  if (failure) {
    const std::string message = executor::ExecutorUserAccess::message(failure, "登录");
    root->startup().markFailed(message);
    try {
      co_await root->stop();
    } catch (...) {
      // The failure dialog follows whatever the stop did.
    }
    auto self = weak.lock();
    if (!self) co_return;
    self->showStartupFailure(message);
    co_return;
  }

  auto sleep = executor::V3SleepPreventionRuntime::make(root->executor(), root->dataRoot() / "Users");
  co_await sleep->activate(userID);
  {
    auto self = weak.lock();
    if (!self) co_return;
    auto& s = self->state();
    s.sleepRuntime = sleep;
    if (s.controller) s.controller->displayModel()->sleepSettingsConnection = sleep->connection(userID);
    s.backend = executor::ExecutorSettingsBackend::create(root);
    if (s.controller) {
      s.controller->shell().setExecutorAccountBackend(s.backend);
      s.controller->shell().setExecutorProxyBackend(s.backend);
    }
    root->startup().markReady();
  }
  co_await delegate_detail::refreshRunControl(weak);
}

}  // namespace

void ExecutorDelegate::loggedIn(kit::Uuid userID, std::string username, std::string password,
                                std::optional<std::string> hubToken) {
  auto& s = *state_;
  if (startupRunning() || s.window) return;
  s.root->startup().reset();
  s.backend = executor::ExecutorSettingsBackend::create(s.root);
  std::weak_ptr<ExecutorDelegate> weak = weak_from_this();
  s.root->onReplacedNotice = [weak](const std::string& text) {
    if (auto self = weak.lock()) self->showReplacedNotice(text);
  };
  showMainWindow(username);
  if (s.logoutAction) s.logoutAction->set_enabled(true);
  if (s.loginWindow) s.loginWindow->set_visible(false);
  if (s.loginController) s.loginController->finishEntering();
  s.startupTask = kit::Task::start(kit::mainthread::executor(),
                                   startupBody(weak, userID, std::move(password), std::move(hubToken)),
                                   "delegate.startup");
}

void ExecutorDelegate::bindSessionConnections() {
  auto& s = *state_;
  if (!s.controller) return;
  auto model = s.controller->displayModel();
  s.planSubscription.reset();
  if (auto node = s.root->distributor) {
    std::weak_ptr<ui::V3HomepageDisplayModel> weakModel = model;
    std::weak_ptr<distributor::DistributorModel> weakNode = node;
    auto apply = [weakModel, weakNode](const std::string& content, const std::optional<std::string>& status) {
      auto target = weakModel.lock();
      if (!target) return;
      auto source = weakNode.lock();
      target->executorPlanPeriod = source ? source->receivedPlanPeriod() : std::nullopt;
      target->executorPlanContent = content;
      target->executorPlanReturnStatus = status;
    };
    State::PlanSubscription subscription;
    // Observers run before the new value is stored: the other value read then is the current one.
    subscription.content = node->receivedPlanContent.observe([apply, weakNode](const std::string& next) {
      auto source = weakNode.lock();
      apply(next, source ? source->planReceiptStatus.get() : std::nullopt);
    });
    subscription.status = node->planReceiptStatus.observe([apply, weakNode](const std::optional<std::string>& next) {
      auto source = weakNode.lock();
      apply(source ? source->receivedPlanContent.get() : std::string(), next);
    });
    s.planSubscription = std::move(subscription);
    apply(node->receivedPlanContent.get(), node->planReceiptStatus.get());
  }
  auto& scheduler = *s.root->scheduler();
  auto history = scheduler.historyConnection();
  auto& shell = s.controller->shell();
  shell.setHistoryConnection(history);
  auto timing = scheduler.timingConnection();
  if (timing.isConnected) {
    shell.setPublicDrawConnection(
        ui::V3PublicDrawPresentation::connection(timing, history, kit::mainthread::executor(), s.root->clock()));
    s.clockTask->clear();
  } else {
    shell.setPublicDrawConnection(ui::V3PublicDrawPresentation::loading(kit::mainthread::executor(), s.root->clock()));
  }
}

void ExecutorDelegate::showStartupFailure(const std::string& message) {
  auto& s = *state_;
  auto dialog = delegate_detail::makeDialog(kStartupFailureHeading, message + kStartupFailureSuffix, {"重新登录"});
  dialog->alertStyle = ui::AlertStyle::warning;
  std::weak_ptr<ExecutorDelegate> weak = weak_from_this();
  delegate_detail::presentDialog(dialog, s.window.get(), [weak, message](int) {
    auto self = weak.lock();
    if (!self) return;
    delegate_detail::startTask(
        self->state(),
        [](std::weak_ptr<ExecutorDelegate> weak, std::string message) -> asio::awaitable<void> {
          co_await delegate_detail::endSession(weak, /*sleepFirst=*/false);
          auto self = weak.lock();
          if (self && self->loginController()) self->loginController()->showNotice(message);
        }(weak, message),
        "delegate.startupFailure");
  });
}

void ExecutorDelegate::showReplacedNotice(const std::string& text) {
  auto dialog = delegate_detail::makeDialog(kReplacedHeading, text + kReplacedSuffix);
  delegate_detail::presentDialog(dialog, state_->window.get());
}

}  // namespace orv::app
