#include "foundation/AccountInstanceID.h"

#include <algorithm>

#include "foundation/CoreBettingError.h"
#include "kit/Text.h"

namespace orv::foundation {

namespace {

bool isIdentifierCharacter(char c) {
  return kit::text::isAsciiLetterOrDigit(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

}  // namespace

std::optional<AccountInstanceID> AccountInstanceID::make(std::string_view text) {
  std::string trimmed = kit::text::trim(text);
  // Only ASCII is allowed, so the byte count is the character count.
  if (trimmed.size() < kMinimumLength || trimmed.size() > kMaximumLength) return std::nullopt;
  if (!std::all_of(trimmed.begin(), trimmed.end(), isIdentifierCharacter)) return std::nullopt;
  return AccountInstanceID(std::move(trimmed));
}

AccountInstanceID AccountInstanceID::validating(std::string_view text) {
  auto id = make(text);
  if (!id) throw CoreBettingError(CoreBettingError::InvalidAccountInstanceID{std::string(text)});
  return std::move(*id);
}

kit::json::Value toJson(const AccountInstanceID& id) { return kit::json::Value(id.rawValue()); }

AccountInstanceID fromJson(const kit::json::Value& value, kit::json::Tag<AccountInstanceID>) {
  auto id = AccountInstanceID::make(value.asString());
  if (!id) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", "账号实例标识无效");
  return std::move(*id);
}

}  // namespace orv::foundation
