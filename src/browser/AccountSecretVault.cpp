#include "browser/AccountSecretVault.h"

#include "kit/Text.h"

namespace orv::browser {

namespace {
constexpr std::size_t kSecretFieldLimit = 1024;
}

bool validOptionalSecretField(std::string_view text) {
  if (text.size() > kSecretFieldLimit) return false;
  auto scalars = kit::text::decodeUtf8(text);
  if (!scalars) return false;
  for (char32_t c : *scalars) {
    if (kit::text::isControlOrFormat(c)) return false;
  }
  return true;
}

bool validSecretField(std::string_view text) { return !text.empty() && validOptionalSecretField(text); }

AccountPlatformLoginCredential::AccountPlatformLoginCredential(std::string account, std::string password)
    : account_(std::move(account)), password_(std::move(password)) {
  if (!validSecretField(account_) || !validSecretField(password_)) {
    throw SecretVaultError(AccountSecretVaultError::invalidCredential);
  }
}

std::string AccountSecretVault::readPlatformAccount(const foundation::PlatformPasswordKeychainReference&,
                                                    const foundation::AccountInstanceID&) {
  throw SecretVaultError(AccountSecretVaultError::unavailable);
}

AccountPlatformLoginCredential AccountSecretVault::readPlatformCredential(const foundation::PlatformPasswordKeychainReference&,
                                                                          const foundation::AccountInstanceID&) {
  throw SecretVaultError(AccountSecretVaultError::unavailable);
}

}  // namespace orv::browser
