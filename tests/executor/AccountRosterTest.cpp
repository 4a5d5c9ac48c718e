// The account roster's rows (exact amounts as text, states, limits), its coalesced builds, the hub
// account control and the account synchronisation into the facts hub, on a real root.

#include "executor/AccountRosterFixture.h"

#include <vector>

#include "distribution/LedgerTestSupport.h"
#include "distributor/DistributorWireError.h"
#include "executor/DistributionSettingsStore.h"
#include "executor/V3DistributionCenter.h"
#include "history/V3HistoryRuntimeConnection.h"
#include "kit/Json.h"
#include "scheduler/SchedulerError.h"

namespace orv::executor::rostertest {
namespace {

using namespace std::chrono_literals;

std::string rowText(const hub::JSONValue& row) { return kit::json::write(row.toJson()); }

std::string member(const hub::JSONValue& row, std::string_view key) {
  const auto value = row[key];
  return value ? rowText(*value) : std::string("(missing)");
}

V3LocalAccountRecord rosterRecord(std::optional<std::string> share, bool disabled = false) {
  std::optional<config::V3LocalAccountSettings> settings;
  if (share) {
    settings.emplace();
    settings->share = *share;
  }
  return V3LocalAccountRecord{kSmodelUser, kSmodelA, "甲号", "orvane28", disabled,
                              config::V3ConfiguredAccountLifecycle::active, std::nullopt, std::nullopt, 7,
                              std::nullopt, std::move(settings)};
}

TEST(AccountRosterRowTest, GoldenRowScalesEveryAmountByTheShareAsText) {
  AccountRosterAccount account;
  account.facts = rosterFacts();
  account.online = true;
  account.controlID = "ctl-1";
  account.localChangeID = "chg-1";
  const auto row = accountRosterRow(rosterRecord("7.5"), account, AccountRosterShared{"half_up", "1000"});
  EXPECT_EQ(rowText(row),
            R"({"account_id":"AAAAAAAA-0000-4000-8000-0000000000A1","account_information":null,)"
            R"("account_revision":"7","balance":"750","capacity_version":"2","control_id":"ctl-1",)"
            R"("display_state":"online","enabled":true,"limits":{"P":"150"},"local_change_id":"chg-1",)"
            R"("minimum_actual_quota":"1000","name":"甲号","platform_quota":"1000",)"
            R"("product_limits":{"orvane20":{"plays":{"P":{"odds":"9.8","period":"375","rebate":null,"single":"150"}},)"
            R"("total":"225"}},"share":"7.5","state":"online","virtual_rounding":"half_up"})");

  // The same play in two products with caps 100 and 60: the smaller, whatever the order.
  auto facts = rosterFacts();
  foundation::AccountProductFacts disk{rff::product("orvane_disk"), rff::amount("60"), {}};
  disk.plays.push_back(foundation::AccountPlayFacts{rff::play("P"), rff::amount("100"), rff::amount("100"),
                                                    std::nullopt, rff::amount("0.5")});
  facts.products.emplace(disk.productID, disk);
  facts.products.at(rff::product("orvane20")).plays[0].singleLimit = rff::amount("100");
  facts.products.at(rff::product("orvane20")).totalPeriodLimit = rff::amount("1000");
  account.facts = facts;
  auto whole = accountRosterRow(rosterRecord(std::nullopt), account, {});
  EXPECT_EQ(member(whole, "limits"), R"({"P":"60"})");
  EXPECT_EQ(member(whole, "share"), R"("10")");
  std::swap(facts.products.at(rff::product("orvane20")).totalPeriodLimit,
            facts.products.at(rff::product("orvane_disk")).totalPeriodLimit);
  account.facts = facts;
  EXPECT_EQ(member(accountRosterRow(rosterRecord(std::nullopt), account, {}), "limits"), R"({"P":"60"})");

  // A product without a total period limit: its total and the play's limit are 0, not unlimited.
  facts = rosterFacts();
  facts.products.at(rff::product("orvane20")).totalPeriodLimit.reset();
  account.facts = facts;
  auto noTotal = accountRosterRow(rosterRecord("5"), account, {});
  EXPECT_EQ(member(noTotal, "limits"), R"({"P":"0"})");
  EXPECT_EQ(member(noTotal, "product_limits"),
            R"({"orvane20":{"plays":{"P":{"odds":"9.8","period":"250","rebate":null,"single":"100"}},"total":"0"}})");
  EXPECT_EQ(member(noTotal, "balance"), R"("500")");

  // A share that is no number counts as 0 here.
  account.facts = rosterFacts();
  auto zero = accountRosterRow(rosterRecord("abc"), account, {});
  for (const char* key : {"share", "balance"}) EXPECT_EQ(member(zero, key), R"("0")") << key;
  EXPECT_EQ(member(zero, "limits"), R"({"P":"0"})");
  EXPECT_EQ(member(zero, "platform_quota"), R"("1000")");

  // No facts: nothing to scale.
  account.facts.reset();
  const auto bare = accountRosterRow(rosterRecord("7.5"), account, {});
  EXPECT_EQ(member(bare, "balance"), R"("0")");
  EXPECT_EQ(bare["platform_quota"]->string(), std::string("\u2014"));
  EXPECT_EQ(member(bare, "limits"), "{}");
  EXPECT_EQ(member(bare, "product_limits"), "{}");
  EXPECT_EQ(member(bare, "state"), R"("offline")");
}

TEST(AccountRosterRowTest, StatesAndCapturedInformation) {
  struct Case {
    bool disabled, online, facts, paused;
    const char* displayState;
    const char* state;
  };
  const std::vector<Case> cases = {
      {true, true, true, false, "disabled", "suspended"},     {true, false, false, true, "disabled", "suspended"},
      {false, true, true, true, "needs_assistance", "offline"}, {false, true, true, false, "online", "online"},
      {false, true, false, false, "online", "offline"},       {false, false, true, false, "logged_out", "offline"},
  };
  for (const auto& c : cases) {
    AccountRosterAccount account;
    account.online = c.online;
    account.paused = c.paused;
    if (c.facts) account.facts = rosterFacts();
    const auto row = accountRosterRow(rosterRecord("5", c.disabled), account, {});
    EXPECT_EQ(row["display_state"]->string(), std::string(c.displayState)) << c.displayState;
    EXPECT_EQ(row["state"]->string(), std::string(c.state)) << c.state;
    EXPECT_EQ(row["enabled"]->boolean(), !c.disabled);
    // A disabled account with facts still shows them.
    if (c.facts) EXPECT_EQ(member(row, "balance"), R"("500")");
  }

  AccountRosterAccount account;
  account.information = capture::AccountCapturedInformation{
      {"m01", "现金", "1000", "A"}, {{"orvane20", {{"大", "0.5", "5000", "20000"}}}}};
  EXPECT_EQ(member(accountRosterRow(rosterRecord("5"), account, {}), "account_information"),
            R"({"basic":{"account":"m01","cashCredit":"1000","creditType":"现金","market":"A"},)"
            R"("products":[{"product":"orvane20","rows":[{"periodLimit":"20000","play":"大","rebate":"0.5",)"
            R"("singleLimit":"5000"}]}]})");
}

TEST(AccountRosterRowTest, ObservationTimesAreShortestFixedText) {
  EXPECT_EQ(accountRosterTime(kit::Instant{1735732800.0}), "1735732800.0");
  EXPECT_EQ(accountRosterTime(kit::Instant{1735732800.25}), "1735732800.25");
  EXPECT_EQ(accountRosterTime(kit::Instant{0.1}), "0.1");
  EXPECT_EQ(accountRosterTime(kit::Instant{1e21}), "1000000000000000000000.0");
}

// ---- On a real root ----

class AccountRosterRootTest : public RosterRootFixture {};

TEST_F(AccountRosterRootTest, CallsDuringABuildCostOneMoreBuild) {
  login();
  account(kSmodelA, "甲号");
  int builds = 0;
  ExecutorRoot::FactsHub slow;
  factsHub = V3AccountFactsHub::create(io.get_executor(), kSmodelUser, clock);
  slow.port.store = factsHub->store();
  slow.displayFacts = [&](AccountID) -> asio::awaitable<std::optional<foundation::AccountPlatformFacts>> {
    ++builds;
    co_await clock.sleepFor(1s);
    co_return std::nullopt;
  };
  root->v3Hub = slow;

  auto first = begin(root->publishAccountRoster());
  EXPECT_EQ(builds, 1);
  EXPECT_TRUE(root->accountRosterPublishing);
  for (int i = 0; i < 3; ++i) {
    auto extra = begin(root->publishAccountRoster());
    EXPECT_TRUE(extra->done);  // returns at once
  }
  advance(1);
  EXPECT_EQ(builds, 2);
  advance(1);
  EXPECT_TRUE(first->done);
  EXPECT_EQ(builds, 2);
  EXPECT_FALSE(root->accountRosterPublishing);
  EXPECT_FALSE(root->accountRosterDirty);

  // A stopped runtime builds nothing; the request stays for the next loop.
  root->v3Lifetime->invalidate();
  run(root->publishAccountRoster());
  EXPECT_EQ(builds, 2);
  EXPECT_TRUE(root->accountRosterDirty);
  EXPECT_FALSE(root->accountRosterPublishing);
}

TEST_F(AccountRosterRootTest, HubControlTable) {
  login();
  installFactsHub();
  account(kSmodelA, "甲号");
  const auto handler = accountControlHandler(root->v3Lifetime, root, kSmodelUser);
  const std::string a = kSmodelA.rawValue().upperString();
  const auto message = [](hub::JSONObject data) { return hub::HubMessage("account_control", std::nullopt, std::move(data)); };

  // Refused: "enabled" not a JSON boolean, no or empty "control_id", no account text.
  const std::vector<hub::JSONObject> refused = {
      {{"account_id", a}, {"enabled", 1}, {"control_id", "c1"}},
      {{"account_id", a}, {"enabled", "true"}, {"control_id", "c1"}},
      {{"account_id", a}, {"enabled", false}, {"control_id", ""}},
      {{"account_id", a}, {"enabled", false}},
      {{"enabled", false}, {"control_id", "c1"}},
  };
  for (const auto& data : refused) {
    EXPECT_EQ(schedulerKind(handler(message(data))), scheduler::SchedulerError::Kind::accountUnavailable) << rowText(hub::JSONValue(data));
  }
  EXPECT_FALSE(sched()->accounts.get()[0].userDisabled);
  EXPECT_TRUE(root->distributor->accountControlIDs().empty());
  EXPECT_TRUE(sched()->localParticipationChanges().empty());

  // Not on this machine: the line, then the answer, which the unconnected node cannot send.
  EXPECT_THROW(run(handler(message({{"account_id", "DDDDDDDD-0000-4000-8000-0000009F04A1"},
                                    {"enabled", false},
                                    {"control_id", "c2"}}))),
               distributor::DistributorWireError);
  EXPECT_NE(executorLog().find("diag 账号控制 9F04A1 不在本机，回确认"), std::string::npos);

  // A local change the hub had not seen: the roster goes out again, nothing else changes.
  sched()->setLocalParticipationChange(kSmodelA.rawValue(), "local-9");
  run(handler(message({{"account_id", kSmodelA.rawValue().lowerString()}, {"enabled", false}, {"control_id", "c3"},
                       {"local_change_id", "local-8"}})));
  EXPECT_FALSE(sched()->accounts.get()[0].userDisabled);
  EXPECT_TRUE(root->distributor->accountControlIDs().empty());
  EXPECT_EQ(sched()->localParticipationChanges().at(kSmodelA.rawValue()), "local-9");

  // Seen: applied (a lower-case id finds the account), recorded under the upper-case id.
  run(handler(message({{"account_id", kSmodelA.rawValue().lowerString()}, {"enabled", false}, {"control_id", "c4"},
                       {"local_change_id", "local-9"}})));
  EXPECT_TRUE(sched()->accounts.get()[0].userDisabled);
  EXPECT_EQ(root->distributor->accountControlIDs().at(a), "c4");
  EXPECT_EQ(sched()->localParticipationChanges().at(kSmodelA.rawValue()), "local-9");

  // Already in that state: no change, still recorded; no "local_change_id" leaves an empty entry.
  sched()->setLocalParticipationChange(kSmodelA.rawValue(), "");
  run(handler(message({{"account_id", a}, {"enabled", false}, {"control_id", 42}})));
  EXPECT_TRUE(sched()->accounts.get()[0].userDisabled);
  EXPECT_EQ(root->distributor->accountControlIDs().at(a), "42");
  EXPECT_EQ(sched()->localParticipationChanges().at(kSmodelA.rawValue()), "");

  // Another user's runtime, or a stopped one: refused.
  EXPECT_EQ(schedulerKind(accountControlHandler(root->v3Lifetime, root, foundation::UserID(kit::Uuid::random()))(
                message({{"account_id", a}, {"enabled", true}, {"control_id", "c5"}}))),
            scheduler::SchedulerError::Kind::accountUnavailable);
  root->v3Lifetime->invalidate();
  EXPECT_EQ(schedulerKind(handler(message({{"account_id", a}, {"enabled", true}, {"control_id", "c6"}}))),
            scheduler::SchedulerError::Kind::accountUnavailable);
}

TEST_F(AccountRosterRootTest, SyncRetiresStaleSessionsAndBringsLiveOnesOnline) {
  const AccountID gone(*kit::Uuid::parse("DDDDDDDD-0000-4000-8000-0000009F04A1"));
  login();
  installFactsHub();
  account(kSmodelA, "甲号");
  account(gone, "乙号");
  // Without the facts hub a pass does nothing.
  auto hooked = root->syncV3Accounts;
  auto hubOf = root->v3Hub;
  root->v3Hub.reset();
  run(hooked());
  root->v3Hub = hubOf;

  const auto old = online(gone, rosterFullFacts());
  reportOffline(old);  // the page went: the model forgets the session, the facts hub still has it online
  ASSERT_EQ(run(factsHub->store()->snapshot(gone))->connection, distribution::AccountConnectionState::online);

  // A's session is live in the model only.
  const auto live = identity(kSmodelA, ++generation);
  browsers.facts.insert_or_assign(kSmodelA.rawValue(), rosterFullFacts());
  reportOnline(live);
  run(root->syncV3Accounts());
  EXPECT_NE(executorLog().find("diag 账号 9F04A1 下线（online）"), std::string::npos);
  EXPECT_EQ(run(factsHub->store()->snapshot(gone))->connection, distribution::AccountConnectionState::loggedOut);
  settle();
  const auto a = run(factsHub->store()->snapshot(kSmodelA));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->identity, live);
  EXPECT_EQ(a->connection, distribution::AccountConnectionState::online);
  EXPECT_TRUE(run(factsHub->displayFacts(kSmodelA)));

  // A second pass reports nothing again.
  const auto lines = executorLog();
  run(root->syncV3Accounts());
  EXPECT_EQ(executorLog(), lines);
}

// A switch made while a pass waits on the facts hub is what the pass pushes, not its older copy.
TEST_F(AccountRosterRootTest, SyncPushesTheFlagAsItStandsWhenItPushesIt) {
  login();
  installFactsHub();
  account(kSmodelA, "甲号");
  browsers.facts.insert_or_assign(kSmodelA.rawValue(), rosterFullFacts());
  reportOnline(identity(kSmodelA, ++generation));
  bool switched = false;
  (void)run(factsHub->observe([&]() -> asio::awaitable<void> {
    if (!switched) {
      switched = true;
      sched()->accounts.modify([](auto& list) { list[0].userDisabled = true; });
    }
    co_return;
  }));
  run(root->syncV3Accounts());
  settle();
  ASSERT_TRUE(switched);
  const auto snapshot = run(factsHub->store()->snapshot(kSmodelA));
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->userParticipation, distribution::UserParticipationState::disabled);
}

TEST_F(AccountRosterRootTest, MaintenanceAndTriggersActOnlyForTheCurrentRuntime) {
  login();
  installFactsHub();
  account(kSmodelA, "甲号");
  int syncs = 0;
  int builds = 0;
  auto realSync = root->syncV3Accounts;
  root->syncV3Accounts = [&, realSync]() -> asio::awaitable<void> {
    ++syncs;
    co_await realSync();
  };
  auto realFacts = root->v3Hub->displayFacts;
  root->v3Hub->displayFacts = [&, realFacts](AccountID id) {
    ++builds;
    return realFacts(id);
  };
  auto settings = std::make_shared<V3DistributionSettingsStore>(io.get_executor(), temp.path() / "center-users");
  V3DistributionCenter::Arguments arguments{kSmodelUser,
                                            temp.path() / "center" / "ledger.sqlite",
                                            factsHub->port(),
                                            history::V3HistoryRuntimeConnection::disconnected(),
                                            V3OddsSettingsConnection::disconnected(),
                                            settings,
                                            std::nullopt,
                                            V3DistributionCenterPorts::disconnected(),
                                            V3OddsCheckPromptPort::disconnected()};
  auto center = V3DistributionCenter::create(io.get_executor(), clock, kit::FileSystem::real(), std::move(arguments));
  std::vector<std::string> spoken;
  int repairAsks = 0;
  const auto lifetime = root->v3Lifetime;
  auto step = maintenanceStep(lifetime, root, center, kSmodelUser,
                              MaintenanceHooks{[&] {
                                                 ++repairAsks;
                                                 return false;
                                               },
                                               [&](const std::string& name) { spoken.push_back(name); }});
  run(step());
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(repairAsks, 1);
  EXPECT_TRUE(spoken.empty());  // nobody waits for a person

  run(accountsChangedTrigger(lifetime, root, kSmodelUser)());
  EXPECT_EQ(syncs, 2);
  EXPECT_EQ(builds, 2);
  run(rosterRequestTrigger(lifetime, root, kSmodelUser)());
  run(rosterChangeTrigger(lifetime, root)());
  EXPECT_EQ(builds, 4);

  // Another user's runtime: only the information and facts trigger still publishes.
  const foundation::UserID stranger(kit::Uuid::random());
  run(maintenanceStep(lifetime, root, center, stranger)());
  run(accountsChangedTrigger(lifetime, root, stranger)());
  run(rosterRequestTrigger(lifetime, root, stranger)());
  EXPECT_EQ(syncs, 2);
  EXPECT_EQ(builds, 4);

  // The center gone: the step does nothing.
  std::weak_ptr<V3DistributionCenter> gone;
  run(maintenanceStep(lifetime, root, gone, kSmodelUser)());
  EXPECT_EQ(syncs, 2);

  // A stopped runtime: nothing at all.
  lifetime->invalidate();
  run(step());
  run(rosterChangeTrigger(lifetime, root)());
  run(accountsChangedTrigger(lifetime, root, kSmodelUser)());
  EXPECT_EQ(syncs, 2);
  EXPECT_EQ(builds, 4);
  run(center->ledger()->shutdown());
}

// Online accounts whose submissions wait for a person are announced at once, then every 60 s; an
// account missing from the list is "未知账号"; offline ones are not announced.
TEST_F(AccountRosterRootTest, MaintenanceAnnouncesWaitingOnlineAccountsEverySixtySeconds) {
  login();
  installFactsHub();
  account(kSmodelA, "甲号");
  const AccountID stranger(*kit::Uuid::parse("EEEEEEEE-0000-4000-8000-0000000000E1"));
  auto settings = std::make_shared<V3DistributionSettingsStore>(io.get_executor(), temp.path() / "voice-users");
  V3DistributionCenter::Arguments arguments{kSmodelUser,
                                            temp.path() / "voice" / "ledger.sqlite",
                                            factsHub->port(),
                                            history::V3HistoryRuntimeConnection::disconnected(),
                                            V3OddsSettingsConnection::disconnected(),
                                            settings,
                                            std::nullopt,
                                            V3DistributionCenterPorts::disconnected(),
                                            V3OddsCheckPromptPort::disconnected()};
  auto center = V3DistributionCenter::create(io.get_executor(), clock, kit::FileSystem::real(), std::move(arguments));
  auto& ledger = *center->ledger();

  // One frozen cycle with a command for each of A, B and the stranger; each attempt crossed its send
  // boundary and got success without a receipt: it waits for a person.
  const auto context = test::ledger::sampleContext("voice/3312345", "3312345");
  const std::vector<foundation::AccountSessionIdentity> sessions = {identity(kSmodelA, 1), identity(kSmodelB, 1),
                                                                    identity(stranger, 1)};
  std::vector<distribution::FrozenDistributionCommand> commands;
  for (const auto& session : sessions) {
    run(ledger.registerAccount(session, true, false));
    commands.push_back(test::ledger::sampleCommand(context, session.accountID, session.generation,
                                                   session.sessionInstanceID, "K1"));
  }
  run(ledger.createDraftCycle(context));
  run(ledger.freezeCycle(context, commands, kit::Decimal::parse("100")));
  std::uint64_t attemptNumber = 0;
  for (const auto& session : sessions) {
    const auto attempt = rff::actionNumber(++attemptNumber);
    std::vector<distribution::DistributionCommandID> ids;
    for (const auto& fact : run(ledger.commandFacts(context.cycleID))) {
      if (fact.accountID == session.accountID) ids.push_back(fact.commandID);
    }
    run(ledger.recordSubmissionIntent(attempt, context.cycleID, session.accountID, ids));
    ASSERT_TRUE(run(ledger.markSendBoundary(attempt)));
    run(ledger.armBoundaryAssistanceFallback(attempt));
    run(ledger.stageResponse(attempt, distribution::LedgerResponseKind::success, context.targetPeriod, std::nullopt,
                             {}));
    ASSERT_EQ(run(ledger.classifyResponse(attempt)), distribution::LedgerAttemptState::pendingManual);
  }
  ASSERT_EQ(run(center->manualAssistanceKeys()).size(), 3u);
  // A and the stranger online; B (not online) only counts for the hub's attention flag.
  sched()->online.modify([&](auto& set) {
    set.insert(kSmodelA.rawValue());
    set.insert(stranger.rawValue());
  });

  std::vector<std::string> spoken;
  auto step = maintenanceStep(root->v3Lifetime, root, center, kSmodelUser,
                              MaintenanceHooks{{}, [&](const std::string& name) { spoken.push_back(name); }});
  run(step());
  EXPECT_EQ(spoken, (std::vector<std::string>{"甲号", "未知账号"}));
  advance(30);
  run(step());
  EXPECT_EQ(spoken.size(), 2u);
  advance(30);
  run(step());
  EXPECT_EQ(spoken, (std::vector<std::string>{"甲号", "未知账号", "甲号", "未知账号"}));
  run(ledger.shutdown());
}

}  // namespace
}  // namespace orv::executor::rostertest
