#pragma once

// Proxy credentials in the desktop's secret service: one item per reference under the service
// "com.velk.orvane28.strategy-v3.proxy-credentials", account = the reference, data = the stored JSON.

#include <memory>
#include <string>

#include "browser/AccountProxyCredential.h"
#include "kit/SecretItemStore.h"

namespace orv::browser {

// The secret-service schema of every item of the account browser's stores.
inline constexpr const char* kAccountSecretSchemaName = "com.velk.orvane28.strategy-v3.GenericPassword";

// The process's secret item store of that schema (made on first use).
std::shared_ptr<kit::SecretItemStore> systemAccountSecretItems();

class SystemAccountProxyCredentialStore final : public AccountProxyCredentialStoring {
 public:
  static constexpr const char* kDefaultService = "com.velk.orvane28.strategy-v3.proxy-credentials";

  explicit SystemAccountProxyCredentialStore(std::string service = kDefaultService,
                                             std::shared_ptr<kit::SecretItemStore> items = systemAccountSecretItems());

  // notFound (no item), unavailable (the service failed), invalidPayload (data that is no payload).
  AccountProxyCredential credential(const AccountProxyCredentialReference& reference) const override;
  // Replaces an existing item, else adds one; writeFailed when the service refuses.
  void store(const AccountProxyCredential& credential, const AccountProxyCredentialReference& reference) override;
  // A missing item is no error; deleteFailed when the service refuses.
  void removeCredential(const AccountProxyCredentialReference& reference) override;

  const std::string& service() const { return service_; }

 private:
  std::string service_;
  std::shared_ptr<kit::SecretItemStore> items_;
};

}  // namespace orv::browser
