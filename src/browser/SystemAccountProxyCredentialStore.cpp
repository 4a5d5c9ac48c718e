#include "browser/SystemAccountProxyCredentialStore.h"

#include <mutex>

namespace orv::browser {

std::shared_ptr<kit::SecretItemStore> systemAccountSecretItems() {
  static std::mutex mutex;
  static std::shared_ptr<kit::SecretItemStore> items;
  std::lock_guard lock(mutex);
  if (!items) items = kit::makeSecretServiceItemStore(kAccountSecretSchemaName);
  return items;
}

SystemAccountProxyCredentialStore::SystemAccountProxyCredentialStore(std::string service,
                                                                     std::shared_ptr<kit::SecretItemStore> items)
    : service_(std::move(service)), items_(std::move(items)) {}

AccountProxyCredential SystemAccountProxyCredentialStore::credential(
    const AccountProxyCredentialReference& reference) const {
  std::optional<std::string> data;
  try {
    data = items_->copy(service_, reference.rawValue());
  } catch (const kit::SecretItemError&) {
    throw ProxyCredentialStoreError(AccountProxyCredentialStoreError::unavailable);
  }
  if (!data) throw ProxyCredentialStoreError(AccountProxyCredentialStoreError::notFound);
  auto credential = decodeStoredProxyCredential(*data);
  if (!credential) throw ProxyCredentialStoreError(AccountProxyCredentialStoreError::invalidPayload);
  return *credential;
}

void SystemAccountProxyCredentialStore::store(const AccountProxyCredential& credential,
                                              const AccountProxyCredentialReference& reference) {
  std::string payload = encodeStoredProxyCredential(credential);
  try {
    if (items_->update(service_, reference.rawValue(), payload)) return;
    items_->add(service_, reference.rawValue(), payload);
  } catch (const kit::SecretItemError&) {
    throw ProxyCredentialStoreError(AccountProxyCredentialStoreError::writeFailed);
  }
}

void SystemAccountProxyCredentialStore::removeCredential(const AccountProxyCredentialReference& reference) {
  try {
    items_->remove(service_, reference.rawValue());
  } catch (const kit::SecretItemError&) {
    throw ProxyCredentialStoreError(AccountProxyCredentialStoreError::deleteFailed);
  }
}

}  // namespace orv::browser
