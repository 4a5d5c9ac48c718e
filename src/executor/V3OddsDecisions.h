#pragma once

// Odds deviation decisions of the distribution center: the numbering of deviation prompts over
// consecutive periods, the request of a decision (bounded by the prompt's expiry), the disabling of an
// account from a prompt, and the end of the check after a write.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "executor/V3OddsCheckPrompt.h"
#include "executor/V3OddsCheckPromptPort.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Asio.h"
#include "kit/Clock.h"

namespace orv::executor {

// One kind's numbering of deviation prompts: 1 for the first period with deviations, 2 and 3 for
// each directly following one, 3 for every further one of the same unbroken run.
struct V3OddsDeviationCounter {
  int number = 0;
  std::optional<std::uint64_t> lastPeriod;

  // min(count + 1, 3) when `current` directly follows `last`, else 1.
  static int nextConsecutiveCount(std::uint64_t current, std::optional<std::uint64_t> last, int count);
  // Counts `period` once: a period already counted, or one that does not read as an unsigned 64-bit
  // number, leaves the counter. True when it counted.
  bool advance(std::string_view period);
  // Back to 0 and no period, when the number is above 2 (a decision that lets the write go on).
  void resetAboveTwo();

  friend bool operator==(const V3OddsDeviationCounter&, const V3OddsDeviationCounter&) = default;
};

// The center's odds-check state, in memory for the center's life; touched only on its strand. The
// center owns it (the only strong reference), so a task that holds it weakly holds the center weakly.
struct V3OddsCheckState {
  V3OddsDeviationCounter pre;   // checks before the write
  V3OddsDeviationCounter post;  // checks after the write
  std::map<foundation::AccountID, std::vector<V3OddsCheckPrompt::History>> deviationHistory;
  std::set<foundation::AccountID> postPromptAccounts;  // the check after the write waits for its decision

  // Appends the entry and keeps the account's last 3.
  void recordDeviation(const foundation::AccountID& account, V3OddsCheckPrompt::History entry);
};

// Where decisions come from, and what they may set off; the center makes one.
struct V3OddsDecisionHost {
  kit::Clock* clock = nullptr;  // the center's
  // The center's decision port; absent: the prompt port decides.
  std::function<asio::awaitable<V3OddsCheckOutcome>(V3OddsCheckPrompt)> oddsDecision;
  V3OddsCheckPromptPort prompts;
  // Absent: accounts cannot be disabled from a prompt.
  std::function<asio::awaitable<void>(foundation::AccountID)> disableAccount;
  std::function<asio::awaitable<void>()> onCycleChanged;
  // The scheduler's: whether the run of that epoch is still the current one.
  std::function<asio::awaitable<bool>(std::uint64_t)> isExecutionCurrent;
  // The center's diagnostic line (it adds its own prefix).
  std::function<void(std::string_view)> log;
};

struct V3OddsDecisions {
  // The decision for a prompt, from the host's decision port when connected, else from the prompt port.
  // Never holds its caller for ever:
  // - a prompt before the write without `expiresAt`, or one whose `expiresAt` has come, is not asked:
  //   the answer is the automatic stop of the period;
  // - otherwise the answer races `expiresAt` on the host's clock; at expiry the account's prompts are
  //   cancelled and the answer is the automatic stop of the period (a late answer is dropped);
  // - a prompt after the write has no expiry and waits for its answer.
  // A port that fails gives the prompt's automatic outcome. Runs on the caller's executor; throws only
  // operation_aborted when the caller is cancelled (the asked port is then left to answer on its own).
  static asio::awaitable<V3OddsCheckOutcome> requestOddsDecision(V3OddsDecisionHost host, V3OddsCheckPrompt prompt);

  // Disables the prompt's account: true when the disable action succeeded (the account's other prompts
  // are then cancelled and the cycle's change told). Without an action, or when it fails: the line
  // "核对弹窗停用账号失败：" + the UUID's last 6 characters, the failure notice naming the account, false.
  static asio::awaitable<bool> disablePromptAccount(V3OddsDecisionHost host, V3OddsCheckPrompt prompt);

  // The end of the check after a write, in a task of its own started on the center's strand when the
  // account was newly put into `postPromptAccounts`. While the run of `execution` is current it asks
  // for the decision; an answer that comes once the run is over (stopped, paused or restarted) is
  // dropped. "停用账号" disables the account; "继续计划" with the counter at 3 or more resets it. Tells
  // the cycle's change, and in every case takes the account out of `postPromptAccounts`. Nothing
  // happens once `state` (the center) is gone.
  static asio::awaitable<void> finishPostCheck(V3OddsDecisionHost host, std::weak_ptr<V3OddsCheckState> state,
                                               V3OddsCheckPrompt prompt, foundation::AccountID accountID,
                                               std::uint64_t execution);
};

}  // namespace orv::executor
