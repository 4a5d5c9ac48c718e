#include "browser/SystemAccountSecretVault.h"

#include "kit/Json.h"

namespace orv::browser {

namespace {

[[noreturn]] void fail(AccountSecretVaultError e) { throw SecretVaultError(e); }

}  // namespace

SystemAccountSecretVault::SystemAccountSecretVault(std::optional<kit::Uuid> ownerUserID,
                                                   std::shared_ptr<kit::SecretItemStore> items)
    : items_(items), proxyStore_(SystemAccountProxyCredentialStore::kDefaultService, items), ownerUserID_(ownerUserID) {}

std::string SystemAccountSecretVault::ownerText() const { return ownerUserID_ ? ownerUserID_->lowerString() : ""; }

std::string SystemAccountSecretVault::encode(const PlatformCredential& credential) {
  kit::json::ObjectWriter writer;
  writer.field("account", credential.account)
      .field("password", credential.password)
      .field("ownerUserID", credential.ownerUserID)
      .field("ownerAccountInstanceID", credential.ownerAccountInstanceID);
  return kit::json::write(writer.take());
}

SystemAccountSecretVault::PlatformCredential SystemAccountSecretVault::loadPlatformCredential(
    const std::string& reference) {
  std::optional<std::string> data;
  try {
    data = items_->copy(platformService_, reference);
  } catch (const kit::Error&) {
    fail(AccountSecretVaultError::unavailable);
  }
  if (!data) fail(AccountSecretVaultError::unavailable);
  PlatformCredential credential;
  try {
    kit::json::Value value = kit::json::parse(*data);
    kit::json::ObjectReader reader(value);
    credential.account = reader.required<std::string>("account");
    credential.password = reader.required<std::string>("password");
    credential.ownerUserID = reader.optional<std::string>("ownerUserID");
    credential.ownerAccountInstanceID = reader.optional<std::string>("ownerAccountInstanceID");
  } catch (const kit::Error&) {
    fail(AccountSecretVaultError::unavailable);
  }
  if (!validSecretField(credential.account) || !validSecretField(credential.password)) {
    fail(AccountSecretVaultError::unavailable);
  }
  return credential;
}

SystemAccountSecretVault::PlatformCredential SystemAccountSecretVault::boundPlatformCredential(
    const foundation::PlatformPasswordKeychainReference& reference,
    const foundation::AccountInstanceID& accountInstanceID) {
  if (!ownerUserID_) fail(AccountSecretVaultError::ownerMismatch);
  PlatformCredential credential = loadPlatformCredential(reference.rawValue());
  if (credential.ownerUserID && *credential.ownerUserID != ownerText()) fail(AccountSecretVaultError::ownerMismatch);
  if (credential.ownerAccountInstanceID && *credential.ownerAccountInstanceID != accountInstanceID.rawValue()) {
    fail(AccountSecretVaultError::ownerMismatch);
  }
  if (credential.ownerUserID && credential.ownerAccountInstanceID) return credential;
  PlatformCredential bound{credential.account, credential.password, ownerText(), accountInstanceID.rawValue()};
  bool updated = false;
  try {
    updated = items_->update(platformService_, reference.rawValue(), encode(bound));
  } catch (const kit::Error&) {
    fail(AccountSecretVaultError::writeFailed);
  }
  if (!updated) fail(AccountSecretVaultError::writeFailed);
  return bound;
}

std::string SystemAccountSecretVault::readPlatformAccount(const foundation::PlatformPasswordKeychainReference& reference,
                                                          const foundation::AccountInstanceID& accountInstanceID) {
  return boundPlatformCredential(reference, accountInstanceID).account;
}

AccountPlatformLoginCredential SystemAccountSecretVault::readPlatformCredential(
    const foundation::PlatformPasswordKeychainReference& reference,
    const foundation::AccountInstanceID& accountInstanceID) {
  PlatformCredential credential = boundPlatformCredential(reference, accountInstanceID);
  return AccountPlatformLoginCredential(credential.account, credential.password);
}

foundation::PlatformPasswordKeychainReference SystemAccountSecretVault::stagePlatformCredential(
    const std::optional<foundation::PlatformPasswordKeychainReference>& existingReference,
    const foundation::AccountInstanceID& accountInstanceID, const std::optional<std::string>& accountUpdate,
    const std::optional<std::string>& passwordUpdate) {
  if (!ownerUserID_) fail(AccountSecretVaultError::ownerMismatch);
  std::optional<PlatformCredential> existing;
  if (existingReference) {
    existing = loadPlatformCredential(existingReference->rawValue());
    if ((existing->ownerAccountInstanceID && *existing->ownerAccountInstanceID != accountInstanceID.rawValue()) ||
        (existing->ownerUserID && *existing->ownerUserID != ownerText())) {
      fail(AccountSecretVaultError::ownerMismatch);
    }
  }
  std::string account = accountUpdate ? *accountUpdate : existing ? existing->account : std::string();
  std::string password = passwordUpdate ? *passwordUpdate : existing ? existing->password : std::string();
  if (!validSecretField(account) || !validSecretField(password)) fail(AccountSecretVaultError::invalidCredential);
  if (existing && account == existing->account && password == existing->password) return *existingReference;
  auto reference = foundation::PlatformPasswordKeychainReference::generate();
  PlatformCredential credential{account, password, ownerText(), accountInstanceID.rawValue()};
  try {
    items_->add(platformService_, reference.rawValue(), encode(credential));
  } catch (const kit::Error&) {
    fail(AccountSecretVaultError::writeFailed);
  }
  return reference;
}

AccountProxyCredentialReference SystemAccountSecretVault::stageProxyCredential(
    const std::optional<std::string>& existingReference, const std::optional<std::string>& usernameUpdate,
    const std::optional<std::string>& passwordUpdate) {
  std::optional<AccountProxyCredentialReference> existingRef;
  std::optional<AccountProxyCredential> existing;
  if (existingReference) {
    existingRef = AccountProxyCredentialReference::make(*existingReference);
    if (!existingRef) fail(AccountSecretVaultError::invalidReference);
    existing = proxyStore_.credential(*existingRef);
  }
  std::string username = usernameUpdate ? *usernameUpdate : existing ? existing->username : std::string();
  std::string password = passwordUpdate ? *passwordUpdate : existing ? existing->password : std::string();
  if (!validOptionalSecretField(username) || !validOptionalSecretField(password)) {
    fail(AccountSecretVaultError::invalidCredential);
  }
  if (existing && username == existing->username && password == existing->password) return *existingRef;
  auto minted = foundation::ProxyCredentialsKeychainReference::generate();
  auto reference = AccountProxyCredentialReference::make(minted.rawValue());
  if (!reference) fail(AccountSecretVaultError::invalidReference);
  proxyStore_.store(AccountProxyCredential{username, password}, *reference);
  return *reference;
}

void SystemAccountSecretVault::removePlatformCredential(const foundation::PlatformPasswordKeychainReference& reference) {
  if (!ownerUserID_) fail(AccountSecretVaultError::ownerMismatch);
  PlatformCredential credential = loadPlatformCredential(reference.rawValue());
  if (credential.ownerUserID && *credential.ownerUserID != ownerText()) fail(AccountSecretVaultError::ownerMismatch);
  try {
    items_->remove(platformService_, reference.rawValue());
  } catch (const kit::Error&) {
    fail(AccountSecretVaultError::deleteFailed);
  }
}

void SystemAccountSecretVault::removeProxyCredential(const std::string& reference) {
  auto parsed = AccountProxyCredentialReference::make(reference);
  if (!parsed) fail(AccountSecretVaultError::invalidReference);
  proxyStore_.removeCredential(*parsed);
}

}  // namespace orv::browser
