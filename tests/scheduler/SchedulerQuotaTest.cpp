#include "SchedulerCommandPathFixture.h"

namespace orv::scheduler::smodeltest {
namespace {

using SchedulerQuotaTest = SchedulerCommandPathFixture;
using Kind = SchedulerError::Kind;

hub::HubMessage squotaRequest(std::string id, std::string purpose, std::string target, double deadline,
                              std::optional<std::string> period = std::string(kCmdPeriod)) {
  hub::HubMessage message("quota_request", std::move(period),
                          hub::JSONObject{{"request_id", std::move(id)},
                                          {"purpose", std::move(purpose)},
                                          {"target_period", std::move(target)},
                                          {"deadline_ms", hub::JSONValue::number(deadline)}});
  message.group = "U";
  message.role = "distributor";
  message.node = "distributor-1";
  return message;
}

foundation::AccountPlatformFacts squotaFacts(long long quota, std::optional<std::string> market) {
  auto facts = smodelFacts(quota);
  facts.marketCode = std::move(market);
  foundation::AccountProductFacts product{*foundation::ProductID::make("orvane20"),
                                          foundation::DecimalAmount(kit::Decimal(900)),
                                          {}};
  product.plays.push_back({*foundation::PlayID::make("sum.5"), foundation::DecimalAmount(kit::Decimal(100)),
                           foundation::DecimalAmount(kit::Decimal(500)), std::nullopt,
                           foundation::DecimalAmount(*kit::Decimal::parse("0.019"))});
  product.plays.push_back({*foundation::PlayID::make("unknown.play"), foundation::DecimalAmount(kit::Decimal(1)),
                           foundation::DecimalAmount(kit::Decimal(2)), foundation::DecimalAmount(*kit::Decimal::parse("2.5")),
                           std::nullopt});
  facts.products.insert_or_assign(product.productID, product);
  return facts;
}

TEST(SchedulerQuotaRequestTest, BudgetsAndParsing) {
  for (auto [deadline, budget] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {5000, 4800}, {3000, 2800}, {2000, 1800}, {1000, 900}, {150, 135}, {100, 90}, {9, 9}, {1, 1}}) {
    EXPECT_EQ(SchedulerQuotaRequest::budgetMilliseconds(deadline), budget) << deadline;
  }
  const auto parses = [](const hub::HubMessage& m, std::optional<std::string> current = std::nullopt) {
    try {
      (void)SchedulerQuotaRequest::parse(m, current);
      return true;
    } catch (const SchedulerError&) {
      return false;
    }
  };
  EXPECT_TRUE(parses(squotaRequest(std::string(256, 'r'), "new_period", kCmdPeriod, 5000)));
  EXPECT_FALSE(parses(squotaRequest(std::string(257, 'r'), "new_period", kCmdPeriod, 5000)));
  EXPECT_FALSE(parses(squotaRequest("   ", "new_period", kCmdPeriod, 5000)));
  EXPECT_FALSE(parses(squotaRequest("r", "new_period", kCmdPeriod, 0)));
  EXPECT_FALSE(parses(squotaRequest("r", "new_period", kCmdPeriod, 5001)));
  EXPECT_TRUE(parses(squotaRequest("r", "seal_prepare", "1000", 10, "0999")));
  EXPECT_TRUE(parses(squotaRequest("r", "seal_prepare", "1000", 10, "999")));
  EXPECT_FALSE(parses(squotaRequest("r", "new_period", "3300002", 10)));
  EXPECT_FALSE(parses(squotaRequest("r", "new_period", "1234567890123456789", 10, "1234567890123456789")));
  EXPECT_FALSE(parses(squotaRequest("r", "new_period", "12a", 10, "12a")));
  EXPECT_FALSE(parses(squotaRequest("r", "other", kCmdPeriod, 10)));
  EXPECT_FALSE(parses(squotaRequest("r", "new_period", kCmdPeriod, 10, std::nullopt)));
  EXPECT_FALSE(parses(squotaRequest("r", "new_period", kCmdPeriod, 10), std::string("3300002")));
  auto fractional = squotaRequest("r", "new_period", kCmdPeriod, 10.5);
  EXPECT_THROW((void)SchedulerQuotaRequest::parse(fractional, std::nullopt), hub::HubDecodingError);
  auto missing = squotaRequest("r", "new_period", kCmdPeriod, 10);
  missing.data.erase("purpose");
  EXPECT_THROW((void)SchedulerQuotaRequest::parse(missing, std::nullopt), hub::HubDecodingError);

  const auto seal = SchedulerQuotaRequest{"r", "seal_prepare", "3300002", 10};
  EXPECT_TRUE(seal.acceptsCompletion(std::string("3300002"), kCmdPeriod));
  EXPECT_FALSE(seal.acceptsCompletion(std::nullopt, kCmdPeriod));
  EXPECT_FALSE((SchedulerQuotaRequest{"r", "new_period", kCmdPeriod, 10}.acceptsCompletion(std::string("3300002"), kCmdPeriod)));
}

TEST_F(SchedulerQuotaTest, AnAccountEntryCarriesItsShareMarketLimitsOddsAndRebates) {
  start(true);
  config::V3LocalAccountSettings settings;
  settings.share = "abc";
  auto account = model->accounts.get()[0];
  account.settings = settings;
  const auto value = model->quotaValue(account, squotaFacts(3000, std::string("2")));
  EXPECT_EQ(value["account_id"], hub::JSONValue(kSmodelA.rawValue().upperString()));
  EXPECT_EQ(value["share"], hub::JSONValue("abc"));
  EXPECT_EQ(value["market"], hub::JSONValue("C"));
  EXPECT_EQ(value["platform_quota"], hub::JSONValue("3000"));
  EXPECT_EQ(value["online"], hub::JSONValue(true));
  const auto product = (*value["products"])["orvane20"];
  ASSERT_TRUE(product);
  EXPECT_EQ((*product)["total_period_limit"], hub::JSONValue("900"));
  const auto sum5 = (*(*product)["plays"])["sum.5"];
  EXPECT_EQ((*sum5)["rebate"], hub::JSONValue("1.9"));
  EXPECT_EQ((*sum5)["odds"], hub::JSONValue(*model->preferences->presets->presetOdds("orvane20", "sum_5")));
  const auto unknown = (*(*product)["plays"])["unknown.play"];
  EXPECT_EQ((*unknown)["odds"], hub::JSONValue("2.5"));
  EXPECT_EQ((*unknown)["rebate"], hub::JSONValue("0"));
  EXPECT_TRUE(model->notice.get().empty());

  for (const auto& code : std::vector<std::optional<std::string>>{std::string("c"), std::string("E"), std::nullopt}) {
    model->notice = "";
    EXPECT_EQ(model->quotaValue(account, squotaFacts(3000, code))["market"], hub::JSONValue("A"));
    EXPECT_EQ(model->notice.get(), "平台盘口码未识别，本次额度报告按 A 盘标记，请核对账号。");
  }
}

TEST_F(SchedulerQuotaTest, InProcessTheReportWaitsTheBudgetAndKeepsTheAccountsReadInTime) {
  start(true);
  browsers.facts.insert_or_assign(kSmodelA.rawValue(), squotaFacts(3000, std::string("1")));
  model->currentPeriod = std::string(kCmdPeriod);
  const auto startedAt = clock.monotonicNow();
  hub::HubMessage report;
  asio::co_spawn(io, model->quotaLocal(squotaRequest("r-1", "new_period", kCmdPeriod, 1000), "local-executor"),
                 [&](std::exception_ptr e, hub::HubMessage m) {
                   ASSERT_FALSE(e);
                   report = std::move(m);
                 });
  advance(0.899);
  EXPECT_TRUE(report.type.empty());
  advance(0.001);
  EXPECT_EQ(clock.monotonicNow() - startedAt, std::chrono::milliseconds(900));
  ASSERT_EQ(report.type, "quota_report");
  EXPECT_EQ(report.role, "scheduler");
  EXPECT_EQ(report.node, "local-executor");
  EXPECT_EQ(report.group, "U");
  const auto* accounts = report.data.at("accounts").array();
  ASSERT_EQ(accounts->size(), 1u);
  EXPECT_EQ((*accounts)[0]["market"], hub::JSONValue("B"));
  EXPECT_EQ(report.data.at("message"), hub::JSONValue(""));

  // A read longer than the budget is left out and its facts are not stored.
  factsDelay = std::chrono::milliseconds(950);
  browsers.facts.insert_or_assign(kSmodelA.rawValue(), squotaFacts(4000, std::string("1")));
  hub::HubMessage late;
  asio::co_spawn(io, model->quotaLocal(squotaRequest("r-2", "new_period", kCmdPeriod, 1000), "local-executor"),
                 [&](std::exception_ptr, hub::HubMessage m) { late = std::move(m); });
  advance(0.9);
  ASSERT_EQ(late.type, "quota_report");
  EXPECT_TRUE(late.data.at("accounts").array()->empty());
  advance(0.1);
  EXPECT_EQ(model->facts->at(kSmodelA.rawValue()).platformQuota.value(), kit::Decimal(3000));

  // Below the minimum (the timing's, 1000): left out, its facts stored.
  factsDelay = {};
  browsers.facts.insert_or_assign(kSmodelA.rawValue(), squotaFacts(900, std::string("1")));
  hub::HubMessage low;
  asio::co_spawn(io, model->quotaLocal(squotaRequest("r-3", "new_period", kCmdPeriod, 100), "local-executor"),
                 [&](std::exception_ptr, hub::HubMessage m) { low = std::move(m); });
  advance(0.09);
  EXPECT_TRUE(low.data.at("accounts").array()->empty());
  EXPECT_EQ(model->facts->at(kSmodelA.rawValue()).platformQuota.value(), kit::Decimal(900));
}

TEST_F(SchedulerQuotaTest, InProcessPeriodRulesAndALogoutDuringTheWait) {
  start(true);
  browsers.facts.insert_or_assign(kSmodelA.rawValue(), squotaFacts(3000, std::string("1")));
  model->currentPeriod = std::string(kCmdPeriod);

  // seal_prepare for P+1 while the clock moves to P+1: kept.
  hub::HubMessage sealed;
  asio::co_spawn(io, model->quotaLocal(squotaRequest("r-1", "seal_prepare", "3300002", 1000), "n"),
                 [&](std::exception_ptr, hub::HubMessage m) { sealed = std::move(m); });
  io.poll();
  setPeriod("3300002");
  advance(0.9);
  EXPECT_EQ(sealed.data.at("accounts").array()->size(), 1u);

  // new_period whose period ends during the wait: no accounts.
  setPeriod(kCmdPeriod);
  hub::HubMessage moved;
  asio::co_spawn(io, model->quotaLocal(squotaRequest("r-2", "new_period", kCmdPeriod, 1000), "n"),
                 [&](std::exception_ptr, hub::HubMessage m) { moved = std::move(m); });
  io.poll();
  setPeriod("3300002");
  advance(0.9);
  EXPECT_TRUE(moved.data.at("accounts").array()->empty());

  // No eligible account: at once.
  run(model->setEnabled(model->accounts.get()[0], false));
  setPeriod(kCmdPeriod);
  EXPECT_TRUE(run(model->quotaLocal(squotaRequest("r-3", "new_period", kCmdPeriod, 5000), "n")).data.at("accounts").array()->empty());
  run(model->setEnabled(model->accounts.get()[0], true));

  // A logout during the wait: expired.
  std::exception_ptr failure;
  asio::co_spawn(io, model->quotaLocal(squotaRequest("r-4", "new_period", kCmdPeriod, 1000), "n"),
                 [&](std::exception_ptr e, hub::HubMessage) { failure = e; });
  io.poll();
  run(model->logout());
  advance(1);
  ASSERT_TRUE(failure);
  EXPECT_EQ(kindOf([&] { std::rethrow_exception(failure); }), Kind::expired);

  model->embedded = false;
  EXPECT_EQ(kindOf([&] { run(model->quotaLocal(squotaRequest("r-5", "new_period", kCmdPeriod, 10), "n")); }),
            Kind::invalidCommand);
}

// Over the hub: one answer per request id and group, also after a restart; the clock-not-ready answer.
TEST_F(SchedulerQuotaTest, OverTheHubEachRequestIsAnsweredOnce) {
  start(false);
  browsers.facts.insert_or_assign(kSmodelA.rawValue(), squotaFacts(3000, std::string("1")));
  model->clients().emplace("U", hubClient("U"));
  model->currentPeriod = std::nullopt;
  auto request = squotaRequest("r-1", "new_period", kCmdPeriod, 1000);
  run(model->receive(request, "U", "调度器", model->epoch()));
  ASSERT_EQ(hub.sent.size(), 1u);
  EXPECT_EQ(hub.sent[0].data.at("message"), hub::JSONValue("本机开奖钟尚未就绪，未读取账号额度"));

  model->currentPeriod = std::string(kCmdPeriod);
  run(model->receive(request, "U", "调度器", model->epoch()));  // already answered
  auto second = squotaRequest("r-2", "new_period", kCmdPeriod, 1000);
  run(model->receive(second, "U", "调度器", model->epoch()));
  EXPECT_EQ(model->quotaReportsRunning(), 1u);
  advance(0.9);
  ASSERT_EQ(hub.sent.size(), 2u);
  EXPECT_EQ(hub.sent[1].type, "quota_report");
  EXPECT_EQ(hub.sent[1].data.at("accounts").array()->size(), 1u);
  EXPECT_EQ(model->quotaReportsRunning(), 0u);

  // A wall clock set forward during the budget drops no read: the deadline is monotonic.
  factsDelay = std::chrono::milliseconds(100);
  run(model->receive(squotaRequest("r-3", "new_period", kCmdPeriod, 1000), "U", "调度器", model->epoch()));
  clock.setWallTime(clock.now().plus(3600));
  model->currentPeriod = std::string(kCmdPeriod);
  advance(0.9);
  ASSERT_EQ(hub.sent.size(), 3u);
  EXPECT_EQ(hub.sent[2].data.at("accounts").array()->size(), 1u);

  // After a restart the ledger still knows r-2.
  model.reset();
  model = makeModel();
  start(false);
  model->clients().emplace("U", hubClient("U"));
  model->currentPeriod = std::string(kCmdPeriod);
  run(model->receive(second, "U", "调度器", model->epoch()));
  EXPECT_EQ(model->quotaReportsRunning(), 0u);
}

}  // namespace
}  // namespace orv::scheduler::smodeltest
