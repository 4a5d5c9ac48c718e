#pragma once

// The credentials the web-session runtime holds in memory for one account's page: the platform login
// and the proxy credential, answered for their own references only. Every refusal is the vault's
// `unavailable`; nothing is ever staged, stored or removed. It has no text form: the secrets cannot
// reach a log, an error or a stream.

#include <optional>
#include <string>

#include "browser/AccountProxyCredential.h"
#include "browser/AccountSecretVault.h"
#include "foundation/AccountInstanceID.h"
#include "foundation/KeychainReference.h"

namespace orv::browser {

class V3CaptureCredentials final : public AccountSecretVault, public AccountProxyCredentialStoring {
 public:
  V3CaptureCredentials(foundation::AccountInstanceID accountID, foundation::PlatformPasswordKeychainReference platformReference,
                       std::string loginAccount, std::string password,
                       std::optional<AccountProxyCredentialReference> proxyReference,
                       std::optional<AccountProxyCredential> proxyCredential);

  std::string readPlatformAccount(const foundation::PlatformPasswordKeychainReference& reference,
                                  const foundation::AccountInstanceID& accountInstanceID) override;
  AccountPlatformLoginCredential readPlatformCredential(const foundation::PlatformPasswordKeychainReference& reference,
                                                        const foundation::AccountInstanceID& accountInstanceID) override;
  foundation::PlatformPasswordKeychainReference stagePlatformCredential(
      const std::optional<foundation::PlatformPasswordKeychainReference>&, const foundation::AccountInstanceID&,
      const std::optional<std::string>&, const std::optional<std::string>&) override;
  AccountProxyCredentialReference stageProxyCredential(const std::optional<std::string>&, const std::optional<std::string>&,
                                                       const std::optional<std::string>&) override;
  void removePlatformCredential(const foundation::PlatformPasswordKeychainReference&) override;
  void removeProxyCredential(const std::string&) override;

  AccountProxyCredential credential(const AccountProxyCredentialReference& reference) const override;
  void store(const AccountProxyCredential&, const AccountProxyCredentialReference&) override;
  void removeCredential(const AccountProxyCredentialReference&) override;

 private:
  void requireOwnReference(const foundation::PlatformPasswordKeychainReference& reference,
                           const foundation::AccountInstanceID& accountInstanceID) const;

  foundation::AccountInstanceID accountID_;
  foundation::PlatformPasswordKeychainReference platformReference_;
  std::string loginAccount_;
  std::string password_;
  std::optional<AccountProxyCredentialReference> proxyReference_;
  std::optional<AccountProxyCredential> proxyCredential_;
};

}  // namespace orv::browser
