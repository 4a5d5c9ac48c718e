#include "assistant/A10AutomaticStrategy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace orv::assistant {
namespace {

using State = A10RuntimeState;
using Kind = A10TransitionKind;
using Reason = A10StartReason;
const A10StrategyDefinition& frozen() { return A10StrategyDefinition::electronFrozen(); }

constexpr std::uint64_t kP = 3300100;
std::string period(std::uint64_t offset) { return std::to_string(kP + offset); }
A10DrawFact draw(std::uint64_t offset, std::int64_t total, std::string day = "2026-12-18") {
  return A10DrawFact(period(offset), total, std::move(day));
}

A10StrategyRuntime at(State state, std::int64_t level, std::uint64_t lastOffset = 0) {
  A10StrategyRuntime r;
  r.state = state;
  r.normalLevel = level;
  r.activated = true;
  r.lastProcessedPeriod = period(lastOffset);
  r.readyTargetPeriod = period(lastOffset + 1);
  r.businessDay = "2026-12-17";
  r.transitionCount = 7;
  return r;
}

template <class F>
bool throwsCase(F&& f, std::string_view code) {
  try {
    f();
  } catch (const A10StrategyError& e) {
    return A10StrategyError::codeOf(e.errorCase()) == code;
  }
  return false;
}

TEST(A10AutomaticStrategy, DefinitionsRuntimesAndDrawsKeepTheirRules) {
  EXPECT_NO_THROW(frozen().validate());
  std::vector<A10StrategyDefinition> bad(6, frozen());
  bad[0].normalSideAmounts.pop_back();
  bad[1].normalSideAmounts.push_back(700);
  bad[2].normalSideAmounts[4] = 0;
  bad[3].normalSideAmounts[9] = -1;
  bad[4].repeatSideAmount = 0;
  bad[5].extremeSmallMaximum = 22;
  for (const auto& d : bad) EXPECT_TRUE(throwsCase([&] { d.validate(); }, "invalidDefinition"));

  struct RuntimeCase {
    A10RuntimeState state;
    std::int64_t level;
    std::string last;
    std::string day;
    bool valid;
  };
  for (const RuntimeCase& c : std::vector<RuntimeCase>{{State::normal, 0, "", "", false},
                                                       {State::normal, 11, "", "", false},
                                                       {State::repeatOnce, 2, "", "", false},
                                                       {State::wait, 2, "", "", false},
                                                       {State::normal, 1, "3300", "", false},
                                                       {State::normal, 1, "١٢٣٤٥", "", false},
                                                       {State::normal, 1, "", "2026-1-18", false},
                                                       {State::wait, 1, "", "", true},
                                                       {State::normal, 10, "123456789012", "2026-12-18", true}}) {
    A10StrategyRuntime r;
    r.state = c.state;
    r.normalLevel = c.level;
    r.activated = true;
    r.lastProcessedPeriod = c.last;
    r.businessDay = c.day;
    EXPECT_EQ(!throwsCase([&] { r.validate(); }, "invalidRuntime"), c.valid) << c.level << " " << c.last;
  }

  EXPECT_TRUE(throwsCase([] { A10DrawFact("33001", 1, ""); }, "invalidDraw"));
  EXPECT_TRUE(throwsCase([] { A10DrawFact("3300", 1, "2026-12-18"); }, "invalidDraw"));
  EXPECT_TRUE(throwsCase([] { A10DrawFact("1234567890123", 1, "2026-12-18"); }, "invalidDraw"));
  EXPECT_EQ(A10DrawFact("33001", -4, "2026-12-18").total(), -4);
}

TEST(A10AutomaticStrategy, EachAdvancedDrawMovesTheLadderByTheTable) {
  struct Row {
    State state;
    std::int64_t level;
    std::int64_t total;
    State after;
    std::int64_t levelAfter;
    std::int64_t side;
  };
  const std::vector<Row> rows = {
      {State::normal, 1, 5, State::repeatOnce, 1, 50},   {State::normal, 7, 22, State::repeatOnce, 1, 50},
      {State::normal, 10, 0, State::repeatOnce, 1, 50},  {State::normal, 1, 6, State::normal, 2, 65},
      {State::normal, 8, 21, State::normal, 9, 417},     {State::normal, 9, 13, State::normal, 10, 616},
      {State::normal, 10, 13, State::wait, 1, 0},        {State::repeatOnce, 1, 13, State::normal, 1, 57},
      {State::repeatOnce, 1, 27, State::normal, 1, 57},  {State::repeatOnce, 1, 2, State::normal, 1, 57},
      {State::wait, 1, 10, State::wait, 1, 0},           {State::wait, 1, 25, State::repeatOnce, 1, 50},
  };
  for (const Row& row : rows) {
    const A10StrategyRuntime before = at(row.state, row.level);
    const A10Transition t = A10AutomaticStrategy::advance(before, draw(1, row.total), frozen());
    EXPECT_EQ(t.kind, Kind::advanced);
    EXPECT_EQ(t.previousState, row.state);
    EXPECT_EQ(t.previousLevel, row.level);
    EXPECT_EQ(t.runtime.state, row.after) << row.level << " " << row.total;
    EXPECT_EQ(t.runtime.normalLevel, row.levelAfter) << row.level << " " << row.total;
    EXPECT_EQ(A10AutomaticStrategy::sideAmount(t.runtime, frozen()), row.side);
    EXPECT_EQ(t.runtime.lastProcessedPeriod, period(1));
    EXPECT_EQ(t.runtime.readyTargetPeriod, period(2));
    EXPECT_EQ(t.expectedPeriod, period(2));
    EXPECT_EQ(t.runtime.transitionCount, 8u);
    EXPECT_EQ(t.runtime.businessDay, "2026-12-18");
  }
}

TEST(A10AutomaticStrategy, OnlyTheExpectedNextDrawAdvances) {
  const A10StrategyRuntime after = A10AutomaticStrategy::advance(at(State::normal, 3), draw(1, 13), frozen()).runtime;
  for (const A10DrawFact& stale : {draw(1, 3), draw(0, 3), A10DrawFact::unchecked("", 3, "x"),
                                   A10DrawFact::unchecked("3300a", 3, "")}) {
    const A10Transition t = A10AutomaticStrategy::advance(after, stale, frozen());
    EXPECT_EQ(t.kind, Kind::ignoredDuplicate) << stale.period();
    EXPECT_EQ(t.expectedPeriod, period(2));
    EXPECT_EQ(t.runtime.lastProcessedPeriod, after.lastProcessedPeriod);
    EXPECT_EQ(t.runtime.transitionCount, after.transitionCount);
  }
  const A10Transition gap = A10AutomaticStrategy::advance(after, draw(3, 3, "2026-12-19"), frozen());
  EXPECT_EQ(gap.kind, Kind::waitingGap);
  EXPECT_EQ(gap.expectedPeriod, period(2));
  A10StrategyRuntime stamped = after;
  stamped.businessDay = "2026-12-19";
  EXPECT_EQ(gap.runtime, stamped);  // only the day moves
  EXPECT_EQ(A10AutomaticStrategy::advance(after, draw(2, 3), frozen()).kind, Kind::advanced);

  // Not activated: nothing but the day stamp.
  const A10Transition idle = A10AutomaticStrategy::advance(A10StrategyRuntime{}, draw(1, 3), frozen());
  EXPECT_EQ(idle.kind, Kind::ignoredDuplicate);
  EXPECT_EQ(idle.runtime, A10AutomaticStrategy::prepareForBusinessDay(A10StrategyRuntime{}, "2026-12-18"));

  // The counter cannot grow past its largest value.
  A10StrategyRuntime full = after;
  full.transitionCount = UINT64_MAX;
  EXPECT_TRUE(throwsCase([&] { A10AutomaticStrategy::advance(full, draw(2, 3), frozen()); }, "invalidRuntime"));
  // advance validates the definition first, sideAmount the runtime first.
  A10StrategyRuntime broken = after;
  broken.normalLevel = 0;
  A10StrategyDefinition badDefinition = frozen();
  badDefinition.repeatSideAmount = 0;
  EXPECT_TRUE(throwsCase([&] { A10AutomaticStrategy::advance(broken, draw(2, 3), badDefinition); },
                         "invalidDefinition"));
  EXPECT_TRUE(throwsCase([&] { A10AutomaticStrategy::sideAmount(broken, badDefinition); }, "invalidRuntime"));
}

TEST(A10AutomaticStrategy, ActivationAnchorsOnceOnTheBaseline) {
  const A10Transition first = A10AutomaticStrategy::activate(A10StrategyRuntime{}, draw(0, 27));
  EXPECT_EQ(first.kind, Kind::activated);
  EXPECT_EQ(first.previousState, State::normal);
  EXPECT_EQ(first.previousLevel, 1);
  EXPECT_EQ(first.expectedPeriod, std::optional<std::string>(""));
  EXPECT_EQ(first.runtime, (A10StrategyRuntime{State::normal, 1, true, period(0), "", "2026-12-18", 0}));
  const A10Transition again = A10AutomaticStrategy::activate(first.runtime, draw(5, 3));
  EXPECT_EQ(again.kind, Kind::ignoredDuplicate);
  EXPECT_EQ(again.runtime, first.runtime);
  EXPECT_EQ(again.expectedPeriod, std::optional<std::string>(""));
}

TEST(A10AutomaticStrategy, PeriodTextsStepAsUnsignedNumbers) {
  EXPECT_EQ(A10AutomaticStrategy::nextPeriod("007"), "8");
  for (const char* none : {"", "a1", "18446744073709551615", "18446744073709551616", "+5", " 5", "١٢"})
    EXPECT_EQ(A10AutomaticStrategy::nextPeriod(none), "") << none;
  EXPECT_EQ(A10AutomaticStrategy::nextPeriod("18446744073709551614"), "18446744073709551615");
  EXPECT_TRUE(A10AutomaticStrategy::periodGreater("00010", "9"));
  EXPECT_TRUE(A10AutomaticStrategy::periodGreater("1", ""));
  EXPECT_FALSE(A10AutomaticStrategy::periodGreater("", "1"));
  EXPECT_FALSE(A10AutomaticStrategy::periodGreater("10", "010"));
  EXPECT_EQ(A10AutomaticStrategy::following("+41"), "42");
  EXPECT_EQ(A10AutomaticStrategy::following("009"), "10");
  for (const char* overflow : {"", "18446744073709551615", "-3", "4a", "٣"})
    EXPECT_TRUE(throwsCase([&] { A10AutomaticStrategy::following(overflow); }, "periodOverflow")) << overflow;
  EXPECT_EQ(A10AutomaticStrategy::previousPeriod("0100"), "99");
  for (const char* none : {"0", "", "x1"}) EXPECT_EQ(A10AutomaticStrategy::previousPeriod(none), "");
  EXPECT_EQ(A10AutomaticStrategy::prepareForBusinessDay(at(State::normal, 2), "2026/12/18").businessDay, "2026-12-17");
}

TEST(A10AutomaticStrategy, RecordsReadBackAsWrittenWithoutValidation) {
  A10StrategyRuntime odd = at(State::wait, 1);
  odd.normalLevel = 4;  // breaks validate(); decoding keeps it
  const A10Transition t{Kind::waitingGap, State::repeatOnce, 1, odd, std::nullopt};
  const auto back = kit::json::decodeText<A10Transition>(kit::json::encodeText(t));
  EXPECT_EQ(back, t);
  EXPECT_EQ(kit::json::decodeText<A10StrategyDefinition>(kit::json::encodeText(frozen())), frozen());
  const auto d = A10DrawFact::unchecked("12", 40, "");
  EXPECT_EQ(kit::json::decodeText<A10DrawFact>(kit::json::encodeText(d)), d);
  EXPECT_THROW(kit::json::decodeText<A10StrategyRuntime>(
                   R"({"state":"normal","normalLevel":1,"activated":false,"lastProcessedPeriod":"",)"
                   R"("readyTargetPeriod":"","businessDay":"","transitionCount":0})"),
               kit::json::Error);
  EXPECT_THROW(kit::json::decodeText<A10StrategyRuntime>(
                   R"({"state":"NORMAL","normalLevel":1,"activated":false,"lastProcessedPeriod":"",)"
                   R"("readyTargetPeriod":"","businessDay":""})"),
               kit::json::Error);
}

TEST(A10RunStatus, ASavedStatusRestoresOnlyAsItsExactWord) {
  EXPECT_EQ(restoringA10RunStatus("running"), A10RunStatus::running);
  EXPECT_EQ(restoringA10RunStatus("paused"), A10RunStatus::paused);
  for (const std::optional<std::string>& other : {std::optional<std::string>(), std::optional<std::string>("RUNNING"),
                                                  std::optional<std::string>("")}) {
    EXPECT_EQ(restoringA10RunStatus(other), A10RunStatus::stopped);
  }
  EXPECT_EQ(kit::json::decodeText<A10RunStatus>("\"running\""), A10RunStatus::running);
  EXPECT_THROW(kit::json::decodeText<A10RunStatus>("\"RUNNING\""), kit::json::Error);
}

// ---- Start ----------------------------------------------------------------------------------------

A10StartRequest resumeFrom(A10StrategyRuntime saved, std::vector<A10DrawFact> draws) {
  A10StartRequest r;
  r.saved = std::move(saved);
  r.draws = std::move(draws);
  r.definition = frozen();
  r.allowCurrentPeriod = true;
  return r;
}

TEST(A10StartReconciliation, FreshStartsAnchorOnTheLatestDraw) {
  A10StartRequest fresh = resumeFrom(A10StrategyRuntime{}, {draw(0, 13), A10DrawFact(std::to_string(kP - 1), 9, "2026-12-17")});
  fresh.currentPeriod = period(1);
  const A10StartReconciliation s = A10AutomaticStrategy::reconcileStart(fresh);
  EXPECT_EQ(s.runtime, (A10StrategyRuntime{State::normal, 1, true, period(0), period(1), "2026-12-18", 0}));
  EXPECT_EQ(s.reason, Reason::readyCurrentPeriod);
  EXPECT_TRUE(s.currentEligible);
  EXPECT_FALSE(s.targetEligible);
  EXPECT_TRUE(s.transitions.empty());
  EXPECT_EQ(s.latestHistoryPeriod, period(0));

  // A restart forgets a saved level and equals the fresh start.
  A10StartRequest restart = fresh;
  restart.saved = at(State::normal, 5, 0);
  restart.restart = true;
  EXPECT_EQ(A10AutomaticStrategy::reconcileStart(restart), s);

  // An empty history: the default runtime with the given day.
  A10StartRequest empty = resumeFrom(A10StrategyRuntime{}, {});
  empty.businessDay = "2026-12-20";
  const A10StartReconciliation e = A10AutomaticStrategy::reconcileStart(empty);
  EXPECT_EQ(e, (A10StartReconciliation{A10StrategyRuntime{State::normal, 1, false, "", "", "2026-12-20", 0},
                                       {},
                                       Reason::historyEmpty,
                                       "",
                                       false,
                                       false,
                                       false}));

  // A given day is stamped on the baseline; a malformed latest period then fails as a draw.
  A10StartRequest withDay = fresh;
  withDay.businessDay = "2026-12-21";
  EXPECT_EQ(A10AutomaticStrategy::reconcileStart(withDay).runtime.businessDay, "2026-12-21");
  withDay.draws = {A10DrawFact::unchecked("12", 3, "2026-12-18")};
  EXPECT_TRUE(throwsCase([&] { A10AutomaticStrategy::reconcileStart(withDay); }, "invalidDraw"));
}

TEST(A10StartReconciliation, ResumesReplayTheMissedDrawsAndPickAPeriod) {
  // Resume from P with P+1 (13) and P+2 (3): REPEAT level 1 after two transitions.
  A10StartRequest resume = resumeFrom(at(State::normal, 1, 0), {draw(2, 3), draw(1, 13)});
  resume.currentPeriod = period(3);
  const A10StartReconciliation s = A10AutomaticStrategy::reconcileStart(resume);
  EXPECT_EQ(s.reason, Reason::readyCurrentPeriod);
  ASSERT_EQ(s.transitions.size(), 2u);
  EXPECT_EQ(s.runtime.state, State::repeatOnce);
  EXPECT_EQ(s.runtime.normalLevel, 1);
  EXPECT_EQ(s.runtime.lastProcessedPeriod, period(2));
  EXPECT_EQ(s.runtime.readyTargetPeriod, period(3));
  EXPECT_EQ(s.runtime.transitionCount, 9u);

  struct Case {
    std::vector<A10DrawFact> draws;
    std::string current;
    bool allowCurrent;
    std::string target;
    bool allowTarget;
    Reason reason;
    std::string ready;
  };
  const std::vector<Case> cases = {
      {{draw(2, 3)}, period(3), true, "", false, Reason::currentPeriodNotContiguous, ""},
      {{draw(2, 3)}, period(3), false, "", false, Reason::currentPeriodNotAllowed, ""},
      {{draw(2, 3)}, "abc", true, "", false, Reason::currentPeriodInvalid, ""},
      {{}, period(1), false, period(1), true, Reason::readyTargetPeriod, period(1)},
      {{}, "abc", true, period(5), true, Reason::targetPeriodNotContiguous, ""},
      {{}, period(1), true, period(1), true, Reason::readyCurrentPeriod, period(1)},
      {{}, period(1), true, period(5), false, Reason::readyCurrentPeriod, period(1)},
      {{}, period(3), true, period(5), false, Reason::currentPeriodNotContiguous, ""},
  };
  for (const Case& c : cases) {
    A10StartRequest r = resumeFrom(at(State::normal, 4, 0), c.draws);
    r.currentPeriod = c.current;
    r.allowCurrentPeriod = c.allowCurrent;
    r.targetPeriod = c.target;
    r.allowTargetPeriod = c.allowTarget;
    const A10StartReconciliation out = A10AutomaticStrategy::reconcileStart(r);
    EXPECT_EQ(out.reason, c.reason) << c.current << " " << c.target;
    EXPECT_EQ(out.runtime.readyTargetPeriod, c.ready) << c.current << " " << c.target;
    EXPECT_TRUE(out.transitions.empty());
    EXPECT_EQ(out.currentEligible, c.reason == Reason::readyCurrentPeriod);
    EXPECT_EQ(out.targetEligible, c.reason == Reason::readyTargetPeriod);
  }

  EXPECT_EQ(A10AutomaticStrategy::historyAfterPeriodForStart(at(State::normal, 4, 0), false), period(0));
  EXPECT_EQ(A10AutomaticStrategy::historyAfterPeriodForStart(at(State::normal, 4, 0), true), "");
  EXPECT_EQ(A10AutomaticStrategy::historyAfterPeriodForStart(A10StrategyRuntime{}, false), "");
}

TEST(A10StartReconciliation, LegacyStartsReanchorOnThePeriodBefore) {
  A10StrategyRuntime legacy = at(State::normal, 3, 0);
  legacy.readyTargetPeriod = legacy.lastProcessedPeriod;
  legacy.transitionCount = 0;
  ASSERT_TRUE(A10AutomaticStrategy::isLegacyStartPoison(legacy));
  EXPECT_EQ(A10AutomaticStrategy::historyAfterPeriodForStart(legacy, false), "");

  A10StartRequest r = resumeFrom(legacy, {draw(0, 13), A10DrawFact(std::to_string(kP - 1), 9, "2026-12-17")});
  r.currentPeriod = period(1);
  const A10StartReconciliation repaired = A10AutomaticStrategy::reconcileStart(r);
  EXPECT_TRUE(repaired.legacyRecovered);
  ASSERT_EQ(repaired.transitions.size(), 1u);
  EXPECT_EQ(repaired.runtime.transitionCount, 1u);
  EXPECT_EQ(repaired.runtime.normalLevel, 4);
  EXPECT_EQ(repaired.reason, Reason::readyCurrentPeriod);

  r.draws = {draw(0, 13), draw(5, 1)};
  const A10StartReconciliation missing = A10AutomaticStrategy::reconcileStart(r);
  EXPECT_EQ(missing.reason, Reason::legacyBaselineMissing);
  EXPECT_FALSE(missing.legacyRecovered);
  A10StrategyRuntime kept = legacy;
  kept.readyTargetPeriod.clear();
  kept.businessDay = "2026-12-18";
  EXPECT_EQ(missing.runtime, kept);

  r.draws.clear();
  EXPECT_EQ(A10AutomaticStrategy::reconcileStart(r).reason, Reason::historyEmpty);

  // A restart makes no legacy test.
  r.draws = {draw(0, 13)};
  r.restart = true;
  const A10StartReconciliation restarted = A10AutomaticStrategy::reconcileStart(r);
  EXPECT_FALSE(restarted.legacyRecovered);
  EXPECT_EQ(restarted.runtime.transitionCount, 0u);
  EXPECT_EQ(restarted.runtime.normalLevel, 1);
}

TEST(A10StartReconciliation, ResumingEqualsAdvancingDrawByDraw) {
  std::mt19937_64 random(87);
  for (int round = 0; round < 300; ++round) {
    const std::int64_t level = static_cast<std::int64_t>(random() % 10) + 1;
    A10StrategyRuntime saved = at(State::normal, level, 0);
    // One total per period, as a real history has; some draws repeat, some are already processed,
    // some are missing.
    std::vector<std::int64_t> totals(27);
    for (auto& t : totals) t = static_cast<std::int64_t>(random() % 28);
    std::vector<A10DrawFact> history;
    const std::uint64_t length = random() % 25;
    for (std::uint64_t i = 0; i <= length; ++i) {
      const std::uint64_t offset = random() % 8 == 0 ? random() % (i + 1) : i;
      if (random() % 15 == 0) continue;
      history.push_back(draw(offset, totals[offset]));
    }
    // Draw by draw, in period order.
    std::vector<A10DrawFact> sorted = history;
    std::sort(sorted.begin(), sorted.end(),
                     [](const A10DrawFact& a, const A10DrawFact& b) { return a.period() < b.period(); });
    A10StrategyRuntime stepped = saved;
    std::vector<A10Transition> advanced;
    for (const A10DrawFact& d : sorted) {
      A10Transition t = A10AutomaticStrategy::advance(stepped, d, frozen());
      stepped = t.runtime;
      if (t.kind == Kind::advanced) advanced.push_back(t);
    }
    std::shuffle(history.begin(), history.end(), random);
    A10StartRequest r = resumeFrom(saved, history);
    r.currentPeriod = A10AutomaticStrategy::nextPeriod(stepped.lastProcessedPeriod);
    const A10StartReconciliation s = A10AutomaticStrategy::reconcileStart(r);
    EXPECT_EQ(s.runtime, stepped) << round;
    EXPECT_EQ(s.transitions, advanced) << round;
    EXPECT_EQ(s.reason, Reason::readyCurrentPeriod);
  }
}

TEST(A10StartReconciliation, DrawsOrderByReadablePeriodThenText) {
  const std::vector<A10DrawFact> draws = {
      A10DrawFact::unchecked("b", 1, ""), A10DrawFact::unchecked("100000", 1, ""), A10DrawFact::unchecked("a", 1, ""),
      A10DrawFact::unchecked("99999", 2, ""), A10DrawFact::unchecked("99999", 1, "")};
  std::vector<std::pair<std::string, std::int64_t>> order;
  for (const auto& d : A10AutomaticStrategy::orderedValidDraws(draws)) order.emplace_back(d.period(), d.total());
  EXPECT_EQ(order, (std::vector<std::pair<std::string, std::int64_t>>{
                       {"99999", 2}, {"99999", 1}, {"100000", 1}, {"a", 1}, {"b", 1}}));
  const auto empty = A10AutomaticStrategy::advanceMany(at(State::normal, 2), {}, A10StrategyDefinition{});
  EXPECT_EQ(empty.runtime, at(State::normal, 2));
}

}  // namespace
}  // namespace orv::assistant
