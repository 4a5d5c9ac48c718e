#pragma once

// The identity, scope and phase of a strategy instance, as far as the workflow's decision snapshot
// carries them. The strategy instances themselves are not built yet.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/AccountInstanceID.h"
#include "foundation/RawValueEnum.h"

namespace orv::assistant {

// The validated identifier of a strategy instance: 12 to 120 ASCII letters, digits, "_" or "-".
class StrategyInstanceID {
 public:
  // Trims white space and newlines at both ends; nothing when the rest is no identifier.
  static std::optional<StrategyInstanceID> make(std::string_view text);

  const std::string& rawValue() const noexcept { return rawValue_; }

  friend bool operator==(const StrategyInstanceID&, const StrategyInstanceID&) = default;

 private:
  explicit StrategyInstanceID(std::string rawValue) : rawValue_(std::move(rawValue)) {}

  std::string rawValue_;
};

// Whether an instance runs for one account or for the global distribution.
struct StrategyInstanceScope {
  struct Global {
    friend bool operator==(const Global&, const Global&) = default;
  };

  static StrategyInstanceScope account(foundation::AccountInstanceID id) { return StrategyInstanceScope{std::move(id)}; }
  static StrategyInstanceScope global() { return StrategyInstanceScope{Global{}}; }

  std::variant<foundation::AccountInstanceID, Global> value;

  // The account of an account scope; nothing for the global one.
  const foundation::AccountInstanceID* accountInstanceID() const noexcept {
    return std::get_if<foundation::AccountInstanceID>(&value);
  }

  friend bool operator==(const StrategyInstanceScope&, const StrategyInstanceScope&) = default;
};

enum class StrategyInstancePhase { preheating, active, paused, recovering, archived };

}  // namespace orv::assistant

namespace orv::foundation {
template <>
struct RawValues<assistant::StrategyInstancePhase> {
  using E = assistant::StrategyInstancePhase;
  static constexpr RawValueTable<E, 5> table{{{{E::preheating, "preheating"},
                                               {E::active, "active"},
                                               {E::paused, "paused"},
                                               {E::recovering, "recovering"},
                                               {E::archived, "archived"}}},
                                             "StrategyInstancePhase"};
};
}  // namespace orv::foundation
