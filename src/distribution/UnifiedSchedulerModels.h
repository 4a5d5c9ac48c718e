#pragma once

// The values that the unified distribution scheduler and its operations share: its errors, its run
// phase, its trace events with their bounded recorder, the plan source, the prepared cycle, the
// submission report and the manual commands. None of them is stored on disk.

#include <concepts>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "distribution/DistributionAllocatorModels.h"
#include "distribution/DistributionLedgerModels.h"
#include "distribution/LedgerProjectionTasks.h"
#include "foundation/CaseError.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Actor.h"
#include "kit/ClosurePort.h"
#include "kit/Instant.h"
#include "strategy/DrawFact.h"
#include "strategy/StrategyDescriptor.h"
#include "strategy/StrategyPlan.h"

namespace orv::distribution {

// What the scheduler refuses; code() is the case name, with no message (the callers choose the words).
class UnifiedSchedulerError
    : public foundation::CaseError<
          foundation::error_case::Plain<"leaseUnavailable">, foundation::error_case::Plain<"userScopeMismatch">,
          foundation::error_case::Plain<"alreadyRunning">, foundation::error_case::Plain<"notRunning">,
          foundation::error_case::Plain<"notPaused">, foundation::error_case::Plain<"periodAlreadyFrozen">,
          foundation::error_case::Plain<"periodClosed">, foundation::error_case::Plain<"noPreparedCycle">,
          foundation::error_case::Plain<"planUnavailable">, foundation::error_case::Plain<"allocationFailed">,
          foundation::error_case::Plain<"frozenFactsMismatch">, foundation::error_case::Plain<"invalidManualAction">> {
 public:
  using LeaseUnavailable = foundation::error_case::Plain<"leaseUnavailable">;
  using UserScopeMismatch = foundation::error_case::Plain<"userScopeMismatch">;
  using AlreadyRunning = foundation::error_case::Plain<"alreadyRunning">;
  using NotRunning = foundation::error_case::Plain<"notRunning">;
  using NotPaused = foundation::error_case::Plain<"notPaused">;
  using PeriodAlreadyFrozen = foundation::error_case::Plain<"periodAlreadyFrozen">;
  using PeriodClosed = foundation::error_case::Plain<"periodClosed">;
  using NoPreparedCycle = foundation::error_case::Plain<"noPreparedCycle">;
  using PlanUnavailable = foundation::error_case::Plain<"planUnavailable">;
  using AllocationFailed = foundation::error_case::Plain<"allocationFailed">;
  using FrozenFactsMismatch = foundation::error_case::Plain<"frozenFactsMismatch">;
  using InvalidManualAction = foundation::error_case::Plain<"invalidManualAction">;

  using CaseError::CaseError;
};

// The scheduler's run phase. Two absent periods are equal.
struct UnifiedSchedulerPhase {
  // Running without a frozen cycle; the period being collected, when known.
  struct Collecting {
    std::optional<foundation::PeriodID> period;
    friend bool operator==(const Collecting&, const Collecting&) = default;
  };
  // Running; the cycle of this period is frozen in the ledger.
  struct Frozen {
    foundation::PeriodID period;
    friend bool operator==(const Frozen&, const Frozen&) = default;
  };
  // Paused by the user; the period that was active then.
  struct Paused {
    std::optional<foundation::PeriodID> period;
    friend bool operator==(const Paused&, const Paused&) = default;
  };
  // Not running; the initial phase.
  struct Stopped {
    friend bool operator==(const Stopped&, const Stopped&) = default;
  };

  std::variant<Collecting, Frozen, Paused, Stopped> value = Stopped{};

  static UnifiedSchedulerPhase collecting(std::optional<foundation::PeriodID> period = std::nullopt) {
    return {Collecting{std::move(period)}};
  }
  static UnifiedSchedulerPhase frozen(foundation::PeriodID period) { return {Frozen{std::move(period)}}; }
  static UnifiedSchedulerPhase paused(std::optional<foundation::PeriodID> period = std::nullopt) {
    return {Paused{std::move(period)}};
  }
  static UnifiedSchedulerPhase stopped() { return {Stopped{}}; }

  bool isStopped() const noexcept { return std::holds_alternative<Stopped>(value); }
  bool isPaused() const noexcept { return std::holds_alternative<Paused>(value); }
  // The period the phase carries; nothing for `stopped` and for a phase without one.
  std::optional<foundation::PeriodID> period() const;

  friend bool operator==(const UnifiedSchedulerPhase&, const UnifiedSchedulerPhase&) = default;
};

// "collecting(1001)", "collecting(nil)", "frozen(1001)", "paused(nil)", "stopped".
std::string toString(const UnifiedSchedulerPhase& phase);

// One trace event of the scheduler: a code and a detail code (lower-case snake_case words) and the time.
struct UnifiedSchedulerEvent {
  std::string code;        // at most 64 user-perceived characters
  std::string detailCode;  // at most 64 user-perceived characters
  kit::Instant occurredAt;

  // Keeps the first 64 user-perceived characters of each text.
  UnifiedSchedulerEvent(std::string_view code, std::string_view detailCode, kit::Instant occurredAt);

  friend bool operator==(const UnifiedSchedulerEvent&, const UnifiedSchedulerEvent&) = default;
};

// Anything that takes the scheduler's events.
class UnifiedSchedulerEventRecording {
 public:
  virtual ~UnifiedSchedulerEventRecording() = default;
  // Takes one event; never fails.
  virtual asio::awaitable<void> record(UnifiedSchedulerEvent event) = 0;
};

// Keeps the newest `capacity` events in memory, oldest first. The caller keeps it alive while it
// awaits one of its operations.
class BoundedUnifiedSchedulerEventRecorder final : public kit::Actor, public UnifiedSchedulerEventRecording {
 public:
  static constexpr std::int64_t kDefaultCapacity = 512;

  // The capacity is clamped to 1…4096.
  explicit BoundedUnifiedSchedulerEventRecorder(asio::any_io_executor executor,
                                                std::int64_t capacity = kDefaultCapacity);

  std::int64_t capacity() const noexcept { return capacity_; }

  asio::awaitable<void> record(UnifiedSchedulerEvent event) override;
  // A copy of the kept events, oldest first.
  asio::awaitable<std::vector<UnifiedSchedulerEvent>> events();

 private:
  asio::awaitable<void> doRecord(UnifiedSchedulerEvent event);
  asio::awaitable<std::vector<UnifiedSchedulerEvent>> doEvents();

  const std::int64_t capacity_;
  std::deque<UnifiedSchedulerEvent> storage_;  // on the strand only
};

// Where the scheduler gets a strategy's plan for a draw: the strategy's descriptor and an operation
// that gives the plan for a draw, or nothing when there is none for it. A closure port.
struct StrategyPlanSource {
  using MakePlan = std::function<asio::awaitable<std::optional<strategy::StrategyPlan>>(strategy::DrawFact)>;

  StrategyPlanSource(strategy::StrategyDescriptor descriptor, MakePlan makePlan,
                     std::function<strategy::StrategyDescriptor()> currentDescriptor = {})
      : descriptor(std::move(descriptor)), makePlan(std::move(makePlan)), currentDescriptor(std::move(currentDescriptor)) {}

  strategy::StrategyDescriptor descriptor;
  MakePlan makePlan;
  // For a source whose descriptor changes after it was handed over (a pending plan source takes the
  // strategy of each deposited plan): read at every preparation instead of `descriptor`.
  std::function<strategy::StrategyDescriptor()> currentDescriptor;

  strategy::StrategyDescriptor descriptorNow() const { return currentDescriptor ? currentDescriptor() : descriptor; }

  // A source for `descriptor` whose makePlan fails with "planSourceDisconnected".
  static StrategyPlanSource disconnected(strategy::StrategyDescriptor descriptor) {
    return {std::move(descriptor), kit::disconnected<MakePlan>("planSourceDisconnected", "")};
  }
};

// A strategy runtime: a descriptor and the operation that makes a draw's plan.
template <class Runtime>
concept StrategyRuntimeContract = requires(const Runtime& runtime, strategy::DrawFact draw) {
  { runtime.descriptor() } -> std::convertible_to<strategy::StrategyDescriptor>;
  { runtime.makePlan(draw) } -> std::same_as<asio::awaitable<std::optional<strategy::StrategyPlan>>>;
};

// A strategy runtime used as a plan source: its descriptor, and its plans and errors unchanged.
template <StrategyRuntimeContract Runtime>
struct StrategyRuntimePlanSource {
  std::shared_ptr<const Runtime> runtime;

  explicit StrategyRuntimePlanSource(std::shared_ptr<const Runtime> runtime) : runtime(std::move(runtime)) {}

  strategy::StrategyDescriptor descriptor() const { return runtime->descriptor(); }
  asio::awaitable<std::optional<strategy::StrategyPlan>> makePlan(strategy::DrawFact draw) const {
    return forward(runtime, std::move(draw));
  }
  // The port form; it shares the runtime.
  StrategyPlanSource port() const {
    return {runtime->descriptor(), [held = runtime](strategy::DrawFact draw) { return forward(held, std::move(draw)); }};
  }

 private:
  static asio::awaitable<std::optional<strategy::StrategyPlan>> forward(std::shared_ptr<const Runtime> held,
                                                                        strategy::DrawFact draw) {
    co_return co_await held->makePlan(std::move(draw));
  }
};

// A prepared cycle that is not frozen yet (or the frozen one of the current period).
struct PreparedUnifiedDistributionCycle {
  FrozenDistributionCycleContext context;
  DistributionAllocatorOutput allocation;
  std::vector<FrozenDistributionCommand> commands;  // in the order they are frozen

  friend bool operator==(const PreparedUnifiedDistributionCycle&, const PreparedUnifiedDistributionCycle&) = default;
};

// What a submission run or a manual command reached, per account and per attempt.
struct UnifiedSchedulerSubmissionReport {
  std::unordered_map<foundation::AccountID, LedgerAttemptState> states;
  std::unordered_map<foundation::AccountID, std::string> failureCodes;
  std::unordered_map<foundation::AccountID, std::vector<foundation::ActionID>> attemptsByAccount;
  std::unordered_map<foundation::ActionID, LedgerAttemptState> statesByAttempt;

  UnifiedSchedulerSubmissionReport() = default;
  explicit UnifiedSchedulerSubmissionReport(std::unordered_map<foundation::AccountID, LedgerAttemptState> states,
                                            std::unordered_map<foundation::AccountID, std::string> failureCodes = {})
      : states(std::move(states)), failureCodes(std::move(failureCodes)) {}

  friend bool operator==(const UnifiedSchedulerSubmissionReport&, const UnifiedSchedulerSubmissionReport&) = default;
};

// A person's decision on an attempt that waits for one.
struct UnifiedSchedulerManualCommand {
  struct VerifySuccess {
    LedgerManualActionRequest request;
    friend bool operator==(const VerifySuccess&, const VerifySuccess&) = default;
  };
  struct RetryAll {
    LedgerRetryRequest request;
    friend bool operator==(const RetryAll&, const RetryAll&) = default;
  };
  struct RetrySelected {
    LedgerRetryRequest request;
    friend bool operator==(const RetrySelected&, const RetrySelected&) = default;
  };
  struct AbandonPeriod {
    LedgerManualActionRequest request;
    friend bool operator==(const AbandonPeriod&, const AbandonPeriod&) = default;
  };

  std::variant<VerifySuccess, RetryAll, RetrySelected, AbandonPeriod> value;

  friend bool operator==(const UnifiedSchedulerManualCommand&, const UnifiedSchedulerManualCommand&) = default;
};

}  // namespace orv::distribution
