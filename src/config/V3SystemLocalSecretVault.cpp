#include "config/V3SystemLocalSecretVault.h"

#include <algorithm>

#include "config/V3LocalConfigurationError.h"
#include "config/V3LocalConfigurationIdentity.h"
#include "config/V3UserPasswordVerifier.h"
#include "kit/Json.h"
#include "kit/Service.h"
#include "kit/Text.h"

namespace orv::config {

namespace {

using foundation::AccountID;
using foundation::UserID;
using Error = V3LocalConfigurationError;

[[noreturn]] void keychainFail(Error error) { throw V3LocalConfigurationException(error); }

const std::string kUserService(V3LocalConfigurationIdentity::userCredentialService);
const std::string kRememberedService(V3LocalConfigurationIdentity::rememberedLoginService);
const std::string kPlatformService(V3LocalConfigurationIdentity::platformCredentialService);
const std::string kProxyService(V3LocalConfigurationIdentity::proxyCredentialService);

// Every failure of the item store is credentialUnavailable, a duplicate item on add included.
template <class F>
auto keychainCall(F&& f) {
  try {
    return f();
  } catch (const kit::SecretItemError&) {
    keychainFail(Error::credentialUnavailable);
  }
}

void requirePasswordLength(const std::string& password) {
  const std::size_t length = kit::text::graphemeCount(password);
  if (length == 0 || length > 1024) keychainFail(Error::invalidValue);
}

struct ScopedSecretPayload {
  std::int64_t schema = 1;
  kit::Uuid userID;
  kit::Uuid ownerID;
  std::optional<std::string> username;
  std::string password;
};

std::string encodePayload(const ScopedSecretPayload& p) {
  kit::json::Value out = kit::json::Value::object();
  out.set("schema", p.schema);
  out.set("userID", p.userID.upperString());
  out.set("ownerID", p.ownerID.upperString());
  if (p.username) out.set("username", *p.username);
  out.set("password", p.password);
  return kit::json::write(out);
}

std::optional<ScopedSecretPayload> decodePayload(const std::string& data) {
  try {
    const kit::json::Value value = kit::json::parse(data);
    ScopedSecretPayload p;
    p.schema = value.at("schema").asInt64();
    auto user = kit::Uuid::parse(value.at("userID").asString());
    auto owner = kit::Uuid::parse(value.at("ownerID").asString());
    if (!user || !owner) return std::nullopt;
    p.userID = *user;
    p.ownerID = *owner;
    if (const auto* name = value.find("username"); name != nullptr && !name->isNull()) p.username = name->asString();
    p.password = value.at("password").asString();
    return p;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The payload stored under the reference: none when there is no item; credentialUnavailable when it
// does not decode or has another schema.
std::optional<ScopedSecretPayload> readPayload(kit::SecretItemStore& items, const std::string& service,
                                               const V3SecretReference& reference) {
  const auto data = keychainCall([&] { return items.copy(service, reference.rawValue()); });
  if (!data) return std::nullopt;
  auto payload = decodePayload(*data);
  if (!payload || payload->schema != 1) keychainFail(Error::credentialUnavailable);
  return payload;
}

std::optional<V3UserPasswordVerifier> decodeVerifier(const std::string& data) {
  try {
    return kit::json::decode<V3UserPasswordVerifier>(kit::json::parse(data));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

V3SecretReference stage(kit::SecretItemStore& items, V3SecretReference::Kind kind, const std::string& service,
                        const ScopedSecretPayload& payload) {
  const V3SecretReference reference = V3SecretReference::random(kind);
  keychainCall([&] { items.add(service, reference.rawValue(), encodePayload(payload)); });
  return reference;
}

}  // namespace

V3SystemLocalSecretVault::V3SystemLocalSecretVault(std::shared_ptr<kit::SecretItemStore> items,
                                                   asio::any_io_executor blockingPool, std::int64_t iterations)
    : items_(std::move(items)),
      pool_(std::move(blockingPool)),
      iterations_(std::max<std::int64_t>(iterations, V3UserPasswordVerifier::kMinimumIterations)) {}

template <class F>
auto V3SystemLocalSecretVault::blocking(F f) {
  return kit::runBlocking(pool_, [mutex = mutex_, f = std::move(f)]() mutable {
    std::lock_guard lock(*mutex);
    return f();
  });
}

asio::awaitable<void> V3SystemLocalSecretVault::enrollUserPassword(std::string password, UserID userID) {
  co_await blocking([this, password = std::move(password), userID] {
    requirePasswordLength(password);
    const std::string account = userID.rawValue().upperString();
    if (keychainCall([&] { return items_->copy(kUserService, account); })) keychainFail(Error::duplicateIdentity);
    V3UserPasswordVerifier verifier;
    try {
      verifier = V3UserPasswordVerifier::make(password, userID, iterations_);
    } catch (const kit::Error&) {
      keychainFail(Error::credentialUnavailable);
    }
    keychainCall([&] { items_->add(kUserService, account, kit::json::write(kit::json::encode(verifier))); });
  });
}

asio::awaitable<void> V3SystemLocalSecretVault::verifyUserPassword(std::string password, UserID userID) {
  co_await blocking([this, password = std::move(password), userID] {
    if (password.empty()) keychainFail(Error::authenticationFailed);
    const auto data = keychainCall([&] { return items_->copy(kUserService, userID.rawValue().upperString()); });
    if (!data) keychainFail(Error::authenticationFailed);
    const auto verifier = decodeVerifier(*data);
    if (!verifier || !verifier->matches(password, userID)) keychainFail(Error::authenticationFailed);
  });
}

asio::awaitable<void> V3SystemLocalSecretVault::replaceUserPassword(std::string password, UserID userID) {
  co_await blocking([this, password = std::move(password), userID] {
    requirePasswordLength(password);
    const std::string account = userID.rawValue().upperString();
    if (!keychainCall([&] { return items_->copy(kUserService, account); })) keychainFail(Error::credentialUnavailable);
    V3UserPasswordVerifier verifier;
    try {
      verifier = V3UserPasswordVerifier::make(password, userID, iterations_);
    } catch (const kit::Error&) {
      keychainFail(Error::credentialUnavailable);
    }
    if (!keychainCall([&] { return items_->update(kUserService, account, kit::json::write(kit::json::encode(verifier))); })) {
      keychainFail(Error::credentialUnavailable);
    }
  });
}

asio::awaitable<void> V3SystemLocalSecretVault::removeUserPassword(UserID userID) {
  co_await blocking([this, userID] { keychainCall([&] { items_->remove(kUserService, userID.rawValue().upperString()); }); });
}

asio::awaitable<V3SecretReference> V3SystemLocalSecretVault::stagePlatformPassword(std::string password, UserID userID,
                                                                                   AccountID accountID) {
  co_return co_await blocking([this, password = std::move(password), userID, accountID] {
    requirePasswordLength(password);
    return stage(*items_, V3SecretReference::Kind::platformPassword, kPlatformService,
                 ScopedSecretPayload{1, userID.rawValue(), accountID.rawValue(), std::nullopt, password});
  });
}

asio::awaitable<V3SecretReference> V3SystemLocalSecretVault::stageProxySecret(V3ProxySecret secret, UserID userID,
                                                                              kit::Uuid proxyID) {
  co_return co_await blocking([this, secret = std::move(secret), userID, proxyID] {
    return stage(*items_, V3SecretReference::Kind::proxyCredentials, kProxyService,
                 ScopedSecretPayload{1, userID.rawValue(), proxyID, secret.username(), secret.password()});
  });
}

asio::awaitable<std::string> V3SystemLocalSecretVault::readPlatformPassword(V3SecretReference reference, UserID userID,
                                                                            AccountID accountID) {
  co_return co_await blocking([this, reference = std::move(reference), userID, accountID] {
    const auto payload = readPayload(*items_, kPlatformService, reference);
    if (!payload) keychainFail(Error::credentialUnavailable);
    if (payload->userID != userID.rawValue() || payload->ownerID != accountID.rawValue() || payload->username) {
      keychainFail(Error::userScopeMismatch);
    }
    return payload->password;
  });
}

asio::awaitable<V3ProxySecret> V3SystemLocalSecretVault::readProxySecret(V3SecretReference reference, UserID userID,
                                                                         kit::Uuid proxyID) {
  co_return co_await blocking([this, reference = std::move(reference), userID, proxyID] {
    const auto payload = readPayload(*items_, kProxyService, reference);
    if (!payload) keychainFail(Error::credentialUnavailable);
    if (payload->userID != userID.rawValue() || payload->ownerID != proxyID || !payload->username) {
      keychainFail(Error::userScopeMismatch);
    }
    return V3ProxySecret::make(*payload->username, payload->password);
  });
}

asio::awaitable<void> V3SystemLocalSecretVault::removeSecret(V3SecretReference reference, V3SecretOwner expectedOwner) {
  co_await blocking([this, reference = std::move(reference), expectedOwner] {
    const bool platform = reference.kind() == V3SecretReference::Kind::platformPassword;
    const std::string& service = platform ? kPlatformService : kProxyService;
    const auto payload = readPayload(*items_, service, reference);
    if (!payload) return;
    bool owned = false;
    if (const auto* account = std::get_if<V3SecretOwnerAccount>(&expectedOwner)) {
      owned = platform && payload->userID == account->userID.rawValue() &&
              payload->ownerID == account->accountID.rawValue() && !payload->username;
    } else {
      const auto& proxy = std::get<V3SecretOwnerProxy>(expectedOwner);
      owned = !platform && payload->userID == proxy.userID.rawValue() && payload->ownerID == proxy.proxyID &&
              payload->username.has_value();
    }
    if (!owned) keychainFail(Error::userScopeMismatch);
    keychainCall([&] { items_->remove(service, reference.rawValue()); });
  });
}

asio::awaitable<void> V3SystemLocalSecretVault::saveRememberedPassword(std::string password, UserID userID) {
  co_await blocking([this, password = std::move(password), userID] {
    requirePasswordLength(password);
    const std::string account = userID.rawValue().upperString();
    if (keychainCall([&] { return items_->update(kRememberedService, account, password); })) return;
    keychainCall([&] { items_->add(kRememberedService, account, password); });
  });
}

asio::awaitable<std::optional<std::string>> V3SystemLocalSecretVault::rememberedPassword(UserID userID) {
  co_return co_await blocking([this, userID]() -> std::optional<std::string> {
    auto data = keychainCall([&] { return items_->copy(kRememberedService, userID.rawValue().upperString()); });
    if (!data) return std::nullopt;
    if (data->empty() || !kit::text::isValidUtf8(*data)) keychainFail(Error::credentialUnavailable);
    return data;
  });
}

asio::awaitable<void> V3SystemLocalSecretVault::removeRememberedPassword(UserID userID) {
  co_await blocking(
      [this, userID] { keychainCall([&] { items_->remove(kRememberedService, userID.rawValue().upperString()); }); });
}

}  // namespace orv::config
