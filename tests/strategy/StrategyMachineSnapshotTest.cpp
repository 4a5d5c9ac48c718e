#include "strategy/StrategyMachineSnapshot.h"

#include <gtest/gtest.h>

#include "foundation/VocabularyFixtures.h"
#include "kit/Json.h"
#include "strategy/StrategyRuntimeBoundary.h"

namespace orv::strategy {
namespace {

using namespace foundation::fixtures;
namespace json = kit::json;

TEST(StrategyRunState, readsOnlyItsFourWords) {
  for (const auto state : {StrategyRunState::stopped, StrategyRunState::running, StrategyRunState::paused,
                           StrategyRunState::needsAttention}) {
    EXPECT_EQ(parseStrategyRunState(toString(state)), state);
    EXPECT_EQ(json::decodeText<StrategyRunState>(json::encodeText(state)), state);
  }
  EXPECT_EQ(json::encodeText(StrategyRunState::needsAttention), R"("needsAttention")");
  for (std::string_view text : {"needs_attention", "Running", " paused", ""}) {
    EXPECT_FALSE(parseStrategyRunState(text)) << text;
  }
  try {
    json::decodeText<StrategyRunState>(R"("Running")");
    ADD_FAILURE() << "decoded";
  } catch (const json::Error& e) {
    EXPECT_EQ(e.errorCode(), json::ErrorCode::dataCorrupted);
  }
}

TEST(StrategyMachineSnapshot, comparesPresenceAndContents) {
  const StrategyDescriptor descriptor(foundation::StrategyID(uuid(0x11)), 1, "五周期", {product("orvane20")});
  const StrategyPlan plan{foundation::StrategyID(uuid(0x11)), foundation::StrategyInstanceID(uuid(0x22)),
                          period("3301234"), {}};

  const StrategyMachineSnapshot empty;
  EXPECT_EQ(empty, (StrategyMachineSnapshot{std::nullopt, StrategyRunState::stopped, {}, std::nullopt}));
  EXPECT_NE(empty, (StrategyMachineSnapshot{descriptor, StrategyRunState::stopped, {}, std::nullopt}));
  EXPECT_NE(empty, (StrategyMachineSnapshot{std::nullopt, StrategyRunState::stopped, {}, plan}));
  EXPECT_NE(empty, (StrategyMachineSnapshot{std::nullopt, StrategyRunState::paused, {}, std::nullopt}));
  EXPECT_NE(empty, (StrategyMachineSnapshot{std::nullopt, StrategyRunState::stopped, {{"期号", "1"}}, std::nullopt}));
  EXPECT_EQ((StrategyMachineSnapshot{descriptor, StrategyRunState::running, {{"a", "1"}, {"b", "2"}}, plan}),
            (StrategyMachineSnapshot{descriptor, StrategyRunState::running, {{"b", "2"}, {"a", "1"}}, plan}));
}

TEST(StrategyRuntimeBoundary, dependsOnTheFoundationAlone) {
  const auto& boundary = orvane28StrategyRuntimeBoundary();
  EXPECT_EQ(foundation::toString(boundary.module), "Orvane28StrategyRuntime");
  EXPECT_EQ(boundary.directDependencies, std::set<foundation::V3ModuleName>{foundation::V3ModuleName::foundation});
}

}  // namespace
}  // namespace orv::strategy
