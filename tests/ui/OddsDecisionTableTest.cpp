#include "ui/V3OddsDecisionTable.h"

#include <gtest/gtest.h>

namespace orv::ui {
namespace {

using executor::V3OddsCheckPrompt;

kit::Decimal odtDec(const char* text) { return kit::Decimal::fromText(text); }

V3OddsCheckPrompt odtPrompt(int items, int earlier, int promptNumber) {
  V3OddsCheckPrompt p;
  p.period = "P";
  p.promptNumber = promptNumber;
  for (int i = 0; i < items; ++i) {
    p.items.push_back({"k" + std::to_string(i), "n", odtDec("2.00"), odtDec("1.95"), "10"});
  }
  for (int i = 0; i < earlier; ++i) p.history.push_back({"E" + std::to_string(i), {{"k0", {odtDec("2"), odtDec("1.9")}}}});
  return p;
}

TEST(OddsDecisionTableTest, ColumnsAndSizes) {
  struct Case {
    int items, earlier, promptNumber;
    bool includeHistory;
    int count, width, height;  // the grid's; the view adds 24 × 8 (4 items, 3 periods: 775 × 168)
    std::vector<std::string> periods;
  };
  const Case cases[] = {
      {2, 0, 1, false, 0, 457, 96, {}},
      {1, 0, 0, true, 1, 555, 64, {"P\n①降低"}},
      {1, 1, 2, true, 2, 653, 64, {"E0\n①降低", "P\n②降低"}},
      {1, 5, 7, true, 3, 751, 64, {"E3\n①降低", "E4\n②降低", "P\n③降低"}},
      {1, 0, 3, true, 1, 555, 64, {"P\n①降低"}},
      {4, 2, 3, true, 3, 751, 160, {"E0\n①降低", "E1\n②降低", "P\n③降低"}},
      {0, 0, 1, false, 0, 457, 32, {}},
  };
  for (const auto& c : cases) {
    auto layout = OddsDecisionTableLayout::make(odtPrompt(c.items, c.earlier, c.promptNumber), c.includeHistory);
    EXPECT_EQ(layout.consecutiveHistoryCount, c.count);
    EXPECT_EQ(layout.gridWidth, c.width) << c.items << "/" << c.earlier << "/" << c.promptNumber;
    EXPECT_EQ(layout.gridHeight, c.height);
    EXPECT_EQ(layout.viewWidth(), c.width + 24);
    EXPECT_EQ(layout.viewHeight(), c.height + 8);
    std::vector<std::string> periods(layout.header.begin() + 4, layout.header.end() - 1);
    EXPECT_EQ(periods, c.periods);
    EXPECT_EQ(layout.header.front(), "内容");
    EXPECT_EQ(layout.header.back(), "确认");
    EXPECT_EQ(layout.rows.size(), static_cast<std::size_t>(c.items));
  }
}

TEST(OddsDecisionTableTest, DropsAreExactAndMissingOddsSayNotObtained) {
  EXPECT_EQ(OddsDecisionTableLayout::decrease(odtDec("2.00"), odtDec("1.95")), "0.05");
  EXPECT_EQ(OddsDecisionTableLayout::decrease(odtDec("1.95"), odtDec("2.00")), "赔率一致");
  EXPECT_EQ(OddsDecisionTableLayout::decrease(odtDec("2"), odtDec("2.000")), "赔率一致");
  EXPECT_EQ(OddsDecisionTableLayout::decrease(odtDec("2"), std::nullopt), "未取得");
  EXPECT_EQ(OddsDecisionTableLayout::decimal(odtDec("2.00")), "2");
  EXPECT_EQ(OddsDecisionTableLayout::decimal(odtDec("1.980")), "1.98");
  EXPECT_EQ(OddsDecisionTableLayout::decimal(odtDec("100")), "100");
  EXPECT_EQ(OddsDecisionTableLayout::decimal(odtDec("0.1")), "0.1");
  EXPECT_EQ(OddsDecisionTableLayout::circled(0), "③");

  auto p = odtPrompt(2, 1, 2);
  p.items[1].actualOdds.reset();
  auto layout = OddsDecisionTableLayout::make(p, true);
  ASSERT_EQ(layout.rows.size(), 2u);
  EXPECT_EQ(layout.rows[0], (std::vector<std::string>{"n", "2", "1.95", "10", "0.1", "0.05"}));
  // k1: no record in the earlier period, no current odds.
  EXPECT_EQ(layout.rows[1], (std::vector<std::string>{"n", "2", "未取得", "10", "未取得", "未取得"}));
}

}  // namespace
}  // namespace orv::ui
