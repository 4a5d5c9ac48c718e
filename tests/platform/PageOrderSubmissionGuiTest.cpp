#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>

#include "browser/AccountReadOnlyOperationTimeout.h"
#include "browser/HumanVerifiedCaptureBrowser.h"
#include "browser/WebKitTestSupport.h"
#include "capture/AccountCapturedAPIConfigurationFolder.h"
#include "kit/MainThread.h"
#include "kit/Url.h"
#include "kit/VirtualClock.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "RuntimeEntryFixture.h"
#include "platform/V3PlatformSubmission.h"
#include "platform/V3PlatformWritePort.h"
#include "support/FakeBettingSite.h"
#include "support/TempDir.h"

namespace orv::platform {
namespace {

using namespace std::chrono_literals;
using browser::AccountControlledWriteError;
using browser::HumanVerifiedCaptureBrowser;
using browser::SanitizedObservation;
using browser::testing::evaluate;
using browser::testing::runUntil;
using Mode = test::FakeBettingSite::ConfirmBetMode;

// What a coroutine on the main thread ended with.
template <class T>
struct Outcome {
  bool done = false;
  std::optional<T> value;
  std::exception_ptr error;
};

class PageOrderSubmissionGuiTest : public ::testing::Test {
 protected:
  PageOrderSubmissionGuiTest() {
    browser::testing::initializeGtkOnce();
    capture::AccountCapturedAPIConfigurationFolder folder(root.path() / "captured", clock);
    folder.recordSanitized({*foundation::AccountInstanceID::make(accountUuid.upperString()), "player01",
                            site.origin(), "confirmBet", "/PlaceBet/ConfirmBet", std::nullopt, std::nullopt,
                            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  }

  void open(const std::string& path) {
    HumanVerifiedCaptureBrowser::Options options;
    options.dataStoreRoot = root.path() / "web";
    options.clock = &clock;
    browser::SingleAccountProxyCredentialStore none(*browser::AccountProxyCredentialReference::make("unused-reference"),
                                                    {});
    page = std::make_unique<HumanVerifiedCaptureBrowser>(
        kit::Uuid::random(), foundation::AccountInstanceID::validating(accountUuid.upperString()), 3, site.url("/"),
        browser::AccountProxyConfiguration(browser::AccountProxyConfiguration::Kind::direct),
        foundation::PlatformPasswordKeychainReference::generate(), std::nullopt, nullptr, none, options);
    page->onNavigationFinished = [this] { ++finished; };
    const int before = finished;
    page->navigate(site.url(path));
    ASSERT_TRUE(runUntil([&] { return finished > before; }));
    page->startCapture(false);
  }

  // Runs the coroutine on the main thread, moving the virtual clock on by `step` every turn once
  // `ready` holds: the page's own part (a boundary message it must post first) takes real time, which
  // a busy machine stretches, and the clock must not run the write's limits out before it.
  template <class T>
  Outcome<T> run(asio::awaitable<T> body, kit::Clock::Duration step = 0s,
                 const std::function<bool()>& ready = [] { return true; }) {
    auto outcome = std::make_shared<Outcome<T>>();
    asio::co_spawn(kit::mainthread::executor(), std::move(body), [outcome](std::exception_ptr error, T value) {
      outcome->error = error;
      if (!error) outcome->value = std::move(value);
      outcome->done = true;
    });
    EXPECT_TRUE(runUntil([&] {
      if (step > 0s && !outcome->done && ready()) clock.advance(step);
      return outcome->done;
    }));
    return *outcome;
  }

  asio::awaitable<V3PlatformSubmissionResult> submit(std::string period = "3281234") {
    V3PlatformSubmissionRequest request("orvane20", std::move(period), {{"13", "5", "13.5"}, {"大", "10", "1.98"}},
                                        "s-" + actionID.lowerString(), 8000);
    return V3AccountPlatformSubmitter::submit(accountUuid, *page, root.path() / "captured", "A", std::move(request),
                                              betNumbers, arm, crossed, clock);
  }

  std::vector<test::ReceivedRequest> orders() const { return site.requestsTo("/PlaceBet/ConfirmBet"); }

  static std::optional<AccountControlledWriteError> writeErrorOf(const std::exception_ptr& error) {
    try {
      if (error) std::rethrow_exception(error);
    } catch (const browser::ControlledWriteError& e) {
      return e.errorCase();
    } catch (...) {
    }
    return std::nullopt;
  }

  kit::Uuid accountUuid = kit::Uuid::random();
  kit::Uuid actionID = kit::Uuid::random();
  test::TempDir root;
  test::FakeBettingSite site{"localhost"};
  test::FakeBettingSite other{"127.0.0.1"};
  browser::testing::TrustedTestSites trusted{{&site, &other}};
  kit::VirtualClock clock{kit::Instant{1765000000}};
  foundation::AccountPlatformBetNumberIssuer betNumbers{clock};
  std::unique_ptr<HumanVerifiedCaptureBrowser> page;
  int finished = 0;
  int armed = 0;
  int crossings = 0;
  HumanVerifiedCaptureBrowser::BoundaryCallback arm = [this](kit::Instant) -> asio::awaitable<void> {
    ++armed;
    co_return;
  };
  HumanVerifiedCaptureBrowser::BoundaryCallback crossed = [this](kit::Instant) -> asio::awaitable<void> {
    ++crossings;
    co_return;
  };
};

TEST_F(PageOrderSubmissionGuiTest, TheOrderReachesTheSiteOnceAndTheExactReceiptIsRead) {
  for (const char* path : {"/bet", "/hostile"}) {
    SCOPED_TRACE(path);
    const auto before = orders().size();
    open(path);
    const auto outcome = run(submit());
    ASSERT_FALSE(outcome.error);
    const auto& result = *outcome.value;
    EXPECT_EQ(result.reason, "accepted_receipt");
    EXPECT_TRUE(result.sendInvoked && result.transportOK && result.recognized && result.accepted);
    EXPECT_EQ(result.responsePeriod, "3281234");
    EXPECT_EQ(result.receiptItems.size(), 2U);
    EXPECT_EQ(result.message, "下注成功");

    const auto sent = orders();
    ASSERT_EQ(sent.size(), before + 1);
    const auto& order = sent.back();
    EXPECT_EQ(order.method, "POST");
    EXPECT_EQ(test::FakeBettingSite::queryValue(order.target, "_oa2t"), "s-" + actionID.lowerString());
    const auto betNum = order.body.substr(order.body.find("&betNum=") + 8, order.body.find("&prompt") - order.body.find("&betNum=") - 8);
    EXPECT_TRUE(betNum.starts_with("10")) << betNum;
    EXPECT_EQ(order.body,
              "betdata[0][Amount]=5&betdata[0][KeyCode]=HZ14&betdata[0][Odds]=13.5&betdata[1][Amount]=10&"
              "betdata[1][KeyCode]=DX1&betdata[1][Odds]=1.98&lotteryType=AFN282&betNum=" + betNum + "&prompt=true&gt=A");
    EXPECT_EQ(test::FakeBettingSite::header(order, "x-requested-with"), "XMLHttpRequest");
    EXPECT_EQ(test::FakeBettingSite::header(order, "content-type"), "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(page->pendingWriteBoundaryCount(), 0);
  }
  EXPECT_EQ(armed, 2);
  EXPECT_EQ(crossings, 2);
  // The hostile page's wrappers never saw the order, the token or a receipt.
  const auto seen = evaluate(page->webView(), "JSON.stringify(window.__hostileSeen)");
  EXPECT_EQ(seen.find("betdata"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("handler reachable"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("boundary"), std::string::npos) << seen;
}

TEST_F(PageOrderSubmissionGuiTest, ReceiptsTheSiteGives) {
  open("/bet");
  struct Case {
    Mode mode;
    const char* reason;
    bool accepted;
  } cases[] = {{Mode::closed, "response_unknown", false},        {Mode::jsonp, "accepted_receipt", true},
               {Mode::duplicateOddNo, "response_unknown", true}, {Mode::wrongInstallment, "response_unknown", true},
               {Mode::serverError, "response_unknown", true},    {Mode::dropped, "transport_failed", false},
               {Mode::late, "accepted_receipt", true}};
  for (const auto& c : cases) {
    site.setConfirmBet(c.mode, "3281234");
    const auto before = orders().size();
    const auto outcome = run(submit());
    ASSERT_FALSE(outcome.error) << static_cast<int>(c.mode);
    EXPECT_EQ(outcome.value->reason, c.reason) << static_cast<int>(c.mode);
    EXPECT_EQ(outcome.value->accepted, c.accepted) << static_cast<int>(c.mode);
    EXPECT_EQ(orders().size(), before + 1) << static_cast<int>(c.mode);
  }
}

TEST_F(PageOrderSubmissionGuiTest, BoundaryRefusalsDecideWhatTheWriteSays) {
  open("/bet");
  // An arm that takes 4 s is refused at 3 s: nothing leaves the page.
  arm = [this](kit::Instant) -> asio::awaitable<void> {
    ++armed;
    co_await clock.sleepFor(4s);
  };
  auto outcome = run(submit(), 100ms, [this] { return armed > 0; });
  EXPECT_EQ(writeErrorOf(outcome.error), AccountControlledWriteError::boundaryNotObserved);
  EXPECT_TRUE(orders().empty());

  // A failing crossed callback refuses "started" after the order went out.
  arm = [](kit::Instant) -> asio::awaitable<void> { co_return; };
  crossed = [](kit::Instant) -> asio::awaitable<void> {
    throw std::runtime_error("disk full");
    co_return;
  };
  outcome = run(submit());
  EXPECT_EQ(writeErrorOf(outcome.error), AccountControlledWriteError::boundaryRejected);
  EXPECT_EQ(orders().size(), 1U);

  // Paused during "started": the write that may have gone out is a refusal, not "never sent".
  crossed = [this](kit::Instant) -> asio::awaitable<void> {
    page->pauseCapture();
    co_return;
  };
  outcome = run(submit());
  EXPECT_EQ(writeErrorOf(outcome.error), AccountControlledWriteError::boundaryRejected);
  EXPECT_EQ(orders().size(), 2U);

  // Neither capturing nor prepared.
  outcome = run(submit());
  EXPECT_EQ(writeErrorOf(outcome.error), AccountControlledWriteError::captureNotRunning);
  page->prepareControlledWrite();
  crossed = [](kit::Instant) -> asio::awaitable<void> { co_return; };
  outcome = run(submit());
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(orders().size(), 3U);
}

TEST_F(PageOrderSubmissionGuiTest, TwoWritesAtOnceKeepTheirOwnBoundaries) {
  open("/bet");
  auto first = std::make_shared<Outcome<V3PlatformSubmissionResult>>();
  auto second = std::make_shared<Outcome<V3PlatformSubmissionResult>>();
  for (auto* slot : {&first, &second}) {
    auto target = *slot;
    asio::co_spawn(kit::mainthread::executor(), submit(), [target](std::exception_ptr e, V3PlatformSubmissionResult r) {
      target->error = e;
      if (!e) target->value = std::move(r);
      target->done = true;
    });
  }
  ASSERT_TRUE(runUntil([&] { return first->done && second->done; }));
  ASSERT_FALSE(first->error);
  ASSERT_FALSE(second->error);
  EXPECT_EQ(first->value->reason, "accepted_receipt");
  EXPECT_EQ(second->value->reason, "accepted_receipt");
  EXPECT_EQ(orders().size(), 2U);
  EXPECT_EQ(armed, 2);
}

TEST_F(PageOrderSubmissionGuiTest, ForgedBoundaryMessagesAreRefused) {
  open("/bet");
  // From the isolated world itself, with every field wrong in turn, and a second "arm".
  const auto answer = [&](const std::string& message) {
    auto outcome = run(page->callReadOnlyJavaScript(
        "return await window.webkit.messageHandlers.orvaneAssistantExecutionBoundaryV1.postMessage(" + message + ");",
        kit::json::Value::object()));
    EXPECT_FALSE(outcome.error);
    return outcome.value && *outcome.value ? kit::json::write(**outcome.value) : std::string("none");
  };
  const std::string id = accountUuid.upperString();
  const std::string good = "origin: location.origin, isMainFrame: true, accountInstanceID: '" + id + "', generation: 3";
  EXPECT_EQ(answer("{token: 'unknown', phase: 'arm', " + good + "}"), R"({"approved":false})");
  EXPECT_EQ(answer("{token: 'unknown', phase: 'arm', origin: location.origin, isMainFrame: true, "
                   "accountInstanceID: '" + id + "', generation: 4}"),
            R"({"approved":false})");
  EXPECT_EQ(answer("{token: 'unknown', phase: 'arm', origin: 'https://other.test', isMainFrame: true, "
                   "accountInstanceID: '" + id + "', generation: 3}"),
            R"({"approved":false})");

  // A write whose script posts "arm" twice: the second is refused and the write goes on.
  const auto outcome = run(page->callControlledSameOriginWriteJavaScript(
      "const post = (phase) => window.webkit.messageHandlers.orvaneAssistantExecutionBoundaryV1.postMessage({token: "
      "boundaryToken, phase, origin: location.origin, isMainFrame: window === window.top, accountInstanceID: "
      "boundaryAccountInstanceID, generation: boundaryGeneration});\n"
      "const a = await post('arm'); const again = await post('arm'); const s = await post('started');\n"
      "return [a.approved, again.approved, s.approved];",
      kit::json::Value::object(), arm, crossed, 8000ms));
  ASSERT_FALSE(outcome.error);
  EXPECT_EQ(kit::json::write(**outcome.value), "[true,false,true]");
  EXPECT_EQ(armed, 1);

  // A script that never posts: not observed, and no boundary is left behind.
  const auto silent = run(page->callControlledSameOriginWriteJavaScript("return 1;", kit::json::Value::object(), arm,
                                                                        crossed, 8000ms));
  EXPECT_EQ(writeErrorOf(silent.error), AccountControlledWriteError::boundaryNotObserved);
  EXPECT_EQ(page->pendingWriteBoundaryCount(), 0);
}

TEST_F(PageOrderSubmissionGuiTest, AWriteThePageNeverAnswersEndsAtItsDeadline) {
  open("/bet");
  // The write's deadline: request time-out 2 s + two callback limits of 3 s + a 5 s margin = 13 s.
  // What it says then depends on how far the boundary got before the page stopped answering.
  const std::string post =
      "const post = (phase) => window.webkit.messageHandlers.orvaneAssistantExecutionBoundaryV1.postMessage({token: "
      "boundaryToken, phase, origin: location.origin, isMainFrame: window === window.top, accountInstanceID: "
      "boundaryAccountInstanceID, generation: boundaryGeneration});\n";
  const std::string hang = "await new Promise(() => {}); return 1;";
  // Each case's time runs once the page has posted its messages.
  const struct {
    std::string steps;
    AccountControlledWriteError expected;
    int arms;
    int crossings;
  } cases[] = {
      {"", AccountControlledWriteError::boundaryNotObserved, 0, 0},                                // never armed
      {"await post('arm');", AccountControlledWriteError::boundaryRejected, 1, 0},                 // armed: may have sent
      {"await post('arm'); await post('started');", AccountControlledWriteError::boundaryRejected, 1, 1},  // sent, no answer
  };
  for (const auto& c : cases) {
    const auto started = clock.monotonicNow();
    const int armsBefore = armed;
    const int crossingsBefore = crossings;
    const auto outcome = run(page->callControlledSameOriginWriteJavaScript(post + c.steps + hang,
                                                                          kit::json::Value::object(), arm, crossed,
                                                                          2000ms),
                             250ms, [&] { return armed - armsBefore >= c.arms && crossings - crossingsBefore >= c.crossings; });
    EXPECT_EQ(writeErrorOf(outcome.error), c.expected) << c.steps;
    EXPECT_GE(clock.monotonicNow() - started, 13s) << c.steps;
    EXPECT_LE(clock.monotonicNow() - started, 14s) << c.steps;
    EXPECT_EQ(page->pendingWriteBoundaryCount(), 0) << c.steps;
  }
  EXPECT_EQ(armed, 2);
  EXPECT_EQ(crossings, 1);
}

TEST_F(PageOrderSubmissionGuiTest, TheRuntimeAdmitsOneSubmissionPerAccount) {
  open("/bet");
  V3AccountBrowserRuntime runtime(clock);
  const foundation::UserID user(kit::Uuid::random());
  const auto folder = root.path() / "captured";
  runtime.authorize(
      user, [folder](const kit::Uuid&, bool) -> asio::awaitable<std::filesystem::path> { co_return folder; },
      [] { return true; });
  auto entry = fixture::makeEntry(
      user, accountUuid, page.get(),
      [folder](const kit::Uuid&, bool) -> asio::awaitable<std::filesystem::path> { co_return folder; }, [] { return true; });
  fixture::showMember(*entry);
  entry->publicValues["pan_type"] = "2";
  runtime.registerEntry(entry);
  page->pauseCapture();  // the runtime readies the page for the write itself
  site.setConfirmBet(Mode::late, "3281234");
  const auto request = [&] {
    return V3PlatformSubmissionRequest("orvane20", "3281234", {{"大", "10", "1.98"}}, "s-x", 8000);
  };
  auto first = std::make_shared<Outcome<V3PlatformSubmissionResult>>();
  asio::co_spawn(kit::mainthread::executor(), runtime.submitExecution(user, accountUuid, request(), arm, crossed),
                 [first](std::exception_ptr e, V3PlatformSubmissionResult r) {
                   first->error = e;
                   if (!e) first->value = std::move(r);
                   first->done = true;
                 });
  ASSERT_TRUE(runUntil([&] { return entry->submissionInFlight; }));
  auto second = run(runtime.submitExecution(user, accountUuid, request(), arm, crossed));
  try {
    std::rethrow_exception(second.error);
  } catch (const V3AccountManualOperationException&) {
  } catch (...) {
    ADD_FAILURE() << "not busy";
  }
  ASSERT_TRUE(runUntil([&] { return first->done; }));
  ASSERT_FALSE(first->error);
  EXPECT_EQ(first->value->reason, "accepted_receipt");
  EXPECT_FALSE(entry->submissionInFlight);
  ASSERT_EQ(orders().size(), 1U);
  EXPECT_TRUE(orders()[0].body.ends_with("&gt=C")) << orders()[0].body;
}

TEST_F(PageOrderSubmissionGuiTest, CapturePostsOfAnotherOriginsFrameAreDropped) {
  // A page that posts one capture message through the relay when it loads.
  const auto poster = [this](const test::ReceivedRequest&) {
    const std::string message = R"({"accountInstanceID":")" + accountUuid.upperString() +
                                R"(","generation":3,"type":"capture_observation","payload":{"origin":")" +
                                site.origin() + R"(","endpoint":"logout","path":"/Member/Logout"}})";
    return test::FakeBettingSite::html(
        "<script>addEventListener('load', () => dispatchEvent(new CustomEvent('orvane28:capture-bridge', "
        "{detail: " + kit::json::write(kit::json::Value(message)) + ", cancelable: true})));</script><p id=\"posted\">x</p>");
  };
  site.on("/post", poster);
  other.on("/post", poster);
  std::vector<SanitizedObservation> seen;
  open("/bet");
  page->onSanitizedObservation = [&](const SanitizedObservation& o) { seen.push_back(o); };

  page->navigate(site.url("/frame?src=" + kit::percentEncode(other.url("/post"))));
  browser::testing::runFor(1500ms);
  EXPECT_TRUE(seen.empty());
  page->navigate(site.url("/frame?src=" + kit::percentEncode(site.url("/post"))));
  ASSERT_TRUE(runUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(seen[0].targetKeys, std::vector<std::string>{"shared:logout"});
  page->pauseCapture();
  page->navigate(site.url("/post"));
  browser::testing::runFor(1000ms);
  EXPECT_EQ(seen.size(), 1U);
}

// The whole way: the scheduler's write port, the runtime, the page's boundary and the site.
TEST_F(PageOrderSubmissionGuiTest, ACommandBecomesOneOrderAndAnExactReceipt) {
  for (const char* path : {"/bet", "/hostile"}) {
    SCOPED_TRACE(path);
    open("/login?account=player01");
    page->navigate(site.url(path));
    const int loads = finished;
    ASSERT_TRUE(runUntil([&] { return finished > loads; }));
    V3AccountBrowserRuntime runtime(clock);
    const foundation::UserID user(kit::Uuid::random());
    const auto folder = root.path() / "captured";
    const auto files = [folder](const kit::Uuid&, bool) -> asio::awaitable<std::filesystem::path> { co_return folder; };
    runtime.authorize(user, files, [] { return true; });
    auto entry = fixture::makeEntry(user, accountUuid, page.get(), files, [] { return true; });
    fixture::showMember(*entry);
    entry->publicValues["pan_type"] = "A";
    runtime.registerEntry(entry);

    const foundation::AccountSessionIdentity session{user, foundation::AccountID(accountUuid), 1,
                                                     foundation::SessionInstanceID(kit::Uuid::random())};
    V3PlatformWritePort port(session);
    port.itemKeys = {{"big", "大"}, {"sum13", "13"}};
    port.notes = std::make_shared<V3PlatformSubmissionNotes>();
    port.clock = &clock;
    port.submitter = [&runtime, user](foundation::AccountID account, V3PlatformSubmissionRequest request,
                                      V3PlatformWritePort::Callback armCallback,
                                      V3PlatformWritePort::Callback startedCallback) {
      return runtime.submitExecution(user, account.rawValue(), std::move(request), std::move(armCallback),
                                     std::move(startedCallback));
    };
    const auto amount = [](const char* text) { return foundation::DecimalAmount(kit::Decimal::fromText(text)); };
    const foundation::ActionID action(kit::Uuid::random());
    foundation::AccountSubmissionCommand command{
        {action, session, *foundation::PeriodID::make("3281234")},
        std::nullopt,
        {{"big", *foundation::ProductID::make("orvane20"), *foundation::PlayID::make("big"), amount("10"), amount("1.98")},
         {"sum13", *foundation::ProductID::make("orvane20"), *foundation::PlayID::make("sum.13"), amount("5.00"),
          amount("13.50")}}};
    int boundaries = 0;
    const auto before = orders().size();
    auto outcome = run([&]() -> asio::awaitable<std::optional<foundation::AccountPlatformWriteResult>> {
      co_return co_await port.submit(command, [&](kit::Instant) -> asio::awaitable<void> {
        ++boundaries;
        co_return;
      });
    }());
    ASSERT_FALSE(outcome.error);
    const auto* response = (*outcome.value)->getIf<foundation::AccountPlatformWriteResult::Response>();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->platformReportedSuccess, true);
    EXPECT_EQ(response->items.size(), 2U);
    EXPECT_EQ(port.notes->take(session.accountID), "平台回执成功，2 张订单");
    EXPECT_EQ(boundaries, 1);
    const auto sent = orders();
    ASSERT_EQ(sent.size(), before + 1);
    const auto& body = sent.back().body;
    EXPECT_TRUE(body.starts_with("betdata[0][Amount]=5&betdata[0][KeyCode]=HZ14&betdata[0][Odds]=13.5&"
                                 "betdata[1][Amount]=10&betdata[1][KeyCode]=DX1&betdata[1][Odds]=1.98&"
                                 "lotteryType=AFN282&betNum=10"))
        << body;
    EXPECT_TRUE(body.ends_with("&prompt=true&gt=A")) << body;
    EXPECT_EQ(test::FakeBettingSite::queryValue(sent.back().target, "_oa2t"), "s-" + action.rawValue().lowerString());
    EXPECT_NE(test::FakeBettingSite::header(sent.back(), "cookie").find("session=player01"), std::string::npos);
  }
}

// WebKit does not hold the program's own script world to the page's connect-src: the order goes
// out once and its receipt is read, and no policy event is counted for it.
TEST_F(PageOrderSubmissionGuiTest, ThePagesOwnConnectPolicyDoesNotBindTheProgramsWorld) {
  site.on("/strict", [](const test::ReceivedRequest&) {
    auto route = test::FakeBettingSite::html("<p>下注</p>");
    route.headers.emplace_back("Content-Security-Policy", "connect-src 'none'");
    return route;
  });
  open("/strict");
  const auto outcome = run(submit());
  ASSERT_FALSE(outcome.error);
  EXPECT_EQ(outcome.value->reason, "accepted_receipt");
  ASSERT_TRUE(outcome.value->diagnostic);
  EXPECT_EQ(outcome.value->diagnostic->event, "load");
  EXPECT_EQ(orders().size(), 1U);
}

TEST_F(PageOrderSubmissionGuiTest, TheCaptureScriptIsInPlaceBeforeThePagesOwnScripts) {
  open("/bet");
  auto ready = run(page->captureBootstrapReady());
  EXPECT_TRUE(*ready.value);
  auto timing = run(page->validateDocumentStartCaptureTiming(), 25ms);
  EXPECT_TRUE(*timing.value);
  // Only the boolean true counts.
  run(page->callPageWorldJavaScript("window.__orvane28PassiveCaptureInstalled = 'yes'; return null;",
                                    kit::json::Value::object()));
  ready = run(page->captureBootstrapReady());
  EXPECT_FALSE(ready.error);
  EXPECT_FALSE(*ready.value);
}

TEST_F(PageOrderSubmissionGuiTest, ReadOnlyScriptsRaceEightSeconds) {
  open("/bet");
  // A script that settles at 9 s (virtual) is cut at 8 s; its late result changes nothing.
  auto started = clock.monotonicNow();
  auto outcome = run(page->callReadOnlyJavaScript("await new Promise(() => {}); return 1;", kit::json::Value::object()),
                     100ms);
  EXPECT_TRUE(outcome.error);
  try {
    std::rethrow_exception(outcome.error);
  } catch (const browser::AccountReadOnlyOperationTimeoutError&) {
  } catch (...) {
    ADD_FAILURE() << "not a time-out";
  }
  EXPECT_GE(clock.monotonicNow() - started, 8s);
  EXPECT_LE(clock.monotonicNow() - started, 9s);

  // A script held past its 8 s and released at 9 s: its late answer reaches no caller and changes
  // nothing that follows.
  started = clock.monotonicNow();
  outcome = run(page->callReadOnlyJavaScript(
                    "const late = await new Promise(r => { globalThis.releaseLate = r; }); "
                    "globalThis.lateSeen = late; return late;",
                    kit::json::Value::object()),
                100ms);
  ASSERT_TRUE(outcome.error);
  EXPECT_GE(clock.monotonicNow() - started, 8s);
  clock.advanceTo(started + 9s);
  outcome = run(page->callReadOnlyJavaScript("globalThis.releaseLate('late'); return 'second';",
                                             kit::json::Value::object()));
  ASSERT_FALSE(outcome.error);
  EXPECT_EQ(**outcome.value, kit::json::Value("second"));
  // The released script has run to its end in the page by now; the next call still gets its own answer.
  outcome = run(page->callReadOnlyJavaScript("return globalThis.lateSeen === undefined ? 'pending' : 'third';",
                                             kit::json::Value::object()));
  ASSERT_FALSE(outcome.error);
  EXPECT_EQ(**outcome.value, kit::json::Value("third"));

  // Arguments arrive as parameters; an undefined result is no value.
  kit::json::Value arguments = kit::json::Value::object();
  arguments.set("a", kit::json::Value(40));
  arguments.set("label", kit::json::Value("二"));
  outcome = run(page->callReadOnlyJavaScript("return {sum: a + 2, label};", arguments));
  EXPECT_EQ(**outcome.value, kit::json::parse(R"({"sum":42,"label":"二"})"));
  outcome = run(page->callReadOnlyJavaScript("return undefined;", kit::json::Value::object()));
  EXPECT_FALSE(outcome.error);
  EXPECT_FALSE(*outcome.value);
}

}  // namespace
}  // namespace orv::platform
