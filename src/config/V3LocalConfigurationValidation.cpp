#include "config/V3LocalConfigurationValidation.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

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

// Stored trimmed, not empty, at most `limit` user-perceived characters.
bool isStoredText(const std::string& text, std::size_t limit) {
  const std::string trimmed = kit::text::trim(text);
  return !trimmed.empty() && trimmed == text && kit::text::graphemeCount(trimmed) <= limit;
}

template <class T>
bool allDistinct(const std::vector<T>& values) {
  std::unordered_set<T> seen;
  seen.reserve(values.size());
  for (const auto& v : values) {
    if (!seen.insert(v).second) return false;
  }
  return true;
}

struct ValidationPairHash {
  std::size_t operator()(const std::pair<kit::Uuid, kit::Uuid>& key) const noexcept {
    return std::hash<kit::Uuid>{}(key.first) * 31 + std::hash<kit::Uuid>{}(key.second);
  }
};
using ValidationPairKey = std::pair<kit::Uuid, kit::Uuid>;

// The records by (user, identifier), built once so that every cross-record rule is one look-up.
struct ValidationIndex {
  std::unordered_map<UserID, const V3LocalUserRecord*> users;
  std::unordered_map<ValidationPairKey, const V3LocalAccountRecord*, ValidationPairHash> accounts;
  std::unordered_map<ValidationPairKey, const V3LocalProxyRecord*, ValidationPairHash> proxies;
  std::unordered_set<ValidationPairKey, ValidationPairHash> boundProxies;  // (user, proxy) of every account's binding

  explicit ValidationIndex(const V3LocalConfigurationSnapshot& s) {
    users.reserve(s.users.size());
    accounts.reserve(s.accounts.size());
    proxies.reserve(s.proxies.size());
    boundProxies.reserve(s.proxies.size());
    for (const auto& u : s.users) users.try_emplace(u.userID, &u);
    for (const auto& a : s.accounts) {
      accounts.try_emplace(ValidationPairKey{a.userID.rawValue(), a.accountID.rawValue()}, &a);
      if (a.proxyID) boundProxies.insert(ValidationPairKey{a.userID.rawValue(), *a.proxyID});
    }
    for (const auto& p : s.proxies) proxies.try_emplace(ValidationPairKey{p.userID.rawValue(), p.proxyID}, &p);
  }

  const V3LocalAccountRecord* account(const UserID& user, const AccountID& id) const {
    const auto found = accounts.find(ValidationPairKey{user.rawValue(), id.rawValue()});
    return found == accounts.end() ? nullptr : found->second;
  }
  const V3LocalProxyRecord* proxy(const UserID& user, const kit::Uuid& id) const {
    const auto found = proxies.find(ValidationPairKey{user.rawValue(), id});
    return found == proxies.end() ? nullptr : found->second;
  }
};

void checkCleanup(const ValidationIndex& index, const V3PendingSecretCleanup& c) {
  // C1 to C3: the user, account and proxy named exist, unless the secret was abandoned.
  requireRule(index.users.contains(c.userID) || c.reason == Reason::abandonedUserEnrollment);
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
      const auto user = index.users.find(c.userID);
      requireRule(user != index.users.end() && user->second->lifecycle == Lifecycle::revoking);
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

  std::vector<UserID> userIDs;
  for (const auto& u : s.users) userIDs.push_back(u.userID);
  std::vector<AccountID> accountIDs;
  for (const auto& a : s.accounts) accountIDs.push_back(a.accountID);
  std::vector<kit::Uuid> proxyIDs;
  for (const auto& p : s.proxies) proxyIDs.push_back(p.proxyID);
  requireRule(allDistinct(userIDs) && allDistinct(accountIDs) && allDistinct(proxyIDs));

  std::vector<V3SecretReference> references;
  for (const auto& a : s.accounts) {
    if (a.platformCredentialReference) references.push_back(*a.platformCredentialReference);
  }
  for (const auto& p : s.proxies) {
    if (p.credentialReference) references.push_back(*p.credentialReference);
  }
  requireRule(allDistinct(references));

  std::vector<kit::Uuid> cleanupIDs;
  for (const auto& c : s.pendingSecretCleanups) cleanupIDs.push_back(c.cleanupID);
  requireRule(allDistinct(cleanupIDs));

  std::vector<std::string> revocationKeys;
  for (const auto& r : s.pendingSessionRevocations) {
    revocationKeys.push_back(r.userID.rawValue().upperString() + ":" + r.accountID.rawValue().upperString() + ":" +
                             r.identity.sessionInstanceID.rawValue().upperString() + ":" +
                             r.authorizationAttemptID.upperString());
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
    requireRule(index.users.contains(a.userID));
    requireRule(a.revision >= 1);
    requireRule(isStoredText(a.displayName, 80));
    requireRule(isStoredText(a.platformIdentifier, 64));
    requireRule(!a.platformCredentialReference ||
            a.platformCredentialReference->kind() == V3SecretReference::Kind::platformPassword);
    requireRule(a.lifecycle == Lifecycle::active || (a.userDisabled && !a.proxyID));
  }

  for (const auto& p : s.proxies) {
    requireRule(index.users.contains(p.userID));
    requireRule(p.revision >= 1);
    requireRule(isStoredText(p.displayName, 80));
    const std::string host = kit::text::toLower(kit::text::trim(p.host));
    requireRule(!host.empty() && kit::text::graphemeCount(host) <= 253 && p.host == host);
    requireRule(host.find('@') == std::string::npos);
    requireRule(p.port != 0);
    requireRule(!p.credentialReference || p.credentialReference->kind() == V3SecretReference::Kind::proxyCredentials);
    requireRule(p.lifecycle == Lifecycle::active || !index.boundProxies.contains(ValidationPairKey{p.userID.rawValue(), p.proxyID}));
  }

  for (const auto& a : s.accounts) requireRule(!a.proxyID || index.proxy(a.userID, *a.proxyID) != nullptr);

  // L1: a user that is not active has only revoking, unbound accounts and revoking proxies.
  for (const auto& a : s.accounts) {
    const auto user = index.users.find(a.userID);
    if (user->second->lifecycle != Lifecycle::active) requireRule(a.lifecycle == Lifecycle::revoking && !a.proxyID);
  }
  for (const auto& p : s.proxies) {
    const auto user = index.users.find(p.userID);
    if (user->second->lifecycle != Lifecycle::active) requireRule(p.lifecycle == Lifecycle::revoking);
  }
}

}  // namespace orv::config
