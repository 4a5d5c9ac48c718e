// The model released while its operations wait on a port that hangs and ignores cancellation: once the
// port answers, each operation ends (cancelled, or with the port's own error) without touching the
// freed model. Run under ASan, a touch is a heap-use-after-free.

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

#include "kit/Task.h"
#include "SchedulerCommandPathFixture.h"
#include "SchedulerModelAccountEditsFixture.h"

namespace orv::scheduler::smodeltest {
namespace {

const AccountID kSreleaseNew(*kit::Uuid::parse("DDDDDDDD-0000-4000-8000-0000000000D4"));

class SreleaseTest : public SaccountsFixture {
 protected:
  void adjustOptions(SchedulerModel::Options& options) override {
    SaccountsFixture::adjustOptions(options);
    auto baseBrowsers = options.makeBrowsers;
    options.makeBrowsers = [this, baseBrowsers](auto store, auto secrets) {
      auto port = baseBrowsers(std::move(store), std::move(secrets));
      port.restoreWeb = held("restoreWeb", port.restoreWeb);
      port.requestPlatformLogout = held("platformLogout", port.requestPlatformLogout);
      port.promoteDraft = held("promote", port.promoteDraft);
      port.updateAccountConfiguration = held("updateConfiguration", port.updateAccountConfiguration);
      port.readPlatformFacts = held("facts", port.readPlatformFacts);
      return port;
    };
    auto baseLifecycle = options.makeLifecycle;
    options.makeLifecycle = [this, baseLifecycle](UserID user, config::V3ConfiguredAccountSessionPort sessions) {
      auto port = baseLifecycle(user, std::move(sessions));
      port.recoverQuarantinedAccountsAfterStopped = held("recover", port.recoverQuarantinedAccountsAfterStopped);
      port.restoreSession = held("restoreSession", port.restoreSession);
      port.updateProxy = held("updateProxy", port.updateProxy);
      return port;
    };
    options.probe = held("probe", options.probe);
    auto baseHistory = options.makeHistory;
    options.makeHistory = [this, baseHistory](auto root, auto selection, auto dependencies) {
      auto port = baseHistory(std::move(root), std::move(selection), std::move(dependencies));
      port->activateUser = held("activateUser", port->activateUser);
      port->deactivateUser = held("deactivateUser", port->deactivateUser);
      port->proxyCatalogDidChange = held("catalog", port->proxyCatalogDidChange);
      port->connection.currentSnapshot = held("historySnapshot", port->connection.currentSnapshot);
      return port;
    };
    auto baseTiming = options.makeTiming;
    options.makeTiming = [this, baseTiming](auto root, auto history, kit::Uuid user) {
      auto port = baseTiming(std::move(root), std::move(history), user);
      port.snapshot = held("timing", port.snapshot);
      return port;
    };
  }

  // `original`, except that while `gate` is held a call first waits, deaf to cancellation, until the
  // gate opens; a call through a gate marked failing then fails as a hung page does.
  template <class R, class... A>
  std::function<asio::awaitable<R>(A...)> held(std::string gate, std::function<asio::awaitable<R>(A...)> original) {
    return [this, gate, original](A... args) -> asio::awaitable<R> {
      if (holding.count(gate) != 0) {
        co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
            [this, gate](auto handler) { parked[gate].emplace_back(std::move(handler)); }, asio::use_awaitable);
      }
      if (failing.count(gate) != 0) throw kit::Error("page_failed", "页面无响应");
      co_return co_await original(std::move(args)...);
    };
  }
  std::size_t waitingAt(const std::string& gate) { return parked[gate].size(); }
  // Lets every call waiting at `gate` go on, and later calls pass.
  void open(const std::string& gate) {
    holding.erase(gate);
    auto waiting = std::move(parked[gate]);
    parked.erase(gate);
    for (auto& handler : waiting) asio::post(io, [h = std::move(handler)]() mutable { std::move(h)(); });
    settle();
  }

  // Starts `op`, releases the model once `gate` holds it, then opens the gate: the operation's end.
  std::exception_ptr releasedAt(const std::string& gate, asio::awaitable<void> op) {
    holding.insert(gate);
    auto running = begin(std::move(op));
    EXPECT_FALSE(running->done) << gate;
    EXPECT_EQ(waitingAt(gate), 1u) << gate;
    model.reset();
    open(gate);
    EXPECT_TRUE(running->done) << gate;
    return running->error;
  }

  void signInCollecting() {
    timing.snapshot = history::V3DrawTimingSnapshot{};
    timing.snapshot->currentPeriod = "3300001";
    signIn(/*startCollection=*/true);
    ASSERT_TRUE(model->clockRunning());
  }

  std::set<std::string> holding;
  std::set<std::string> failing;
  std::map<std::string, std::vector<asio::any_completion_handler<void()>>> parked;
};

bool sreleaseAborted(std::exception_ptr error) { return error && kit::isOperationAborted(error); }

// An operation whose own port answers no more than an await that never ends: held until the gate opens.
asio::awaitable<void> sreleaseHook(std::set<std::string>* holding, std::string gate,
                                   std::map<std::string, std::vector<asio::any_completion_handler<void()>>>* parked) {
  if (holding->count(gate) == 0) co_return;
  co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
      [parked, gate](auto handler) { (*parked)[gate].emplace_back(std::move(handler)); }, asio::use_awaitable);
}

// ---- Sign-in, sign-out and enabling ----

TEST_F(SreleaseTest, AnActivationReleasedWhileItWaitsEndsCancelledAndLeavesTheUserReadyForTheNextModel) {
  struct Case {
    const char* gate;
    bool collect;
  };
  for (const Case& c : {Case{"recover", false}, Case{"activateUser", true}, Case{"historySnapshot", true}}) {
    SCOPED_TRACE(c.gate);
    const auto base = temp.path() / c.gate;
    model = makeModel(base);
    addUser();
    addAccount(kSmodelA, "甲号", true, saccountsSettings());
    timing.snapshot = history::V3DrawTimingSnapshot{};
    EXPECT_TRUE(sreleaseAborted(releasedAt(c.gate, model->loginTrusted(kSmodelUser, c.collect))));

    // The ledger and the stores of the cut-off activation are closed: a new model signs in.
    model = makeModel(base);
    signIn(c.collect);
    EXPECT_EQ(model->accounts->size(), 1u);
    model.reset();
    settle();
  }
}

TEST_F(SreleaseTest, SignOutAndEnablingReleasedWhileTheyWaitEndCancelled) {
  addUser();
  auto a = addAccount(kSmodelA, "甲号", true, saccountsSettings());
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  signInCollecting();
  EXPECT_TRUE(sreleaseAborted(releasedAt("deactivateUser", model->logout())));

  model = makeModel();
  signIn();
  model->embedded = true;
  model->bindLocalUserGroup("U");
  // The enabling waits in the refresh that follows the store's write: the lists' change hook hangs.
  model->accountsDidChange = [this]() { return sreleaseHook(&holding, "accountsDidChange", &parked); };
  EXPECT_TRUE(sreleaseAborted(releasedAt("accountsDidChange", model->setEnabled(a, true))));
  EXPECT_FALSE(run(configStore->account(kSmodelUser, kSmodelA))->userDisabled);  // the write itself stands
}

// ---- Account operations on a page that hangs ----

TEST_F(SreleaseTest, AnAccountOperationOnAHungPageEndsWithoutItsModel) {
  addUser();
  auto a = addAccount(kSmodelA, "甲号", true, saccountsSettings());
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  signIn();
  // Shown again: the page's answer was the last step.
  browsers.existingWeb.insert(kSmodelA.rawValue());
  EXPECT_FALSE(releasedAt("restoreWeb", model->openAccount(a)));

  // Logged out of the platform: the session logout that followed is not made for a gone model.
  model = makeModel();
  signIn();
  EXPECT_TRUE(sreleaseAborted(releasedAt("platformLogout", model->logoutAccount(a))));
  EXPECT_EQ(std::count(sessions.calls.begin(), sessions.calls.end(), "logout " + kSmodelA.rawValue().upperString()), 0);

  // Deleted after the mutation check: nothing is deleted once the model has gone.
  model = makeModel();
  signIn();
  model->accountMutationCheck = [this](AccountID) { return sreleaseHook(&holding, "mutationCheck", &parked); };
  EXPECT_TRUE(sreleaseAborted(releasedAt("mutationCheck", model->deleteAccount(a))));
  EXPECT_TRUE(run(configStore->account(kSmodelUser, kSmodelA)));
}

TEST_F(SreleaseTest, ALiveEditWhosePageHangsIsStoredOrUndoneEvenWithoutItsModel) {
  addUser();
  auto a = addAccount(kSmodelA, "甲号", false, saccountsSettings());
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  signIn();
  model->allowsLiveProfileEdits = true;
  auto settings = saccountsSettings();
  settings.share = "7.5";

  // The page takes the new values late: stored at the next revision, the operation cancelled.
  EXPECT_TRUE(sreleaseAborted(
      releasedAt("updateConfiguration", model->updateAccount(a, std::string("甲号改"), settings, std::nullopt, std::nullopt))));
  auto stored = run(configStore->account(kSmodelUser, kSmodelA));
  EXPECT_EQ(stored->revision, 2u);
  EXPECT_EQ(stored->displayName, "甲号改");

  // The page fails late: the undo still stores the old values and the page's error comes back.
  model = makeModel();
  signIn();
  model->allowsLiveProfileEdits = true;
  pages.updateFailures = 1;
  auto error = releasedAt("updateConfiguration",
                          model->updateAccount(*stored, std::string("甲号再改"), settings, std::nullopt, std::nullopt));
  ASSERT_TRUE(error);
  EXPECT_THROW(std::rethrow_exception(error), config::V3LocalConfigurationException);
  stored = run(configStore->account(kSmodelUser, kSmodelA));
  EXPECT_EQ(stored->revision, 4u);
  EXPECT_EQ(stored->displayName, "甲号改");
}

TEST_F(SreleaseTest, ASaveWhoseDraftPromotionHangsKeepsTheAccountAndEndsCancelled) {
  addUser();
  signIn();
  importCaptured(kSreleaseNew.rawValue(), true);
  platform::V3AccountFormCommand command;
  command.id = kSreleaseNew.rawValue();
  command.name = "新号";
  command.settings = saccountsSettings();
  command.passwordUpdate = "platform-pass";
  EXPECT_TRUE(sreleaseAborted(releasedAt("promote", model->saveCapturedAccount(command, "U"))));
  EXPECT_EQ(pages.calls, (std::vector<std::string>{"suspend", "promote"}));  // no focus for a gone model
  EXPECT_TRUE(run(configStore->account(kSmodelUser, kSreleaseNew)));
}

// ---- Proxies and the proxy change queue ----

TEST_F(SreleaseTest, ProxyChangesOutliveTheirModelOnlyAsFarAsTheHistoryRuntime) {
  addUser();
  auto proxy = config::V3LocalProxyRecord::make(
      {kSmodelUser, kit::Uuid::random(), "甲", config::V3ProxyKind::httpConnect, "proxy.test", 8080});
  run(store().addProxy(proxy));
  signInCollecting();

  // A change running in the queue and one waiting behind it: the waiting one is dropped with the model.
  holding.insert("catalog");
  run(model->proxyCatalogChanged());
  run(model->proxyChanged(proxy.proxyID));
  ASSERT_EQ(waitingAt("catalog"), 1u);
  model.reset();
  open("catalog");
  advance(5);
  EXPECT_EQ(historyCalls.calls, (std::vector<std::string>{"begin catalog", "end catalog"}));

  // A notification waiting in its refresh queues nothing for a gone model.
  model = makeModel();
  signInCollecting();
  historyCalls.calls.clear();
  addAccount(kSmodelB, "乙号", true, saccountsSettings("Player02"));  // the refresh sees a change
  model->accountsDidChange = [this]() { return sreleaseHook(&holding, "accountsDidChange", &parked); };
  EXPECT_TRUE(sreleaseAborted(releasedAt("accountsDidChange", model->proxyCatalogChanged())));
  advance(5);
  EXPECT_TRUE(historyCalls.calls.empty());

  // A change stored while the model went: the store holds it, the lists and the runtime are not told.
  model = makeModel();
  signInCollecting();
  historyCalls.calls.clear();
  EXPECT_TRUE(sreleaseAborted(releasedAt(
      "updateProxy", model->updateProxy(proxy, "乙", config::V3ProxyKind::socks5, "proxy.test", 1080, "", "", false))));
  EXPECT_EQ(run(configStore->proxy(kSmodelUser, proxy.proxyID))->displayName, "乙");
  EXPECT_TRUE(historyCalls.calls.empty());
}

// ---- The draw clock ----

TEST_F(SreleaseTest, AClockTickWaitingOnItsRuntimesEndsWithTheModelAndTheLoopStops) {
  for (const char* gate : {"timing", "historySnapshot"}) {
    SCOPED_TRACE(gate);
    model = makeModel(temp.path() / gate);
    addUser();
    signInCollecting();
    holding.insert(gate);
    advance(1);
    ASSERT_EQ(waitingAt(gate), 1u);
    const int reads = timing.reads;
    model.reset();
    open(gate);
    advance(10);
    EXPECT_EQ(timing.reads, reads);
    EXPECT_EQ(clock.sleeperCount(), 0u);
  }
}

TEST_F(SreleaseTest, ConfiguringTheCollectionReleasedWhileTheRuntimeWaitsEndsCancelled) {
  addUser();
  signInCollecting();
  EXPECT_TRUE(sreleaseAborted(
      releasedAt("catalog", model->configureHistory(history::V3HistoryCollectionNetworkMode::followSystem, {}))));
}

// ---- Automatic session restore and sessions coming online ----

TEST_F(SreleaseTest, RestoresAndSessionsWaitingOnThePortsEndWithTheModel) {
  struct Case {
    const char* gate;
    Outcome::Kind probed;
  };
  for (const Case& c : {Case{"probe", Outcome::Kind::failed}, Case{"restoreSession", Outcome::Kind::restored}}) {
    SCOPED_TRACE(c.gate);
    model = makeModel(temp.path() / c.gate);
    addUser();
    addAccount(kSmodelA, "甲号", false, saccountsSettings());
    probe.scripted[kSmodelA.rawValue()] = {Outcome{c.probed, {}}};
    holding.insert(c.gate);
    signIn();
    ASSERT_EQ(waitingAt(c.gate), 1u);
    model.reset();
    open(c.gate);
    // No retry and no probe loop follows for the gone model.
    const int probes = probe.calls[kSmodelA.rawValue()];
    advance(300);
    EXPECT_EQ(probe.calls[kSmodelA.rawValue()], probes);
    EXPECT_EQ(clock.sleeperCount(), 0u);
  }

  // The probe failed once: the model went while the retry loop slept.
  model = makeModel(temp.path() / "loop");
  addUser();
  addAccount(kSmodelA, "甲号", false, saccountsSettings());
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::failed, {}}};
  signIn();
  ASSERT_TRUE(model->restoreLoopRunning());
  const int probes = probe.calls[kSmodelA.rawValue()];
  model.reset();
  advance(300);
  EXPECT_EQ(probe.calls[kSmodelA.rawValue()], probes);

  // A session online whose facts are read while the model goes.
  model = makeModel(temp.path() / "online");
  addUser();
  addAccount(kSmodelA, "甲号", false, saccountsSettings());
  probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
  signIn();
  browsers.facts.insert_or_assign(kSmodelA.rawValue(), smodelFacts(5000));
  EXPECT_FALSE(releasedAt("facts", browsers.online(identity(kSmodelA, 1))));
  EXPECT_EQ(browsers.reads, 1);
}

// ---- The command path: a batch whose page answers after the model went ----

class SreleaseCommandTest : public SchedulerCommandPathFixture {
 protected:
  // The page waits, deaf to cancellation, before the boundary (nothing sent yet) or after it has sent.
  void hangPage(bool afterSending) {
    model->execution.submitExecution = [this, afterSending](UserID, kit::Uuid, platform::V3PlatformSubmissionRequest request,
                                                           platform::V3PlatformWritePort::Callback arm,
                                                           platform::V3PlatformWritePort::Callback started)
        -> asio::awaitable<platform::V3PlatformSubmissionResult> {
      if (!afterSending) co_await wait();
      co_await arm(clock.now());
      co_await started(clock.now());
      logRequest(request);
      if (afterSending) co_await wait();
      auto result = cmdExactResult();
      result.responsePeriod = request.period;
      int n = 0;
      for (const auto& row : request.rows) result.receiptItems.push_back({"N" + std::to_string(++n), row.odds});
      co_return result;
    };
  }
  asio::awaitable<void> wait() {
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
        [this](auto handler) { parked.emplace_back(std::move(handler)); }, asio::use_awaitable);
  }

  std::vector<asio::any_completion_handler<void()>> parked;
};

TEST_F(SreleaseCommandTest, TheLedgerKeepsTheOutcomeOfABatchWhosePageAnsweredAfterTheModelWent) {
  for (const bool afterSending : {false, true}) {
    SCOPED_TRACE(afterSending ? "after sending" : "before the boundary");
    model = makeModel(temp.path() / (afterSending ? "after" : "before"));
    addUser();
    addAccount(kSmodelA, "甲号");
    requests.clear();
    start();
    hangPage(afterSending);
    const auto batch = freezeA();
    auto ledger = model->ledger();
    bool done = false;
    asio::co_spawn(io, model->execute(batch.id, model->epoch()), [&](std::exception_ptr) { done = true; });
    settle();
    ASSERT_EQ(parked.size(), 1u);
    model.reset();
    auto waiting = std::move(parked);
    parked.clear();
    for (auto& handler : waiting) asio::post(io, [h = std::move(handler)]() mutable { std::move(h)(); });
    settle();
    EXPECT_TRUE(done);

    const auto stored = ledger->batch(batch.id);
    ASSERT_TRUE(stored);
    if (afterSending) {
      // Sent once, and its receipt recorded to be delivered by the next flush.
      EXPECT_EQ(requests.size(), 1u);
      EXPECT_EQ(stored->state, SchedulerBatchState::receiptSuccess);
      EXPECT_TRUE(stored->crossedBoundary);
      EXPECT_TRUE(stored->receiptPending);
    } else {
      // The boundary is not crossed for a gone model: nothing sent, and recorded as such.
      EXPECT_TRUE(requests.empty());
      EXPECT_FALSE(stored->crossedBoundary);
      EXPECT_EQ(stored->state, SchedulerBatchState::notSent);
    }
  }
}

}  // namespace
}  // namespace orv::scheduler::smodeltest
