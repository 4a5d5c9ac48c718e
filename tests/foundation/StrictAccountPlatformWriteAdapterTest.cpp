#include "foundation/StrictAccountPlatformWriteAdapter.h"

#include <gtest/gtest.h>

#include <boost/asio/cancellation_signal.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DrawFactsActorHarness.h"
#include "VocabularyFixtures.h"

namespace orv::foundation {
namespace {

using namespace fixtures;
using Result = AccountPlatformWriteResult;
using AdapterError = StrictAccountPlatformWriteAdapterError;
using namespace std::chrono_literals;

// The code of the kit::Error that `f` throws; "" when it throws nothing.
template <class F>
std::string thrownCode(F&& f) {
  try {
    f();
  } catch (const kit::Error& error) {
    return error.code();
  }
  return "";
}

constexpr std::string_view kAcceptedBody =
    R"({"succeed":1,"installment":"3301","betList":[{"OrderNo":"N1","Odds":"1.98"},{"oddno":"N2","odds":"2"}]})";

AccountActionIdentity submission(std::uint8_t id = 0x10, std::string_view target = "3301") {
  return AccountActionIdentity{ActionID(uuid(id)), session(), period(target)};
}

AccountSubmissionItem bet(std::string id, std::string_view stake = "10", std::string_view odds = "1.98") {
  return AccountSubmissionItem{std::move(id), product("orvane20"), play("sum.13"), amount(stake),
                               amount(odds)};
}

AccountSubmissionCommand command(std::uint8_t id = 0x10) {
  return AccountSubmissionCommand{submission(id), std::nullopt, {bet("item-1"), bet("item-2")}};
}

// A result travels out of a spawned coroutine inside an optional (it has no default value).
asio::awaitable<std::optional<Result>> awaited(asio::awaitable<Result> submission) {
  co_return co_await std::move(submission);
}

// "not_sent:<reason>", "unknown:<reason>" or "response".
std::string howItEnded(const Result& result) {
  if (const auto* r = result.getIf<Result::DefinitelyNotSent>()) return "not_sent:" + r->reasonCode;
  if (const auto* r = result.getIf<Result::OutcomeUnknown>()) return "unknown:" + r->reasonCode;
  return "response";
}

// A lifecycle port that issues exactly bound tokens unless told otherwise, and answers isCurrent from
// a queue (true once the queue is empty).
struct ScriptedLifecycle {
  std::function<std::optional<AccountSubmissionLifecycleToken>(const AccountActionIdentity&,
                                                               const std::optional<ActionID>&)>
      issue = [](const AccountActionIdentity& identity, const std::optional<ActionID>& original) {
        return AccountSubmissionLifecycleToken{identity, original, 7, 3};
      };
  std::deque<bool> currentAnswers;
  int authorizations = 0;
  int confirmations = 0;

  asio::awaitable<std::optional<AccountSubmissionLifecycleToken>> authorize(
      AccountActionIdentity identity, std::optional<ActionID> original) {
    ++authorizations;
    co_return issue(identity, original);
  }
  asio::awaitable<bool> isCurrent(AccountSubmissionLifecycleToken) {
    ++confirmations;
    if (currentAnswers.empty()) co_return true;
    const bool answer = currentAnswers.front();
    currentAnswers.pop_front();
    co_return answer;
  }
  AccountSubmissionLifecycleAuthorizing port() {
    return {[this](AccountActionIdentity identity, std::optional<ActionID> original) {
              return authorize(std::move(identity), std::move(original));
            },
            [this](AccountSubmissionLifecycleToken token) { return isCurrent(std::move(token)); }};
  }
};

// What the scripted transport does, step by step.
enum class Step {
  gate,        // calls the boundary callback, and fails if it fails (as a transport should)
  gateIgnore,  // calls the boundary callback and carries on whatever it says
  wait,        // sleeps an hour on the test clock
  fail,        // throws
  respond,     // returns `response`
};

struct ScriptedTransport {
  ScriptedTransport(kit::Clock& clock, std::vector<Step> steps) : clock(clock), steps(std::move(steps)) {}

  kit::Clock& clock;
  std::vector<Step> steps;
  AccountPlatformRawResponse response{200, std::string(kAcceptedBody)};
  int sends = 0;
  std::vector<std::string> gateFailures;  // the codes of the gate's failures it saw
  std::optional<AccountPlatformSubmissionTransportRequest> lastRequest;

  asio::awaitable<AccountPlatformRawResponse> send(AccountPlatformSubmissionTransportRequest request,
                                                   AccountPlatformWritePort::BoundaryCallback gate) {
    ++sends;
    lastRequest = request;
    for (const Step step : steps) {
      switch (step) {
        case Step::gate:
        case Step::gateIgnore:
          try {
            co_await gate(clock.now());
          } catch (const kit::Error& error) {
            gateFailures.push_back(error.code());
            if (step == Step::gate) throw;
          }
          break;
        case Step::wait:
          co_await clock.sleepFor(1h);
          break;
        case Step::fail:
          throw kit::Error("connectionReset", "");
        case Step::respond:
          co_return response;
      }
    }
    throw kit::Error("scriptEnded", "");
  }
  AccountPlatformSubmissionTransport port(AccountSessionIdentity identity = session()) {
    return {std::move(identity), [this](AccountPlatformSubmissionTransportRequest request,
                                        AccountPlatformWritePort::BoundaryCallback gate) {
              return send(std::move(request), std::move(gate));
            }};
  }
};

class StrictAccountPlatformWriteAdapterTest : public ::testing::Test {
 public:
  std::shared_ptr<StrictAccountPlatformWriteAdapter> makeAdapter(std::int64_t completedCapacity = 100) {
    return std::make_shared<StrictAccountPlatformWriteAdapter>(
        harness.executor(), session(), lifecycle.port(), transport.port(), recorder->recording(),
        completedCapacity, harness.clock);
  }

  // The caller's boundary callback: counts its calls, keeps the instant, throws when told to.
  AccountPlatformWritePort::BoundaryCallback callback() {
    return [this](kit::Instant sentAt) -> asio::awaitable<void> { return onBoundary(sentAt); };
  }
  asio::awaitable<void> onBoundary(kit::Instant sentAt) {
    ++crossings;
    crossedAt = sentAt;
    if (callbackRefuses) throw kit::Error("journalFull", "");
    co_return;
  }

  Result submit(StrictAccountPlatformWriteAdapter& adapter, AccountSubmissionCommand c) {
    return *harness.run(awaited(adapter.submit(std::move(c), callback())));
  }

  std::vector<std::pair<std::string, std::string>> events() {
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& e : harness.run(recorder->events())) result.emplace_back(e.code(), e.reasonCode());
    return result;
  }

  test::ActorHarness harness;
  ScriptedLifecycle lifecycle;
  ScriptedTransport transport{harness.clock, {Step::gate, Step::respond}};
  std::shared_ptr<BoundedAccountPlatformWriteEventRecorder> recorder =
      std::make_shared<BoundedAccountPlatformWriteEventRecorder>(harness.executor(), 100);
  int crossings = 0;
  std::optional<kit::Instant> crossedAt;
  bool callbackRefuses = false;
  // Ways of breaking the ports, for the table of endings.
  std::optional<AccountSubmissionLifecycleAuthorizing> adapterLifecycle;
  bool disconnectTransport = false;
  bool lifecycleThrowsAfterAuthorization = false;
};

TEST_F(StrictAccountPlatformWriteAdapterTest, DecodedAnswerIsTheResponseAndTheActionIsThenADuplicate) {
  const auto adapter = makeAdapter();
  const Result result = submit(*adapter, command());
  EXPECT_EQ(result, Result(Result::platformResponse(
                        submission(), true, period("3301"),
                        {{"item-1", "N1", amount("1.98")}, {"item-2", "N2", amount("2")}})));
  EXPECT_EQ(crossings, 1);
  EXPECT_EQ(crossedAt, harness.clock.now());
  ASSERT_TRUE(transport.lastRequest);
  EXPECT_EQ(transport.lastRequest->command(), command());
  EXPECT_EQ(transport.lastRequest->authorization(),
            (AccountSubmissionLifecycleToken{submission(), std::nullopt, 7, 3}));
  const auto recorded = harness.run(recorder->events());
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].code(), "submission_response");
  EXPECT_EQ(recorded[0].reasonCode(), "strictly_decoded");
  EXPECT_EQ(recorded[0].identity(), submission());
  EXPECT_EQ(recorded[0].occurredAt(), harness.clock.now());
  // Confirmed at authorization, at the boundary and after the answer.
  EXPECT_EQ(lifecycle.confirmations, 3);

  EXPECT_EQ(howItEnded(submit(*adapter, command())), "not_sent:duplicate_attempt");
  EXPECT_EQ(transport.sends, 1);
  EXPECT_EQ(events().back(),
            (std::pair<std::string, std::string>{"submission_rejected", "duplicate_attempt"}));
}

TEST_F(StrictAccountPlatformWriteAdapterTest, EachEndingHasItsResultEventAndMemory) {
  struct Row {
    const char* name;
    std::vector<Step> steps;
    std::function<void(StrictAccountPlatformWriteAdapterTest&)> arrange;
    std::string expected;
    std::pair<std::string, std::string> event;
    int crossings;
    bool remembered;  // a second submit of the action is a duplicate; else it reaches the lifecycle again
  };
  const auto none = [](StrictAccountPlatformWriteAdapterTest&) {};
  const auto token = [](std::function<void(AccountSubmissionLifecycleToken&)> change) {
    return [change](StrictAccountPlatformWriteAdapterTest& t) {
      t.lifecycle.issue = [change](const AccountActionIdentity& identity,
                                   const std::optional<ActionID>& original) {
        AccountSubmissionLifecycleToken issued{identity, original, 7, 3};
        change(issued);
        return std::optional(issued);
      };
    };
  };
  const auto answers = [](std::deque<bool> currentAnswers) {
    return [currentAnswers](StrictAccountPlatformWriteAdapterTest& t) {
      t.lifecycle.currentAnswers = currentAnswers;
    };
  };
  const std::pair<std::string, std::string> rejected{"submission_rejected", "lifecycle_unavailable"};
  const std::pair<std::string, std::string> notSent{"submission_not_sent", "before_boundary"};
  const auto unknown = [](std::string reason) {
    return std::pair<std::string, std::string>{"submission_unknown", reason};
  };
  const std::vector<Row> rows = {
      {"answered",
       {Step::gate, Step::respond},
       none,
       "response",
       {"submission_response", "strictly_decoded"},
       1,
       true},
      {"refused by the platform",
       {Step::gate, Step::respond},
       [](StrictAccountPlatformWriteAdapterTest& t) {
         t.transport.response = {500, R"({"succeed":0})"};
       },
       "response",
       {"submission_response", "strictly_decoded"},
       1,
       true},
      {"unreadable answer",
       {Step::gate, Step::respond},
       [](StrictAccountPlatformWriteAdapterTest& t) {
         t.transport.response = {200, "<html>"};
       },
       "unknown:response_malformed",
       unknown("response_malformed"),
       1,
       true},
      {"no token",
       {Step::gate, Step::respond},
       [](StrictAccountPlatformWriteAdapterTest& t) {
         t.lifecycle.issue = [](const AccountActionIdentity&, const std::optional<ActionID>&) {
           return std::nullopt;
         };
       },
       "not_sent:lifecycle_unavailable",
       rejected,
       0,
       false},
      {"token of lifecycle revision 0",
       {Step::gate, Step::respond},
       token([](AccountSubmissionLifecycleToken& t) { t.lifecycleRevision = 0; }),
       "not_sent:lifecycle_unavailable",
       rejected,
       0,
       false},
      {"token of proxy binding revision 0",
       {Step::gate, Step::respond},
       token([](AccountSubmissionLifecycleToken& t) { t.proxyBindingRevision = 0; }),
       "not_sent:lifecycle_unavailable",
       rejected,
       0,
       false},
      {"token for another action",
       {Step::gate, Step::respond},
       token([](AccountSubmissionLifecycleToken& t) { t.identity = submission(0x11); }),
       "not_sent:lifecycle_unavailable",
       rejected,
       0,
       false},
      {"token naming an original attempt",
       {Step::gate, Step::respond},
       token([](AccountSubmissionLifecycleToken& t) { t.originalAttemptID = ActionID(uuid(0x30)); }),
       "not_sent:lifecycle_unavailable",
       rejected,
       0,
       false},
      {"token not current at authorization",
       {Step::gate, Step::respond},
       answers({false}),
       "not_sent:lifecycle_unavailable",
       rejected,
       0,
       false},
      {"lifecycle port disconnected",
       {Step::gate, Step::respond},
       [](StrictAccountPlatformWriteAdapterTest& t) {
         t.adapterLifecycle = AccountSubmissionLifecycleAuthorizing::disconnected();
       },
       "not_sent:lifecycle_unavailable",
       rejected,
       0,
       false},
      {"transport fails before the gate",
       {Step::fail},
       none,
       "not_sent:transport_before_boundary",
       notSent,
       0,
       true},
      {"transport disconnected",
       {},
       [](StrictAccountPlatformWriteAdapterTest& t) { t.disconnectTransport = true; },
       "not_sent:transport_before_boundary",
       notSent,
       0,
       true},
      {"caller's callback fails",
       {Step::gate, Step::respond},
       [](StrictAccountPlatformWriteAdapterTest& t) { t.callbackRefuses = true; },
       "not_sent:transport_before_boundary",
       notSent,
       1,
       true},
      {"token no longer current at the gate",
       {Step::gate, Step::respond},
       answers({true, false}),
       "not_sent:transport_before_boundary",
       notSent,
       0,
       true},
      {"lifecycle throws at the gate",
       {Step::gate, Step::respond},
       [](StrictAccountPlatformWriteAdapterTest& t) { t.lifecycleThrowsAfterAuthorization = true; },
       "not_sent:transport_before_boundary",
       notSent,
       0,
       true},
      {"transport fails after crossing",
       {Step::gate, Step::fail},
       none,
       "unknown:transport_after_boundary",
       unknown("transport_after_boundary"),
       1,
       true},
      {"answer without the gate",
       {Step::respond},
       none,
       "unknown:transport_contract_violation",
       unknown("transport_contract_violation"),
       0,
       true},
      {"gate called twice",
       {Step::gateIgnore, Step::gateIgnore, Step::respond},
       none,
       "unknown:transport_boundary_violation",
       unknown("transport_boundary_violation"),
       1,
       true},
      {"gate called twice, then failure",
       {Step::gateIgnore, Step::gateIgnore, Step::fail},
       none,
       "unknown:transport_after_boundary",
       unknown("transport_after_boundary"),
       1,
       true},
      {"refused gate, answered anyway",
       {Step::gateIgnore, Step::respond},
       answers({true, false}),
       "unknown:transport_boundary_violation",
       unknown("transport_boundary_violation"),
       0,
       true},
      {"failed callback, answered anyway",
       {Step::gateIgnore, Step::respond},
       [](StrictAccountPlatformWriteAdapterTest& t) { t.callbackRefuses = true; },
       "unknown:transport_boundary_violation",
       unknown("transport_boundary_violation"),
       1,
       true},
      {"lifecycle changed after the answer",
       {Step::gate, Step::respond},
       answers({true, true, false}),
       "unknown:lifecycle_changed_after_boundary",
       unknown("lifecycle_changed_after_boundary"),
       1,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StrictAccountPlatformWriteAdapterTest& t = *this;
    t.lifecycle = ScriptedLifecycle{};
    t.transport.steps = row.steps;
    t.transport.response = {200, std::string(kAcceptedBody)};
    t.transport.sends = 0;
    t.adapterLifecycle.reset();
    t.disconnectTransport = false;
    t.lifecycleThrowsAfterAuthorization = false;
    t.callbackRefuses = false;
    t.crossings = 0;
    t.recorder = std::make_shared<BoundedAccountPlatformWriteEventRecorder>(harness.executor(), 100);
    row.arrange(t);

    auto lifecyclePort = t.adapterLifecycle ? *t.adapterLifecycle : t.lifecycle.port();
    if (t.lifecycleThrowsAfterAuthorization) {
      lifecyclePort.isCurrent = [calls = std::make_shared<int>(0), real = lifecyclePort.isCurrent](
                                    AccountSubmissionLifecycleToken token) -> asio::awaitable<bool> {
        if (++*calls > 1)
          return AccountSubmissionLifecycleAuthorizing::disconnected().isCurrent(std::move(token));
        return real(std::move(token));
      };
    }
    const auto adapter = std::make_shared<StrictAccountPlatformWriteAdapter>(
        harness.executor(), session(), lifecyclePort,
        t.disconnectTransport ? AccountPlatformSubmissionTransport::disconnected(session())
                              : transport.port(),
        recorder->recording(), 100, harness.clock);

    const Result result = submit(*adapter, command());
    EXPECT_EQ(howItEnded(result), row.expected);
    EXPECT_EQ(result.identity(), submission());
    EXPECT_EQ(events(), (std::vector<std::pair<std::string, std::string>>{row.event}));
    EXPECT_EQ(crossings, row.crossings);
    if (row.expected == "not_sent:lifecycle_unavailable") EXPECT_EQ(transport.sends, 0);

    const int authorizations = lifecycle.authorizations;
    const Result again = submit(*adapter, command());
    if (row.remembered) {
      EXPECT_EQ(howItEnded(again), "not_sent:duplicate_attempt");
      EXPECT_EQ(lifecycle.authorizations, authorizations);
    } else {
      EXPECT_NE(howItEnded(again), "not_sent:duplicate_attempt");
      if (!t.adapterLifecycle) EXPECT_EQ(lifecycle.authorizations, authorizations + 1);
    }
    // Whatever happened, the adapter takes the next action.
    EXPECT_NE(howItEnded(submit(*adapter, command(0x44))), "not_sent:concurrent_submission");
  }
}

TEST_F(StrictAccountPlatformWriteAdapterTest, InvalidCommandsAreRefusedBeforeTheLifecycleIsAsked) {
  const auto adapter = makeAdapter();
  struct Row {
    const char* name;
    std::function<void(AccountSubmissionCommand&)> change;
  };
  const auto items = [](std::size_t count) {
    std::vector<AccountSubmissionItem> result;
    for (std::size_t i = 0; i < count; ++i) result.push_back(bet("item-" + std::to_string(i)));
    return result;
  };
  const std::vector<Row> rows = {
      {"other session instance",
       [](auto& c) { c.identity.session.sessionInstanceID = SessionInstanceID(uuid(9)); }},
      {"other session generation", [](auto& c) { c.identity.session.generation = 2; }},
      {"period with a letter", [](auto& c) { c.identity.targetPeriod = period("33a1"); }},
      {"period of 19 digits", [](auto& c) { c.identity.targetPeriod = period("1234567890123456789"); }},
      {"period in other digits", [](auto& c) { c.identity.targetPeriod = period("٣٣٠١"); }},
      {"repeats itself", [](auto& c) { c.originalAttemptID = c.identity.actionID; }},
      {"no items", [](auto& c) { c.items.clear(); }},
      {"513 items", [&](auto& c) { c.items = items(513); }},
      {"item ID beginning with a space", [](auto& c) { c.items[0].itemID = " item-1"; }},
      {"item ID ending with a line break", [](auto& c) { c.items[0].itemID = "item-1\n"; }},
      {"empty item ID", [](auto& c) { c.items[0].itemID = ""; }},
      {"item ID of 129 bytes", [](auto& c) { c.items[0].itemID = std::string(127, 'x') + "两"; }},
      {"two items of one ID", [](auto& c) { c.items[1].itemID = "item-1"; }},
      {"amount 0", [](auto& c) { c.items[1].amount = amount("0.00"); }},
      {"negative amount", [](auto& c) { c.items[1].amount = amount("-1"); }},
      {"frozen odds 0", [](auto& c) { c.items[0].frozenOdds = amount("0"); }},
  };
  for (const Row& row : rows) {
    AccountSubmissionCommand c = command();
    row.change(c);
    EXPECT_EQ(howItEnded(submit(*adapter, c)), "not_sent:invalid_command") << row.name;
  }
  EXPECT_EQ(lifecycle.authorizations, 0);
  EXPECT_EQ(transport.sends, 0);
  EXPECT_EQ(events().size(), rows.size());
  EXPECT_EQ(events().front(),
            (std::pair<std::string, std::string>{"submission_rejected", "invalid_command"}));

  // The limits themselves pass: 512 items, item IDs of 128 bytes, a period of 18 digits, a retry.
  transport.steps = {Step::gate, Step::fail};
  AccountSubmissionCommand widest = command(0x20);
  widest.identity.targetPeriod = period("123456789012345678");
  widest.originalAttemptID = ActionID(uuid(0x10));
  widest.items = items(512);
  widest.items[0].itemID = std::string(125, 'x') + "两";
  EXPECT_EQ(howItEnded(submit(*adapter, widest)), "unknown:transport_after_boundary");
}

TEST_F(StrictAccountPlatformWriteAdapterTest, ConstructionRefusesAnIdentityThatIsInvalidOrNotTheTransports) {
  const auto construct = [&](AccountSessionIdentity identity, AccountSessionIdentity transportIdentity) {
    return thrownCode([&] {
      StrictAccountPlatformWriteAdapter(harness.executor(), identity, lifecycle.port(),
                                        transport.port(transportIdentity), recorder->recording(), 1,
                                        harness.clock);
    });
  };
  EXPECT_EQ(construct(session(0), session(0)), "invalidIdentity");
  EXPECT_EQ(construct(session(1), session(2)), "invalidIdentity");
  EXPECT_EQ(construct(session(1, 1), session(1, 2)), "invalidIdentity");
  EXPECT_EQ(construct(session(1), session(1)), "");
}

TEST_F(StrictAccountPlatformWriteAdapterTest, CompletedCapacityZeroRemembersTheLastActionOnly) {
  transport.steps = {Step::fail};
  const auto adapter = makeAdapter(0);
  EXPECT_EQ(howItEnded(submit(*adapter, command(0xA))), "not_sent:transport_before_boundary");
  EXPECT_EQ(howItEnded(submit(*adapter, command(0xA))), "not_sent:duplicate_attempt");
  EXPECT_EQ(howItEnded(submit(*adapter, command(0xB))), "not_sent:transport_before_boundary");
  EXPECT_EQ(howItEnded(submit(*adapter, command(0xA))), "not_sent:transport_before_boundary");
  EXPECT_EQ(howItEnded(submit(*adapter, command(0xB))), "not_sent:transport_before_boundary");
}

TEST_F(StrictAccountPlatformWriteAdapterTest, SecondSubmissionWhileOneWaitsInItsTransportIsConcurrent) {
  transport.steps = {Step::gate, Step::wait, Step::respond};
  const auto adapter = makeAdapter();
  const auto first = harness.start(awaited(adapter->submit(command(0xA), callback())));
  harness.clock.runUntilIdle();
  ASSERT_FALSE(first->done);
  EXPECT_EQ(crossings, 1);

  EXPECT_EQ(howItEnded(submit(*adapter, command(0xB))), "not_sent:concurrent_submission");
  EXPECT_EQ(howItEnded(submit(*adapter, command(0xA))), "not_sent:concurrent_submission");
  EXPECT_EQ(transport.sends, 1);

  harness.clock.advance(1h);
  ASSERT_TRUE(first->done);
  EXPECT_EQ(howItEnded(*harness.take(*first)), "response");
  // The rejected second action was not remembered; the first was.
  transport.steps = {Step::gate, Step::respond};
  EXPECT_EQ(howItEnded(submit(*adapter, command(0xB))), "response");
  EXPECT_EQ(howItEnded(submit(*adapter, command(0xA))), "not_sent:duplicate_attempt");
}

TEST_F(StrictAccountPlatformWriteAdapterTest, CallerCancelledAfterTheCrossingGetsAnUnknownOutcome) {
  struct Row {
    Step last;
    std::string expected;
  };
  for (const Row& row : {Row{Step::respond, "unknown:lifecycle_changed_after_boundary"},
                         Row{Step::fail, "unknown:transport_after_boundary"}}) {
    transport.steps = {Step::gate, Step::wait, row.last};
    const auto adapter = makeAdapter();
    boost::asio::cancellation_signal signal;
    const auto outcome =
        test::spawn(harness.executor(), awaited(adapter->submit(command(), callback())), signal);
    harness.clock.runUntilIdle();
    ASSERT_EQ(crossings, 1);
    signal.emit(boost::asio::cancellation_type::terminal);
    harness.clock.runUntilIdle();
    EXPECT_FALSE(outcome->done) << "the transport keeps running";

    harness.clock.advance(1h);
    ASSERT_TRUE(outcome->done);
    ASSERT_FALSE(outcome->error) << "submit never throws";
    EXPECT_EQ(howItEnded(**outcome->value), row.expected);
    EXPECT_EQ(howItEnded(submit(*adapter, command())), "not_sent:duplicate_attempt");
    crossings = 0;
  }
}

TEST_F(StrictAccountPlatformWriteAdapterTest, WritePortSubmitsThroughTheAdapterAndKeepsItAlive) {
  AccountPlatformWritePort port = makeAdapter()->writePort();
  EXPECT_EQ(port.identity, session());
  EXPECT_EQ(howItEnded(*harness.run(awaited(port.submit(command(), callback())))), "response");
  EXPECT_EQ(howItEnded(*harness.run(awaited(port.submit(command(), callback())))),
            "not_sent:duplicate_attempt");
}

TEST_F(StrictAccountPlatformWriteAdapterTest, SubmissionOutlivesTheLastOwnerOfItsAdapter) {
  transport.steps = {Step::gate, Step::wait, Step::respond};
  auto adapter = makeAdapter();
  const auto outcome = harness.start(awaited(adapter->submit(command(), callback())));
  harness.clock.runUntilIdle();
  adapter.reset();
  harness.clock.advance(1h);
  ASSERT_TRUE(outcome->done);
  EXPECT_EQ(howItEnded(*harness.take(*outcome)), "response");
  EXPECT_EQ(events().size(), 1u);
}

TEST_F(StrictAccountPlatformWriteAdapterTest, LostEventsDoNotChangeTheResult) {
  const auto adapter = std::make_shared<StrictAccountPlatformWriteAdapter>(
      harness.executor(), session(), lifecycle.port(), transport.port(),
      AccountPlatformWriteEventRecording::disconnected(), 1, harness.clock);
  EXPECT_EQ(howItEnded(submit(*adapter, command())), "response");
  EXPECT_EQ(howItEnded(submit(*adapter, command())), "not_sent:duplicate_attempt");
}

TEST_F(StrictAccountPlatformWriteAdapterTest, DisconnectedWritePortNeverCrossesTheBoundary) {
  const auto port = AccountPlatformWritePort::disconnected(session());
  EXPECT_EQ(howItEnded(*harness.run(awaited(port.submit(command(), callback())))),
            "not_sent:write_port_unavailable");
  EXPECT_EQ(crossings, 0);
}

}  // namespace
}  // namespace orv::foundation
