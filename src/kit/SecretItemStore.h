#pragma once

// Items of the desktop's secret service (the freedesktop Secret Service: gnome-keyring, KeePassXC…),
// each found by a (service, account) pair, as small add/copy/update/remove primitives. libsecret stays
// out of this header. Every call blocks on D-Bus: run it on a blocking pool, never on a strand.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Error.h"

namespace orv::kit {

enum class SecretItemErrorCode {
  itemExists,   // "secret_item_exists": add found an item under the same service and account
  unavailable,  // "secret_service_unavailable": no session bus, no secret service, no default
                // collection, a locked collection or item, or a call the service refused
};

std::string_view toString(SecretItemErrorCode code);

// A failed secret item call; `what()` holds the service's own words for the log, never the secret.
class SecretItemError : public Error {
 public:
  SecretItemError(SecretItemErrorCode code, std::string detail);
  SecretItemErrorCode itemCode() const noexcept { return itemCode_; }

 private:
  SecretItemErrorCode itemCode_;
};

class SecretItemStore {
 public:
  virtual ~SecretItemStore() = default;

  // Adds an item; an existing item under the pair is never replaced (itemExists).
  virtual void add(const std::string& service, const std::string& account, std::string_view data) = 0;
  // The item's data, or no value when there is no item under the pair.
  virtual std::optional<std::string> copy(const std::string& service, const std::string& account) = 0;
  // Replaces the data of the existing item; false when there is no item under the pair.
  virtual bool update(const std::string& service, const std::string& account, std::string_view data) = 0;
  // Deletes the item when there is one; a missing item is no error.
  virtual void remove(const std::string& service, const std::string& account) = 0;
};

// The store over libsecret and the session bus. Items go into the default collection under the schema
// named `schemaName` with the string attributes "service" and "account"; nothing ever prompts the user:
// a locked collection is `unavailable`. Calls are serialised within the process.
std::unique_ptr<SecretItemStore> makeSecretServiceItemStore(std::string schemaName);

}  // namespace orv::kit
