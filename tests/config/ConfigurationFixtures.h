#pragma once

// Small records for the configuration tests: fixed identifiers and valid users, accounts and proxies.

#include <string>

#include "config/V3LocalAccountRecord.h"
#include "config/V3LocalConfigurationError.h"
#include "config/V3LocalProxyRecord.h"
#include "kit/Json.h"
#include "kit/Uuid.h"

namespace orv::test::config {

using namespace orv::config;
using foundation::AccountID;
using foundation::UserID;

inline kit::Uuid uuid(const char* text) { return *kit::Uuid::parse(text); }

inline const UserID kUser{uuid("11111111-1111-4111-8111-111111111111")};
inline const UserID kOtherUser{uuid("22222222-2222-4222-8222-222222222222")};
inline const AccountID kAccountA{uuid("0AAAAAAA-0000-4000-8000-00000000000A")};
inline const AccountID kAccountB{uuid("AB000000-0000-4000-8000-00000000000B")};
inline const AccountID kAccountC{uuid("C0000000-0000-4000-8000-00000000000C")};
inline const kit::Uuid kProxyP = uuid("99999999-9999-4999-8999-999999999999");
inline const kit::Uuid kProxyQ = uuid("88888888-8888-4888-8888-888888888888");

inline const std::string kPlatformReference = "platform-password.v1.3f2504e0-4f89-41d3-9a0c-0305e82c3301";
inline const std::string kProxyReference = "proxy-credentials.v1.3f2504e0-4f89-41d3-9a0c-0305e82c3302";

inline V3LocalAccountRecord account(AccountID id, std::optional<kit::Uuid> proxyID = std::nullopt,
                                    UserID user = kUser) {
  return V3LocalAccountRecord::make({.userID = user,
                                     .accountID = id,
                                     .displayName = "账号",
                                     .platformIdentifier = "orvane28",
                                     .proxyID = proxyID});
}

inline V3LocalProxyRecord proxy(kit::Uuid id, UserID user = kUser) {
  return V3LocalProxyRecord::make({.userID = user,
                                   .proxyID = id,
                                   .displayName = "节点",
                                   .kind = V3ProxyKind::socks5,
                                   .host = "proxy.example.com",
                                   .port = 1080});
}

// The configuration error a call throws, or none.
template <class F>
std::optional<V3LocalConfigurationError> errorOf(F&& f) {
  try {
    f();
  } catch (const V3LocalConfigurationException& e) {
    return e.error();
  }
  return std::nullopt;
}

}  // namespace orv::test::config
