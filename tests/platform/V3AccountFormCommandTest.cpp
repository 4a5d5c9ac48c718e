#include "platform/V3AccountFormCommand.h"

#include <gtest/gtest.h>

namespace orv::platform {
namespace {

config::V3LocalAccountSettings settings() {
  return {"https://site.test/login", "Player01", "1", true, "site", "on", "30", "5", "0", "none"};
}

V3AccountFormCommand command() {
  return {*kit::Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"),
          std::nullopt,
          "账号一",
          settings(),
          std::nullopt,
          std::nullopt};
}

TEST(V3AccountFormCommandTest, JsonFormOfTheCommand) {
  const auto plain = kit::json::encode(command());
  std::vector<std::string> keys;
  for (const auto& member : plain.asObject()) keys.push_back(member.first);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "settings"}));
  EXPECT_EQ(plain.at("id").asString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

  auto full = command();
  full.expectedRevision = 7;
  full.passwordUpdate = "secret";
  full.proxyID = kit::Uuid::random();
  EXPECT_EQ(kit::json::decodeText<V3AccountFormCommand>(kit::json::encodeText(full)), full);

  // Lower-case UUIDs read, null optionals are absent, unknown keys are ignored.
  auto text = kit::json::encodeText(command());
  text.replace(text.find("E621E1F8"), 8, "e621e1f8");
  text.insert(1, R"("passwordUpdate":null,"proxyID":null,"extra":1,)");
  EXPECT_EQ(kit::json::decodeText<V3AccountFormCommand>(text), command());

  for (const char* broken : {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"a"})",
                             R"({"id":"not-a-uuid","name":"a","settings":{}})",
                             R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":1,"settings":{}})"}) {
    EXPECT_THROW(kit::json::decodeText<V3AccountFormCommand>(broken), kit::json::Error) << broken;
  }

  auto other = command();
  other.proxyID = kit::Uuid::random();
  EXPECT_NE(other, command());
  other = command();
  other.settings.share = "2";
  EXPECT_NE(other, command());
}

TEST(V3AccountFormCommandTest, JsonFormOfTheRecovery) {
  const auto recovery = V3AccountDraftRecovery::make(command(), std::nullopt, kit::Instant::fromSince2001(0));
  const auto value = kit::json::encode(recovery);
  EXPECT_EQ(value.at("updatedAt").numberText(), "0");
  EXPECT_EQ(value.find("passwordReference"), nullptr);
  EXPECT_EQ(kit::json::decodeText<V3AccountDraftRecovery>(
                R"({"command":)" + kit::json::encodeText(command()) + R"(,"updatedAt":0})")
                .updatedAt.iso8601(),
            "2001-01-01T00:00:00.000Z");

  const auto reference = config::V3SecretReference::random(config::V3SecretReference::Kind::platformPassword);
  const auto later = V3AccountDraftRecovery::make(command(), reference, kit::Instant{1700000000.125});
  const auto back = kit::json::decodeText<V3AccountDraftRecovery>(kit::json::encodeText(later));
  EXPECT_EQ(back.command, later.command);
  EXPECT_EQ(back.passwordReference, reference);
  EXPECT_EQ(back.updatedAt, later.updatedAt);

  for (const std::string tail :
       {R"(,"updatedAt":1,"passwordReference":"anything"})", R"(})", R"(,"updatedAt":"soon"})"}) {
    EXPECT_THROW(kit::json::decodeText<V3AccountDraftRecovery>(R"({"command":)" +
                                                               kit::json::encodeText(command()) + tail),
                 kit::json::Error)
        << tail;
  }
}

}  // namespace
}  // namespace orv::platform
