#pragma once

// The value records of global distribution: the configuration with its swing-percent rule, the
// participants, results and frozen batches as stored, the play limits of the platform with the
// capacities and shortfalls built on them, and the errors of global distribution with their texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "assistant/BalanceSwingParticipants.h"
#include "assistant/StrategyInstanceValues.h"
#include "foundation/AccountInstanceID.h"
#include "foundation/CaseError.h"
#include "foundation/RawValueEnum.h"
#include "kit/Decimal.h"
#include "kit/Instant.h"
#include "kit/Json.h"

namespace orv::assistant {

// Enumerations with raw values are coded by foundation's codec.
using foundation::fromJson;
using foundation::toJson;

// An exact decimal as message, key and fingerprint text: "-" for negatives, "." as the point, no
// grouping, no exponent, no trailing zeros after the point ("12.5", "100", "0.0000001").
std::string distributionAmountText(const kit::Decimal& value);

// The answer of the overview odds barrier: whether every active account shows odds of one period
// observed within the window.
struct OverviewOddsBarrierResult {
  bool complete = false;
  std::int64_t expectedCount = 0;
  std::int64_t readyCount = 0;
  std::vector<std::string> readyAccounts;
  std::vector<std::string> missingAccounts;
  std::int64_t spreadMs = 0;
  std::string period;
  friend bool operator==(const OverviewOddsBarrierResult&, const OverviewOddsBarrierResult&) = default;
};

// ---- play limits, capacities and shortfalls

// What the platform allows one account on one item of the current period, in virtual units.
struct DistributionPlayLimit {
  // Throws GlobalDistributionError invalidCapacity for an empty item key or play, a single or period
  // limit not above zero, or an occupation below zero or above the period limit.
  DistributionPlayLimit(foundation::AccountInstanceID accountID, std::string itemKey, std::string play,
                        kit::Decimal singleLimit, kit::Decimal periodLimit, kit::Decimal occupiedInPeriod);

  foundation::AccountInstanceID accountID;
  std::string itemKey;
  std::string play;
  kit::Decimal singleLimit;
  kit::Decimal periodLimit;
  kit::Decimal occupiedInPeriod;
  friend bool operator==(const DistributionPlayLimit&, const DistributionPlayLimit&) = default;
};

// One account's line in a shortfall.
struct DistributionAccountRemaining {
  enum class Reason { playLimitReached, limitUnavailable, actualBalanceReached, capacityAvailable };
  std::string accountName;
  kit::Decimal remainingReal;
  Reason reason = Reason::limitUnavailable;
  friend bool operator==(const DistributionAccountRemaining&, const DistributionAccountRemaining&) = default;
};

// One item whose total could not be placed in full.
struct DistributionPlayLimitShortfall {
  std::string itemKey;
  std::string play;
  kit::Decimal requiredReal;
  kit::Decimal allocatedReal;
  kit::Decimal shortageReal;
  std::vector<DistributionAccountRemaining> remaining;

  // 额度不够：玩法「…」的「…」本期需要 …，所有账号加起来只够 …，还差 …；各账号余量：…。本批未提交。
  std::string userMessage() const;
  friend bool operator==(const DistributionPlayLimitShortfall&, const DistributionPlayLimitShortfall&) = default;
};

struct DistributionPlayLimitCapacity {
  struct Result {
    kit::Decimal real;
    DistributionAccountRemaining::Reason reason = DistributionAccountRemaining::Reason::limitUnavailable;
    friend bool operator==(const Result&, const Result&) = default;
  };
  // virtualLimit × share when both are above zero, else 0; exact, never rounded.
  static kit::Decimal realCapacity(const kit::Decimal& virtualLimit, const kit::Decimal& share);
  // The real amount an account can still take on an item, and the bound that holds it back.
  static Result capacity(const std::optional<DistributionPlayLimit>& limit, const kit::Decimal& share,
                         const kit::Decimal& periodUsedVirtual, const kit::Decimal& remainingActualBalance);
};

// What a shortfall does to a plan, by the phase of the instance that owns it.
struct DistributionShortfallPolicy {
  struct Disposition {
    enum class Kind { refuseToCreate, pauseRunningPlan };
    Kind kind = Kind::refuseToCreate;
    std::string message;
    friend bool operator==(const Disposition&, const Disposition&) = default;
  };
  // preheating → refuseToCreate(detail); active, recovering → pauseRunningPlan; paused, archived → none.
  static std::optional<Disposition> disposition(StrategyInstancePhase phase, std::string_view planName,
                                                const std::vector<DistributionPlayLimitShortfall>& shortfalls);
  static std::string pauseMessage(std::string_view planName, std::string_view detail,
                                  const std::vector<DistributionPlayLimitShortfall>& shortfalls);
};

// ---- errors

namespace global_case {
using foundation::error_case::Plain;
using foundation::error_case::Value;
}  // namespace global_case

class GlobalDistributionError
    : public foundation::CaseError<
          global_case::Value<"incompleteDistribution", std::string>,
          global_case::Value<"playLimitShortfall", std::vector<DistributionPlayLimitShortfall>>,
          global_case::Value<"oddsBarrierIncomplete", OverviewOddsBarrierResult>,
          global_case::Plain<"invalidSwingPercent">, global_case::Plain<"swingPercentAboveMaximum">,
          global_case::Plain<"invalidAmount">, global_case::Plain<"invalidNumericInput">,
          global_case::Plain<"invalidConfigurationRevision">, global_case::Plain<"missingCapacity">,
          global_case::Plain<"invalidCapacity">> {
 public:
  using IncompleteDistribution = global_case::Value<"incompleteDistribution", std::string>;
  using PlayLimitShortfall = global_case::Value<"playLimitShortfall", std::vector<DistributionPlayLimitShortfall>>;
  using OddsBarrierIncomplete = global_case::Value<"oddsBarrierIncomplete", OverviewOddsBarrierResult>;
  using InvalidSwingPercent = global_case::Plain<"invalidSwingPercent">;
  using SwingPercentAboveMaximum = global_case::Plain<"swingPercentAboveMaximum">;
  using InvalidAmount = global_case::Plain<"invalidAmount">;
  using InvalidNumericInput = global_case::Plain<"invalidNumericInput">;
  using InvalidConfigurationRevision = global_case::Plain<"invalidConfigurationRevision">;
  using MissingCapacity = global_case::Plain<"missingCapacity">;
  using InvalidCapacity = global_case::Plain<"invalidCapacity">;
  using CaseError::CaseError;

  // The user's text where the case has one: the shortfalls' texts on lines, the barrier text, the
  // swing-percent maximum; nothing for the other cases.
  std::optional<std::string> userMessage() const;
};

// 赔率未对齐到同一期（第 P 期）：已就绪 r/e 个账号[，缺 m 个]，观测时差 s 毫秒。本批不提交。
std::string oddsBarrierMessage(const OverviewOddsBarrierResult& result);

// ---- configuration and records

enum class GlobalDistributionMode { equal, swing };

struct GlobalDistributionConfiguration {
  // Throws GlobalDistributionError: invalidSwingPercent (not above 0), swingPercentAboveMaximum (above 200).
  GlobalDistributionConfiguration(GlobalDistributionMode mode, kit::Decimal swingPercent);

  static const kit::Decimal& legacySwingPercent();   // 200, for a stored percent of 0 or below
  static const kit::Decimal& maximumSwingPercent();  // 200
  // A stored percent brought into range, with a diagnostic line when it had to be.
  static kit::Decimal clampedSwingPercent(const kit::Decimal& value);

  GlobalDistributionMode mode;
  kit::Decimal swingPercent;
  friend bool operator==(const GlobalDistributionConfiguration&, const GlobalDistributionConfiguration&) = default;

 private:
  struct Unchecked {};
  GlobalDistributionConfiguration(Unchecked, GlobalDistributionMode mode, kit::Decimal swingPercent)
      : mode(mode), swingPercent(std::move(swingPercent)) {}
  friend GlobalDistributionConfiguration fromJson(const kit::json::Value&,
                                                  kit::json::Tag<GlobalDistributionConfiguration>);
};

struct GlobalDistributionConfigurationSnapshot {
  // Throws GlobalDistributionError invalidConfigurationRevision for revision 0.
  GlobalDistributionConfigurationSnapshot(std::uint64_t revision, GlobalDistributionConfiguration configuration);

  std::uint64_t revision;
  GlobalDistributionConfiguration configuration;
  friend bool operator==(const GlobalDistributionConfigurationSnapshot&,
                         const GlobalDistributionConfigurationSnapshot&) = default;

 private:
  struct Unchecked {};
  GlobalDistributionConfigurationSnapshot(Unchecked, std::uint64_t revision,
                                          GlobalDistributionConfiguration configuration)
      : revision(revision), configuration(std::move(configuration)) {}
  friend GlobalDistributionConfigurationSnapshot fromJson(const kit::json::Value&,
                                                          kit::json::Tag<GlobalDistributionConfigurationSnapshot>);
};

struct GlobalDistributionParticipant {
  foundation::AccountInstanceID accountID;
  std::string accountName;
  kit::Decimal actualBalance;
  std::string actualShare;  // the share text as stored, in tenths
  kit::Instant actualBalanceObservedAt;
  std::int64_t order = 0;
  ActualBalanceSource actualBalanceSource = ActualBalanceSource::accountPanel;
  friend bool operator==(const GlobalDistributionParticipant&, const GlobalDistributionParticipant&) = default;
};

struct GlobalDistributionAllocation {
  foundation::AccountInstanceID accountID;
  std::string accountName;
  kit::Decimal realAmount;
  std::int64_t virtualAmount = 0;
  friend bool operator==(const GlobalDistributionAllocation&, const GlobalDistributionAllocation&) = default;
};

struct GlobalDistributionResult {
  std::vector<GlobalDistributionAllocation> allocations;
  kit::Decimal unallocatedAmount;
  friend bool operator==(const GlobalDistributionResult&, const GlobalDistributionResult&) = default;
};

struct GlobalDistributionBatchItem {
  std::string itemKey;
  kit::Decimal total;
  friend bool operator==(const GlobalDistributionBatchItem&, const GlobalDistributionBatchItem&) = default;
};

struct FrozenGlobalDistributionItem {
  std::string itemKey;
  GlobalDistributionResult result;
  friend bool operator==(const FrozenGlobalDistributionItem&, const FrozenGlobalDistributionItem&) = default;
};

struct FrozenGlobalDistributionBatch {
  std::string batchID;
  std::string period;
  std::string distributionGeneration;
  std::uint64_t planRevision = 0;
  GlobalDistributionConfigurationSnapshot configuration;
  std::vector<GlobalDistributionParticipant> participants;
  std::vector<FrozenGlobalDistributionItem> items;
  friend bool operator==(const FrozenGlobalDistributionBatch&, const FrozenGlobalDistributionBatch&) = default;
};

// JSON: keys equal to the field names; decimals as numbers with their exact digits; instants as
// seconds since 2001. A configuration's stored swing percent is clamped when read; a participant
// without "actualBalanceSource" reads as account_panel.
kit::json::Value toJson(const GlobalDistributionConfiguration& value);
GlobalDistributionConfiguration fromJson(const kit::json::Value& value, kit::json::Tag<GlobalDistributionConfiguration>);
kit::json::Value toJson(const GlobalDistributionConfigurationSnapshot& value);
GlobalDistributionConfigurationSnapshot fromJson(const kit::json::Value& value,
                                                 kit::json::Tag<GlobalDistributionConfigurationSnapshot>);
kit::json::Value toJson(const GlobalDistributionParticipant& value);
GlobalDistributionParticipant fromJson(const kit::json::Value& value, kit::json::Tag<GlobalDistributionParticipant>);
kit::json::Value toJson(const GlobalDistributionAllocation& value);
GlobalDistributionAllocation fromJson(const kit::json::Value& value, kit::json::Tag<GlobalDistributionAllocation>);
kit::json::Value toJson(const GlobalDistributionResult& value);
GlobalDistributionResult fromJson(const kit::json::Value& value, kit::json::Tag<GlobalDistributionResult>);
kit::json::Value toJson(const GlobalDistributionBatchItem& value);
GlobalDistributionBatchItem fromJson(const kit::json::Value& value, kit::json::Tag<GlobalDistributionBatchItem>);
kit::json::Value toJson(const FrozenGlobalDistributionItem& value);
FrozenGlobalDistributionItem fromJson(const kit::json::Value& value, kit::json::Tag<FrozenGlobalDistributionItem>);
kit::json::Value toJson(const FrozenGlobalDistributionBatch& value);
FrozenGlobalDistributionBatch fromJson(const kit::json::Value& value, kit::json::Tag<FrozenGlobalDistributionBatch>);

}  // namespace orv::assistant

namespace orv::foundation {
template <>
struct RawValues<assistant::GlobalDistributionMode> {
  using E = assistant::GlobalDistributionMode;
  static constexpr RawValueTable<E, 2> table{{{{E::equal, "equal"}, {E::swing, "swing"}}}, "GlobalDistributionMode"};
};
template <>
struct RawValues<assistant::DistributionAccountRemaining::Reason> {
  using E = assistant::DistributionAccountRemaining::Reason;
  static constexpr RawValueTable<E, 4> table{{{{E::playLimitReached, "play_limit_reached"},
                                               {E::limitUnavailable, "limit_unavailable"},
                                               {E::actualBalanceReached, "actual_balance_reached"},
                                               {E::capacityAvailable, "capacity_available"}}},
                                             "DistributionAccountRemaining.Reason"};
};
}  // namespace orv::foundation
