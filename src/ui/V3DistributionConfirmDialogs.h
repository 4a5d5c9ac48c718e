#pragma once

// The confirmations asked around a distribution run: before scheduling starts and before the
// application quits. Each builds one V3Dialog, shown as a sheet of the given window, or
// application-modal without one. Main thread only.
//
// Not built yet: the confirmations before stopping a run with unfinished work and before abandoning
// one account's period.

#include <gtkmm/window.h>

#include <cstddef>
#include <functional>
#include <memory>

#include "kit/Asio.h"

namespace orv::ui {

class V3Dialog;

namespace V3DistributionConfirmDialogs {

// "开始调度" with "接收中转站指定账号的计划并执行。" and the buttons "确认", "取消"; `confirmed` runs
// on the main thread only when "确认" ends it. The scheduler machine's text names no account count.
// Returns the dialog (it keeps itself alive while shown).
std::shared_ptr<V3Dialog> confirmStart(std::size_t accountCount, Gtk::Window* window,
                                       std::function<void()> confirmed);

// "确认退出软件？" with "当前有未完成任务。退出会停止本端运行并断开连接；提交尚未结束时将暂缓退出。"
// while work is unfinished, else "退出后将停止本端运行并断开连接。"; buttons "确认退出" and "取消".
// True when "确认退出" was chosen.
asio::awaitable<bool> confirmExitingApplication(bool hasUnfinishedWork, Gtk::Window* window);

// The texts of the quit confirmation (heading, detail).
inline constexpr const char* kExitHeading = "确认退出软件？";
const char* exitDetail(bool hasUnfinishedWork);

// The dialog a confirmation shows now (the last one begun and not yet ended), for tests.
std::shared_ptr<V3Dialog> currentForValidation();

}  // namespace V3DistributionConfirmDialogs

}  // namespace orv::ui
