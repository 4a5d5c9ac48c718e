#include "browser/AccountProxyCredential.h"

#include "kit/Text.h"

namespace orv::browser {

namespace {

bool isReferenceCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == ':' || c == '-';
}

}  // namespace

std::optional<AccountProxyCredentialReference> AccountProxyCredentialReference::make(std::string_view text) {
  std::string trimmed = kit::text::trim(text);
  if (trimmed.size() < 8 || trimmed.size() > 200) return std::nullopt;
  for (char c : trimmed) {
    if (!isReferenceCharacter(c)) return std::nullopt;
  }
  return AccountProxyCredentialReference(std::move(trimmed));
}

kit::json::Value toJson(const AccountProxyCredentialReference& reference) {
  return kit::json::Value(reference.rawValue());
}

AccountProxyCredentialReference fromJson(const kit::json::Value& value,
                                         kit::json::Tag<AccountProxyCredentialReference>) {
  auto reference = AccountProxyCredentialReference::make(value.asString());
  if (!reference) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", "代理凭据引用无效");
  return *reference;
}

std::string encodeStoredProxyCredential(const AccountProxyCredential& credential) {
  kit::json::ObjectWriter writer;
  writer.field("username", credential.username).field("password", credential.password);
  return kit::json::write(writer.take());
}

std::optional<AccountProxyCredential> decodeStoredProxyCredential(std::string_view data) {
  try {
    kit::json::Value value = kit::json::parse(data);
    kit::json::ObjectReader reader(value);
    return AccountProxyCredential{reader.required<std::string>("username"), reader.required<std::string>("password")};
  } catch (const kit::Error&) {
    return std::nullopt;
  }
}

void AccountProxyCredentialStoring::store(const AccountProxyCredential&, const AccountProxyCredentialReference&) {
  throw ProxyCredentialStoreError(AccountProxyCredentialStoreError::readOnlyStore);
}

void AccountProxyCredentialStoring::removeCredential(const AccountProxyCredentialReference&) {
  throw ProxyCredentialStoreError(AccountProxyCredentialStoreError::readOnlyStore);
}

AccountProxyCredential SingleAccountProxyCredentialStore::credential(
    const AccountProxyCredentialReference& reference) const {
  if (!(reference == reference_)) throw ProxyCredentialStoreError(AccountProxyCredentialStoreError::notFound);
  return credential_;
}

}  // namespace orv::browser
