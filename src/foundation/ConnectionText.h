#pragma once

#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/AccountConnectionConfigurationError.h"
#include "kit/Json.h"

namespace orv::foundation {

namespace detail {
struct ConnectionTextTag {};
}  // namespace detail

// The shape of the single-text connection records (home address, proxy host, display value, keychain
// references): a value exists only in normal form. `Derived` gives
//   static std::optional<std::string> normalized(std::string_view)   // the normal form, or none
//   using Failure = AccountConnectionConfigurationError::…;           // the case of `validating`
//   static constexpr std::string_view kJsonMessage = "…";            // the JSON reading error's text
// JSON: a bare string; reading normalises, and anything that is not an acceptable string (another JSON
// type included) is dataCorrupted with the record's message.
template <class Derived>
class ConnectionText : public detail::ConnectionTextTag {
 public:
  static std::optional<Derived> make(std::string_view text) {
    auto normalized = Derived::normalized(text);
    if (!normalized) return std::nullopt;
    Derived value;
    value.rawValue_ = std::move(*normalized);
    return value;
  }
  // The same; throws AccountConnectionConfigurationError with the record's case.
  static Derived validating(std::string_view text) {
    auto value = make(text);
    if (!value) throw AccountConnectionConfigurationError(typename Derived::Failure{});
    return std::move(*value);
  }

  const std::string& rawValue() const noexcept { return rawValue_; }

  friend bool operator==(const ConnectionText& a, const ConnectionText& b) {
    return a.rawValue_ == b.rawValue_;
  }

  friend kit::json::Value toJson(const ConnectionText& value) { return kit::json::Value(value.rawValue_); }
  friend Derived fromJson(const kit::json::Value& value, kit::json::Tag<Derived>) {
    auto decoded = value.isString() ? make(value.asString()) : std::nullopt;
    if (!decoded) {
      throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", std::string(Derived::kJsonMessage));
    }
    return std::move(*decoded);
  }

 protected:
  ConnectionText() = default;

 private:
  std::string rawValue_;
};

// Whether the text holds a white-space or control character (Cc, Cf) anywhere, surrounding white
// space included: the common refusal of the connection texts.
bool hasBlankOrControl(std::string_view text);

}  // namespace orv::foundation

template <class T>
requires std::derived_from<T, orv::foundation::detail::ConnectionTextTag>
struct std::hash<T> {
  std::size_t operator()(const T& value) const noexcept { return std::hash<std::string>{}(value.rawValue()); }
};
