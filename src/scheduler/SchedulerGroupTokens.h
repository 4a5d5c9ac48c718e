#pragma once

// The hub tokens of the scheduler's groups at rest: one item of the desktop's secret store per user and
// group, never the preferences document (whose "token" is always ""). The store's calls block on D-Bus
// and run on the blocking pool, one at a time.

#include <memory>
#include <mutex>
#include <string>

#include "foundation/UuidIdentifier.h"
#include "kit/Asio.h"
#include "kit/SecretItemStore.h"
#include "scheduler/SchedulerPreferences.h"

namespace orv::scheduler {

class SchedulerGroupTokens {
 public:
  static constexpr std::string_view service = "com.velk.orvane28.split.scheduler.group-token";

  SchedulerGroupTokens(std::shared_ptr<kit::SecretItemStore> items, asio::any_io_executor blockingPool);

  // The item's account: "<user UUID upper case>/<group id>".
  static std::string account(const foundation::UserID& user, std::string_view groupID);

  // Stores the token of a group (an empty token removes the item).
  asio::awaitable<void> store(foundation::UserID user, std::string groupID, std::string token);
  // The token of a group, "" when none is stored.
  asio::awaitable<std::string> token(foundation::UserID user, std::string groupID);

  // The preferences as read from the ledger, with every group's token in memory: a token that the
  // document itself still carried (an older file) is moved into the store and kept; every other group
  // gets the stored one. The caller saves the document again when `carriedTokens(read)` was true, so
  // that the file no longer holds it. Secret store failures pass through as kit::SecretItemError.
  asio::awaitable<SchedulerPreferences> attach(foundation::UserID user, SchedulerPreferences preferences);

  // Whether any group of a document read from disk carried a token.
  static bool carriedTokens(const SchedulerPreferences& preferences);

 private:
  std::shared_ptr<kit::SecretItemStore> items_;
  asio::any_io_executor pool_;
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
};

}  // namespace orv::scheduler
