#include "config/V3LocalConfigurationValidation.h"

#include <string>
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>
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

// Uniqueness by sorting: a flat vector stays in the cache where a node-based set of tens of thousands
// of entries would not.
template <class T>
bool allDistinct(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return std::adjacent_find(values.begin(), values.end()) == values.end();
}

// UUIDs as integers: sorting and searching compare words, not bytes. Only equality matters here,
// so the order need not be the UUIDs' own.
struct ValidationKey {
  std::uint64_t high = 0, low = 0;
  friend auto operator<=>(const ValidationKey&, const ValidationKey&) = default;
};
struct ValidationPairKey {
  ValidationKey first, second;
  friend auto operator<=>(const ValidationPairKey&, const ValidationPairKey&) = default;
};

ValidationKey keyOf(const kit::Uuid& uuid) {
  ValidationKey key;
  std::memcpy(&key.high, uuid.bytes().data(), 8);
  std::memcpy(&key.low, uuid.bytes().data() + 8, 8);
  return key;
}
ValidationPairKey keyOf(const kit::Uuid& a, const kit::Uuid& b) { return {keyOf(a), keyOf(b)}; }

// Records by key in a sorted vector; found by binary search. Keys are unique once step 2 has passed.
template <class Key, class Record>
class ValidationLookup {
 public:
  void add(const Key& key, const Record* record) { entries_.emplace_back(key, record); }
  void seal() {
    std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  const Record* find(const Key& key) const {
    const auto found = std::lower_bound(entries_.begin(), entries_.end(), key,
                                        [](const auto& entry, const Key& k) { return entry.first < k; });
    return found != entries_.end() && found->first == key ? found->second : nullptr;
  }
  bool contains(const Key& key) const { return find(key) != nullptr; }
  void reserve(std::size_t n) { entries_.reserve(n); }

 private:
  std::vector<std::pair<Key, const Record*>> entries_;
};

// The records by (user, identifier), built once so that every cross-record rule is one look-up.
struct ValidationIndex {
  ValidationLookup<ValidationKey, V3LocalUserRecord> users;
  ValidationLookup<ValidationPairKey, V3LocalAccountRecord> accounts;
  ValidationLookup<ValidationPairKey, V3LocalProxyRecord> proxies;
  ValidationLookup<ValidationPairKey, V3LocalAccountRecord> boundProxies;  // (user, proxy) of every binding

  explicit ValidationIndex(const V3LocalConfigurationSnapshot& s) {
    users.reserve(s.users.size());
    accounts.reserve(s.accounts.size());
    proxies.reserve(s.proxies.size());
    for (const auto& u : s.users) users.add(keyOf(u.userID.rawValue()), &u);
    for (const auto& a : s.accounts) {
      accounts.add(keyOf(a.userID.rawValue(), a.accountID.rawValue()), &a);
      if (a.proxyID) boundProxies.add(keyOf(a.userID.rawValue(), *a.proxyID), &a);
    }
    for (const auto& p : s.proxies) proxies.add(keyOf(p.userID.rawValue(), p.proxyID), &p);
    users.seal();
    accounts.seal();
    proxies.seal();
    boundProxies.seal();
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

  std::vector<ValidationKey> userIDs;
  userIDs.reserve(s.users.size());
  for (const auto& u : s.users) userIDs.push_back(keyOf(u.userID.rawValue()));
  std::vector<ValidationKey> accountIDs;
  accountIDs.reserve(s.accounts.size());
  for (const auto& a : s.accounts) accountIDs.push_back(keyOf(a.accountID.rawValue()));
  std::vector<ValidationKey> proxyIDs;
  proxyIDs.reserve(s.proxies.size());
  for (const auto& p : s.proxies) proxyIDs.push_back(keyOf(p.proxyID));
  requireRule(allDistinct(userIDs) && allDistinct(accountIDs) && allDistinct(proxyIDs));

  std::vector<std::string_view> references;
  references.reserve(s.accounts.size() + s.proxies.size());
  for (const auto& a : s.accounts) {
    if (a.platformCredentialReference) references.push_back(a.platformCredentialReference->rawValue());
  }
  for (const auto& p : s.proxies) {
    if (p.credentialReference) references.push_back(p.credentialReference->rawValue());
  }
  requireRule(allDistinct(references));

  std::vector<ValidationKey> cleanupIDs;
  cleanupIDs.reserve(s.pendingSecretCleanups.size());
  for (const auto& c : s.pendingSecretCleanups) cleanupIDs.push_back(keyOf(c.cleanupID));
  requireRule(allDistinct(cleanupIDs));

  std::vector<std::array<kit::Uuid, 4>> revocationKeys;
  for (const auto& r : s.pendingSessionRevocations) {
    revocationKeys.push_back({r.userID.rawValue(), r.accountID.rawValue(), r.identity.sessionInstanceID.rawValue(),
                              r.authorizationAttemptID});
  }
  requireRule(allDistinct(revocationKeys));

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
