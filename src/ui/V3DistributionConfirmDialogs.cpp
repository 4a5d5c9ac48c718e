#include "ui/V3DistributionConfirmDialogs.h"

#include <optional>
#include <string>
#include <utility>

#include "ui/SheetHost.h"
#include "ui/V3Dialog.h"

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
  auto initiation = [dialog, window](auto handler) {
    using Handler = decltype(handler);
    struct Pending {
      Handler handler;
      asio::executor_work_guard<asio::associated_executor_t<Handler>> work;
    };
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    auto pending = std::make_shared<std::optional<Pending>>(Pending{std::move(handler), std::move(work)});
    show(dialog, window, [pending](int code) {
      if (!pending->has_value()) return;
      Pending taken = std::move(**pending);
      pending->reset();
      auto executor = taken.work.get_executor();
      asio::post(executor, [handler = std::move(taken.handler), code]() mutable { std::move(handler)(code); });
    });
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(int)>(initiation, asio::use_awaitable);
}

}  // namespace

std::shared_ptr<V3Dialog> confirmStart(std::size_t /*accountCount*/, Gtk::Window* window,
                                       std::function<void()> confirmed) {
  auto dialog = makeDialog(AlertStyle::informational, "开始调度", "接收中转站指定账号的计划并执行。", {"确认", "取消"});
  show(dialog, window, [confirmed = std::move(confirmed)](int code) {
    if (code == kFirstButton && confirmed) confirmed();
  });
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
