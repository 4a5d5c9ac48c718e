#include "browser/AccountWebSessionAuthority.h"

#include <algorithm>

namespace orv::browser {

void AccountWebSessionAuthority::activate(const foundation::AccountSessionIdentity& identity) {
  if (!isActive(identity.userID)) {
    identities_.clear();
    activeUserID_ = identity.userID;
  }
  identities_.insert_or_assign(identity.accountID, identity);
}

void AccountWebSessionAuthority::removeAccount(const foundation::AccountID& accountID) {
  identities_.erase(accountID);
  if (identities_.empty()) activeUserID_.reset();
}

void AccountWebSessionAuthority::invalidate(const foundation::UserID& userID, const foundation::AccountID& accountID) {
  if (!isActive(userID)) return;
  removeAccount(accountID);
}

void AccountWebSessionAuthority::invalidateIfCurrent(const foundation::AccountSessionIdentity& identity) {
  if (!permits(identity)) return;
  removeAccount(identity.accountID);
}

void AccountWebSessionAuthority::invalidateAll() {
  activeUserID_.reset();
  identities_.clear();
}

bool AccountWebSessionAuthority::permits(const foundation::AccountSessionIdentity& identity) const {
  if (!isActive(identity.userID)) return false;
  auto it = identities_.find(identity.accountID);
  return it != identities_.end() && it->second == identity;
}

std::optional<foundation::AccountSessionIdentity> AccountWebSessionAuthority::current(
    const foundation::UserID& userID, const foundation::AccountID& accountID) const {
  if (!isActive(userID)) return std::nullopt;
  auto it = identities_.find(accountID);
  if (it == identities_.end()) return std::nullopt;
  return it->second;
}

std::vector<foundation::AccountSessionIdentity> AccountWebSessionAuthority::snapshot() const {
  std::vector<foundation::AccountSessionIdentity> all;
  all.reserve(identities_.size());
  for (const auto& [account, identity] : identities_) all.push_back(identity);
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
    return a.accountID.rawValue().upperString() < b.accountID.rawValue().upperString();
  });
  return all;
}

}  // namespace orv::browser
