#include "config/V3LocalConfigurationValidation.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <type_traits>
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

// Records in one flat open-addressed table of (hash, record) slots, at most half full, the key read
// back from the record: adding and finding cost the same whatever the size of the document, so the
// whole check stays linear in it (a sorted vector would add a logarithm, a node-based set a cache
// miss for every node), and sixteen bytes a slot keep the table of 50,000 records in the cache.
template <class Record, class KeyOf>
class ValidationLookup {
 public:
  using Key = std::invoke_result_t<KeyOf, const Record&>;

  ValidationLookup(std::size_t expected, KeyOf keyOf) : keyOf_(keyOf) {
    std::size_t capacity = 16;
    while (capacity < 2 * expected) capacity *= 2;
    slots_.resize(capacity);
  }
  // Adds the record; false when a record of its key is there already (that one stays).
  bool add(const Record& record) {
    const Key key = keyOf_(record);
    const std::uint64_t hash = hashOf(key);
    for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
      Slot& slot = slots_[i];
      if (slot.record == nullptr) {
        slot = Slot{hash, &record};
        if (++size_ * 2 > slots_.size()) grow();
        return true;
      }
      if (slot.hash == hash && keyOf_(*slot.record) == key) return false;
    }
  }
  const Record* find(const Key& key) const {
    const std::uint64_t hash = hashOf(key);
    for (std::size_t i = hash & mask();; i = (i + 1) & mask()) {
      const Slot& slot = slots_[i];
      if (slot.record == nullptr) return nullptr;
      if (slot.hash == hash && keyOf_(*slot.record) == key) return slot.record;
    }
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    const Record* record = nullptr;
  };
  std::size_t mask() const { return slots_.size() - 1; }
  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.record == nullptr) continue;
      for (std::size_t i = slot.hash & mask();; i = (i + 1) & mask()) {
        if (slots_[i].record == nullptr) {
          slots_[i] = slot;
          break;
        }
      }
    }
  }

  KeyOf keyOf_;
  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

template <class Record, class KeyOf>
ValidationLookup<Record, KeyOf> lookup(std::size_t expected, KeyOf keyOf) {
  return ValidationLookup<Record, KeyOf>(expected, keyOf);
}

// Whether the records' keys differ from each other.
template <class Range, class KeyOf>
bool allDistinct(const Range& records, KeyOf keyOf) {
  auto seen = lookup<typename Range::value_type>(records.size(), keyOf);
  for (const auto& r : records) {
    if (!seen.add(r)) return false;
  }
  return true;
}

constexpr auto kUserKey = [](const V3LocalUserRecord& u) { return keyOf(u.userID.rawValue()); };
constexpr auto kAccountKey = [](const V3LocalAccountRecord& a) { return keyOf(a.accountID.rawValue()); };
constexpr auto kProxyKey = [](const V3LocalProxyRecord& p) { return keyOf(p.proxyID); };
// (user, proxy) of an account's binding.
constexpr auto kBindingKey = [](const V3LocalAccountRecord& a) { return keyOf(a.userID.rawValue(), *a.proxyID); };
constexpr auto kReferenceKey = [](const std::string& reference) { return std::string_view(reference); };

// The records by identifier, built once so that every cross-record rule is one look-up; adding them
// checks that identifiers are unique. An account or proxy found under another user counts as absent.
struct ValidationIndex {
  ValidationLookup<V3LocalUserRecord, decltype(kUserKey)> users;
  ValidationLookup<V3LocalAccountRecord, decltype(kAccountKey)> accounts;
  ValidationLookup<V3LocalProxyRecord, decltype(kProxyKey)> proxies;
  ValidationLookup<V3LocalAccountRecord, decltype(kBindingKey)> boundProxies;  // every binding

  explicit ValidationIndex(const V3LocalConfigurationSnapshot& s)
      : users(s.users.size(), kUserKey),
        accounts(s.accounts.size(), kAccountKey),
        proxies(s.proxies.size(), kProxyKey),
        boundProxies(s.proxies.size(), kBindingKey) {}

  // Adds every user, account and proxy; false when an identifier repeats within its kind.
  bool addAll(const V3LocalConfigurationSnapshot& s) {
    for (const auto& u : s.users) {
      if (!users.add(u)) return false;
    }
    for (const auto& a : s.accounts) {
      if (!accounts.add(a)) return false;
      if (a.proxyID) boundProxies.add(a);
    }
    for (const auto& p : s.proxies) {
      if (!proxies.add(p)) return false;
    }
    return true;
  }

  const V3LocalUserRecord* user(const UserID& id) const { return users.find(keyOf(id.rawValue())); }
  const V3LocalAccountRecord* account(const UserID& user, const AccountID& id) const {
    const auto* found = accounts.find(keyOf(id.rawValue()));
    return found != nullptr && found->userID == user ? found : nullptr;
  }
  const V3LocalProxyRecord* proxy(const UserID& user, const kit::Uuid& id) const {
    const auto* found = proxies.find(keyOf(id));
    return found != nullptr && found->userID == user ? found : nullptr;
  }
  bool isBound(const UserID& user, const kit::Uuid& proxyID) const {
    return boundProxies.find(keyOf(user.rawValue(), proxyID)) != nullptr;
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

  ValidationIndex index(s);
  requireRule(index.addAll(s));

  // Credential references, of accounts and proxies together.
  {
    auto seen = lookup<std::string>(s.accounts.size() + s.proxies.size(), kReferenceKey);
    for (const auto& a : s.accounts) {
      if (a.platformCredentialReference) requireRule(seen.add(a.platformCredentialReference->rawValue()));
    }
    for (const auto& p : s.proxies) {
      if (p.credentialReference) requireRule(seen.add(p.credentialReference->rawValue()));
    }
  }

  requireRule(allDistinct(s.pendingSecretCleanups, [](const V3PendingSecretCleanup& c) { return keyOf(c.cleanupID); }));
  requireRule(allDistinct(s.pendingSessionRevocations, [](const V3PendingSessionRevocation& r) {
    return ValidationRevocationKey{keyOf(r.userID.rawValue(), r.accountID.rawValue()),
                                   keyOf(r.identity.sessionInstanceID.rawValue(), r.authorizationAttemptID)};
  }));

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
    requireRule(p.lifecycle == Lifecycle::active || !index.isBound(p.userID, p.proxyID));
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
