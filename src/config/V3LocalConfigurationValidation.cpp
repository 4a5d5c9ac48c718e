#include "config/V3LocalConfigurationValidation.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/V3LocalConfigurationError.h"
#include "kit/Text.h"

namespace orv::config {

namespace {

using foundation::AccountID;
using foundation::UserID;
using Lifecycle = V3ConfiguredAccountLifecycle;
using Reason = V3SecretCleanupReason;

[[noreturn]] void validationCorrupt() { throw V3LocalConfigurationException(V3LocalConfigurationError::corruptStorage); }

void requireRule(bool rule) {
  if (!rule) validationCorrupt();
}

// Whether trimming leaves the text as it is, decided from its ends when they are plain ASCII.
bool isTrimmed(const std::string& text) {
  const auto plain = [](unsigned char c) { return c < 0x80 && c != ' ' && (c < '\t' || c > '\r'); };
  if (!text.empty() && plain(static_cast<unsigned char>(text.front())) && plain(static_cast<unsigned char>(text.back()))) {
    return true;
  }
  return kit::text::trim(text) == text;
}

// At most `limit` user-perceived characters; a text of no more bytes than that needs no counting.
bool withinLength(const std::string& text, std::size_t limit) {
  return text.size() <= limit || kit::text::graphemeCount(text) <= limit;
}

// Stored trimmed, not empty, at most `limit` user-perceived characters.
bool isStoredText(const std::string& text, std::size_t limit) {
  return !text.empty() && isTrimmed(text) && withinLength(text, limit);
}

// UUIDs as two words: hashing and comparing them touches no bytes one by one.
struct ValidationKey {
  std::uint64_t high = 0, low = 0;
  friend bool operator==(const ValidationKey&, const ValidationKey&) = default;
};
struct ValidationPairKey {
  ValidationKey first, second;
  friend bool operator==(const ValidationPairKey&, const ValidationPairKey&) = default;
};

struct ValidationRevocationKey {
  ValidationPairKey account, attempt;
  friend bool operator==(const ValidationRevocationKey&, const ValidationRevocationKey&) = default;
};

ValidationKey keyOf(const kit::Uuid& uuid) {
  ValidationKey key;
  std::memcpy(&key.high, uuid.bytes().data(), 8);
  std::memcpy(&key.low, uuid.bytes().data() + 8, 8);
  return key;
}
ValidationPairKey keyOf(const kit::Uuid& a, const kit::Uuid& b) { return {keyOf(a), keyOf(b)}; }

// A 64-bit finaliser: identifiers that differ in any bit land in unrelated slots.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}
std::uint64_t hashOf(const ValidationKey& key) { return mix(key.high ^ mix(key.low)); }
std::uint64_t hashOf(const ValidationPairKey& key) { return mix(hashOf(key.first) ^ (hashOf(key.second) >> 1)); }
std::uint64_t hashOf(const ValidationRevocationKey& key) {
  return mix(hashOf(key.account) ^ (hashOf(key.attempt) >> 1));
}
std::uint64_t hashOf(std::string_view text) { return mix(std::hash<std::string_view>{}(text)); }

// Records by key in one flat open-addressed table, at most half full: adding and finding cost the
// same whatever the size of the document, so the whole check stays linear in it (a sorted vector
// would add a logarithm, and a node-based set a cache miss for every node).
template <class Key, class Record>
class ValidationLookup {
 public:
  explicit ValidationLookup(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < 2 * expected) capacity *= 2;
    slots_.resize(capacity);
  }
  // Adds the record under its key; false when the key is there already (the first record stays).
  bool add(const Key& key, const Record* record) {
    const std::uint64_t hash = hashOf(key);
    for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
      Slot& slot = slots_[i];
      if (slot.record == nullptr) {
        slot = Slot{hash, key, record};
        if (++size_ * 2 > slots_.size()) grow();
        return true;
      }
      if (slot.hash == hash && slot.key == key) return false;
    }
  }
  const Record* find(const Key& key) const {
    const std::uint64_t hash = hashOf(key);
    for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
      const Slot& slot = slots_[i];
      if (slot.record == nullptr) return nullptr;
      if (slot.hash == hash && slot.key == key) return slot.record;
    }
  }
  bool contains(const Key& key) const { return find(key) != nullptr; }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    Key key{};
    const Record* record = nullptr;
  };
  std::size_t mask() const { return slots_.size() - 1; }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    size_ = 0;
    for (const Slot& slot : old) {
      if (slot.record != nullptr) add(slot.key, slot.record);
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

// Whether the keys of the records differ from each other (a record without a key is skipped).
template <class Key, class Range, class KeyOf>
bool allDistinct(const Range& records, std::size_t expected, KeyOf&& key) {
  ValidationLookup<Key, void> seen(expected);
  for (const auto& r : records) {
    if (const auto k = key(r); k && !seen.add(*k, &r)) return false;
  }
  return true;
}

// The records by (user, identifier), built once so that every cross-record rule is one look-up.
// Identifiers are unique once the uniqueness rules have passed.
struct ValidationIndex {
  ValidationLookup<ValidationKey, V3LocalUserRecord> users;
  ValidationLookup<ValidationPairKey, V3LocalAccountRecord> accounts;
  ValidationLookup<ValidationPairKey, V3LocalProxyRecord> proxies;
  ValidationLookup<ValidationPairKey, V3LocalAccountRecord> boundProxies;  // (user, proxy) of every binding

  explicit ValidationIndex(const V3LocalConfigurationSnapshot& s)
      : users(s.users.size()), accounts(s.accounts.size()), proxies(s.proxies.size()), boundProxies(s.proxies.size()) {
    for (const auto& u : s.users) users.add(keyOf(u.userID.rawValue()), &u);
    for (const auto& a : s.accounts) {
      accounts.add(keyOf(a.userID.rawValue(), a.accountID.rawValue()), &a);
      if (a.proxyID) boundProxies.add(keyOf(a.userID.rawValue(), *a.proxyID), &a);
    }
    for (const auto& p : s.proxies) proxies.add(keyOf(p.userID.rawValue(), p.proxyID), &p);
  }

  const V3LocalUserRecord* user(const UserID& id) const { return users.find(keyOf(id.rawValue())); }
  const V3LocalAccountRecord* account(const UserID& user, const AccountID& id) const {
    return accounts.find(keyOf(user.rawValue(), id.rawValue()));
  }
  const V3LocalProxyRecord* proxy(const UserID& user, const kit::Uuid& id) const {
    return proxies.find(keyOf(user.rawValue(), id));
  }
};

void checkCleanup(const ValidationIndex& index, const V3PendingSecretCleanup& c) {
  // C1 to C3: the user, account and proxy named exist, unless the secret was abandoned.
  requireRule(index.user(c.userID) != nullptr || c.reason == Reason::abandonedUserEnrollment);
  requireRule(!c.accountID || index.account(c.userID, *c.accountID) != nullptr || c.reason == Reason::abandonedAccountSecret);
  requireRule(!c.proxyID || index.proxy(c.userID, *c.proxyID) != nullptr || c.reason == Reason::abandonedProxySecret);
  // C4: a user password has no reference and only the two user reasons; a reference entry has one.
  if (c.kind == V3SecretCleanupKind::userPassword) {
    requireRule(!c.secretReference && (c.reason == Reason::deleteUser || c.reason == Reason::abandonedUserEnrollment));
  } else {
    requireRule(c.secretReference.has_value());
  }
  switch (c.reason) {
    case Reason::abandonedAccountSecret:
      requireRule(c.accountID && c.secretReference &&
              c.secretReference->kind() == V3SecretReference::Kind::platformPassword);
      break;
    case Reason::abandonedProxySecret:
      requireRule(c.proxyID && c.secretReference && c.secretReference->kind() == V3SecretReference::Kind::proxyCredentials);
      break;
    case Reason::deleteAccount: {
      const auto* account = c.accountID ? index.account(c.userID, *c.accountID) : nullptr;
      requireRule(account != nullptr && account->lifecycle == Lifecycle::revoking);
      break;
    }
    case Reason::deleteProxy: {
      const auto* proxy = c.proxyID ? index.proxy(c.userID, *c.proxyID) : nullptr;
      requireRule(proxy != nullptr && proxy->lifecycle == Lifecycle::revoking);
      break;
    }
    case Reason::deleteUser: {
      const auto* user = index.user(c.userID);
      requireRule(user != nullptr && user->lifecycle == Lifecycle::revoking);
      break;
    }
    case Reason::abandonedUserEnrollment:
    case Reason::rotatedAccountSecret:
    case Reason::rotatedProxySecret:
      break;
  }
}

}  // namespace

void validateConfiguration(const V3LocalConfigurationSnapshot& s) {
  requireRule(s.revision >= 1);

  const auto uuid = [](const kit::Uuid& id) { return std::optional(keyOf(id)); };
  requireRule(allDistinct<ValidationKey>(s.users, s.users.size(), [&](const auto& u) { return uuid(u.userID.rawValue()); }));
  requireRule(allDistinct<ValidationKey>(s.accounts, s.accounts.size(),
                                         [&](const auto& a) { return uuid(a.accountID.rawValue()); }));
  requireRule(allDistinct<ValidationKey>(s.proxies, s.proxies.size(), [&](const auto& p) { return uuid(p.proxyID); }));

  // Credential references, of accounts and proxies together.
  {
    ValidationLookup<std::string_view, void> seen(s.accounts.size() + s.proxies.size());
    for (const auto& a : s.accounts) {
      if (a.platformCredentialReference) requireRule(seen.add(a.platformCredentialReference->rawValue(), &a));
    }
    for (const auto& p : s.proxies) {
      if (p.credentialReference) requireRule(seen.add(p.credentialReference->rawValue(), &p));
    }
  }

  requireRule(allDistinct<ValidationKey>(s.pendingSecretCleanups, s.pendingSecretCleanups.size(),
                                         [&](const auto& c) { return uuid(c.cleanupID); }));

  requireRule(allDistinct<ValidationRevocationKey>(
      s.pendingSessionRevocations, s.pendingSessionRevocations.size(), [](const auto& r) {
        return std::optional(ValidationRevocationKey{keyOf(r.userID.rawValue(), r.accountID.rawValue()),
                                                     keyOf(r.identity.sessionInstanceID.rawValue(), r.authorizationAttemptID)});
      }));

  const ValidationIndex index(s);
  for (const auto& r : s.pendingSessionRevocations) {
    requireRule(r.identity.userID == r.userID && r.identity.accountID == r.accountID);
    const auto* account = index.account(r.userID, r.accountID);
    requireRule(account != nullptr && account->lifecycle != Lifecycle::active);
  }

  for (const auto& c : s.pendingSecretCleanups) checkCleanup(index, c);

  for (const auto& u : s.users) requireRule(u.revision >= 1 && isStoredText(u.displayName, 80));

  for (const auto& a : s.accounts) {
    requireRule(index.user(a.userID) != nullptr);
    requireRule(a.revision >= 1);
    requireRule(isStoredText(a.displayName, 80));
    requireRule(isStoredText(a.platformIdentifier, 64));
    requireRule(!a.platformCredentialReference ||
            a.platformCredentialReference->kind() == V3SecretReference::Kind::platformPassword);
    requireRule(a.lifecycle == Lifecycle::active || (a.userDisabled && !a.proxyID));
  }

  for (const auto& p : s.proxies) {
    requireRule(index.user(p.userID) != nullptr);
    requireRule(p.revision >= 1);
    requireRule(isStoredText(p.displayName, 80));
    const std::string host = kit::text::toLower(kit::text::trim(p.host));
    requireRule(!host.empty() && withinLength(host, 253) && p.host == host);
    requireRule(host.find('@') == std::string::npos);
    requireRule(p.port != 0);
    requireRule(!p.credentialReference || p.credentialReference->kind() == V3SecretReference::Kind::proxyCredentials);
    requireRule(p.lifecycle == Lifecycle::active ||
                !index.boundProxies.contains(keyOf(p.userID.rawValue(), p.proxyID)));
  }

  for (const auto& a : s.accounts) requireRule(!a.proxyID || index.proxy(a.userID, *a.proxyID) != nullptr);

  // L1: a user that is not active has only revoking, unbound accounts and revoking proxies.
  for (const auto& a : s.accounts) {
    if (index.user(a.userID)->lifecycle != Lifecycle::active) {
      requireRule(a.lifecycle == Lifecycle::revoking && !a.proxyID);
    }
  }
  for (const auto& p : s.proxies) {
    if (index.user(p.userID)->lifecycle != Lifecycle::active) requireRule(p.lifecycle == Lifecycle::revoking);
  }
}

}  // namespace orv::config
