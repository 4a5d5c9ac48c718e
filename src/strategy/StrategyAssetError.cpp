#include "strategy/StrategyAssetError.h"

#include <array>
#include <string>
#include <utility>

namespace orv::strategy {

namespace {
constexpr std::array<std::string_view, 25> kStrategyAssetErrorWords = {
    "unsupportedLibraryVersion",
    "unsupportedAssetVersion",
    "unsupportedProduct",
    "staleEvidenceRevision",
    "duplicateEvidencePeriod",
    "staleLibraryRevision",
    "invalidRoot",
    "unsafePath",
    "symbolicLinkNotAllowed",
    "fileTooLarge",
    "invalidJSON",
    "invalidIdentity",
    "invalidMetadata",
    "invalidProduct",
    "invalidSchema",
    "payloadTooLarge",
    "payloadDigestMismatch",
    "duplicateIdentityWithDifferentContent",
    "capacityExceeded",
    "assetNotFound",
    "assetInUse",
    "persistenceFailure",
    "persistenceUncertain",
    "unsafePermissions",
    "storeQuarantined",
};
}  // namespace

std::string_view toString(StrategyAssetError::Kind kind) noexcept {
  return kStrategyAssetErrorWords[static_cast<std::size_t>(kind)];
}

StrategyAssetError::StrategyAssetError(Kind kind) : StrategyAssetError(kind, 0, 0, std::nullopt, std::nullopt) {}

StrategyAssetError::StrategyAssetError(Kind kind, std::uint64_t first, std::uint64_t second,
                                       std::optional<foundation::ProductID> product,
                                       std::optional<foundation::PeriodID> period)
    : kit::Error(std::string(toString(kind))),
      kind_(kind),
      first_(first),
      second_(second),
      product_(std::move(product)),
      period_(std::move(period)) {}

StrategyAssetError StrategyAssetError::unsupportedLibraryVersion(std::uint64_t version) {
  return StrategyAssetError(Kind::unsupportedLibraryVersion, version, 0, std::nullopt, std::nullopt);
}
StrategyAssetError StrategyAssetError::unsupportedAssetVersion(std::uint64_t version) {
  return StrategyAssetError(Kind::unsupportedAssetVersion, version, 0, std::nullopt, std::nullopt);
}
StrategyAssetError StrategyAssetError::unsupportedProduct(foundation::ProductID product) {
  return StrategyAssetError(Kind::unsupportedProduct, 0, 0, std::move(product), std::nullopt);
}
StrategyAssetError StrategyAssetError::staleEvidenceRevision(std::uint64_t expected, std::uint64_t received) {
  return StrategyAssetError(Kind::staleEvidenceRevision, expected, received, std::nullopt, std::nullopt);
}
StrategyAssetError StrategyAssetError::duplicateEvidencePeriod(foundation::PeriodID period) {
  return StrategyAssetError(Kind::duplicateEvidencePeriod, 0, 0, std::nullopt, std::move(period));
}
StrategyAssetError StrategyAssetError::staleLibraryRevision(std::uint64_t expected, std::uint64_t actual) {
  return StrategyAssetError(Kind::staleLibraryRevision, expected, actual, std::nullopt, std::nullopt);
}

}  // namespace orv::strategy
