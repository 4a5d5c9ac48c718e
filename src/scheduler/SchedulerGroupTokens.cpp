#include "scheduler/SchedulerGroupTokens.h"

#include <algorithm>

#include "kit/Service.h"

namespace orv::scheduler {

namespace {

void putItem(kit::SecretItemStore& items, const std::string& service, const std::string& account,
             const std::string& token) {
  if (token.empty()) {
    items.remove(service, account);
  } else if (!items.update(service, account, token)) {
    items.add(service, account, token);
  }
}

}  // namespace

SchedulerGroupTokens::SchedulerGroupTokens(std::shared_ptr<kit::SecretItemStore> items,
                                           asio::any_io_executor blockingPool)
    : items_(std::move(items)), pool_(std::move(blockingPool)) {}

std::string SchedulerGroupTokens::account(const foundation::UserID& user, std::string_view groupID) {
  return user.rawValue().upperString() + "/" + std::string(groupID);
}

asio::awaitable<void> SchedulerGroupTokens::store(foundation::UserID user, std::string groupID, std::string token) {
  co_await kit::runBlocking(pool_, [items = items_, mutex = mutex_, account = account(user, groupID),
                                    token = std::move(token)] {
    const std::lock_guard lock(*mutex);
    putItem(*items, std::string(service), account, token);
  });
}

asio::awaitable<std::string> SchedulerGroupTokens::token(foundation::UserID user, std::string groupID) {
  co_return co_await kit::runBlocking(pool_, [items = items_, mutex = mutex_, account = account(user, groupID)] {
    const std::lock_guard lock(*mutex);
    return items->copy(std::string(service), account).value_or(std::string());
  });
}

asio::awaitable<SchedulerPreferences> SchedulerGroupTokens::attach(foundation::UserID user,
                                                                   SchedulerPreferences preferences) {
  co_return co_await kit::runBlocking(
      pool_, [items = items_, mutex = mutex_, user, preferences = std::move(preferences)]() mutable {
        const std::lock_guard lock(*mutex);
        for (auto& group : preferences.groups) {
          const std::string itemAccount = account(user, group.id);
          if (!group.token.empty()) {
            putItem(*items, std::string(service), itemAccount, group.token);
          } else {
            group.token = items->copy(std::string(service), itemAccount).value_or(std::string());
          }
        }
        return std::move(preferences);
      });
}

bool SchedulerGroupTokens::carriedTokens(const SchedulerPreferences& preferences) {
  return std::any_of(preferences.groups.begin(), preferences.groups.end(),
                     [](const SchedulerGroup& g) { return !g.token.empty(); });
}

}  // namespace orv::scheduler
