#pragma once

// Where the account browser reads the platform login, and where the login and proxy credentials are
// staged under fresh references. Every operation is synchronous and throws SecretVaultError (or an
// error of the proxy credential store, passed on unchanged).

#include <optional>
#include <string>

#include "browser/AccountProxyCredential.h"
#include "browser/BrowserErrors.h"
#include "foundation/AccountInstanceID.h"
#include "foundation/KeychainReference.h"

namespace orv::browser {

// A platform login: neither field empty, longer than 1024 UTF-8 bytes, or holding a control
// character. It has no text form, so it cannot reach a log.
class AccountPlatformLoginCredential {
 public:
  // Throws SecretVaultError invalidCredential.
  AccountPlatformLoginCredential(std::string account, std::string password);
  const std::string& account() const { return account_; }
  const std::string& password() const { return password_; }
  friend bool operator==(const AccountPlatformLoginCredential&, const AccountPlatformLoginCredential&) = default;

 private:
  std::string account_;
  std::string password_;
};

// Field rules: a required secret field is non-empty; both kinds are at most 1024 UTF-8 bytes and hold
// no control character.
bool validSecretField(std::string_view text);
bool validOptionalSecretField(std::string_view text);

class AccountSecretVault {
 public:
  virtual ~AccountSecretVault() = default;
  // The default bodies throw unavailable (a vault that keeps no platform logins).
  virtual std::string readPlatformAccount(const foundation::PlatformPasswordKeychainReference& reference,
                                          const foundation::AccountInstanceID& accountInstanceID);
  virtual AccountPlatformLoginCredential readPlatformCredential(
      const foundation::PlatformPasswordKeychainReference& reference,
      const foundation::AccountInstanceID& accountInstanceID);
  virtual foundation::PlatformPasswordKeychainReference stagePlatformCredential(
      const std::optional<foundation::PlatformPasswordKeychainReference>& existingReference,
      const foundation::AccountInstanceID& accountInstanceID, const std::optional<std::string>& accountUpdate,
      const std::optional<std::string>& passwordUpdate) = 0;
  virtual AccountProxyCredentialReference stageProxyCredential(
      const std::optional<std::string>& existingReference, const std::optional<std::string>& usernameUpdate,
      const std::optional<std::string>& passwordUpdate) = 0;
  virtual void removePlatformCredential(const foundation::PlatformPasswordKeychainReference& reference) = 0;
  virtual void removeProxyCredential(const std::string& reference) = 0;
};

}  // namespace orv::browser
