#pragma once

// The facts status of an account without display facts, as the facts hub words it: the short reason
// of its supervisor's retry line, the status text of the homepage card and the one-line text of a
// reader's error. Pure functions of what the hub has read.

#include <exception>
#include <optional>
#include <string>

#include "distribution/AccountDistributionSnapshot.h"

namespace orv::executor {

// Why the account has no display facts: "无快照", "未在线", "未启动", "进行中", "展示数据未生效",
// "被取消", "超时", "被替换" or "失败 " + the reason code. `snapshot` is the store's (null when none).
std::string factsFailureReason(const distribution::AccountDistributionSnapshot* snapshot);

// The card's status text: none for an account without a snapshot, offline or with current display
// facts; otherwise "取数中…", "同步失败，重试中" or "同步失败". `supervisorRetrying` is the
// account's registered supervisor's `retrying` flag, nullopt when none is registered.
std::optional<std::string> factsStatusText(const distribution::AccountDistributionSnapshot* snapshot,
                                           bool hasDisplayFacts, std::optional<bool> supervisorRetrying);

// A reader's error on one line: the error's type name without namespaces, ".", and the first 60
// characters of its description.
std::string factsErrorReason(const std::exception& error);
// The same for a caught error of any kind.
std::string factsErrorReason(std::exception_ptr error);

}  // namespace orv::executor
