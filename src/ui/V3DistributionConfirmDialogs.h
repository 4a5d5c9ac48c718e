#pragma once

// The confirmations asked around a distribution run: before it starts, before a run with unfinished
// work is stopped, before the application quits and before one account's period is abandoned. Each
// builds one V3Dialog, shown as a sheet of the given window (sheets stack: it shows on top of any sheet
// already open there), or application-modal without one. Escape chooses "取消" everywhere; Return
// chooses the first button, except in the abandon dialog, where abandoning takes a click. The callers
// send the commands. Main thread only.

#include <gtkmm/window.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "kit/Asio.h"

namespace orv::ui {

class V3Dialog;

namespace V3DistributionConfirmDialogs {

enum class StopDecision { stopImmediately, askUser };

// The scheduler machine ("开始调度" with "接收中转站指定账号的计划并执行。") when the default
// application's identifier is the scheduler's; any other application, or none, starts a distribution
// ("开始分销" with "使用 <count> 个账号分销。"). Buttons "确认", "取消"; `confirmed` runs on the main
// thread, at most once, only when "确认" ends it. Returns the dialog (it keeps itself alive while shown).
std::shared_ptr<V3Dialog> confirmStart(std::size_t accountCount, Gtk::Window* window,
                                       std::function<void()> confirmed);
// The start dialog's texts (heading, detail) for the scheduler machine or a distributor.
std::string startHeading(bool scheduler);
std::string startDetail(bool scheduler, std::size_t accountCount);

// Whether stopping asks first: `askUser` with unfinished work, else `stopImmediately`.
StopDecision stopDecision(bool hasUnfinishedWork);

// "当前任务未完成，是否停止？" with the buttons "停止", "取消"; true when "停止" was chosen.
asio::awaitable<bool> confirmStoppingUnfinishedWork(Gtk::Window* window);

// "确认退出软件？" with "当前有未完成任务。退出会停止本端运行并断开连接；提交尚未结束时将暂缓退出。"
// while work is unfinished, else "退出后将停止本端运行并断开连接。"; buttons "确认退出" and "取消".
// True when "确认退出" was chosen.
asio::awaitable<bool> confirmExitingApplication(bool hasUnfinishedWork, Gtk::Window* window);

// "确认封盘放弃？" with "<account> 第 <period> 期未完成的明细将记为本期放弃，不再提交；此操作不能撤销。"
// and the buttons "封盘放弃" (Return does not press it) and "取消"; `confirmed` runs on the main thread,
// at most once, only when "封盘放弃" ends it. Returns the dialog (it keeps itself alive while shown).
std::shared_ptr<V3Dialog> confirmAbandonPeriod(const std::string& accountName, const std::string& period,
                                               Gtk::Window* window, std::function<void()> confirmed);
std::string abandonDetail(const std::string& accountName, const std::string& period);

// The texts of the quit confirmation (heading, detail).
inline constexpr const char* kExitHeading = "确认退出软件？";
const char* exitDetail(bool hasUnfinishedWork);

// The dialog a confirmation shows now (the last one begun and not yet ended), for tests.
std::shared_ptr<V3Dialog> currentForValidation();

}  // namespace V3DistributionConfirmDialogs

}  // namespace orv::ui
