#include "config/V3UserPasswordVerifier.h"

#include "kit/Base64.h"
#include "kit/Crypto.h"

namespace orv::config {

V3UserPasswordVerifier V3UserPasswordVerifier::make(std::string_view password, const foundation::UserID& userID,
                                                    std::int64_t iterations) {
  V3UserPasswordVerifier result;
  result.userID = userID.rawValue();
  result.salt = kit::crypto::randomBytes(kSaltLength);
  result.iterations = iterations;
  result.verifier = derive(password, result.salt, iterations);
  return result;
}

bool V3UserPasswordVerifier::isAcceptable(const foundation::UserID& user) const {
  return schema == kSchema && userID == user.rawValue() && salt.size() == kSaltLength &&
         iterations >= kMinimumIterations && iterations <= kMaximumIterations && verifier.size() == kDigestLength;
}

bool V3UserPasswordVerifier::matches(std::string_view password, const foundation::UserID& user) const {
  if (!isAcceptable(user)) return false;
  return constantTimeEqual(derive(password, salt, iterations), verifier);
}

std::vector<std::uint8_t> V3UserPasswordVerifier::derive(std::string_view password, std::span<const std::uint8_t> salt,
                                                         std::int64_t iterations) {
  return kit::crypto::pbkdf2HmacSha256(password, salt, static_cast<std::uint32_t>(iterations), kDigestLength);
}

bool V3UserPasswordVerifier::constantTimeEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  std::uint8_t difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<std::uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

kit::json::Value toJson(const V3UserPasswordVerifier& v) {
  kit::json::Value out = kit::json::Value::object();
  out.set("schema", v.schema);
  out.set("userID", v.userID.upperString());
  out.set("salt", kit::base64::encode(v.salt));
  out.set("iterations", v.iterations);
  out.set("verifier", kit::base64::encode(v.verifier));
  return out;
}

V3UserPasswordVerifier fromJson(const kit::json::Value& value, kit::json::Tag<V3UserPasswordVerifier>) {
  auto bytes = [&](std::string_view key) {
    auto decoded = kit::base64::decode(value.at(key).asString());
    if (!decoded) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, std::string(key), "not Base64");
    return *decoded;
  };
  auto user = kit::Uuid::parse(value.at("userID").asString());
  if (!user) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "userID", "not a UUID");
  V3UserPasswordVerifier v;
  v.schema = value.at("schema").asInt64();
  v.userID = *user;
  v.salt = bytes("salt");
  v.iterations = value.at("iterations").asInt64();
  v.verifier = bytes("verifier");
  return v;
}

}  // namespace orv::config
