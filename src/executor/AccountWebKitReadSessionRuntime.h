#pragma once

// The account web-session runtime as the read wiring's session runtime: every requirement forwards
// unchanged to the runtime's operation of the same name on the main thread, results and errors
// passed through. Not constructed by the running program yet.

#include <memory>
#include <optional>
#include <vector>

#include "browser/AccountWebKitSessionRuntime.h"
#include "distribution/AccountPlatformReadProductionWiring.h"

namespace orv::executor {

class AccountWebKitReadSessionRuntime final : public distribution::AccountReadSessionRuntime {
 public:
  explicit AccountWebKitReadSessionRuntime(std::shared_ptr<browser::AccountWebKitSessionRuntime> runtime)
      : runtime_(std::move(runtime)) {}

  asio::awaitable<std::vector<foundation::AccountSessionIdentity>> activeIdentities() override;
  asio::awaitable<std::shared_ptr<foundation::AccountPlatformReadPort>> login(foundation::UserID userID,
                                                                             foundation::AccountID accountID,
                                                                             kit::Uuid authorizationAttemptID) override;
  asio::awaitable<void> logout(foundation::UserID userID, foundation::AccountID accountID) override;
  asio::awaitable<void> deleteAccount(foundation::UserID userID, foundation::AccountID accountID) override;
  asio::awaitable<void> switchUser(std::optional<foundation::UserID> to) override;

  const std::shared_ptr<browser::AccountWebKitSessionRuntime>& runtime() const noexcept { return runtime_; }

 private:
  const std::shared_ptr<browser::AccountWebKitSessionRuntime> runtime_;
};

}  // namespace orv::executor
