#include "browser/V3CaptureCredentials.h"

namespace orv::browser {

namespace {
[[noreturn]] void unavailable() { throw SecretVaultError(AccountSecretVaultError::unavailable); }
}  // namespace

V3CaptureCredentials::V3CaptureCredentials(foundation::AccountInstanceID accountID,
                                           foundation::PlatformPasswordKeychainReference platformReference,
                                           std::string loginAccount, std::string password,
                                           std::optional<AccountProxyCredentialReference> proxyReference,
                                           std::optional<AccountProxyCredential> proxyCredential)
    : accountID_(std::move(accountID)),
      platformReference_(std::move(platformReference)),
      loginAccount_(std::move(loginAccount)),
      password_(std::move(password)),
      proxyReference_(std::move(proxyReference)),
      proxyCredential_(std::move(proxyCredential)) {}

void V3CaptureCredentials::requireOwnReference(const foundation::PlatformPasswordKeychainReference& reference,
                                               const foundation::AccountInstanceID& accountInstanceID) const {
  if (reference.rawValue() != platformReference_.rawValue() || accountInstanceID.rawValue() != accountID_.rawValue()) {
    unavailable();
  }
}

std::string V3CaptureCredentials::readPlatformAccount(const foundation::PlatformPasswordKeychainReference& reference,
                                                      const foundation::AccountInstanceID& accountInstanceID) {
  requireOwnReference(reference, accountInstanceID);
  return loginAccount_;
}

AccountPlatformLoginCredential V3CaptureCredentials::readPlatformCredential(
    const foundation::PlatformPasswordKeychainReference& reference, const foundation::AccountInstanceID& accountInstanceID) {
  requireOwnReference(reference, accountInstanceID);
  return AccountPlatformLoginCredential(loginAccount_, password_);
}

foundation::PlatformPasswordKeychainReference V3CaptureCredentials::stagePlatformCredential(
    const std::optional<foundation::PlatformPasswordKeychainReference>&, const foundation::AccountInstanceID&,
    const std::optional<std::string>&, const std::optional<std::string>&) {
  unavailable();
}

AccountProxyCredentialReference V3CaptureCredentials::stageProxyCredential(const std::optional<std::string>&,
                                                                          const std::optional<std::string>&,
                                                                          const std::optional<std::string>&) {
  unavailable();
}

void V3CaptureCredentials::removePlatformCredential(const foundation::PlatformPasswordKeychainReference&) { unavailable(); }
void V3CaptureCredentials::removeProxyCredential(const std::string&) { unavailable(); }

AccountProxyCredential V3CaptureCredentials::credential(const AccountProxyCredentialReference& reference) const {
  if (!proxyReference_ || !(*proxyReference_ == reference) || !proxyCredential_) unavailable();
  return *proxyCredential_;
}

void V3CaptureCredentials::store(const AccountProxyCredential&, const AccountProxyCredentialReference&) { unavailable(); }
void V3CaptureCredentials::removeCredential(const AccountProxyCredentialReference&) { unavailable(); }

}  // namespace orv::browser
