// Logout and quit: both ask first, wait for a sign-in still starting up, and stop the root, which
// refuses while a submission is in flight; a refusal keeps the session as it was.
#include <gtkmm/application.h>

#include "app/ExecutorDelegate.h"
#include "app/ExecutorDelegateState.h"
#include "scheduler/SchedulerModel.h"
#include "ui/V3DistributionConfirmDialogs.h"
#include "ui/V3HomepageDisplayModel.h"

namespace orv::app {

namespace {

constexpr const char* kLogoutHeading = "确认退出登录？";
constexpr const char* kLogoutDetail = "退出后将停止本端运行并返回登录页。";
constexpr const char* kLogoutRefused = "当前提交尚未结束，请稍后切换用户";
constexpr const char* kQuitRefused = "当前任务尚未结束，暂时无法退出";
constexpr const char* kQuitRefusedDetail = "请等待提交完成后再退出。";

// The start-up task of the delegate, awaited without holding the delegate.
asio::awaitable<void> awaitStartup(const std::weak_ptr<ExecutorDelegate>& weak) {
  asio::awaitable<void> join = [&]() -> asio::awaitable<void> {
    auto self = weak.lock();
    if (!self) return []() -> asio::awaitable<void> { co_return; }();
    return self->joinStartup();
  }();
  co_await std::move(join);
}

asio::awaitable<void> logoutBody(std::weak_ptr<ExecutorDelegate> weak) {
  co_await awaitStartup(weak);
  std::shared_ptr<executor::ExecutorRoot> root;
  {
    auto self = weak.lock();
    if (!self) co_return;
    root = self->root();
  }
  if (!root->scheduler()->userID.get()) co_return;
  try {
    co_await root->stop();
  } catch (...) {
    if (weak.expired()) co_return;
    delegate_detail::presentDialog(delegate_detail::makeDialog(kLogoutRefused, ""), nullptr);
    co_return;
  }
  co_await delegate_detail::endSession(weak, /*sleepFirst=*/true);
}

asio::awaitable<void> quitBody(std::weak_ptr<ExecutorDelegate> weak) {
  std::shared_ptr<ui::V3HomepageDisplayModel> model;
  {
    auto self = weak.lock();
    if (!self) co_return;
    if (self->controller()) model = self->controller()->displayModel();
  }
  bool unfinished = false;
  if (model) {
    try {
      unfinished = co_await model->hasUnfinishedWork();
    } catch (...) {
      unfinished = false;
    }
    model.reset();
  }
  auto host = [&]() -> Gtk::Window* {
    auto self = weak.lock();
    if (!self) return nullptr;
    if (self->mainWindow()) return self->mainWindow();
    return self->loginWindow();
  };
  if (weak.expired()) co_return;
  const bool confirmed = co_await ui::V3DistributionConfirmDialogs::confirmExitingApplication(unfinished, host());
  if (!confirmed) {
    if (auto self = weak.lock()) self->state().exitConfirmationPending = false;
    co_return;
  }
  co_await awaitStartup(weak);
  std::shared_ptr<executor::ExecutorRoot> root;
  {
    auto self = weak.lock();
    if (!self) co_return;
    root = self->root();
  }
  try {
    co_await root->stop();
  } catch (...) {
    auto self = weak.lock();
    if (!self) co_return;
    delegate_detail::presentDialog(delegate_detail::makeDialog(kQuitRefused, kQuitRefusedDetail), host());
    self->state().exitConfirmationPending = false;
    co_return;
  }
  auto self = weak.lock();
  if (!self) co_return;
  self->state().exitConfirmationPending = false;
  auto& s = self->state();
  if (s.environment.quit) s.environment.quit();
  else if (s.application) s.application->quit();
}

}  // namespace

void ExecutorDelegate::logout() {
  auto& s = *state_;
  if (!s.window || s.logoutConfirmationPending) return;
  s.logoutConfirmationPending = true;
  auto dialog = delegate_detail::makeDialog(kLogoutHeading, kLogoutDetail, {"退出登录", "取消"});
  std::weak_ptr<ExecutorDelegate> weak = weak_from_this();
  dialog->beginSheetModal(ui::SheetHost::of(*s.window), [weak](int answer) {
    auto self = weak.lock();
    if (!self) return;
    self->state_->logoutConfirmationPending = false;
    if (answer == 1000) self->performLogout();
  });
}

void ExecutorDelegate::performLogout() {
  delegate_detail::startTask(*state_, logoutBody(weak_from_this()), "delegate.logout");
}

void ExecutorDelegate::requestQuit() {
  auto& s = *state_;
  if (s.exitConfirmationPending) return;
  s.exitConfirmationPending = true;
  delegate_detail::startTask(s, quitBody(weak_from_this()), "delegate.quit");
}

asio::awaitable<void> ExecutorDelegate::finishUserManagement() {
  return delegate_detail::endSession(weak_from_this(), /*sleepFirst=*/false);
}

namespace delegate_detail {

asio::awaitable<void> endSession(std::weak_ptr<ExecutorDelegate> weak, bool sleepFirst) {
  auto stopTasks = [](ExecutorDelegate::State& s) {
    s.planSubscription.reset();
    s.runControlTask.cancel();
    s.runControlTask = kit::Task();
    s.clockTask->clear();
  };
  std::shared_ptr<executor::V3SleepPreventionRuntime> sleep;
  {
    auto self = weak.lock();
    if (!self) co_return;
    auto& s = self->state();
    if (!sleepFirst) stopTasks(s);
    sleep = s.sleepRuntime;
  }
  if (sleep) co_await sleep->stop();
  sleep.reset();
  auto self = weak.lock();
  if (!self) co_return;
  auto& s = self->state();
  s.sleepRuntime.reset();
  if (sleepFirst) stopTasks(s);
  closeSessionWindows(s);
  self->showLoginWindow();
}

}  // namespace delegate_detail

}  // namespace orv::app
