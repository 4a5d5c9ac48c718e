#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConfigurationFixtures.h"
#include "config/V3ConfiguredAccountLifecycle.h"
#include "config/V3LocalConfigurationError.h"
#include "config/V3LocalConfigurationIdentity.h"
#include "config/V3SecretReference.h"
#include "kit/Json.h"

namespace orv::test::config {
namespace {

struct ErrorText {
  V3LocalConfigurationError error;
  const char* code;
  const char* message;
};

// Every case, in declaration order, with its code and its message byte for byte.
constexpr ErrorText kErrorTexts[] = {
    {V3LocalConfigurationError::invalidValue, "invalid_value", "填写的内容不符合要求（名称不能为空，成数 0.5～10）"},
    {V3LocalConfigurationError::duplicateIdentity, "duplicate_identity", "已有同名或同一登录账号的账号"},
    {V3LocalConfigurationError::userNotFound, "user_not_found", "找不到当前用户，请重新登录"},
    {V3LocalConfigurationError::accountNotFound, "account_not_found", "找不到这个账号，可能已被删除"},
    {V3LocalConfigurationError::proxyNotFound, "proxy_not_found", "选择的代理不存在，请重新选择代理或直连"},
    {V3LocalConfigurationError::userScopeMismatch, "user_scope_mismatch", "这个账号不属于当前用户"},
    {V3LocalConfigurationError::credentialUnavailable, "credential_unavailable", "读不到保存的登录密码，请重新输入"},
    {V3LocalConfigurationError::authenticationFailed, "authentication_failed", "密码验证失败"},
    {V3LocalConfigurationError::revisionConflict, "revision_conflict", "账号刚被别处修改过，请关闭后重新打开编辑"},
    {V3LocalConfigurationError::accountRevoking, "account_revoking", "账号正在删除中"},
    {V3LocalConfigurationError::corruptStorage, "corrupt_storage", "本机账号配置文件损坏"},
    {V3LocalConfigurationError::unsupportedSchema, "unsupported_schema", "本机账号配置文件版本不兼容"},
    {V3LocalConfigurationError::persistenceFailed, "persistence_failed", "保存到本机失败"},
    {V3LocalConfigurationError::persistenceUncertain, "persistence_uncertain", "保存结果未确认，请重新打开查看"},
    {V3LocalConfigurationError::sessionSuperseded, "session_superseded", "登录会话已被新的会话取代"},
    {V3LocalConfigurationError::sessionUnavailable, "session_unavailable", "登录会话不可用，请重新登录账号"},
    {V3LocalConfigurationError::proxyBindingRequiresReconfiguration, "proxy_binding_requires_reconfiguration", "原来绑定的代理已删除，请重新选择代理或直连"},
};

TEST(LocalConfigurationErrorTest, EveryCaseCarriesItsCodeAndMessage) {
  ASSERT_EQ(std::size(kErrorTexts), 17u);
  for (std::size_t i = 0; i < std::size(kErrorTexts); ++i) {
    const auto& [error, code, text] = kErrorTexts[i];
    SCOPED_TRACE(code);
    EXPECT_EQ(static_cast<std::size_t>(error), i);  // declaration order
    const V3LocalConfigurationException exception(error);
    EXPECT_EQ(exception.code(), code);
    EXPECT_EQ(exception.message(), text);
    EXPECT_EQ(exception.error(), error);
    EXPECT_EQ(parseRawValue<V3LocalConfigurationError>(code), error);
    EXPECT_EQ(kit::json::encodeText(error), std::string("\"") + code + "\"");
    EXPECT_EQ(kit::json::decodeText<V3LocalConfigurationError>(std::string("\"") + code + "\""), error);
  }
}

TEST(LocalConfigurationErrorTest, CodesAreReadExactly) {
  EXPECT_EQ(parseRawValue<V3LocalConfigurationError>("invalid_value"), V3LocalConfigurationError::invalidValue);
  for (const char* text : {"INVALID_VALUE", "Invalid_value", "", "invalidValue", " invalid_value"}) {
    EXPECT_FALSE(parseRawValue<V3LocalConfigurationError>(text)) << text;
  }
  EXPECT_THROW(kit::json::decodeText<V3LocalConfigurationError>("\"revision-conflict\""), kit::json::Error);
  EXPECT_THROW(kit::json::decodeText<V3LocalConfigurationError>("3"), kit::json::Error);
}

TEST(LocalConfigurationErrorTest, InvalidValueMessageKeepsItsFullwidthPunctuation) {
  const std::string text(message(V3LocalConfigurationError::invalidValue));
  EXPECT_NE(text.find("（"), std::string::npos);
  EXPECT_NE(text.find("，"), std::string::npos);
  EXPECT_NE(text.find("～"), std::string::npos);
  EXPECT_NE(text.find("）"), std::string::npos);
  EXPECT_NE(text.find("成数 0.5"), std::string::npos);
}

TEST(LocalConfigurationIdentityTest, NamesOfTheDocumentAndTheSecretStores) {
  EXPECT_EQ(V3LocalConfigurationIdentity::schemaVersion, 1);
  EXPECT_EQ(V3LocalConfigurationIdentity::directoryName, "LocalConfiguration");
  EXPECT_EQ(V3LocalConfigurationIdentity::fileName, "configuration-v1.json");
  EXPECT_EQ(V3LocalConfigurationIdentity::userCredentialService, "com.velk.orvane28.split.scheduler.user-auth.v1");
  EXPECT_EQ(V3LocalConfigurationIdentity::rememberedLoginService,
            "com.velk.orvane28.split.scheduler.user-login-remember.v1");
  EXPECT_EQ(V3LocalConfigurationIdentity::platformCredentialService,
            "com.velk.orvane28.split.scheduler.platform-credentials");
  EXPECT_EQ(V3LocalConfigurationIdentity::proxyCredentialService, "com.velk.orvane28.split.scheduler.proxy-credentials");
}

TEST(SecretReferenceTest, AcceptsOnlyAPrefixAndALowerCaseCanonicalUuid) {
  const std::string lower = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";
  const std::string upper = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
  const auto platform = V3SecretReference::make("platform-password.v1." + lower);
  ASSERT_TRUE(platform);
  EXPECT_EQ(platform->kind(), V3SecretReference::Kind::platformPassword);
  EXPECT_EQ(platform->rawValue().size(), 57u);
  const auto proxyRef = V3SecretReference::make("proxy-credentials.v1." + lower);
  ASSERT_TRUE(proxyRef);
  EXPECT_EQ(proxyRef->kind(), V3SecretReference::Kind::proxyCredentials);

  for (const std::string& text : std::vector<std::string>{
           "platform-password.v1." + upper,
           "platform-password.v1." + lower + " ",
           "platform-password.v1." + lower + "\n",
           " platform-password.v1." + lower,
           "platform-password.v1.{" + lower + "}",
           "platform-password.v1.3f2504e04f8941d39a0c0305e82c3301",
           std::string("platform-password.v1."),
           "Platform-password.v1." + lower,
           "secret.v1." + lower,
           std::string(),
       }) {
    EXPECT_FALSE(V3SecretReference::make(text)) << text;
  }
}

TEST(SecretReferenceTest, RandomReferencesHaveTheirKindAndAreNew) {
  const auto a = V3SecretReference::random(V3SecretReference::Kind::proxyCredentials);
  const auto b = V3SecretReference::random(V3SecretReference::Kind::proxyCredentials);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.kind(), V3SecretReference::Kind::proxyCredentials);
  EXPECT_EQ(V3SecretReference::make(a.rawValue()), a);
  EXPECT_EQ(V3SecretReference::random(V3SecretReference::Kind::platformPassword).kind(),
            V3SecretReference::Kind::platformPassword);
}

TEST(SecretReferenceTest, JsonIsTheBareTextAndRefusesAnythingElse) {
  const auto reference = *V3SecretReference::make(kPlatformReference);
  EXPECT_EQ(kit::json::encodeText(reference), "\"" + kPlatformReference + "\"");
  EXPECT_EQ(kit::json::decodeText<V3SecretReference>("\"" + kPlatformReference + "\""), reference);
  EXPECT_THROW(kit::json::decodeText<V3SecretReference>("\"platform-password.v1.x\""), kit::json::Error);
  EXPECT_THROW(kit::json::decodeText<V3SecretReference>("7"), kit::json::Error);
}

TEST(ConfiguredAccountLifecycleTest, WordsAreExact) {
  EXPECT_EQ(kit::json::decodeText<V3ConfiguredAccountLifecycle>("\"active\""), V3ConfiguredAccountLifecycle::active);
  EXPECT_EQ(kit::json::encodeText(V3ConfiguredAccountLifecycle::quarantined), "\"quarantined\"");
  EXPECT_EQ(parseRawValue<V3ConfiguredAccountLifecycle>("revoking"), V3ConfiguredAccountLifecycle::revoking);
  EXPECT_THROW(kit::json::decodeText<V3ConfiguredAccountLifecycle>("\"Active\""), kit::json::Error);
}

}  // namespace
}  // namespace orv::test::config
