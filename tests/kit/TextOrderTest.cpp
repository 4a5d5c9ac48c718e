#include "kit/TextOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orv::kit::text {
namespace {

TEST(TextOrderTest, CaseIsIgnoredAccentsAndLettersAreNot) {
  EXPECT_EQ(compareLocalizedIgnoringCase("Same", "same"), 0);
  EXPECT_LT(compareLocalizedIgnoringCase("A", "b"), 0);
  EXPECT_GT(compareLocalizedIgnoringCase("B", "a"), 0);  // not ASCII order
  EXPECT_NE(compareLocalizedIgnoringCase("e", "é"), 0);
  EXPECT_LT(compareLocalizedIgnoringCase("", "a"), 0);
}

TEST(TextOrderTest, SortKeysOrderAsTheComparisonDoes) {
  const std::vector<std::string> texts = {"b", "A", "é", "e", "E", "账号", "a10", "a9", "Zed", ""};
  for (const auto& a : texts) {
    for (const auto& b : texts) {
      const int byKey = localizedIgnoringCaseSortKey(a).compare(localizedIgnoringCaseSortKey(b));
      const int direct = compareLocalizedIgnoringCase(a, b);
      EXPECT_EQ(byKey < 0, direct < 0) << a << " / " << b;
      EXPECT_EQ(byKey == 0, direct == 0) << a << " / " << b;
    }
  }
}

}  // namespace
}  // namespace orv::kit::text
