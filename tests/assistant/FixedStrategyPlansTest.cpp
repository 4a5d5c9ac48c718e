#include "assistant/FixedStrategyPlans.h"

#include <gtest/gtest.h>

namespace orv::assistant {
namespace {

const kit::Instant kCreated = kit::Instant::fromSince2001(800000000.5);
const kit::Instant kLater = kit::Instant::fromSince2001(800000100.25);

FixedStrategyPlanID fixedID(std::string_view text) { return *FixedStrategyPlanID::make(text); }

FixedStrategyPlan fixedPlan(std::string_view id, std::int64_t position, std::uint64_t revision = 1) {
  return FixedStrategyPlan{fixedID(id), "方案 " + std::string(id), FixedStrategyPlanSource::imported, "orvane20", "main",
                           true,        position,                  R"({"ladder":[1,2]})",            revision,
                           kCreated,    kCreated};
}

template <class F>
std::string fixedFailure(F&& f) {
  try {
    f();
  } catch (const FixedStrategyPlanError& e) {
    return std::string(FixedStrategyPlanError::codeOf(e.errorCase()));
  }
  return "none";
}

std::vector<std::pair<std::string, std::uint64_t>> positionsOf(const FixedStrategyPlanCollection& c) {
  std::vector<std::pair<std::string, std::uint64_t>> out;
  for (std::size_t i = 0; i < c.plans().size(); ++i) {
    EXPECT_EQ(c.plans()[i].position, static_cast<std::int64_t>(i));
    out.emplace_back(c.plans()[i].id.rawValue(), c.plans()[i].revision);
  }
  return out;
}

TEST(FixedStrategyPlan, IdentifiersAndPlansFollowTheirRules) {
  EXPECT_TRUE(FixedStrategyPlanID::make(std::string(100, 'a')));
  for (const std::string& bad : {std::string(101, 'a'), std::string(), std::string("a.b"), std::string("a b"),
                                 std::string("方案"), std::string(" a")}) {
    EXPECT_FALSE(FixedStrategyPlanID::make(bad)) << bad;
  }
  struct Case {
    std::string name;
    void (*change)(FixedStrategyPlan&);
    bool valid;
  };
  const std::vector<Case> cases = {
      {"blank name", [](FixedStrategyPlan& p) { p.name = "   \n"; }, false},
      {"spaced name", [](FixedStrategyPlan& p) { p.name = " A "; }, true},
      {"100 ASCII bytes", [](FixedStrategyPlan& p) { p.name = std::string(100, 'n'); }, true},
      {"34 Chinese characters", [](FixedStrategyPlan& p) {
         p.name.clear();
         for (int i = 0; i < 34; ++i) p.name += "方";
       },
       false},
      {"one-space lottery type", [](FixedStrategyPlan& p) { p.lotteryType = " "; }, true},
      {"empty lottery type", [](FixedStrategyPlan& p) { p.lotteryType = ""; }, false},
      {"empty gameplay", [](FixedStrategyPlan& p) { p.gameplay = ""; }, false},
      {"position -1", [](FixedStrategyPlan& p) { p.position = -1; }, false},
      {"revision 0", [](FixedStrategyPlan& p) { p.revision = 0; }, false},
      {"configuration {}", [](FixedStrategyPlan& p) { p.configurationJSON = "{}"; }, true},
      {"configuration []", [](FixedStrategyPlan& p) { p.configurationJSON = "[]"; }, false},
      {"configuration 1", [](FixedStrategyPlan& p) { p.configurationJSON = "1"; }, false},
      {"configuration empty", [](FixedStrategyPlan& p) { p.configurationJSON = ""; }, false},
      {"configuration not JSON", [](FixedStrategyPlan& p) { p.configurationJSON = "{a:1}"; }, false},
  };
  for (const Case& c : cases) {
    FixedStrategyPlan plan = fixedPlan("p1", 0);
    c.change(plan);
    EXPECT_EQ(fixedFailure([&] { plan.validate(); }), c.valid ? "none" : "invalidPlan") << c.name;
  }
  EXPECT_EQ(fixedFailure([] {
              FixedStrategyPlan::make(fixedID("p1"), "", FixedStrategyPlanSource::custom, "a", "b", false, 0, "{}", 1,
                                      kCreated, kCreated);
            }),
            "invalidPlan");

  // Stored plans come back byte for byte, without validation.
  FixedStrategyPlan stored = fixedPlan("p1", 3, 0);
  stored.configurationJSON = "{ \"k\": \"值\" }\n";
  stored.updatedAt = kLater;
  const std::string text = kit::json::encodeText(stored);
  EXPECT_NE(text.find(R"("source":"import")"), std::string::npos);
  EXPECT_EQ(kit::json::decodeText<FixedStrategyPlan>(text), stored);
  kit::json::Value badID = kit::json::encode(stored);
  badID.set("id", "a.b");
  EXPECT_THROW(kit::json::decode<FixedStrategyPlan>(badID), kit::json::Error);
}

TEST(FixedStrategyPlanCollection, BuildsFromStoredPlansInTheOrderOfTheirChecks) {
  EXPECT_TRUE(FixedStrategyPlanCollection(std::vector<FixedStrategyPlan>{}).plans().empty());
  const FixedStrategyPlanCollection ordered({fixedPlan("c", 2), fixedPlan("a", 0), fixedPlan("b", 1)});
  EXPECT_EQ(positionsOf(ordered), (std::vector<std::pair<std::string, std::uint64_t>>{{"a", 1}, {"b", 1}, {"c", 1}}));
  EXPECT_EQ(fixedFailure([] { FixedStrategyPlanCollection({fixedPlan("a", 0), fixedPlan("b", 2)}); }),
            "invalidOrdering");
  EXPECT_EQ(fixedFailure([] { FixedStrategyPlanCollection({fixedPlan("a", 1), fixedPlan("b", 2)}); }),
            "invalidOrdering");

  std::vector<FixedStrategyPlan> many;
  for (int i = 0; i < 201; ++i) many.push_back(fixedPlan("p" + std::to_string(i), i));
  many[5].id = fixedID("p4");  // a duplicate too
  EXPECT_EQ(fixedFailure([&] { FixedStrategyPlanCollection{many}; }), "maximumExceeded");
  many.pop_back();
  many[7].revision = 0;  // and a broken plan
  EXPECT_EQ(fixedFailure([&] { FixedStrategyPlanCollection{many}; }), "duplicateID");
  many[5].id = fixedID("p5");
  EXPECT_EQ(fixedFailure([&] { FixedStrategyPlanCollection{many}; }), "invalidPlan");
  many[7].revision = 1;
  FixedStrategyPlanCollection full(many);
  EXPECT_EQ(fixedFailure([&] { full.insert(fixedPlan("extra", 0)); }), "maximumExceeded");
}

TEST(FixedStrategyPlanCollection, ChangesCheckTheRevisionAndLeaveNothingHalfDone) {
  FixedStrategyPlanCollection c({fixedPlan("a", 0), fixedPlan("b", 1), fixedPlan("c", 2)});
  const FixedStrategyPlanCollection original = c;

  // Insert: at the end, whatever position the caller gave.
  for (const std::int64_t given : {-1, 57}) {
    FixedStrategyPlanCollection copy = c;
    copy.insert(fixedPlan("d", given));
    EXPECT_EQ(copy.plans().back().position, 3);
  }
  EXPECT_EQ(fixedFailure([&] { c.insert(fixedPlan("b", 0)); }), "duplicateID");
  FixedStrategyPlan broken = fixedPlan("d", 0);
  broken.gameplay.clear();
  EXPECT_EQ(fixedFailure([&] { c.insert(broken); }), "invalidPlan");

  // Update: keeps the position, takes expected + 1, checks the revision before the plan's rules.
  FixedStrategyPlan changed = fixedPlan("b", 9, 0);
  changed.name = "新名字";
  c.update(changed, 1);
  EXPECT_EQ(c.plans()[1].position, 1);
  EXPECT_EQ(c.plans()[1].revision, 2u);
  EXPECT_EQ(c.plans()[1].name, "新名字");
  changed.gameplay.clear();
  EXPECT_EQ(fixedFailure([&] { c.update(changed, 1); }), "conflict");
  EXPECT_EQ(fixedFailure([&] { c.update(changed, 2); }), "invalidPlan");
  EXPECT_EQ(fixedFailure([&] { c.update(fixedPlan("zz", 0), 1); }), "conflict");
  EXPECT_EQ(fixedFailure([&] { c.remove(fixedID("zz"), 1); }), "conflict");
  EXPECT_EQ(fixedFailure([&] { c.setEnabled(false, fixedID("zz"), 1, kLater); }), "conflict");
  c = original;

  // Remove: the later plans move up, no revision changes.
  FixedStrategyPlanCollection removed = c;
  EXPECT_EQ(removed.remove(fixedID("a"), 1), fixedPlan("a", 0));
  EXPECT_EQ(positionsOf(removed), (std::vector<std::pair<std::string, std::uint64_t>>{{"b", 1}, {"c", 1}}));

  // Reorder: only the plans that move take a new revision.
  FixedStrategyPlanCollection same = c;
  same.reorder({fixedID("a"), fixedID("b"), fixedID("c")});
  EXPECT_EQ(same, c);
  c.reorder({fixedID("b"), fixedID("a"), fixedID("c")});
  EXPECT_EQ(positionsOf(c), (std::vector<std::pair<std::string, std::uint64_t>>{{"b", 2}, {"a", 2}, {"c", 1}}));
  for (const auto& ids : std::vector<std::vector<FixedStrategyPlanID>>{
           {fixedID("a"), fixedID("a"), fixedID("c")}, {fixedID("a"), fixedID("b")},
           {fixedID("a"), fixedID("b"), fixedID("x")}}) {
    const FixedStrategyPlanCollection before = c;
    EXPECT_EQ(fixedFailure([&] { c.reorder(ids); }), "invalidOrdering");
    EXPECT_EQ(c, before);
  }

  // Switching: a new revision and time even when the value stays.
  c.setEnabled(true, fixedID("c"), 1, kLater);
  EXPECT_TRUE(c.plans()[2].enabled);
  EXPECT_EQ(c.plans()[2].revision, 2u);
  EXPECT_EQ(c.plans()[2].updatedAt, kLater);

  // A revision that cannot be raised: conflict, collection unchanged.
  FixedStrategyPlanCollection top({fixedPlan("a", 0, UINT64_MAX), fixedPlan("b", 1)});
  const FixedStrategyPlanCollection topBefore = top;
  EXPECT_EQ(fixedFailure([&] { top.setEnabled(false, fixedID("a"), UINT64_MAX, kLater); }), "conflict");
  EXPECT_EQ(fixedFailure([&] { top.update(fixedPlan("a", 0), UINT64_MAX); }), "conflict");
  EXPECT_EQ(fixedFailure([&] { top.reorder({fixedID("b"), fixedID("a")}); }), "conflict");
  EXPECT_EQ(top, topBefore);
}

TEST(AccountCustomPlan, TextsAreKeptAsTheyAre) {
  const AccountCustomPlan plan{"plan-1", "晚间", "orvane20", "main", true, kCreated, kCreated,
                               {{"13", "abc", "", "7"}, {"14", "2.1", "10", "20"}},
                               {{"第一球 大", "1.98", "5", "10"}}, ""};
  EXPECT_EQ(kit::json::decodeText<AccountCustomPlan>(kit::json::encodeText(plan)), plan);

  kit::json::Value stored = kit::json::encode(plan);
  stored.erase("singleBallRows");
  const auto withoutSingles = kit::json::decode<AccountCustomPlan>(stored);
  EXPECT_TRUE(withoutSingles.singleBallRows.empty());
  EXPECT_EQ(kit::json::encode(withoutSingles).at("singleBallRows"), kit::json::Value::array());
  stored.set("singleBallRows", nullptr);
  EXPECT_TRUE(kit::json::decode<AccountCustomPlan>(stored).singleBallRows.empty());
  stored.set("rows", kit::json::Value::array());
  EXPECT_TRUE(kit::json::decode<AccountCustomPlan>(stored).rows.empty());
  for (const char* key : {"rows", "periodText", "id", "createdAt", "participating"}) {
    kit::json::Value missing = kit::json::encode(plan);
    missing.erase(key);
    EXPECT_THROW(kit::json::decode<AccountCustomPlan>(missing), kit::json::Error) << key;
  }

  const AccountCustomPlan off = plan.settingParticipating(false, kLater);
  EXPECT_FALSE(off.participating);
  EXPECT_EQ(off.updatedAt, kLater);
  EXPECT_EQ(off.createdAt, kCreated);
  EXPECT_EQ(off.rows, plan.rows);
  AccountCustomPlan swapped = plan;
  std::swap(swapped.rows[0], swapped.rows[1]);
  EXPECT_NE(swapped, plan);
}

}  // namespace
}  // namespace orv::assistant
