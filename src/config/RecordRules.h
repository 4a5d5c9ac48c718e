#pragma once

// Rules shared by the configuration records: names entered by the user, and UUIDs written as text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Json.h"
#include "kit/Uuid.h"

namespace orv::config::detail {

// The text trimmed of white space and line breaks at both ends, when it is well-formed UTF-8 and
// holds 1 to `maximum` user-perceived characters; otherwise throws invalidValue.
std::string checkedName(std::string_view text, std::size_t maximum);

// Throws invalidValue when the text is not well-formed UTF-8 (it could never be written as JSON).
void requireUtf8(std::string_view text);

// A UUID as its canonical text, upper case; read in either case (anything else is dataCorrupted).
kit::json::Value uuidToJson(const kit::Uuid& uuid);
kit::Uuid uuidFromJson(const kit::json::Value& value);
kit::Uuid requiredUuid(const kit::json::ObjectReader& reader, std::string_view key);
std::optional<kit::Uuid> optionalUuid(const kit::json::ObjectReader& reader, std::string_view key);

}  // namespace orv::config::detail
