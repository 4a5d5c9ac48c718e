#pragma once

// The local users as the login stage sees them. The stage never reads or writes user data itself: it
// works through a V3LoginUserStore that the application hands it. Every operation is called on the
// main thread; the asynchronous ones may suspend there, so two calls may overlap and an implementation
// guards its own state (a second registration while one runs is refused).

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/Asio.h"
#include "kit/Uuid.h"

namespace orv::executor {

// One local user as the stage lists it.
struct V3LoginIdentity {
  kit::Uuid id;
  std::string displayName;

  friend bool operator==(const V3LoginIdentity&, const V3LoginIdentity&) = default;
};

class V3LoginUserStore {
 public:
  virtual ~V3LoginUserStore() = default;

  // The users that can sign in, in the order the stage shows them (the stage never sorts). Never throws.
  virtual asio::awaitable<std::vector<V3LoginIdentity>> users() = 0;
  // Creates a user with a new identifier and the password. Throws when it cannot: an empty name or
  // password, a name a user already has (letter case ignored), a registration under way, storage.
  virtual asio::awaitable<V3LoginIdentity> registerUser(std::string displayName, std::string password) = 0;
  // The user's display name when `password` is its local password; throws otherwise.
  virtual asio::awaitable<std::string> authenticate(kit::Uuid userID, std::string password) = 0;
  // The user last recorded by setRememberedLogin; none when none is, or that user was deleted.
  virtual std::optional<kit::Uuid> preferredUserID() const = 0;
  // The password kept by setRememberedLogin(…, true); none when none is kept.
  virtual asio::awaitable<std::optional<std::string>> rememberedPassword(kit::Uuid userID) = 0;
  // Records the user as the preferred one; keeps `password` (remembers) or forgets any kept one.
  virtual asio::awaitable<void> setRememberedLogin(kit::Uuid userID, std::string password, bool remembers) = 0;
  // One complete sentence for an error this store threw; `action` names the failed operation in the
  // stage's words ("创建用户", "登录").
  virtual std::string message(std::exception_ptr error, const std::string& action) const = 0;
  // Removes the user and everything kept for it, a kept password included.
  virtual asio::awaitable<void> deleteLocalUser(kit::Uuid userID) = 0;
};

// The local user that stands for a hub user name: the first listed user whose name equals
// `displayName` ignoring letter case (neither side trimmed; `password` unused and unchecked), else a
// new user registered with both values unchanged. Fails exactly when that registration fails.
asio::awaitable<V3LoginIdentity> ensureLocalUser(std::shared_ptr<V3LoginUserStore> store, std::string displayName,
                                                 std::string password);

}  // namespace orv::executor
