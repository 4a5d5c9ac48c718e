#pragma once

// Entries of the account runtime for tests that build them by hand.

#include <memory>

#include "platform/V3AccountBrowserRuntime.h"
#include "platform/V3AccountBrowserRuntimeEntry.h"

namespace orv::platform::fixture {

// A saved account's entry (not a draft) with generation 1; the page, when given, is not owned.
inline std::shared_ptr<V3AccountBrowserRuntime::Entry> makeEntry(const foundation::UserID& owner, const kit::Uuid& account,
                                                                 browser::HumanVerifiedCaptureBrowser* page,
                                                                 V3AccountBrowserRuntime::Files files,
                                                                 V3AccountBrowserRuntime::IsCurrent isCurrent) {
  V3AccountFormCommand command;
  command.id = account;
  command.expectedRevision = 1;
  command.name = "账号";
  command.settings.loginAccount = "member01";
  const foundation::AccountSessionIdentity identity{owner, foundation::AccountID(account), 1,
                                                    foundation::SessionInstanceID(kit::Uuid::random())};
  return std::make_shared<V3AccountBrowserRuntime::Entry>(
      owner, std::move(command), std::shared_ptr<browser::HumanVerifiedCaptureBrowser>(std::shared_ptr<void>{}, page),
      identity, std::move(files), std::move(isCurrent));
}

// The page values the online test accepts (or, with false, a page without the member).
inline void showMember(V3AccountBrowserRuntime::Entry& entry, bool online = true) {
  if (online) {
    entry.publicValues["member_account"] = entry.command.settings.loginAccount;
    entry.publicValues["credit"] = "1,000.00";
  } else {
    entry.publicValues.erase("member_account");
  }
}

}  // namespace orv::platform::fixture
