#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "AccountFixtures.h"
#include "VocabularyFixtures.h"
#include "foundation/AccountConfigurationAuthority.h"
#include "foundation/ActualShare.h"
#include "foundation/CoreBettingError.h"
#include "foundation/NoBalanceAutoDisableRule.h"

namespace orv::foundation {
namespace {

using fixtures::decimal;
using fixtures::instance;
using fixtures::jsonDecodeError;
using fixtures::kT0;
using fixtures::revision;
using fixtures::thrown;
using DomainError = AccountConfigurationDomainError;

AccountConfiguration configuration(std::string name = "北风", std::string share = "5",
                                   std::string id = "account-000001") {
  return AccountConfiguration{std::move(name), instance(id), std::move(share), false, false, std::nullopt};
}

TEST(AccountConfigurationRevisionTest, ZeroIsNoRevision) {
  EXPECT_FALSE(AccountConfigurationRevision::make(0));
  EXPECT_EQ(thrown<DomainError>([] { AccountConfigurationRevision::validating(0); })
                ->as<DomainError::InvalidRevision>()
                ->value,
            0u);
  EXPECT_EQ(jsonDecodeError<AccountConfigurationRevision>("0")->detail(), "账号配置版本必须大于零");
  EXPECT_EQ(kit::json::decodeText<AccountConfigurationRevision>("1"), revision(1));
  EXPECT_EQ(kit::json::encodeText(revision(7)), "7");
  EXPECT_LT(revision(2), revision(10));
}

TEST(ActualShareTest, PlainDecimalsFromHalfToTen) {
  const auto share = ActualShare::make(" 5 ", "北风");
  EXPECT_EQ(share.persistedText, "5");
  EXPECT_EQ(share.ratio, decimal("0.5"));
  EXPECT_EQ(ActualShare::make(".5", "a").ratio, decimal("0.05"));
  EXPECT_EQ(ActualShare::make("10", "a").ratio, decimal("1"));
  EXPECT_EQ(ActualShare::make("05.50", "a").persistedText, "05.50");

  EXPECT_EQ(thrown<CoreBettingError>([] { ActualShare::make(" \n", "北风"); })->errorCase(),
            CoreBettingError::Case(CoreBettingError::MissingActualShare{"北风"}));
  for (const std::string bad : {"0.4", "10.5", "5.", "+5", "-5", "5e0", "1,5", "５", "abc", "0.49999"}) {
    const auto error = thrown<CoreBettingError>([&] { ActualShare::make(bad, "北风"); });
    ASSERT_TRUE(error) << bad;
    EXPECT_EQ(error->errorCase(), CoreBettingError::Case(CoreBettingError::InvalidActualShare{"北风", bad}))
        << bad;
  }
}

// The share rule: the text's tenths and ratio, or nothing; the share is built through it.
TEST(ActualShareTest, RuleReadsTenthsOrNothing) {
  const struct {
    std::optional<std::string_view> text;
    const char* tenths;  // nullptr: nothing
  } rows[] = {
      {" 5 \n", "5"}, {".5", "0.5"}, {"0.5", "0.5"}, {"10", "10"}, {"10.0", "10"}, {"05.50", "5.5"},
      {"5.", nullptr}, {"5e0", nullptr}, {"1,5", nullptr}, {"1 5", nullptr}, {"0.49", nullptr}, {"10.01", nullptr},
      {"0", nullptr}, {"-1", nullptr}, {"+5", nullptr}, {"abc", nullptr}, {"\xEF\xBC\x95", nullptr},
      {"\xD9\xA5", nullptr}, {"  ", nullptr}, {"", nullptr}, {std::nullopt, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.text.value_or("<missing>")));
    const auto tenths = ActualShareRule::tenths(row.text);
    const auto ratio = ActualShareRule::ratio(row.text);
    if (row.tenths) {
      ASSERT_TRUE(tenths && ratio);
      EXPECT_EQ(*tenths, decimal(row.tenths));
      EXPECT_EQ(*ratio, decimal(row.tenths) / decimal("10"));
    } else {
      EXPECT_FALSE(tenths);
      EXPECT_FALSE(ratio);
    }
  }
  EXPECT_TRUE(ActualShareRule::isValidTenths(decimal("0.5")));
  EXPECT_TRUE(ActualShareRule::isValidTenths(decimal("10")));
  EXPECT_FALSE(ActualShareRule::isValidTenths(decimal("0.4999")));
  EXPECT_FALSE(ActualShareRule::isValidTenths(decimal("10.0001")));
  EXPECT_EQ(ActualShareRule::requirementText, "\xE5\xAE\x9E\xE9\x99\x85\xE6\x88\x90\xE6\x95\xB0"
                                              "\xE5\xBF\x85\xE9\xA1\xBB\xE6\x98\xAF 0.5 ~ 10"
                                              "\xEF\xBC\x88\xE5\xBF\x85\xE5\xA1\xAB\xEF\xBC\x89");
  // '10.0' and '10' have one ratio but are two shares.
  EXPECT_EQ(ActualShare::make("10.0", "a").ratio, ActualShare::make("10", "a").ratio);
  EXPECT_NE(ActualShare::make("10.0", "a"), ActualShare::make("10", "a"));
  EXPECT_EQ(ActualShare::make(ActualShare::make(" 7.5\n", "a").persistedText, "a"), ActualShare::make("7.5", "a"));
}

// Real amounts to whole virtual amounts, per rounding unit: truncate, halfUp, ceilPlusOne.
TEST(ActualShareTest, VirtualAmountsRoundByTheUnit) {
  using Unit = ActualShare::RoundingUnit;
  const struct {
    const char* real;
    const char* share;
    std::optional<std::int64_t> truncate, halfUp, ceilPlusOne;  // none: virtualAmountOverflow
  } rows[] = {
      {"100", "5", 200, 200, 200},
      {"10", "3", 33, 33, 34},
      {"5", "4", 12, 13, 13},
      {"0.01", "10", std::nullopt, std::nullopt, 1},
      {"2.4", "8", 3, 3, 3},
      {"7.7", "0.5", 154, 154, 154},
      {"1e30", "0.5", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    const auto share = ActualShare::make(row.share, "北风");
    const std::pair<Unit, std::optional<std::int64_t>> expected[] = {
        {Unit::truncate, row.truncate}, {Unit::halfUp, row.halfUp}, {Unit::ceilPlusOne, row.ceilPlusOne}};
    for (const auto& [unit, amount] : expected) {
      SCOPED_TRACE(std::string(row.real) + " / " + row.share + " " + std::string(toString(unit)));
      if (amount) {
        EXPECT_EQ(share.virtualAmount(decimal(row.real), "北风", "大", unit), *amount);
      } else {
        EXPECT_EQ(thrown<CoreBettingError>([&] { share.virtualAmount(decimal(row.real), "北风", "大", unit); }),
                  CoreBettingError(CoreBettingError::VirtualAmountOverflow{"北风", "大"}));
      }
    }
  }
  for (const char* real : {"0", "-1"}) {
    EXPECT_EQ(thrown<CoreBettingError>(
                  [&] { ActualShare::make("5", "北风").virtualAmount(decimal(real), "北风", "大", Unit::halfUp); }),
              CoreBettingError(CoreBettingError::InvalidRealAmount{"北风", "大"}));
  }
  EXPECT_EQ(parseRawValue<Unit>("ceilPlusOne"), Unit::ceilPlusOne);
  EXPECT_EQ(parseRawValue<Unit>("halfup"), std::nullopt);
}

TEST(AccountConfigurationAuthorityTest, ValidatedTrimsAndChecksInOrder) {
  auto input = configuration("  北风\n", " 5 ");
  const auto valid = AccountConfigurationAuthority::validated(input);
  EXPECT_EQ(valid.name, "北风");
  EXPECT_EQ(valid.actualShare, "5");
  EXPECT_EQ(valid.instanceID, input.instanceID);

  EXPECT_EQ(AccountConfigurationAuthority::validated(configuration(std::string(120, 'x'))).name.size(), 120u);
  std::string chinese120;
  for (int i = 0; i < 120; ++i) chinese120 += "风";
  EXPECT_NO_THROW(AccountConfigurationAuthority::validated(configuration(chinese120)));

  for (const std::string& bad :
       std::vector<std::string>{"   ", std::string(121, 'x'), "北\t风", "北\n风", "北\u200b风", "北\xff风"}) {
    EXPECT_TRUE(thrown<DomainError>([&] {
                  AccountConfigurationAuthority::validated(configuration(bad));
                })->is<DomainError::InvalidName>())
        << bad;
  }
  // The name rule comes before the share rule.
  EXPECT_TRUE(thrown<DomainError>([] { AccountConfigurationAuthority::validated(configuration("", "")); }));
  EXPECT_TRUE(thrown<CoreBettingError>([] {
                AccountConfigurationAuthority::validated(configuration("a", ""));
              })->is<CoreBettingError::MissingActualShare>());

  struct Coherence {
    bool disabled;
    std::optional<DistributionDisabledSource> source;
    bool valid;
  };
  for (const auto& c : std::vector<Coherence>{{true, std::nullopt, false},
                                              {false, DistributionDisabledSource::manual, false},
                                              {true, DistributionDisabledSource::noBalance, true},
                                              {false, std::nullopt, true}}) {
    auto config = configuration();
    config.distributionDisabled = c.disabled;
    config.distributionDisabledSource = c.source;
    const auto error = thrown<DomainError>([&] { AccountConfigurationAuthority::validated(config); });
    EXPECT_EQ(!error, c.valid);
    if (error) EXPECT_TRUE(error->is<DomainError::IncoherentDistributionDisabledSource>());
  }
}

TEST(AccountConfigurationAuthorityTest, MergeJoinsStoredAndLiveAndRefusesInconsistencies) {
  const auto stored = [](std::string id, std::uint64_t rev, std::string name = "北风") {
    return VersionedAccountConfiguration::validating(configuration(std::move(name), "5", std::move(id)),
                                                     revision(rev), kT0);
  };
  const auto live = [](std::string id, std::uint64_t rev) {
    return fixtures::runtimeSnapshot(instance(id), rev, kT0);
  };
  EXPECT_TRUE(AccountConfigurationAuthority::merge({}, {}).empty());

  const auto a = stored("account-00000a", 3);
  const auto b = stored("account-00000b", 3);
  const auto c = stored("account-00000c", 3);
  const auto merged =
      AccountConfigurationAuthority::merge({a, b, c}, {live("account-00000c", 3), live("account-00000a", 2)});
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].persisted, a);
  EXPECT_TRUE(merged[0].runtime && merged[0].runtimeIsStale);
  EXPECT_EQ(merged[1].runtime, std::nullopt);
  EXPECT_FALSE(merged[1].runtimeIsStale);
  EXPECT_TRUE(merged[2].runtime && !merged[2].runtimeIsStale);
  EXPECT_EQ(merged[2].accountInstanceID(), instance("account-00000c"));

  const auto failure = [](std::vector<VersionedAccountConfiguration> persisted,
                          std::vector<RedactedAccountRuntimeSnapshot> runtime) {
    return thrown<DomainError>([&] { AccountConfigurationAuthority::merge(persisted, runtime); })
        ->errorCase();
  };
  const auto idA = instance("account-00000a");
  EXPECT_EQ(failure({a, a}, {}), DomainError::Case(DomainError::DuplicateAccountInstance{idA}));
  EXPECT_EQ(failure({}, {live("account-00000a", 1)}),
            DomainError::Case(DomainError::UnknownRuntimeAccount{idA}));
  EXPECT_EQ(failure({a}, {live("account-00000a", 4)}),
            DomainError::Case(DomainError::RuntimeRevisionAhead{idA}));
  // For each snapshot the duplicate check comes before the others.
  EXPECT_EQ(failure({}, {live("account-00000a", 9), live("account-00000a", 9)}),
            DomainError::Case(DomainError::UnknownRuntimeAccount{idA}));
  EXPECT_EQ(failure({a}, {live("account-00000a", 3), live("account-00000a", 9)}),
            DomainError::Case(DomainError::DuplicateRuntimeSnapshot{idA}));
}

TEST(AccountConfigurationTest, JsonHasSixKeysAndNoConnection) {
  auto config = configuration();
  EXPECT_EQ(
      kit::json::encodeText(config),
      R"({"name":"北风","instanceID":"account-000001","actualShare":"5","archived":false,"distributionDisabled":false})");
  config.distributionDisabled = true;
  config.distributionDisabledSource = DistributionDisabledSource::noBalance;
  const std::string text = kit::json::encodeText(config);
  EXPECT_NE(text.find(R"("distributionDisabledSource":"no_balance")"), std::string::npos);
  EXPECT_EQ(kit::json::decodeText<AccountConfiguration>(text), config);

  const std::string base =
      R"({"name":"a","instanceID":"account-000001","actualShare":"5","archived":false,"distributionDisabled":true)";
  EXPECT_EQ(kit::json::decodeText<AccountConfiguration>(base + "}").distributionDisabledSource, std::nullopt);
  EXPECT_EQ(kit::json::decodeText<AccountConfiguration>(base + R"(,"distributionDisabledSource":null,"x":1})")
                .distributionDisabledSource,
            std::nullopt);
  EXPECT_EQ(kit::json::decodeText<AccountConfiguration>(base + R"(,"distributionDisabledSource":"manual"})")
                .distributionDisabledSource,
            DistributionDisabledSource::manual);
  EXPECT_EQ(
      fixtures::jsonDecodeFailure<AccountConfiguration>(base + R"(,"distributionDisabledSource":"Manual"})"),
      kit::json::ErrorCode::dataCorrupted);
  EXPECT_EQ(
      jsonDecodeError<AccountConfiguration>(
          R"({"name":"a","instanceID":"bad","actualShare":"5","archived":false,"distributionDisabled":true})")
          ->detail(),
      "账号实例标识无效");
  EXPECT_EQ(
      fixtures::jsonDecodeFailure<AccountConfiguration>(R"({"name":"a","instanceID":"account-000001"})"),
      kit::json::ErrorCode::keyNotFound);

  // The connection is not coded: a configured one comes back unconfigured.
  config.connection = AccountConnectionConfiguration::make(
      AccountHomeURL::validating("https://example.com"),
      RedactedPlatformAccountDisplayValue::redacting("northwind"),
      PlatformPasswordKeychainReference::generate(), AccountConnectionProxyConfiguration::direct());
  const auto decoded = kit::json::decodeText<AccountConfiguration>(kit::json::encodeText(config));
  EXPECT_EQ(decoded.connection, AccountConnectionConfiguration::unconfigured());
  EXPECT_NE(decoded, config);
}

TEST(NoBalanceAutoDisableRuleTest, ReasonFromTheFirstUsableFigure) {
  using Snapshot = NoBalanceAutoDisableRule::RealtimeSnapshot;
  struct Case {
    Snapshot snapshot;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {Snapshot{}, ""},
      {Snapshot{.balance = "1,234.50", .highFrequencyBalance = "0"}, ""},
      {Snapshot{.credit = "", .quota = " 0 "}, "高频彩额度为 0"},
      {Snapshot{.balance = "abc", .credit = "-12.345"}, "高频彩额度为 -12.35"},
      {Snapshot{.balance = "0.00"}, "高频彩额度为 0"},
      {Snapshot{.balance = "-5"}, "高频彩额度为 -5"},
      {Snapshot{.balance = "100", .actualBalance = "0"}, "实际额度为 0"},
      {Snapshot{.balance = "100", .actualBalance = "-.5"}, "实际额度为 -0.5"},
      {Snapshot{.balance = "   ", .credit = "-", .quota = "0"}, "高频彩额度为 0"},
      // Trailing garbage makes a figure unusable instead of reading its leading number.
      {Snapshot{.balance = "12abc", .credit = "0"}, "高频彩额度为 0"},
      {Snapshot{.balance = "0abc", .actualBalance = "0 元"}, ""},
      {Snapshot{.balance = "1e3", .credit = "-1"}, "高频彩额度为 -1"},
  };
  for (const auto& c : cases) EXPECT_EQ(NoBalanceAutoDisableRule::reason(c.snapshot), c.reason);

  EXPECT_EQ(NoBalanceAutoDisableRule::numericRealtimeField("+5."), decimal("5"));
  EXPECT_EQ(NoBalanceAutoDisableRule::numericRealtimeField(" 1,000,000 "), decimal("1000000"));
  EXPECT_EQ(NoBalanceAutoDisableRule::numericRealtimeField(std::string(39, '9')), std::nullopt);
}

TEST(NoBalanceAutoDisableRuleTest, FormatsSimpleNumbers) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"3.000", "3"}, {"2.5", "2.5"}, {"1.005", "1.01"}, {"-1.005", "-1.01"}, {"1.004", "1"},
      {"0.999", "1"}, {"0.00", "0"},  {"-5", "-5"},      {"1200", "1200"},    {"0.10", "0.1"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(NoBalanceAutoDisableRule::formatSimpleNumber(decimal(value)), text) << value;
  }
}

}  // namespace
}  // namespace orv::foundation
