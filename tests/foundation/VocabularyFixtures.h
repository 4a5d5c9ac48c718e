#pragma once

// Small builders of the shared vocabulary for tests.

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "foundation/AccountPlatformFacts.h"
#include "foundation/AccountSessionIdentity.h"
#include "foundation/DecimalAmount.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Decimal.h"
#include "kit/Json.h"
#include "kit/Uuid.h"

namespace orv::foundation::fixtures {

inline kit::Decimal decimal(std::string_view text) {
  auto value = kit::Decimal::parse(text);
  if (!value) throw std::invalid_argument("bad decimal in test");
  return *value;
}

inline DecimalAmount amount(std::string_view text) { return DecimalAmount(decimal(text)); }

// A UUID whose bytes are all `fill`, so that tests name distinct UUIDs by a number.
inline kit::Uuid uuid(std::uint8_t fill) {
  kit::Uuid::Bytes bytes;
  bytes.fill(fill);
  return kit::Uuid(bytes);
}

template <class Identifier>
Identifier text(std::string_view value) {
  auto id = Identifier::make(value);
  if (!id) throw std::invalid_argument("blank identifier in test");
  return *id;
}

inline PeriodID period(std::string_view value) { return text<PeriodID>(value); }
inline ProductID product(std::string_view value) { return text<ProductID>(value); }
inline PlayID play(std::string_view value) { return text<PlayID>(value); }

inline AccountSessionIdentity session(std::uint64_t generation = 1, std::uint8_t instance = 1) {
  return AccountSessionIdentity{UserID(uuid(0xA1)), AccountID(uuid(0xB2)), generation,
                                SessionInstanceID(uuid(instance))};
}

inline AccountPlayFacts playFacts(std::string_view id) {
  return AccountPlayFacts{play(id), amount("500"), amount("2000"), amount("9.8"), std::nullopt};
}

inline AccountProductFacts productFacts(std::string_view id, std::initializer_list<std::string_view> plays) {
  AccountProductFacts facts{product(id), amount("50000"), {}};
  for (const std::string_view p : plays) facts.plays.push_back(playFacts(p));
  return facts;
}

inline void putProduct(AccountPlatformFacts& facts, AccountProductFacts product) {
  const ProductID key = product.productID;
  facts.products.insert_or_assign(key, std::move(product));
}

// The error of reading `text` as T, or none when it reads.
template <class T>
std::optional<kit::json::Error> jsonDecodeError(std::string_view text) {
  try {
    kit::json::decodeText<T>(text);
    return std::nullopt;
  } catch (const kit::json::Error& error) {
    return error;
  }
}

template <class T>
std::optional<kit::json::ErrorCode> jsonDecodeFailure(std::string_view text) {
  const auto error = jsonDecodeError<T>(text);
  return error ? std::optional(error->errorCode()) : std::nullopt;
}

}  // namespace orv::foundation::fixtures
