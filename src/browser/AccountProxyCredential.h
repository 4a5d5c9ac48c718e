#pragma once

// The user name and password of an account's proxy, and the store that keeps them under a reference.
// Records hold only the reference; the secret lies in the secret store.

#include <optional>
#include <string>
#include <string_view>

#include "browser/BrowserErrors.h"
#include "kit/Json.h"

namespace orv::browser {

// 8 to 200 characters of ASCII letters, digits, ".", "_", ":" and "-", after trimming blanks and
// line breaks at both ends (the trimmed text is kept).
class AccountProxyCredentialReference {
 public:
  static std::optional<AccountProxyCredentialReference> make(std::string_view text);
  const std::string& rawValue() const noexcept { return rawValue_; }
  friend bool operator==(const AccountProxyCredentialReference&, const AccountProxyCredentialReference&) = default;

 private:
  explicit AccountProxyCredentialReference(std::string rawValue) : rawValue_(std::move(rawValue)) {}
  std::string rawValue_;
};

// JSON: the bare text; a text that is no reference is dataCorrupted "代理凭据引用无效".
kit::json::Value toJson(const AccountProxyCredentialReference& reference);
AccountProxyCredentialReference fromJson(const kit::json::Value& value,
                                         kit::json::Tag<AccountProxyCredentialReference>);

// Never written to a log, an error or a stream: it has no text form.
struct AccountProxyCredential {
  std::string username;
  std::string password;
  friend bool operator==(const AccountProxyCredential&, const AccountProxyCredential&) = default;
};

// The item's data: {"username":"…","password":"…"}; both members required, others ignored. No value
// (never the text) for data that is not such an object.
std::string encodeStoredProxyCredential(const AccountProxyCredential& credential);
std::optional<AccountProxyCredential> decodeStoredProxyCredential(std::string_view data);

// Reads, writes and removes proxy credentials. A store that only reads refuses the other two with
// readOnlyStore. Errors are ProxyCredentialStoreError.
class AccountProxyCredentialStoring {
 public:
  virtual ~AccountProxyCredentialStoring() = default;
  virtual AccountProxyCredential credential(const AccountProxyCredentialReference& reference) const = 0;
  virtual void store(const AccountProxyCredential& credential, const AccountProxyCredentialReference& reference);
  virtual void removeCredential(const AccountProxyCredentialReference& reference);
};

// The credentials held in memory for one account: it answers for the one reference it holds (notFound
// for any other) and refuses writes and removals.
class SingleAccountProxyCredentialStore final : public AccountProxyCredentialStoring {
 public:
  SingleAccountProxyCredentialStore(AccountProxyCredentialReference reference, AccountProxyCredential credential)
      : reference_(std::move(reference)), credential_(std::move(credential)) {}
  AccountProxyCredential credential(const AccountProxyCredentialReference& reference) const override;

 private:
  AccountProxyCredentialReference reference_;
  AccountProxyCredential credential_;
};

}  // namespace orv::browser
