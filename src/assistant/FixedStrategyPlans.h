#pragma once

// The user's stored strategy plans: the fixed strategy plans (made or imported, with an opaque JSON
// configuration, a switch and a place in the list) and their collection of at most 200, changed only
// under a revision check; and the account custom plans, written out row by row as texts.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/CaseError.h"
#include "foundation/RawValueEnum.h"
#include "kit/Instant.h"
#include "kit/Json.h"

namespace orv::assistant {

enum class FixedStrategyPlanSource { custom, imported };
enum class StrategyPlanPersistence { fixed, temporary };

namespace fixed_case {
using foundation::error_case::Plain;
}
using FixedStrategyPlanError =
    foundation::CaseError<fixed_case::Plain<"invalidPlan">, fixed_case::Plain<"maximumExceeded">,
                          fixed_case::Plain<"duplicateID">, fixed_case::Plain<"invalidOrdering">,
                          fixed_case::Plain<"temporaryPlanCannotPersist">, fixed_case::Plain<"conflict">,
                          fixed_case::Plain<"unscopedLegacyData">>;
namespace fixed_error {
using InvalidPlan = fixed_case::Plain<"invalidPlan">;
using MaximumExceeded = fixed_case::Plain<"maximumExceeded">;
using DuplicateID = fixed_case::Plain<"duplicateID">;
using InvalidOrdering = fixed_case::Plain<"invalidOrdering">;
using Conflict = fixed_case::Plain<"conflict">;
}  // namespace fixed_error

// 1 to 100 ASCII letters, digits, "_" or "-", not trimmed.
class FixedStrategyPlanID {
 public:
  static std::optional<FixedStrategyPlanID> make(std::string_view text);
  const std::string& rawValue() const noexcept { return rawValue_; }
  friend auto operator<=>(const FixedStrategyPlanID&, const FixedStrategyPlanID&) = default;

 private:
  explicit FixedStrategyPlanID(std::string rawValue) : rawValue_(std::move(rawValue)) {}
  std::string rawValue_;
};

struct FixedStrategyPlan {
  FixedStrategyPlanID id;
  std::string name;
  FixedStrategyPlanSource source = FixedStrategyPlanSource::custom;
  std::string lotteryType;
  std::string gameplay;
  bool enabled = false;
  std::int64_t position = 0;
  std::string configurationJSON;  // the exact bytes
  std::uint64_t revision = 1;
  kit::Instant createdAt;
  kit::Instant updatedAt;

  // The values as given, then validate().
  static FixedStrategyPlan make(FixedStrategyPlanID id, std::string name, FixedStrategyPlanSource source,
                                std::string lotteryType, std::string gameplay, bool enabled, std::int64_t position,
                                std::string configurationJSON, std::uint64_t revision, kit::Instant createdAt,
                                kit::Instant updatedAt);
  // invalidPlan: a name blank after trimming or over 100 UTF-8 bytes, an empty lottery type or gameplay,
  // a negative position, revision 0, or a configuration that is not a JSON object.
  void validate() const;

  friend bool operator==(const FixedStrategyPlan&, const FixedStrategyPlan&) = default;
};
// Eleven keys; the configuration's bytes in standard Base64, times in seconds since 2001. Decoding
// does not validate: a collection does, when the plan enters it.
kit::json::Value toJson(const FixedStrategyPlan& value);
FixedStrategyPlan fromJson(const kit::json::Value& value, kit::json::Tag<FixedStrategyPlan>);
kit::json::Value toJson(const FixedStrategyPlanID& value);
FixedStrategyPlanID fromJson(const kit::json::Value& value, kit::json::Tag<FixedStrategyPlanID>);

// At most 200 plans of distinct identifiers, the plan at index i at position i. Every change checks
// before it changes anything; a failed change leaves the collection as it was.
class FixedStrategyPlanCollection {
 public:
  static constexpr std::size_t maximumCount = 200;

  FixedStrategyPlanCollection() = default;
  // Count (maximumExceeded), identifiers (duplicateID), each plan (invalidPlan), then positions exactly
  // 0 to n−1 in any order (invalidOrdering).
  explicit FixedStrategyPlanCollection(std::vector<FixedStrategyPlan> plans);

  const std::vector<FixedStrategyPlan>& plans() const noexcept { return plans_; }

  // Appends at the end (the given position is ignored).
  void insert(FixedStrategyPlan plan);
  // Replaces the plan of that identifier when its revision is the expected one (else conflict); it keeps
  // its position and takes revision expected + 1.
  void update(FixedStrategyPlan plan, std::uint64_t expectedRevision);
  // Removes and returns the plan as stored; the later ones move up without a new revision.
  FixedStrategyPlan remove(const FixedStrategyPlanID& id, std::uint64_t expectedRevision);
  // The held identifiers in a new order (else invalidOrdering); each plan that moves takes a new revision.
  void reorder(const std::vector<FixedStrategyPlanID>& ids);
  // Switches the plan on or off with a new revision and change time, even when the value stays.
  void setEnabled(bool enabled, const FixedStrategyPlanID& id, std::uint64_t expectedRevision, kit::Instant at);

  friend bool operator==(const FixedStrategyPlanCollection&, const FixedStrategyPlanCollection&) = default;

 private:
  std::size_t indexFor(const FixedStrategyPlanID& id, std::uint64_t expectedRevision) const;

  std::vector<FixedStrategyPlan> plans_;
};

// ---- Account custom plans -------------------------------------------------------------------------

struct AccountCustomPlanRow {
  std::string selectionCode;
  std::string oddsText;
  std::string realAmountText;
  std::string virtualAmountText;
  friend bool operator==(const AccountCustomPlanRow&, const AccountCustomPlanRow&) = default;
};

struct AccountCustomPlanSingleBallRow {
  std::string itemKey;
  std::string oddsText;
  std::string realAmountText;
  std::string virtualAmountText;
  friend bool operator==(const AccountCustomPlanSingleBallRow&, const AccountCustomPlanSingleBallRow&) = default;
};

// A plan of an account written out as texts; nothing is parsed or judged.
struct AccountCustomPlan {
  std::string id;
  std::string name;
  std::string lotteryType;
  std::string gameplay;
  bool participating = false;
  kit::Instant createdAt;
  kit::Instant updatedAt;
  std::vector<AccountCustomPlanRow> rows;
  std::vector<AccountCustomPlanSingleBallRow> singleBallRows;
  std::string periodText;

  AccountCustomPlan settingParticipating(bool value, kit::Instant at) const;

  friend bool operator==(const AccountCustomPlan&, const AccountCustomPlan&) = default;
};

namespace custom_plan_case {
using foundation::error_case::Plain;
}
using AccountCustomPlanStoreError = foundation::CaseError<custom_plan_case::Plain<"unavailable">>;

// Ten keys always written ("singleBallRows" also when empty; read as empty when missing or null);
// times in seconds since 2001.
kit::json::Value toJson(const AccountCustomPlanRow& value);
void fromJson(const kit::json::Value& value, AccountCustomPlanRow& out);
kit::json::Value toJson(const AccountCustomPlanSingleBallRow& value);
void fromJson(const kit::json::Value& value, AccountCustomPlanSingleBallRow& out);
kit::json::Value toJson(const AccountCustomPlan& value);
void fromJson(const kit::json::Value& value, AccountCustomPlan& out);

}  // namespace orv::assistant

namespace orv::foundation {
template <>
struct RawValues<assistant::FixedStrategyPlanSource> {
  using E = assistant::FixedStrategyPlanSource;
  static constexpr RawValueTable<E, 2> table{{{{E::custom, "custom"}, {E::imported, "import"}}},
                                             "FixedStrategyPlanSource"};
};
template <>
struct RawValues<assistant::StrategyPlanPersistence> {
  using E = assistant::StrategyPlanPersistence;
  static constexpr RawValueTable<E, 2> table{{{{E::fixed, "fixed"}, {E::temporary, "temporary"}}},
                                             "StrategyPlanPersistence"};
};
}  // namespace orv::foundation
