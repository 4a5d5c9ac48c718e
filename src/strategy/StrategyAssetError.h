#pragma once

// The one error of the strategy asset library, its store and its storage location. Its cases only:
// the library that raises them is not built yet. The type carries no text for users; the screens
// that show a strategy error choose their own wording.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "foundation/TextIdentifier.h"
#include "kit/Error.h"

namespace orv::strategy {

class StrategyAssetError : public kit::Error {
 public:
  // In their fixed order; the first six carry values.
  enum class Kind {
    unsupportedLibraryVersion,  // version
    unsupportedAssetVersion,    // version
    unsupportedProduct,         // product
    staleEvidenceRevision,      // expected, received
    duplicateEvidencePeriod,    // period
    staleLibraryRevision,       // expected, actual
    invalidRoot,
    unsafePath,
    symbolicLinkNotAllowed,
    fileTooLarge,
    invalidJSON,
    invalidIdentity,
    invalidMetadata,
    invalidProduct,
    invalidSchema,
    payloadTooLarge,
    payloadDigestMismatch,
    duplicateIdentityWithDifferentContent,
    capacityExceeded,
    assetNotFound,
    assetInUse,
    persistenceFailure,
    persistenceUncertain,
    unsafePermissions,
    storeQuarantined,
  };

  // A case without values (a case with values gets zeros and no identifier: use the makers below).
  explicit StrategyAssetError(Kind kind);
  static StrategyAssetError unsupportedLibraryVersion(std::uint64_t version);
  static StrategyAssetError unsupportedAssetVersion(std::uint64_t version);
  static StrategyAssetError unsupportedProduct(foundation::ProductID product);
  static StrategyAssetError staleEvidenceRevision(std::uint64_t expected, std::uint64_t received);
  static StrategyAssetError duplicateEvidencePeriod(foundation::PeriodID period);
  static StrategyAssetError staleLibraryRevision(std::uint64_t expected, std::uint64_t actual);

  Kind kind() const noexcept { return kind_; }
  // The version of the two version cases; the expected revision of the two revision cases.
  std::uint64_t first() const noexcept { return first_; }
  // The received (evidence) or actual (library) revision.
  std::uint64_t second() const noexcept { return second_; }
  const std::optional<foundation::ProductID>& product() const noexcept { return product_; }
  const std::optional<foundation::PeriodID>& period() const noexcept { return period_; }

  // Equal when the same case with equal values.
  friend bool operator==(const StrategyAssetError& a, const StrategyAssetError& b) noexcept {
    return a.kind_ == b.kind_ && a.first_ == b.first_ && a.second_ == b.second_ && a.product_ == b.product_ &&
           a.period_ == b.period_;
  }

 private:
  StrategyAssetError(Kind kind, std::uint64_t first, std::uint64_t second,
                     std::optional<foundation::ProductID> product, std::optional<foundation::PeriodID> period);

  Kind kind_;
  std::uint64_t first_ = 0;
  std::uint64_t second_ = 0;
  std::optional<foundation::ProductID> product_;
  std::optional<foundation::PeriodID> period_;
};

// The case's word ("unsupportedLibraryVersion", …, "storeQuarantined"): the error's code.
std::string_view toString(StrategyAssetError::Kind kind) noexcept;

}  // namespace orv::strategy

template <>
struct std::hash<orv::strategy::StrategyAssetError> {
  std::size_t operator()(const orv::strategy::StrategyAssetError& e) const noexcept {
    return std::hash<int>{}(static_cast<int>(e.kind())) * 31u + std::hash<std::uint64_t>{}(e.first()) * 7u +
           std::hash<std::uint64_t>{}(e.second());
  }
};
