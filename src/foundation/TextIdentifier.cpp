#include "foundation/TextIdentifier.h"

#include "kit/Text.h"

namespace orv::foundation::detail {

std::optional<IdentifierText> IdentifierText::make(std::string_view text) {
  IdentifierText result;
  result.text_ = kit::text::trim(text);
  if (result.text_.empty()) return std::nullopt;
  // Text that is not valid UTF-8 keeps its own bytes as its comparison key: normalising would turn
  // every bad sequence into U+FFFD and make different identifiers equal.
  if (!kit::text::isAscii(result.text_) && kit::text::isValidUtf8(result.text_)) {
    std::string nfc = kit::text::toNfc(result.text_);
    if (nfc != result.text_) result.nfc_ = std::move(nfc);
  }
  return result;
}

IdentifierText identifierTextFromJson(const kit::json::Value& json) {
  auto text = IdentifierText::make(json.asString());
  if (!text) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", "blank identifier");
  return std::move(*text);
}

}  // namespace orv::foundation::detail
