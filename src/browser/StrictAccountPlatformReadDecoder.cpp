#include "browser/StrictAccountPlatformReadDecoder.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <set>

#include "browser/AccountWebSessionContracts.h"
#include "foundation/AccountPlatformReadFailure.h"
#include "foundation/ExactJSONKeyValidator.h"
#include "kit/Json.h"

namespace orv::browser {

namespace {

using kit::json::Value;

[[noreturn]] void refuse() {
  throw foundation::AccountPlatformReadError(foundation::AccountPlatformReadFailure::unavailable);
}

// The object's keys are exactly `expected` (the validator has already refused repeated keys).
const Value& exactObject(const Value* value, std::initializer_list<std::string_view> expected) {
  if (value == nullptr || !value->isObject()) refuse();
  const kit::json::Object& members = value->asObject();
  if (members.size() != expected.size()) refuse();
  for (std::string_view key : expected) {
    if (value->find(key) == nullptr) refuse();
  }
  return *value;
}

const std::string& exactString(const Value& object, std::string_view key) {
  const Value* value = object.find(key);
  if (value == nullptr || !value->isString()) refuse();
  return value->asString();
}

const std::string& nonEmptyString(const Value& object, std::string_view key) {
  const std::string& text = exactString(object, key);
  if (text.empty()) refuse();
  return text;
}

std::optional<std::string> optionalString(const Value& object, std::string_view key) {
  const Value* value = object.find(key);
  if (value == nullptr) refuse();
  if (value->isNull()) return std::nullopt;
  if (!value->isString()) refuse();
  return value->asString();
}

kit::Uuid uuid(const Value& object, std::string_view key) {
  const std::optional<kit::Uuid> parsed = kit::Uuid::parse(exactString(object, key));
  if (!parsed.has_value()) refuse();
  return *parsed;
}

// A number written as an integer (no fraction, no exponent) whose value is a non-negative signed
// 64-bit integer.
std::uint64_t exactUnsigned(const Value& object, std::string_view key) {
  const Value* value = object.find(key);
  if (value == nullptr || !value->isNumber()) refuse();
  const std::string& text = value->numberText();
  if (text.find_first_of(".eE") != std::string::npos) refuse();
  std::int64_t integer = 0;
  try {
    integer = value->asInt64();
  } catch (const kit::json::Error&) {
    refuse();
  }
  if (integer < 0) refuse();
  return static_cast<std::uint64_t>(integer);
}

double exactFiniteNumber(const Value& object, std::string_view key) {
  const Value* value = object.find(key);
  if (value == nullptr || !value->isNumber()) refuse();
  const double number = std::strtod(value->numberText().c_str(), nullptr);
  if (!std::isfinite(number)) refuse();
  return number;
}

AccountPlatformReadMessage::Product decodeProduct(const Value& element) {
  const Value& object = exactObject(&element, {"id", "totalPeriodLimit", "plays"});
  AccountPlatformReadMessage::Product product;
  product.id = nonEmptyString(object, "id");
  product.totalPeriodLimit = exactString(object, "totalPeriodLimit");
  const Value* plays = object.find("plays");
  if (!plays->isArray() || plays->asArray().empty()) refuse();
  std::set<std::string> playIDs;
  for (const Value& playValue : plays->asArray()) {
    const Value& play = exactObject(&playValue, {"id", "singleLimit", "periodLimit", "odds", "rebate"});
    AccountPlatformReadMessage::Product::Play decoded;
    decoded.id = nonEmptyString(play, "id");
    if (!playIDs.insert(decoded.id).second) refuse();
    decoded.singleLimit = exactString(play, "singleLimit");
    decoded.periodLimit = exactString(play, "periodLimit");
    decoded.odds = optionalString(play, "odds");
    decoded.rebate = optionalString(play, "rebate");
    product.plays.push_back(std::move(decoded));
  }
  return product;
}

}  // namespace

AccountPlatformReadMessage StrictAccountPlatformReadDecoder::decode(std::string_view text) {
  if (text.size() > AccountPlatformReadPageContract::maximumMessageBytes) refuse();
  const Value document = foundation::ExactJSONKeyValidator::validatedValue(text);
  const Value& root = exactObject(&document, {"schemaVersion", "userID", "accountID", "generation",
                                              "sessionInstanceID", "requestID", "period", "account", "products",
                                              "observedAt"});
  if (exactUnsigned(root, "schemaVersion") != 1) refuse();
  AccountPlatformReadMessage message;
  message.userID = uuid(root, "userID");
  message.accountID = uuid(root, "accountID");
  message.generation = exactUnsigned(root, "generation");
  if (message.generation == 0) refuse();
  message.sessionInstanceID = uuid(root, "sessionInstanceID");
  message.requestID = uuid(root, "requestID");

  const Value& account =
      exactObject(root.find("account"), {"memberAccount", "creditType", "platformQuota", "unsettledAmount"});
  message.memberAccount = nonEmptyString(account, "memberAccount");
  message.creditType = nonEmptyString(account, "creditType");
  message.platformQuota = exactString(account, "platformQuota");
  message.unsettledAmount = exactString(account, "unsettledAmount");

  const Value* products = root.find("products");
  if (!products->isArray() || products->asArray().size() != 2) refuse();
  message.observedAt = exactFiniteNumber(root, "observedAt");
  message.period = optionalString(root, "period");
  if (message.period.has_value() && message.period->empty()) refuse();

  std::set<std::string> productIDs;
  for (const Value& element : products->asArray()) {
    AccountPlatformReadMessage::Product product = decodeProduct(element);
    if (!productIDs.insert(product.id).second) refuse();
    message.products.push_back(std::move(product));
  }
  return message;
}

}  // namespace orv::browser
