#include "executor/V3LoginSignIn.h"

namespace orv::executor {

std::shared_ptr<V3LoginSignIn> V3LoginSignIn::create(std::shared_ptr<V3LoginUserStore> store,
                                                     std::shared_ptr<V3LoginHubPort> hub,
                                                     std::filesystem::path dataRoot, bool requireAdmin,
                                                     kit::FileSystem& fs) {
  return std::shared_ptr<V3LoginSignIn>(
      new V3LoginSignIn(std::move(store), std::move(hub), std::move(dataRoot), requireAdmin, fs));
}

V3LoginSignIn::V3LoginSignIn(std::shared_ptr<V3LoginUserStore> store, std::shared_ptr<V3LoginHubPort> hub,
                             std::filesystem::path dataRoot, bool requireAdmin, kit::FileSystem& fs)
    : store_(std::move(store)), hub_(std::move(hub)), dataRoot_(std::move(dataRoot)), requireAdmin_(requireAdmin), fs_(fs) {}

std::string V3LoginSignIn::mirroredUserPassword() { return kit::Uuid::random().upperString(); }

bool V3LoginSignIn::isRealPassword(std::string_view password) {
  return !password.empty() && !kit::Uuid::parse(password);
}

asio::awaitable<std::optional<V3LoginEntry>> V3LoginSignIn::performLogin(std::shared_ptr<V3LoginStagePort> gate,
                                                                         std::optional<kit::Uuid> userID,
                                                                         std::string username, std::string password,
                                                                         bool remembersPassword) {
  return run(shared_from_this(), std::move(gate), userID, std::move(username), std::move(password), remembersPassword);
}

void V3LoginSignIn::clearStageAfterEntering(V3LoginStagePort& gate) {
  gate.clearSensitiveInputBeforeHiding();
  gate.setLoginBusy(false);
  gate.hideProgress();
}

asio::awaitable<std::string> V3LoginSignIn::keptCredential(kit::Uuid userID, std::string fallback) {
  return kept(shared_from_this(), userID, std::move(fallback));
}

asio::awaitable<void> V3LoginSignIn::purgeLocalUser(kit::Uuid userID, std::string username) {
  return purge(shared_from_this(), userID, std::move(username));
}

asio::awaitable<std::optional<V3LoginEntry>> V3LoginSignIn::run(std::shared_ptr<V3LoginSignIn>,
                                                                std::shared_ptr<V3LoginStagePort>,
                                                                std::optional<kit::Uuid>, std::string, std::string,
                                                                bool) {
  co_return std::nullopt;
}

asio::awaitable<std::string> V3LoginSignIn::kept(std::shared_ptr<V3LoginSignIn>, kit::Uuid, std::string fallback) {
  co_return fallback;
}

asio::awaitable<void> V3LoginSignIn::purge(std::shared_ptr<V3LoginSignIn>, kit::Uuid, std::string) { co_return; }

std::shared_ptr<V3LoginHubPort> V3LoginHubPort::create(std::filesystem::path, kit::SecretItemStore&,
                                                       asio::any_io_executor, asio::any_io_executor,
                                                       kit::FileSystem&) {
  return nullptr;
}

}  // namespace orv::executor
