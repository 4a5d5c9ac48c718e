#include "ui/V3DistributionConfirmDialogs.h"

#include <optional>
#include <string>
#include <utility>

#include <gio/gio.h>

#include "ui/SheetHost.h"
#include "ui/V3Dialog.h"
#include "ui/V3HomepageDisplayModel.h"

namespace orv::ui::V3DistributionConfirmDialogs {

namespace {

constexpr int kFirstButton = 1000;

std::weak_ptr<V3Dialog>& current() {
  static std::weak_ptr<V3Dialog> dialog;
  return dialog;
}

std::shared_ptr<V3Dialog> makeDialog(AlertStyle style, const std::string& heading, const std::string& detail,
                                     std::initializer_list<const char*> buttons) {
  auto dialog = V3Dialog::create();
  dialog->alertStyle = style;
  dialog->setMessageText(heading);
  dialog->setInformativeText(detail);
  for (const char* title : buttons) dialog->addButton(title);
  current() = dialog;
  return dialog;
}

// Shows the dialog over `window` as a sheet, or application-modal without one; `ended` gets the answer.
void show(const std::shared_ptr<V3Dialog>& dialog, Gtk::Window* window, std::function<void(int)> ended) {
  if (window != nullptr) {
    dialog->beginSheetModal(SheetHost::of(*window), std::move(ended));
    return;
  }
  // The completion holds the dialog: application-modal, the caller keeps it alive meanwhile.
  dialog->presentModal([dialog, ended = std::move(ended)](int code) {
    if (ended) ended(code);
  });
}

// The answer, awaited on the caller's executor (no nested main loop).
asio::awaitable<int> ask(std::shared_ptr<V3Dialog> dialog, Gtk::Window* window) {
  return awaitAnswer([dialog, window](std::function<void(int)> done) { show(dialog, window, std::move(done)); });
}

// Shows the dialog; `confirmed` runs once, when the first button ended it.
void runConfirmation(const std::shared_ptr<V3Dialog>& dialog, Gtk::Window* window, std::function<void()> confirmed) {
  show(dialog, window, [confirmed = std::move(confirmed)](int code) mutable {
    if (code != kFirstButton || !confirmed) return;
    auto once = std::move(confirmed);
    confirmed = nullptr;
    once();
  });
}

bool isSchedulerApplication() {
  GApplication* application = g_application_get_default();
  return application != nullptr &&
         V3HomepageDisplayModel::isQuorvelApplicationID(g_application_get_application_id(application));
}

}  // namespace

std::string startHeading(bool scheduler) { return scheduler ? "开始调度" : "开始分销"; }

std::string startDetail(bool scheduler, std::size_t accountCount) {
  if (scheduler) return "接收中转站指定账号的计划并执行。";
  return "使用 " + std::to_string(accountCount) + " 个账号分销。";
}

std::shared_ptr<V3Dialog> confirmStart(std::size_t accountCount, Gtk::Window* window,
                                       std::function<void()> confirmed) {
  const bool scheduler = isSchedulerApplication();
  auto dialog = makeDialog(AlertStyle::informational, startHeading(scheduler), startDetail(scheduler, accountCount),
                           {"确认", "取消"});
  runConfirmation(dialog, window, std::move(confirmed));
  return dialog;
}

StopDecision stopDecision(bool hasUnfinishedWork) {
  return hasUnfinishedWork ? StopDecision::askUser : StopDecision::stopImmediately;
}

asio::awaitable<bool> confirmStoppingUnfinishedWork(Gtk::Window* window) {
  auto dialog = makeDialog(AlertStyle::warning, "当前任务未完成，是否停止？", "", {"停止", "取消"});
  const int answer = co_await ask(dialog, window);
  co_return answer == kFirstButton;
}

std::string abandonDetail(const std::string& accountName, const std::string& period) {
  return accountName + " 第 " + period + " 期未完成的明细将记为本期放弃，不再提交；此操作不能撤销。";
}

std::shared_ptr<V3Dialog> confirmAbandonPeriod(const std::string& accountName, const std::string& period,
                                               Gtk::Window* window, std::function<void()> confirmed) {
  auto dialog =
      makeDialog(AlertStyle::warning, "确认封盘放弃？", abandonDetail(accountName, period), {"封盘放弃", "取消"});
  // Abandoning cannot be undone: a stray Return must not do it.
  dialog->buttons().front()->clearReturnKeyEquivalent();
  runConfirmation(dialog, window, std::move(confirmed));
  return dialog;
}

const char* exitDetail(bool hasUnfinishedWork) {
  return hasUnfinishedWork ? "当前有未完成任务。退出会停止本端运行并断开连接；提交尚未结束时将暂缓退出。"
                           : "退出后将停止本端运行并断开连接。";
}

asio::awaitable<bool> confirmExitingApplication(bool hasUnfinishedWork, Gtk::Window* window) {
  auto dialog = makeDialog(AlertStyle::warning, kExitHeading, exitDetail(hasUnfinishedWork), {"确认退出", "取消"});
  const int answer = co_await ask(dialog, window);
  co_return answer == kFirstButton;
}

std::shared_ptr<V3Dialog> currentForValidation() { return current().lock(); }

}  // namespace orv::ui::V3DistributionConfirmDialogs
