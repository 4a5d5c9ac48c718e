#include "config/V3LocalFileSecretVault.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>

#include "config/V3LocalConfigurationError.h"
#include "config/V3UserPasswordVerifier.h"
#include "kit/Base64.h"
#include "kit/Crypto.h"
#include "kit/FileHandle.h"
#include "kit/Json.h"
#include "kit/Service.h"

namespace orv::config {

namespace {

using foundation::AccountID;
using foundation::UserID;
using kit::FileHandle;
using kit::FileStatus;
using kit::FileSystem;
using kit::json::Value;
using Error = V3LocalConfigurationError;

[[noreturn]] void vaultFail(Error error) { throw V3LocalConfigurationException(error); }

struct ProxyEntry {
  std::string userID;
  std::string proxyID;
  std::string username;
  Value password;  // a string (older plain form) or a protected value
};

struct PlatformEntry {
  std::string userID;
  std::string accountID;
  Value password;
};

struct SecretsDocument {
  std::map<std::string, Value> userPasswords;  // a string (older plain form) or a verifier object
  std::map<std::string, Value> rememberedPasswords;
  std::map<std::string, ProxyEntry> proxySecrets;
  std::map<std::string, PlatformEntry> platformPasswords;
};

using JsonError = kit::json::Error;
using JsonCode = kit::json::ErrorCode;

const Value& secretValue(const Value& value, const std::string& path) {
  if (!value.isString() && !value.isObject()) throw JsonError(JsonCode::typeMismatch, path, "expected a string or an object");
  return value;
}

const kit::json::Object& objectAt(const Value& document, std::string_view key) {
  const Value& value = document.at(key);
  return value.asObject();
}

SecretsDocument decodeSecrets(std::string_view bytes) {
  const Value root = kit::json::parse(bytes);
  SecretsDocument doc;
  for (const auto& [key, value] : objectAt(root, "userPasswords")) doc.userPasswords[key] = secretValue(value, key);
  for (const auto& [key, value] : objectAt(root, "rememberedPasswords")) {
    doc.rememberedPasswords[key] = secretValue(value, key);
  }
  for (const auto& [key, value] : objectAt(root, "proxySecrets")) {
    doc.proxySecrets[key] = ProxyEntry{value.at("userID").asString(), value.at("proxyID").asString(),
                                       value.at("username").asString(), secretValue(value.at("password"), key)};
  }
  for (const auto& [key, value] : objectAt(root, "platformPasswords")) {
    doc.platformPasswords[key] = PlatformEntry{value.at("userID").asString(), value.at("accountID").asString(),
                                               secretValue(value.at("password"), key)};
  }
  return doc;
}

std::string encodeSecrets(const SecretsDocument& doc) {
  Value root = Value::object();
  Value users = Value::object();
  for (const auto& [key, value] : doc.userPasswords) users.set(key, value);
  Value remembered = Value::object();
  for (const auto& [key, value] : doc.rememberedPasswords) remembered.set(key, value);
  Value proxies = Value::object();
  for (const auto& [key, e] : doc.proxySecrets) {
    Value entry = Value::object();
    entry.set("userID", e.userID);
    entry.set("proxyID", e.proxyID);
    entry.set("username", e.username);
    entry.set("password", e.password);
    proxies.set(key, std::move(entry));
  }
  Value platforms = Value::object();
  for (const auto& [key, e] : doc.platformPasswords) {
    Value entry = Value::object();
    entry.set("userID", e.userID);
    entry.set("accountID", e.accountID);
    entry.set("password", e.password);
    platforms.set(key, std::move(entry));
  }
  root.set("userPasswords", std::move(users));
  root.set("rememberedPasswords", std::move(remembered));
  root.set("proxySecrets", std::move(proxies));
  root.set("platformPasswords", std::move(platforms));
  std::string out;
  for (const char c : kit::json::write(root, kit::json::WriteOptions{.indent = false, .sortKeys = true})) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

// Where a protected value sits: sealing binds the ciphertext to it, so that a value copied into
// another entry, or an entry given to another owner, no longer opens.
std::string slotOf(std::string_view map, std::string_view key, std::string_view owner) {
  return std::string(map) + "\n" + std::string(key) + "\n" + std::string(owner);
}

}  // namespace

struct V3LocalFileSecretVault::Impl {
  std::filesystem::path path;
  std::int64_t iterations;
  FileSystem* fs;
  std::shared_ptr<kit::SecretItemStore> keyItems;
  std::mutex mutex;

  // --- the key of the protected values ----------------------------------------------------------

  struct Key {
    std::string id;
    std::vector<std::uint8_t> bytes;
  };

  std::optional<Key> loadKey() {
    std::optional<std::string> data;
    try {
      data = keyItems->copy(std::string(kKeyService), std::string(kKeyAccount));
    } catch (const kit::SecretItemError&) {
      vaultFail(Error::credentialUnavailable);
    }
    if (!data) return std::nullopt;
    try {
      const Value value = kit::json::parse(*data);
      auto bytes = kit::base64::decode(value.at("key").asString());
      if (!bytes || bytes->size() != 32) vaultFail(Error::credentialUnavailable);
      return Key{value.at("keyID").asString(), std::move(*bytes)};
    } catch (const JsonError&) {
      vaultFail(Error::credentialUnavailable);
    }
  }

  Key keyForSealing() {
    if (auto key = loadKey()) return *key;
    Key key{kit::Uuid::random().lowerString(), kit::crypto::randomBytes(32)};
    Value item = Value::object();
    item.set("keyID", key.id);
    item.set("key", kit::base64::encode(key.bytes));
    try {
      keyItems->add(std::string(kKeyService), std::string(kKeyAccount), kit::json::write(item));
    } catch (const kit::SecretItemError& error) {
      // Another process made the key first: use that one.
      if (error.itemCode() == kit::SecretItemErrorCode::itemExists) {
        if (auto existing = loadKey()) return *existing;
      }
      vaultFail(Error::credentialUnavailable);
    }
    return key;
  }

  Value seal(std::string_view secret, const std::string& slot, std::optional<Key>& key) {
    if (!key) key = keyForSealing();
    const auto nonce = kit::crypto::randomBytes(12);
    const auto sealed = kit::crypto::aes256GcmSeal(key->bytes, nonce, secret, slot);
    Value value = Value::object();
    value.set("cipher", "AES-256-GCM");
    value.set("keyID", key->id);
    value.set("nonce", kit::base64::encode(nonce));
    value.set("sealed", kit::base64::encode(sealed));
    return value;
  }

  std::string open(const Value& value, const std::string& slot) {
    if (value.isString()) return value.asString();
    try {
      const auto key = loadKey();
      if (!key || value.at("cipher").asString() != "AES-256-GCM" || value.at("keyID").asString() != key->id) {
        vaultFail(Error::credentialUnavailable);
      }
      const auto nonce = kit::base64::decode(value.at("nonce").asString());
      const auto sealed = kit::base64::decode(value.at("sealed").asString());
      if (!nonce || !sealed || nonce->size() != 12) vaultFail(Error::credentialUnavailable);
      auto secret = kit::crypto::aes256GcmOpen(key->bytes, *nonce, *sealed, slot);
      if (!secret) vaultFail(Error::credentialUnavailable);
      return std::move(*secret);
    } catch (const JsonError&) {
      vaultFail(Error::credentialUnavailable);
    } catch (const V3LocalConfigurationException&) {
      throw;
    } catch (const kit::Error&) {
      vaultFail(Error::credentialUnavailable);
    }
  }

  // --- checks of the folder and the file ----------------------------------------------------------

  void check(int fd, bool directory) {
    FileStatus status;
    if (fs->fstat(fd, status) < 0) vaultFail(Error::credentialUnavailable);
    const bool rightType = directory ? status.type == kit::FileType::directory : status.type == kit::FileType::regular;
    if (!rightType || status.owner != ::geteuid() || (status.mode & 077) != 0) vaultFail(Error::credentialUnavailable);
    if (!directory && (status.links != 1 || status.size > kMaximumFileSize)) vaultFail(Error::credentialUnavailable);
    if (fs->hasExtendedAcl(fd) != 0) vaultFail(Error::credentialUnavailable);
  }

  FileHandle openChecked(const std::function<int()>& open, bool directory) {
    int fd;
    do {
      fd = open();
    } while (fd == -EINTR);
    if (fd < 0) vaultFail(Error::credentialUnavailable);
    FileHandle handle(*fs, fd);
    check(fd, directory);
    return handle;
  }

  // --- reading and writing the document ---------------------------------------------------------

  SecretsDocument read() {
    FileStatus status;
    const int found = fs->stat(path, status, false);
    if (found == -ENOENT) return {};
    if (found < 0) vaultFail(Error::credentialUnavailable);
    FileHandle file = openChecked(
        [&] { return fs->open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0); }, false);
    std::string bytes;
    std::vector<char> buffer(16'384);
    while (true) {
      const std::int64_t n = fs->read(file.fd(), buffer.data(), buffer.size());
      if (n == -EINTR) continue;
      if (n < 0) vaultFail(Error::credentialUnavailable);
      if (n == 0) break;
      if (bytes.size() + static_cast<std::uint64_t>(n) > kMaximumFileSize) vaultFail(Error::credentialUnavailable);
      bytes.append(buffer.data(), static_cast<std::size_t>(n));
    }
    file.reset();
    return decodeSecrets(bytes);
  }

  // Leaves no password in the clear: plain user passwords become verifiers, other plain values are sealed.
  void protect(SecretsDocument& doc) {
    std::optional<Key> key;
    for (auto& [user, value] : doc.userPasswords) {
      if (!value.isString()) continue;
      const auto userID = kit::Uuid::parse(user);
      const std::string password = value.asString();
      value = kit::json::encode(V3UserPasswordVerifier::make(password, UserID(userID.value_or(kit::Uuid())), iterations));
      if (!userID) value.set("userID", user);  // a key that is no UUID keeps its text and never verifies
    }
    for (auto& [user, value] : doc.rememberedPasswords) {
      if (value.isString()) value = seal(value.asString(), slotOf("rememberedPasswords", user, user), key);
    }
    for (auto& [reference, entry] : doc.proxySecrets) {
      if (entry.password.isString()) {
        entry.password = seal(entry.password.asString(), proxySlot(reference, entry), key);
      }
    }
    for (auto& [reference, entry] : doc.platformPasswords) {
      if (entry.password.isString()) {
        entry.password = seal(entry.password.asString(), platformSlot(reference, entry), key);
      }
    }
  }

  static std::string proxySlot(const std::string& reference, const ProxyEntry& e) {
    return slotOf("proxySecrets", reference, e.userID + "\n" + e.proxyID + "\n" + e.username);
  }
  static std::string platformSlot(const std::string& reference, const PlatformEntry& e) {
    return slotOf("platformPasswords", reference, e.userID + "\n" + e.accountID);
  }

  void write(SecretsDocument doc) {
    protect(doc);
    const std::string bytes = encodeSecrets(doc);
    FileHandle directory = openChecked(
        [&] { return fs->open(path.parent_path(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0); },
        true);
    const std::string name = path.filename().string();
    FileStatus existing;
    const int found = fs->statAt(directory.fd(), name, existing, false);
    if (found == 0) {
      openChecked([&] { return fs->openAt(directory.fd(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0); },
                  false);
    } else if (found != -ENOENT) {
      vaultFail(Error::credentialUnavailable);
    }
    const std::string temporary = ".secret-write-" + kit::Uuid::random().upperString();
    int fd;
    do {
      fd = fs->openAt(directory.fd(), temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd == -EINTR);
    if (fd < 0) vaultFail(Error::persistenceFailed);
    FileHandle file(*fs, fd);
    try {
      check(fd, false);
      std::size_t written = 0;
      while (written < bytes.size()) {
        const std::int64_t n = fs->write(fd, bytes.data() + written, bytes.size() - written);
        if (n == -EINTR) continue;
        if (n <= 0) vaultFail(Error::persistenceFailed);
        written += static_cast<std::size_t>(n);
      }
      if (fs->fsync(fd) < 0) vaultFail(Error::persistenceFailed);
      if (fs->renameAt(directory.fd(), temporary, directory.fd(), name) < 0) vaultFail(Error::persistenceFailed);
      if (fs->fsync(directory.fd()) < 0) vaultFail(Error::persistenceFailed);
    } catch (...) {
      file.reset();
      fs->unlinkAt(directory.fd(), temporary);
      throw;
    }
    file.reset();
    fs->unlinkAt(directory.fd(), temporary);  // gone after the rename: nothing happens
  }

  // --- operations ---------------------------------------------------------------------------------

  static std::string userKey(const UserID& userID) { return userID.rawValue().upperString(); }

  void setUserPassword(const std::string& password, const UserID& userID) {
    SecretsDocument doc = read();
    doc.userPasswords[userKey(userID)] = kit::json::encode(V3UserPasswordVerifier::make(password, userID, iterations));
    write(std::move(doc));
  }

  void verify(const std::string& password, const UserID& userID) {
    const SecretsDocument doc = read();
    const auto found = doc.userPasswords.find(userKey(userID));
    if (found == doc.userPasswords.end()) vaultFail(Error::authenticationFailed);
    if (found->second.isString()) {
      if (!kit::crypto::constantTimeEquals(std::string_view(password), std::string_view(found->second.asString()))) {
        vaultFail(Error::authenticationFailed);
      }
      return;
    }
    std::optional<V3UserPasswordVerifier> verifier;
    try {
      verifier = kit::json::decode<V3UserPasswordVerifier>(found->second);
    } catch (const std::exception&) {
      vaultFail(Error::authenticationFailed);
    }
    if (!verifier->matches(password, userID)) vaultFail(Error::authenticationFailed);
  }
};

V3LocalFileSecretVault::V3LocalFileSecretVault(std::filesystem::path fileURL,
                                               std::shared_ptr<kit::SecretItemStore> keyItems,
                                               asio::any_io_executor blockingPool, Options options)
    : fileURL_(std::move(fileURL)),
      iterations_(std::clamp(options.iterations, V3UserPasswordVerifier::kMinimumIterations,
                             V3UserPasswordVerifier::kMaximumIterations)),
      impl_(std::make_shared<Impl>()),
      pool_(std::move(blockingPool)) {
  impl_->path = fileURL_;
  impl_->iterations = iterations_;
  impl_->fs = options.fileSystem;
  impl_->keyItems = std::move(keyItems);
}

template <class F>
auto V3LocalFileSecretVault::blocking(F f) {
  return kit::runBlocking(pool_, [impl = impl_, f = std::move(f)]() mutable {
    std::lock_guard lock(impl->mutex);
    return f(*impl);
  });
}

void V3LocalFileSecretVault::decodeDocumentForTesting(std::string_view bytes) { (void)decodeSecrets(bytes); }

asio::awaitable<bool> V3LocalFileSecretVault::hasUserPassword(UserID userID) {
  co_return co_await blocking([userID](Impl& impl) { return impl.read().userPasswords.contains(Impl::userKey(userID)); });
}

asio::awaitable<void> V3LocalFileSecretVault::enrollUserPassword(std::string password, UserID userID) {
  co_await blocking([password = std::move(password), userID](Impl& impl) { impl.setUserPassword(password, userID); });
}

asio::awaitable<void> V3LocalFileSecretVault::replaceUserPassword(std::string password, UserID userID) {
  co_await blocking([password = std::move(password), userID](Impl& impl) { impl.setUserPassword(password, userID); });
}

asio::awaitable<void> V3LocalFileSecretVault::verifyUserPassword(std::string password, UserID userID) {
  co_await blocking([password = std::move(password), userID](Impl& impl) { impl.verify(password, userID); });
}

asio::awaitable<void> V3LocalFileSecretVault::removeUserPassword(UserID userID) {
  co_await blocking([userID](Impl& impl) {
    SecretsDocument doc = impl.read();
    doc.userPasswords.erase(Impl::userKey(userID));
    impl.write(std::move(doc));
  });
}

asio::awaitable<V3SecretReference> V3LocalFileSecretVault::stagePlatformPassword(std::string password, UserID userID,
                                                                                 AccountID accountID) {
  co_return co_await blocking([password = std::move(password), userID, accountID](Impl& impl) {
    SecretsDocument doc = impl.read();
    const auto reference = V3SecretReference::random(V3SecretReference::Kind::platformPassword);
    doc.platformPasswords[reference.rawValue()] =
        PlatformEntry{Impl::userKey(userID), accountID.rawValue().upperString(), Value(password)};
    impl.write(std::move(doc));
    return reference;
  });
}

asio::awaitable<V3SecretReference> V3LocalFileSecretVault::stageProxySecret(V3ProxySecret secret, UserID userID,
                                                                            kit::Uuid proxyID) {
  co_return co_await blocking([secret = std::move(secret), userID, proxyID](Impl& impl) {
    SecretsDocument doc = impl.read();
    const auto reference = V3SecretReference::random(V3SecretReference::Kind::proxyCredentials);
    doc.proxySecrets[reference.rawValue()] =
        ProxyEntry{Impl::userKey(userID), proxyID.upperString(), secret.username(), Value(secret.password())};
    impl.write(std::move(doc));
    return reference;
  });
}

asio::awaitable<std::string> V3LocalFileSecretVault::readPlatformPassword(V3SecretReference reference, UserID userID,
                                                                          AccountID accountID) {
  co_return co_await blocking([reference = std::move(reference), userID, accountID](Impl& impl) {
    const SecretsDocument doc = impl.read();
    const auto found = doc.platformPasswords.find(reference.rawValue());
    if (found == doc.platformPasswords.end() || found->second.userID != Impl::userKey(userID) ||
        found->second.accountID != accountID.rawValue().upperString()) {
      vaultFail(Error::userScopeMismatch);
    }
    return impl.open(found->second.password, Impl::platformSlot(found->first, found->second));
  });
}

asio::awaitable<V3ProxySecret> V3LocalFileSecretVault::readProxySecret(V3SecretReference reference, UserID userID,
                                                                       kit::Uuid proxyID) {
  co_return co_await blocking([reference = std::move(reference), userID, proxyID](Impl& impl) {
    const SecretsDocument doc = impl.read();
    const auto found = doc.proxySecrets.find(reference.rawValue());
    if (found == doc.proxySecrets.end() || found->second.userID != Impl::userKey(userID) ||
        found->second.proxyID != proxyID.upperString()) {
      vaultFail(Error::userScopeMismatch);
    }
    return V3ProxySecret::make(found->second.username,
                               impl.open(found->second.password, Impl::proxySlot(found->first, found->second)));
  });
}

asio::awaitable<void> V3LocalFileSecretVault::removeSecret(V3SecretReference reference, V3SecretOwner expectedOwner) {
  co_await blocking([reference = std::move(reference), expectedOwner](Impl& impl) {
    SecretsDocument doc = impl.read();
    if (const auto* account = std::get_if<V3SecretOwnerAccount>(&expectedOwner)) {
      const auto found = doc.platformPasswords.find(reference.rawValue());
      if (found == doc.platformPasswords.end()) return;
      if (found->second.userID != Impl::userKey(account->userID) ||
          found->second.accountID != account->accountID.rawValue().upperString()) {
        vaultFail(Error::userScopeMismatch);
      }
      doc.platformPasswords.erase(found);
    } else {
      const auto& proxy = std::get<V3SecretOwnerProxy>(expectedOwner);
      const auto found = doc.proxySecrets.find(reference.rawValue());
      if (found == doc.proxySecrets.end()) return;
      if (found->second.userID != Impl::userKey(proxy.userID) || found->second.proxyID != proxy.proxyID.upperString()) {
        vaultFail(Error::userScopeMismatch);
      }
      doc.proxySecrets.erase(found);
    }
    impl.write(std::move(doc));
  });
}

asio::awaitable<void> V3LocalFileSecretVault::saveRememberedPassword(std::string password, UserID userID) {
  co_await blocking([password = std::move(password), userID](Impl& impl) {
    SecretsDocument doc = impl.read();
    doc.rememberedPasswords[Impl::userKey(userID)] = Value(password);
    impl.write(std::move(doc));
  });
}

asio::awaitable<std::optional<std::string>> V3LocalFileSecretVault::rememberedPassword(UserID userID) {
  co_return co_await blocking([userID](Impl& impl) -> std::optional<std::string> {
    const SecretsDocument doc = impl.read();
    const auto found = doc.rememberedPasswords.find(Impl::userKey(userID));
    if (found == doc.rememberedPasswords.end()) return std::nullopt;
    return impl.open(found->second, slotOf("rememberedPasswords", found->first, found->first));
  });
}

asio::awaitable<void> V3LocalFileSecretVault::removeRememberedPassword(UserID userID) {
  co_await blocking([userID](Impl& impl) {
    SecretsDocument doc = impl.read();
    doc.rememberedPasswords.erase(Impl::userKey(userID));
    impl.write(std::move(doc));
  });
}

}  // namespace orv::config
