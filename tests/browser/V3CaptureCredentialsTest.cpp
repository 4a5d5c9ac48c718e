#include "browser/V3CaptureCredentials.h"

#include <gtest/gtest.h>

namespace orv::browser {
namespace {

template <class F>
std::string captureCodeOf(F&& call) {
  try {
    call();
    return "ok";
  } catch (const kit::Error& e) {
    return e.code();
  }
}

V3CaptureCredentials make(std::string password, bool withProxyCredential = true) {
  auto proxyReference = AccountProxyCredentialReference::make("proxy-credentials.v1.cap");
  return V3CaptureCredentials(foundation::AccountInstanceID::validating("5C0D6B9E-2F44-4E0B-9D51-7A1B2C3D4E5F"),
                              *foundation::PlatformPasswordKeychainReference::make(
                                  "platform-password.v1.5c0d6b9e-2f44-4e0b-9d51-7a1b2c3d4e5f"),
                              "player", std::move(password), proxyReference,
                              withProxyCredential ? std::optional<AccountProxyCredential>({"pu", "pp"}) : std::nullopt);
}

TEST(V3CaptureCredentials, AnswersOnlyForItsOwnReferences) {
  auto credentials = make("secret");
  auto reference = *foundation::PlatformPasswordKeychainReference::make("platform-password.v1.5c0d6b9e-2f44-4e0b-9d51-7a1b2c3d4e5f");
  auto account = foundation::AccountInstanceID::validating("5C0D6B9E-2F44-4E0B-9D51-7A1B2C3D4E5F");
  auto other = foundation::AccountInstanceID::validating("5c0d6b9e-2f44-4e0b-9d51-7a1b2c3d4e5f");
  EXPECT_EQ(credentials.readPlatformAccount(reference, account), "player");
  EXPECT_EQ(credentials.readPlatformCredential(reference, account), AccountPlatformLoginCredential("player", "secret"));
  EXPECT_EQ(captureCodeOf([&] { credentials.readPlatformAccount(reference, other); }), "unavailable");
  EXPECT_EQ(captureCodeOf([&] { credentials.readPlatformCredential(foundation::PlatformPasswordKeychainReference::generate(), account); }),
            "unavailable");
  EXPECT_EQ(credentials.credential(*AccountProxyCredentialReference::make("proxy-credentials.v1.cap")),
            (AccountProxyCredential{"pu", "pp"}));
  EXPECT_EQ(captureCodeOf([&] { credentials.credential(*AccountProxyCredentialReference::make("proxy-credentials.v1.other")); }),
            "unavailable");
  EXPECT_EQ(captureCodeOf([&] { make("x", false).credential(*AccountProxyCredentialReference::make("proxy-credentials.v1.cap")); }),
            "unavailable");
  // Nothing is ever changed.
  EXPECT_EQ(captureCodeOf([&] { credentials.stagePlatformCredential(std::nullopt, account, "a", "b"); }), "unavailable");
  EXPECT_EQ(captureCodeOf([&] { credentials.stageProxyCredential(std::nullopt, "a", "b"); }), "unavailable");
  EXPECT_EQ(captureCodeOf([&] { credentials.removePlatformCredential(reference); }), "unavailable");
  EXPECT_EQ(captureCodeOf([&] { credentials.removeProxyCredential("proxy-credentials.v1.cap"); }), "unavailable");
  EXPECT_EQ(captureCodeOf([&] { credentials.store({}, *AccountProxyCredentialReference::make("proxy-credentials.v1.cap")); }),
            "unavailable");
  EXPECT_EQ(captureCodeOf([&] { credentials.removeCredential(*AccountProxyCredentialReference::make("proxy-credentials.v1.cap")); }),
            "unavailable");
  EXPECT_EQ(credentials.readPlatformAccount(reference, account), "player");
}

TEST(V3CaptureCredentials, TheLoginKeepsItsFieldRules) {
  auto reference = *foundation::PlatformPasswordKeychainReference::make("platform-password.v1.5c0d6b9e-2f44-4e0b-9d51-7a1b2c3d4e5f");
  auto account = foundation::AccountInstanceID::validating("5C0D6B9E-2F44-4E0B-9D51-7A1B2C3D4E5F");
  auto empty = make("");
  EXPECT_EQ(empty.readPlatformAccount(reference, account), "player");
  EXPECT_EQ(captureCodeOf([&] { empty.readPlatformCredential(reference, account); }), "invalidCredential");
  EXPECT_EQ(captureCodeOf([&] { make(std::string(1024, 'p')).readPlatformCredential(reference, account); }), "ok");
  EXPECT_EQ(captureCodeOf([&] { make(std::string(1025, 'p')).readPlatformCredential(reference, account); }), "invalidCredential");
}

}  // namespace
}  // namespace orv::browser
