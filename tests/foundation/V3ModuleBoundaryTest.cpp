#include "foundation/V3ModuleBoundary.h"

#include <gtest/gtest.h>

namespace orv::foundation {
namespace {

TEST(V3ModuleBoundaryTest, NamesReadOnlyTheirExactStoredWord) {
  EXPECT_EQ(parseV3ModuleName("Orvane28UI"), V3ModuleName::ui);
  EXPECT_EQ(parseV3ModuleName("orvane28ui"), std::nullopt);
  EXPECT_EQ(parseV3ModuleName("Orvane28UI "), std::nullopt);
  for (const V3ModuleName name : kAllV3ModuleNames) EXPECT_EQ(parseV3ModuleName(toString(name)), name);
  EXPECT_EQ(toString(kAllV3ModuleNames.front()), "Orvane28Foundation");
  EXPECT_EQ(toString(kAllV3ModuleNames.back()), "Orvane28StrategyApp");
}

TEST(V3ModuleBoundaryTest, BoundariesCompareTheirDependencySets) {
  V3ModuleBoundary built{V3ModuleName::accountRuntime, {}};
  built.directDependencies.insert(V3ModuleName::foundation);
  built.directDependencies.insert(V3ModuleName::foundation);
  EXPECT_EQ(built, orvane28AccountRuntimeBoundary());
  EXPECT_TRUE(orvane28FoundationBoundary().directDependencies.empty());
  EXPECT_NE(orvane28FoundationBoundary(), (V3ModuleBoundary{V3ModuleName::foundation, {V3ModuleName::foundation}}));
}

}  // namespace
}  // namespace orv::foundation
