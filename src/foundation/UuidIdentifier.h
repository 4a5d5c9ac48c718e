#pragma once

#include <compare>
#include <functional>

#include "kit/Json.h"
#include "kit/Uuid.h"

namespace orv::foundation {

// An identifier that wraps a UUID; JSON form {"rawValue": "<UPPER-CASE UUID>"}, read in either case.
// Each Tag makes a distinct type, so an account can never be passed where a user is expected.
template <class Tag>
class UuidIdentifier {
 public:
  // Any UUID is accepted; whoever creates the thing named supplies its UUID.
  constexpr explicit UuidIdentifier(const kit::Uuid& rawValue) : rawValue_(rawValue) {}

  constexpr const kit::Uuid& rawValue() const noexcept { return rawValue_; }

  friend constexpr bool operator==(const UuidIdentifier&, const UuidIdentifier&) = default;
  friend constexpr auto operator<=>(const UuidIdentifier&, const UuidIdentifier&) = default;

 private:
  kit::Uuid rawValue_;
};

namespace detail {
kit::json::Value uuidToJson(const kit::Uuid& uuid);
kit::Uuid uuidFromJson(const kit::json::Value& json);
}  // namespace detail

template <class Name>
kit::json::Value toJson(const UuidIdentifier<Name>& id) {
  return detail::uuidToJson(id.rawValue());
}

template <class Name>
UuidIdentifier<Name> fromJson(const kit::json::Value& json, kit::json::Tag<UuidIdentifier<Name>>) {
  return UuidIdentifier<Name>(detail::uuidFromJson(json));
}

using UserID = UuidIdentifier<struct UserIDTag>;
using AccountID = UuidIdentifier<struct AccountIDTag>;
using StrategyID = UuidIdentifier<struct StrategyIDTag>;
using StrategyInstanceID = UuidIdentifier<struct StrategyInstanceIDTag>;
using ActionID = UuidIdentifier<struct ActionIDTag>;
using RequestID = UuidIdentifier<struct RequestIDTag>;
using SessionInstanceID = UuidIdentifier<struct SessionInstanceIDTag>;

}  // namespace orv::foundation

template <class Tag>
struct std::hash<orv::foundation::UuidIdentifier<Tag>> {
  std::size_t operator()(const orv::foundation::UuidIdentifier<Tag>& id) const noexcept {
    return std::hash<orv::kit::Uuid>{}(id.rawValue());
  }
};
