#include "capture/AccountPassiveCaptureScript.h"

#include <gtest/gtest.h>

namespace orv::capture {
namespace {

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

TEST(AccountPassiveCaptureScriptTest, TemplateHoldsEachPlaceholderOnceAndSourceFillsThem) {
  const std::string_view source = AccountPassiveCaptureScript::sourceTemplate();
  EXPECT_EQ(occurrences(source, "'__ACCOUNT__'"), 1U);
  EXPECT_EQ(occurrences(source, "__ACCOUNT__"), 1U);
  EXPECT_EQ(occurrences(source, "= __GENERATION__;"), 1U);
  EXPECT_EQ(occurrences(source, "__GENERATION__"), 1U);
  EXPECT_NE(source.find(AccountPassiveCaptureScript::marker), std::string_view::npos);

  const auto id = foundation::AccountInstanceID::make("acct_0123-ABCDEF");
  ASSERT_TRUE(id);
  const std::string made = AccountPassiveCaptureScript::makeSource(*id, 18446744073709551615ULL);
  EXPECT_EQ(made.find("__ACCOUNT__"), std::string::npos);
  EXPECT_EQ(made.find("__GENERATION__"), std::string::npos);
  EXPECT_EQ(occurrences(made, "'acct_0123-ABCDEF'"), 1U);
  EXPECT_EQ(occurrences(made, "= 18446744073709551615;"), 1U);
}

TEST(AccountPassiveCaptureScriptTest, RelayPostIsReadOnlyWhenBothFieldsAreStringsWithinTheLimit) {
  const auto read = AccountCaptureBridge::readRelayedPost(R"({"href":"https://a.test/x","message":"{\"type\":1}"})");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->href, "https://a.test/x");
  EXPECT_EQ(read->message, R"({"type":1})");

  const std::string longMessage(AccountCaptureBridge::messageByteLimit + 1, 'a');
  for (const std::string& bad : {std::string(R"({"href":"h"})"), std::string(R"({"href":1,"message":"m"})"),
                                 std::string(R"(["h","m"])"), std::string("not json"),
                                 std::string(R"({"href":"h","message":{"a":1}})"),
                                 R"({"href":"h","message":")" + longMessage + "\"}"}) {
    EXPECT_FALSE(AccountCaptureBridge::readRelayedPost(bad)) << bad.substr(0, 60);
  }
}

}  // namespace
}  // namespace orv::capture
