#include "assistant/GlobalParticipationRoster.h"

#include <gtest/gtest.h>

#include "ExecutionFixtures.h"

namespace orv::assistant {
namespace {

using fixtures::dec;
using Roster = GlobalParticipationRoster;
using Domain = GlobalParticipationRosterDomain;
using RowStatus = GlobalParticipationRowStatus;

foundation::AccountInstanceID rosterAccountID(std::string_view letter) {
  return fixtures::instance("roster-account-" + std::string(letter));
}

TEST(GlobalParticipationRosterTest, PeriodOrder) {
  const struct {
    const char *a, *b;
    bool later;
  } rows[] = {
      {"1003", "1002", true},  {"1002", "1002", false}, {"1002", "1003", false}, {" 1003\n", "1002", true},
      {"0010", "9", true},     {"+5", "4", true},       {"-1", "-2", true},      {"abc", "abd", false},
      {"abd", "abc", false},   {"abc", " abc ", false}, {"", "", false},         {"1003", "", false},
      {"", "1003", false},     {"1003", "x", false},
      // Digit texts beyond 64 bits: by length, then digits.
      {"12345678901234567890", "1", true},   {"1", "12345678901234567890", false},
      {"12345678901234567890", "12345678901234567891", false}, {"12345678901234567891", "12345678901234567890", true},
      {"012345678901234567891", "12345678901234567890", true},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Roster::periodIsLaterThan(row.a, row.b), row.later) << "'" << row.a << "' vs '" << row.b << "'";
  }
}

TEST(GlobalParticipationRosterTest, MembersAddingRemovingAndCoding) {
  const auto a = rosterAccountID("a");
  const auto b = rosterAccountID("b");
  const Roster roster({{a, "5"}, {b, std::nullopt}, {a, "9"}});
  ASSERT_EQ(roster.members.size(), 2u);
  EXPECT_EQ(roster.members[0].effectiveAfterPeriod, "5");
  EXPECT_EQ(roster.accountIDs(), (std::vector{a, b}));
  EXPECT_EQ(roster.adding(a, "7"), roster);
  const auto withC = roster.adding(rosterAccountID("c"), "  ");
  EXPECT_FALSE(withC.members.back().effectiveAfterPeriod);
  EXPECT_TRUE(withC.isEffective(rosterAccountID("c"), "1"));
  EXPECT_EQ(roster.removing(a).accountIDs(), (std::vector{b}));
  EXPECT_FALSE(roster.isEffective(rosterAccountID("z"), "9"));
  EXPECT_FALSE(roster.isEffective(a, "5"));
  EXPECT_TRUE(roster.isEffective(a, "6"));
  EXPECT_EQ(Roster::fromAccountIDs({a, a, b}).members.size(), 2u);
  EXPECT_TRUE(Roster::empty().members.empty());

  // Decoding keeps what is stored: a repeated account and an empty period.
  const auto decoded = kit::json::decodeText<Roster>(
      R"({"members":[{"accountID":"roster-account-a","effectiveAfterPeriod":""},{"accountID":"roster-account-a","effectiveAfterPeriod":"3"},{"accountID":"roster-account-b"}]})");
  ASSERT_EQ(decoded.members.size(), 3u);
  EXPECT_EQ(decoded.member(a)->effectiveAfterPeriod, "");
  // An empty stored period cannot be compared: the membership is not effective, never early.
  EXPECT_FALSE(decoded.isEffective(a, "1003"));
  EXPECT_FALSE(decoded.isEffective(a, " "));
  EXPECT_EQ(decoded.removing(b).members.size(), 1u);
  EXPECT_EQ(decoded.adding(rosterAccountID("c"), std::nullopt).members.size(), 3u);
  EXPECT_EQ(kit::json::decodeText<Roster>(kit::json::encodeText(decoded)), decoded);
  EXPECT_EQ(kit::json::encodeText(Roster({{b, std::nullopt}})), R"({"members":[{"accountID":"roster-account-b"}]})");
  EXPECT_THROW(kit::json::decodeText<Roster>(R"({"members":[{"accountID":"bad"}]})"), kit::json::Error);
  EXPECT_THROW(kit::json::decodeText<Roster>(R"({})"), kit::json::Error);
}

Domain::AccountFact rosterFact(std::string_view letter, bool loggedIn, bool disabled = false, bool ownPlan = false,
                               std::optional<kit::Decimal> amount = std::nullopt, bool archived = false) {
  return {rosterAccountID(letter), std::string(letter), archived, disabled, loggedIn, ownPlan, amount};
}

TEST(GlobalParticipationRosterTest, RowsStatusesAndSummary) {
  const auto roster = Roster({{rosterAccountID("b"), std::nullopt},
                              {rosterAccountID("c"), std::nullopt},
                              {rosterAccountID("d"), "10"},
                              {rosterAccountID("e"), "10"},
                              {rosterAccountID("f"), std::nullopt},
                              {rosterAccountID("g"), std::nullopt},
                              {rosterAccountID("h"), std::nullopt},
                              {rosterAccountID("x"), std::nullopt}});
  const std::vector<Domain::AccountFact> facts{
      rosterFact("a", false),                                     // not selected
      rosterFact("b", false, true),                               // selected, logged out, disabled
      rosterFact("c", true, false, false, dec("100.4")),          // participating
      rosterFact("d", true, true),                                // disabled, effective later
      rosterFact("e", true, false, true),                         // joins next period
      rosterFact("f", true, false, true),                         // running its own plan
      rosterFact("g", true, false, false, dec("200.3")),          // participating
      rosterFact("h", true, false, false, std::nullopt),          // participating, no amount
      rosterFact("z", true, false, false, dec("5"), true),        // archived
  };
  const auto rows = Domain::rows(facts, roster, "10");
  const std::vector<std::pair<std::string, RowStatus>> expected{
      {"c", RowStatus::participating}, {"d", RowStatus::disabled},      {"e", RowStatus::joinsNextPeriod},
      {"f", RowStatus::runningOwnPlanThisPeriod}, {"g", RowStatus::participating}, {"h", RowStatus::participating},
      {"a", RowStatus::notSelected},   {"b", RowStatus::notLoggedIn}};
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].accountName, expected[i].first);
    EXPECT_EQ(rows[i].status, expected[i].second) << rows[i].accountName;
  }
  EXPECT_FALSE(rows[6].selected);
  EXPECT_TRUE(rows[7].selected);
  EXPECT_EQ(rows[7].rowExplanation(), "未登录 —— 登录后才能参与");
  EXPECT_EQ(rows[1].rowExplanation(), "已停用 —— 到账号设置里启用后才有资格参与（在名单里，本期会跳过它）");
  EXPECT_EQ(rows[2].rowExplanation(), "（本期分销已完成，从下期开始参与）");
  EXPECT_EQ(rows[3].rowExplanation(), "（本期在跑自己的计划，从下期开始参与）");
  EXPECT_FALSE(rows[0].rowExplanation());
  EXPECT_EQ(Domain::participatingAccountIDs(facts, roster, "10"),
            (std::vector{rosterAccountID("c"), rosterAccountID("g"), rosterAccountID("h")}));
  EXPECT_EQ(Domain::selectionSummaryText(rows), "已选 3 个 · 可用额度合计 301");
  EXPECT_EQ(Domain::selectionSummaryText({}), "已选 0 个 · 可用额度合计 0");
  const std::pair<const char*, const char*> amounts[] = {
      {"0.5", "1"}, {"-0.5", "-1"}, {"1234.49", "1234"}, {"2.5", "3"}, {"-2.5", "-3"}, {"100", "100"}, {"0", "0"}};
  for (const auto& [value, text] : amounts) EXPECT_EQ(Domain::amountText(dec(value)), text) << value;
}

}  // namespace
}  // namespace orv::assistant
