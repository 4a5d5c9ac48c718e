#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Json.h"

namespace orv::foundation {

namespace detail {

// The text of a text identifier: trimmed of white space and newlines at both ends and not empty.
// Canonically equivalent texts ("é" and "e\u0301") compare and hash alike, by their NFC form.
class IdentifierText {
 public:
  static std::optional<IdentifierText> make(std::string_view text);

  const std::string& text() const noexcept { return text_; }
  // The text that equality, order and hashing use.
  const std::string& comparisonKey() const noexcept { return nfc_.empty() ? text_ : nfc_; }

 private:
  std::string text_;
  std::string nfc_;  // the NFC form where it differs from text_, else empty
};

// Reads a JSON string through IdentifierText::make; a blank one is corrupt data.
IdentifierText identifierTextFromJson(const kit::json::Value& json);

}  // namespace detail

// An identifier that wraps a trimmed, non-empty text; JSON form a plain string. Each Tag makes a
// distinct type, so a play can never be passed where a period is expected.
template <class Tag>
class TextIdentifier {
 public:
  // Trims white space and newlines from both ends; no value when nothing is left. Inner characters
  // are kept as they are.
  static std::optional<TextIdentifier> make(std::string_view rawValue) {
    auto text = detail::IdentifierText::make(rawValue);
    if (!text) return std::nullopt;
    return TextIdentifier(std::move(*text));
  }

  const std::string& rawValue() const noexcept { return text_.text(); }

  friend bool operator==(const TextIdentifier& a, const TextIdentifier& b) {
    return a.text_.comparisonKey() == b.text_.comparisonKey();
  }
  // An order for ordered containers and reproducible iteration: by the bytes of the NFC form.
  friend std::strong_ordering operator<=>(const TextIdentifier& a, const TextIdentifier& b) {
    return a.text_.comparisonKey() <=> b.text_.comparisonKey();
  }

  std::size_t hash() const noexcept { return std::hash<std::string>{}(text_.comparisonKey()); }

 private:
  template <class Name>
  friend TextIdentifier<Name> fromJson(const kit::json::Value& json, kit::json::Tag<TextIdentifier<Name>>);

  explicit TextIdentifier(detail::IdentifierText text) : text_(std::move(text)) {}

  detail::IdentifierText text_;
};

// A plain JSON string; reading trims it and refuses a blank one.
template <class Name>
kit::json::Value toJson(const TextIdentifier<Name>& id) {
  return kit::json::Value(id.rawValue());
}

template <class Name>
TextIdentifier<Name> fromJson(const kit::json::Value& json, kit::json::Tag<TextIdentifier<Name>>) {
  return TextIdentifier<Name>(detail::identifierTextFromJson(json));
}

// The schema of a strategy asset.
using StrategySchemaID = TextIdentifier<struct StrategySchemaIDTag>;
// A draw period, its number as text. Before a period reaches a file name, an SQL value or an order
// comparison, read it as a PeriodNumber.
using PeriodID = TextIdentifier<struct PeriodIDTag>;
// A game product of the betting platform ("orvane20", "orvane_disk").
using ProductID = TextIdentifier<struct ProductIDTag>;
// A play of the play catalog ("sum.13").
using PlayID = TextIdentifier<struct PlayIDTag>;

}  // namespace orv::foundation

template <class Tag>
struct std::hash<orv::foundation::TextIdentifier<Tag>> {
  std::size_t operator()(const orv::foundation::TextIdentifier<Tag>& id) const noexcept { return id.hash(); }
};
