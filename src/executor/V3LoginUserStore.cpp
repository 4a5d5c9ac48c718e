#include "executor/V3LoginUserStore.h"

#include "kit/Text.h"

namespace orv::executor {

asio::awaitable<V3LoginIdentity> ensureLocalUser(std::shared_ptr<V3LoginUserStore> store, std::string displayName,
                                                 std::string password) {
  for (auto& user : co_await store->users()) {
    if (kit::text::equalsIgnoringCase(user.displayName, displayName)) co_return std::move(user);
  }
  co_return co_await store->registerUser(std::move(displayName), std::move(password));
}

}  // namespace orv::executor
