#include "foundation/KeychainReference.h"

#include "kit/Uuid.h"

namespace orv::foundation::detail {

bool isCanonicalReference(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  const std::string_view rest = text.substr(prefix.size());
  const auto uuid = kit::Uuid::parse(rest);
  return uuid && uuid->lowerString() == rest;
}

std::string randomReference(std::string_view prefix) {
  return std::string(prefix) + kit::Uuid::random().lowerString();
}

}  // namespace orv::foundation::detail
