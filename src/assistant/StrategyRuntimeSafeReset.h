#pragma once

// When the stored run records of an automatic strategy instance cannot be read safely, the instance
// stays in a safe stop and the user is asked what to do: the prompt, its three answers and the second
// confirmation before a reset carry their texts for a view to show (none is built yet). A safe reset
// repairs nothing: it takes the unreadable contents aside into a quarantine record and starts the
// instance over from the default run state, stopped, under a new generation. `perform` only computes
// the outcome; storing and applying it is the caller's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/A10AutomaticStrategy.h"
#include "assistant/AutomaticStrategyRecords.h"
#include "assistant/StrategyInstanceValues.h"
#include "foundation/AccountInstanceID.h"
#include "foundation/RawValueEnum.h"
#include "kit/Error.h"
#include "kit/Instant.h"

namespace orv::assistant {

// ---- Prompt and confirmation ---------------------------------------------------------------------

enum class StrategyRuntimeErrorChoice { dismiss, reset, reason };
// "暂不处理", "安全重置策略", "查看原因".
std::string_view buttonText(StrategyRuntimeErrorChoice choice);

struct StrategyRuntimeErrorPrompt {
  static constexpr std::string_view title = "策略运行记录异常";
  static constexpr StrategyRuntimeErrorChoice defaultFocus = StrategyRuntimeErrorChoice::reason;

  // The label (an empty one as "当前策略") and " 已安全暂停，不会生成或提交计划。".
  explicit StrategyRuntimeErrorPrompt(std::string_view scopeLabel);
  // "当前全局策略" for an empty name, else "账号 <name> 的当前策略". A name of blanks is not empty.
  static std::string scopeLabel(std::string_view accountDisplayName);

  std::string message;
  friend bool operator==(const StrategyRuntimeErrorPrompt&, const StrategyRuntimeErrorPrompt&) = default;
};

struct StrategyRuntimeSafeResetConfirmation {
  static constexpr std::string_view title = "二次确认安全重置";
  static constexpr std::string_view confirmLabel = "确认安全重置";
  static constexpr std::string_view cancelLabel = "取消";
  static constexpr bool isDangerous = true;  // the confirming action is a destructive one

  // The label as given (an empty one stays empty), "的异常运行记录将被清除，并保持停止状态。", two
  // line breaks and "确认执行安全重置？".
  explicit StrategyRuntimeSafeResetConfirmation(std::string_view scopeLabel);

  std::string message;
  friend bool operator==(const StrategyRuntimeSafeResetConfirmation&,
                         const StrategyRuntimeSafeResetConfirmation&) = default;
};

// ---- Quarantine records --------------------------------------------------------------------------

// The stored run-state files of an instance, in the order of a record's payloads.
enum class StrategyRuntimeQuarantineSlot { state, currentPlan, transitionJournal };

struct StrategyRuntimeQuarantinePayload {
  StrategyRuntimeQuarantineSlot slot = StrategyRuntimeQuarantineSlot::state;
  std::string rawContent;  // the file's text exactly as found
  friend bool operator==(const StrategyRuntimeQuarantinePayload&, const StrategyRuntimeQuarantinePayload&) = default;
};

struct StrategyRuntimeQuarantineRecord {
  std::string quarantineID;
  StrategyInstanceID instanceID;
  StrategyInstanceScope scope;
  kit::Instant capturedAt;
  std::vector<StrategyRuntimeQuarantinePayload> payloads;  // at most one per slot, in slot order
  friend bool operator==(const StrategyRuntimeQuarantineRecord&, const StrategyRuntimeQuarantineRecord&) = default;
};

// ---- Safe reset ----------------------------------------------------------------------------------

enum class StrategyRuntimeSafeResetEventName { succeeded, failed };

struct StrategyRuntimeSafeResetEvent {
  StrategyRuntimeSafeResetEventName name = StrategyRuntimeSafeResetEventName::succeeded;
  std::string strategyName;
  std::optional<foundation::AccountInstanceID> accountInstanceID;  // absent for a global instance
  std::string lotteryType;
  std::optional<std::string> quarantineID;  // on success
  std::optional<std::string> error;         // on failure
  friend bool operator==(const StrategyRuntimeSafeResetEvent&, const StrategyRuntimeSafeResetEvent&) = default;
};

// A refused reset; nothing was produced. code() is the case word, message() the user's text.
class StrategyRuntimeSafeResetError : public kit::Error {
 public:
  enum class Case { missingInstanceState, recordStructurallyHealthy, nothingToQuarantine };
  explicit StrategyRuntimeSafeResetError(Case errorCase);
  Case errorCase() const noexcept { return case_; }
  static std::string_view messageOf(Case errorCase);
  friend bool operator==(const StrategyRuntimeSafeResetError& a, const StrategyRuntimeSafeResetError& b) {
    return a.case_ == b.case_;
  }

 private:
  Case case_;
};

struct StrategyRuntimeSafeResetOutcome {
  StrategyRuntimeQuarantineRecord quarantine;
  A10StrategyRuntime runtime;
  A10RunStatus runStatusAfterReset = A10RunStatus::stopped;
  std::uint64_t revision = 1;
  std::uint64_t generation = 1;
  std::optional<AutomaticCurrentPlan> currentPlan;
  std::uint64_t planRevision = 1;
  kit::Instant updatedAt;
  std::string previousError;
  StrategyRuntimeSafeResetEvent event;
  friend bool operator==(const StrategyRuntimeSafeResetOutcome&, const StrategyRuntimeSafeResetOutcome&) = default;
};

struct StrategyRuntimeSafeReset {
  static constexpr std::string_view instanceDirectoryPlaceholder = "[策略实例目录]";

  // The reset, checked in this order: missingInstanceState without a stored state; recordStructurally-
  // Healthy without an error text (absent or empty; blanks count as a text); nothingToQuarantine when no
  // payload is left after keeping the first of each slot in slot order. A previous generation of
  // 2^64−1 cannot be advanced: StrategyInstanceDomainError versionOverflow.
  static StrategyRuntimeSafeResetOutcome perform(const StrategyInstanceID& instanceID, const StrategyInstanceScope& scope,
                                                 std::string_view strategyName, std::string_view lotteryType,
                                                 bool instanceStateExists, const std::optional<std::string>& detectedError,
                                                 std::uint64_t previousGeneration,
                                                 const std::vector<StrategyRuntimeQuarantinePayload>& payloads,
                                                 kit::Instant occurredAt, std::string_view quarantineID,
                                                 std::string_view instanceDirectoryToken);
  // The event of a failed reset; the error text kept as given.
  static StrategyRuntimeSafeResetEvent failureEvent(std::string_view strategyName, const StrategyInstanceScope& scope,
                                                    std::string_view lotteryType, std::string_view error);
  // "invalid_", the 17 digits of the UTC time to the millisecond, "_" and the suffix.
  static std::string quarantineID(kit::Instant at, std::string_view randomSuffix);
  // 8 lowercase hexadecimal digits from the system's random source.
  static std::string randomSuffix();
  // Every occurrence of a non-empty token replaced by the placeholder; an empty result becomes
  // "策略运行记录无法安全解析，请执行安全重置。"; at most 240 user-perceived characters kept.
  static std::string sanitize(std::string_view error, std::string_view instanceDirectoryToken);
};

}  // namespace orv::assistant

namespace orv::foundation {
template <>
struct RawValues<assistant::StrategyRuntimeErrorChoice> {
  using E = assistant::StrategyRuntimeErrorChoice;
  static constexpr RawValueTable<E, 3> table{
      {{{E::dismiss, "dismiss"}, {E::reset, "reset"}, {E::reason, "reason"}}}, "StrategyRuntimeErrorChoice"};
};
template <>
struct RawValues<assistant::StrategyRuntimeQuarantineSlot> {
  using E = assistant::StrategyRuntimeQuarantineSlot;
  static constexpr RawValueTable<E, 3> table{{{{E::state, "state.json"},
                                               {E::currentPlan, "current_plan.json"},
                                               {E::transitionJournal, "runtime_plan_transition.json"}}},
                                             "StrategyRuntimeQuarantineSlot"};
};
template <>
struct RawValues<assistant::StrategyRuntimeSafeResetEventName> {
  using E = assistant::StrategyRuntimeSafeResetEventName;
  static constexpr RawValueTable<E, 2> table{
      {{{E::succeeded, "strategy_runtime_safe_reset"}, {E::failed, "strategy_runtime_safe_reset_failed"}}},
      "StrategyRuntimeSafeResetEventName"};
};
}  // namespace orv::foundation
