#pragma once

// The error of every editable user setting (preset odds and rebates, the distribution settings, the
// sleep-prevention switch). Each case carries its fixed text for the user.

#include <cstddef>
#include <functional>
#include <string_view>

#include "kit/Error.h"

namespace orv::strategy {

class V3EditableSettingsError : public kit::Error {
 public:
  enum class Kind { unavailable, invalidOdds, incompleteOdds, invalidRebate, corrupt, invalidSection };

  explicit V3EditableSettingsError(Kind kind);

  Kind kind() const noexcept { return kind_; }
  // The text shown to the user; the same as `message()`.
  const std::string& errorDescription() const noexcept { return message(); }

  friend bool operator==(const V3EditableSettingsError& a, const V3EditableSettingsError& b) noexcept {
    return a.kind_ == b.kind_;
  }

 private:
  Kind kind_;
};

// The case's stored word ("unavailable", "invalidOdds", …) and its user text.
std::string_view toString(V3EditableSettingsError::Kind kind) noexcept;
std::string_view descriptionOf(V3EditableSettingsError::Kind kind) noexcept;

}  // namespace orv::strategy

template <>
struct std::hash<orv::strategy::V3EditableSettingsError> {
  std::size_t operator()(const orv::strategy::V3EditableSettingsError& e) const noexcept {
    return std::hash<int>{}(static_cast<int>(e.kind()));
  }
};
