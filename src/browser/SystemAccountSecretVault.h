#pragma once

// The platform logins and proxy credentials of a local user's accounts in the desktop's secret
// service. Platform items lie under "com.velk.orvane28.strategy-v3.platform-credentials", account = the
// reference, data = {"account","password","ownerUserID","ownerAccountInstanceID"}; a changed login
// always gets a new reference. Proxy credentials go through the proxy credential store.

#include <memory>
#include <optional>
#include <string>

#include "browser/AccountSecretVault.h"
#include "browser/SystemAccountProxyCredentialStore.h"
#include "kit/SecretItemStore.h"
#include "kit/Uuid.h"

namespace orv::browser {

class SystemAccountSecretVault final : public AccountSecretVault {
 public:
  static constexpr const char* kPlatformService = "com.velk.orvane28.strategy-v3.platform-credentials";

  explicit SystemAccountSecretVault(std::optional<kit::Uuid> ownerUserID,
                                    std::shared_ptr<kit::SecretItemStore> items = systemAccountSecretItems());

  std::string readPlatformAccount(const foundation::PlatformPasswordKeychainReference& reference,
                                  const foundation::AccountInstanceID& accountInstanceID) override;
  AccountPlatformLoginCredential readPlatformCredential(const foundation::PlatformPasswordKeychainReference& reference,
                                                        const foundation::AccountInstanceID& accountInstanceID) override;
  foundation::PlatformPasswordKeychainReference stagePlatformCredential(
      const std::optional<foundation::PlatformPasswordKeychainReference>& existingReference,
      const foundation::AccountInstanceID& accountInstanceID, const std::optional<std::string>& accountUpdate,
      const std::optional<std::string>& passwordUpdate) override;
  AccountProxyCredentialReference stageProxyCredential(const std::optional<std::string>& existingReference,
                                                       const std::optional<std::string>& usernameUpdate,
                                                       const std::optional<std::string>& passwordUpdate) override;
  void removePlatformCredential(const foundation::PlatformPasswordKeychainReference& reference) override;
  void removeProxyCredential(const std::string& reference) override;

  SystemAccountProxyCredentialStore& proxyStore() { return proxyStore_; }

 private:
  struct PlatformCredential {
    std::string account;
    std::string password;
    std::optional<std::string> ownerUserID;
    std::optional<std::string> ownerAccountInstanceID;
  };

  std::string ownerText() const;
  PlatformCredential loadPlatformCredential(const std::string& reference);
  PlatformCredential boundPlatformCredential(const foundation::PlatformPasswordKeychainReference& reference,
                                             const foundation::AccountInstanceID& accountInstanceID);
  static std::string encode(const PlatformCredential& credential);

  std::string platformService_ = kPlatformService;
  std::shared_ptr<kit::SecretItemStore> items_;
  SystemAccountProxyCredentialStore proxyStore_;
  std::optional<kit::Uuid> ownerUserID_;
};

}  // namespace orv::browser
