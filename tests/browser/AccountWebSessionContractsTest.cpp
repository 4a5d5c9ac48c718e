#include "browser/AccountWebSessionContracts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::browser {
namespace {

// "ok <normalised page>", or the refusal's code.
std::string contractVerdict(const std::string& url, std::uint64_t timeout = 1000) {
  try {
    return "ok " + AccountPlatformReadPageContract::make(url, timeout).fixedPageURL();
  } catch (const AccountWebKitSessionConfigurationError& error) {
    return error.code();
  }
}

TEST(AccountWebSessionContractsTest, FixedPageIsHttpsAnywhereOrPlainHttpOnlyOnThisMachine) {
  struct Row {
    std::string url;
    std::string verdict;
  };
  const std::vector<Row> rows = {
      {"https://bet.example/Member/Index?x=1", "ok https://bet.example/Member/Index?x=1"},
      {"HTTPS://Bet.Example", "ok https://bet.example/"},
      {"https://bet.example:443/p", "ok https://bet.example/p"},
      {"https://bet.example:8443/p", "ok https://bet.example:8443/p"},
      {"http://127.0.0.1:8080/p", "ok http://127.0.0.1:8080/p"},
      {"http://LOCALHOST/p", "ok http://localhost/p"},
      {"http://[::1]:9/p", "ok http://[::1]:9/p"},
      {"http://bet.example/p", "invalid_fixed_page"},
      {"http://127.0.0.2/p", "invalid_fixed_page"},
      {"https://user@bet.example/p", "invalid_fixed_page"},
      {"https://@bet.example/p", "invalid_fixed_page"},
      {"https://user:pw@bet.example/p", "invalid_fixed_page"},
      {"https://bet.example/p#top", "invalid_fixed_page"},
      {"https://bet.example/p#", "invalid_fixed_page"},
      {"file:///etc/passwd", "invalid_fixed_page"},
      {"https:///p", "invalid_fixed_page"},
      {"ftp://bet.example/", "invalid_fixed_page"},
      {"not a url", "invalid_fixed_page"},
  };
  for (const Row& row : rows) EXPECT_EQ(contractVerdict(row.url), row.verdict) << row.url;
}

TEST(AccountWebSessionContractsTest, ReadTimeLimitIsFiftyToThirtyThousandMilliseconds) {
  EXPECT_EQ(contractVerdict("https://h/", 50), "ok https://h/");
  EXPECT_EQ(contractVerdict("https://h/", 30000), "ok https://h/");
  EXPECT_EQ(contractVerdict("https://h/", 49), "invalid_timeout");
  EXPECT_EQ(contractVerdict("https://h/", 30001), "invalid_timeout");
  // Both wrong: the page is named.
  EXPECT_EQ(contractVerdict("http://h/", 1), "invalid_fixed_page");
}

TEST(AccountWebSessionContractsTest, CodesReadBackOnlyFromTheirOwnRawValues) {
  for (int i = 0; i <= static_cast<int>(AccountWebKitSessionConfigurationFailure::profileStillActive); ++i) {
    const auto failure = static_cast<AccountWebKitSessionConfigurationFailure>(i);
    EXPECT_EQ(configurationFailureFromRawValue(rawValue(failure)), failure);
    EXPECT_EQ(AccountWebKitSessionConfigurationError(failure).code(), rawValue(failure));
    EXPECT_TRUE(AccountWebKitSessionConfigurationError(failure).message().empty());
  }
  for (int i = 0; i <= static_cast<int>(AccountWebSessionEventCode::profileCleanupRecovered); ++i) {
    const auto code = static_cast<AccountWebSessionEventCode>(i);
    EXPECT_EQ(eventCodeFromRawValue(rawValue(code)), code);
  }
  EXPECT_EQ(rawValue(AccountWebSessionEventCode::bridgeMessageRejected), "bridge_message_rejected");
  EXPECT_EQ(rawValue(AccountWebKitSessionConfigurationFailure::profileCleanupTimedOut), "profile_cleanup_timed_out");
  for (const char* text : {"", "LOGIN_REJECTED", "login-rejected", "Session_Established"}) {
    EXPECT_FALSE(eventCodeFromRawValue(text).has_value()) << text;
    EXPECT_FALSE(configurationFailureFromRawValue(text).has_value()) << text;
  }
}

TEST(AccountWebSessionContractsTest, EventsAndAuthorizationsCompareEveryField) {
  const foundation::UserID user(kit::Uuid::random());
  const foundation::AccountID account(kit::Uuid::random());
  const AccountWebSessionEvent base{AccountWebSessionEventCode::platformReadFailed, user, account, 3, std::nullopt,
                                    "timeout"};
  AccountWebSessionEvent otherReason = base;
  otherReason.reasonCode = "cancelled";
  AccountWebSessionEvent noGeneration = base;
  noGeneration.generation.reset();
  AccountWebSessionEvent generationZero = base;
  generationZero.generation = 0;
  EXPECT_NE(base, otherReason);
  EXPECT_NE(noGeneration, generationZero);

  const kit::Uuid attempt = kit::Uuid::random();
  const AccountLoginAuthorizationResult expected{attempt, user, account};
  EXPECT_EQ(expected, (AccountLoginAuthorizationResult{attempt, user, account}));
  EXPECT_NE(expected, (AccountLoginAuthorizationResult{kit::Uuid::random(), user, account}));
}

}  // namespace
}  // namespace orv::browser
