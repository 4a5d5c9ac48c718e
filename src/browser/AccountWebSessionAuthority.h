#pragma once

// The registry of live account web sessions: for the active local user, at most one session
// identity per account. Read ports ask it whether their session is still the live one. Confined to
// the main thread; it never fails.

#include <map>
#include <optional>
#include <vector>

#include "foundation/AccountSessionIdentity.h"

namespace orv::browser {

class AccountWebSessionAuthority {
 public:
  // Makes the identity its account's live session. An identity of another user than the active one
  // first drops every identity and makes that user active.
  void activate(const foundation::AccountSessionIdentity& identity);
  // Forgets the account's identity, whatever it is, when the user is active; the last one gone
  // leaves no user active.
  void invalidate(const foundation::UserID& userID, const foundation::AccountID& accountID);
  // Forgets the identity only while it is still its account's live one.
  void invalidateIfCurrent(const foundation::AccountSessionIdentity& identity);
  // Forgets every identity and the active user.
  void invalidateAll();

  bool permits(const foundation::AccountSessionIdentity& identity) const;
  std::optional<foundation::AccountSessionIdentity> current(const foundation::UserID& userID,
                                                            const foundation::AccountID& accountID) const;
  // Every live identity, ordered by the upper-case text of the account's UUID.
  std::vector<foundation::AccountSessionIdentity> snapshot() const;

  const std::optional<foundation::UserID>& activeUserID() const noexcept { return activeUserID_; }

 private:
  bool isActive(const foundation::UserID& userID) const { return activeUserID_ == userID; }
  void removeAccount(const foundation::AccountID& accountID);

  std::optional<foundation::UserID> activeUserID_;
  std::map<foundation::AccountID, foundation::AccountSessionIdentity> identities_;
};

}  // namespace orv::browser
