#include "foundation/ExactJSONKeyValidator.h"

#include <string>
#include <unordered_set>

#include "foundation/AccountPlatformReadFailure.h"
#include "kit/Text.h"

namespace orv::foundation {

namespace {

// The parser already refused keys repeated byte for byte; this looks for two keys of one object that
// differ only in their canonical composition.
bool hasCanonicalDuplicate(const kit::json::Value& value) {
  if (value.isArray()) {
    for (const kit::json::Value& element : value.asArray()) {
      if (hasCanonicalDuplicate(element)) return true;
    }
    return false;
  }
  if (!value.isObject()) return false;
  const kit::json::Object& members = value.asObject();
  if (members.size() > 1) {
    std::unordered_set<std::string> seen;
    seen.reserve(members.size());
    for (const auto& [key, member] : members) {
      (void)member;
      if (!seen.insert(kit::text::isAscii(key) ? key : kit::text::toNfc(key)).second) return true;
    }
  }
  for (const auto& [key, member] : members) {
    (void)key;
    if (hasCanonicalDuplicate(member)) return true;
  }
  return false;
}

}  // namespace

kit::json::Value ExactJSONKeyValidator::validatedValue(std::string_view bytes) {
  kit::json::Value value;
  try {
    value = kit::json::parse(bytes, kit::json::ParseOptions{.maxDepth = kMaximumDepth});
  } catch (const kit::json::Error&) {
    throw AccountPlatformReadError(AccountPlatformReadFailure::unavailable);
  }
  if (hasCanonicalDuplicate(value)) throw AccountPlatformReadError(AccountPlatformReadFailure::unavailable);
  return value;
}

void ExactJSONKeyValidator::validate(std::string_view bytes) { (void)validatedValue(bytes); }

}  // namespace orv::foundation
