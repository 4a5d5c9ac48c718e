#include <gtest/gtest.h>

#include "browser/V3LowQuotaNotice.h"

namespace orv::browser {
namespace {

const kit::Uuid kA = *kit::Uuid::parse("00000000-0000-4000-8000-00000000000A");
const kit::Uuid kB = *kit::Uuid::parse("00000000-0000-4000-8000-00000000000B");

kit::Decimal amount(const char* text) { return kit::Decimal::fromText(text); }

V3LowQuotaObservation seen(const kit::Uuid& id, const char* actual, const char* minimum, bool enabled = true) {
  return {id, id == kA ? "甲" : "乙", enabled, actual ? std::optional(amount(actual)) : std::nullopt, amount(minimum)};
}

std::vector<std::string> lines(const std::vector<V3LowQuotaNotice>& notices) {
  std::vector<std::string> out;
  for (const auto& notice : notices) out.push_back(notice.message());
  return out;
}

TEST(V3LowQuotaNoticeTest, OneNoticePerEpisodeAndMinimum) {
  V3LowQuotaNoticeTracker tracker;
  struct Step {
    std::vector<V3LowQuotaObservation> observations;
    std::vector<std::string> notices;
  };
  const std::string first = "甲：实际额度 500，低于最低实际额度 1000，已自动停用。";
  for (const Step& step : std::vector<Step>{
           {{seen(kA, "500", "1000")}, {first}},
           {{seen(kA, "500", "1000")}, {}},
           {{seen(kA, nullptr, "1000")}, {}},  // no figure: the entry stays
           {{seen(kA, "400", "1000")}, {}},
           {{seen(kA, "500", "2000")}, {"甲：实际额度 500，低于最低实际额度 2000，已自动停用。"}},
           {{seen(kA, "2000", "2000")}, {}},  // equal is enough and ends the episode
           {{seen(kA, "1999.50", "2000")}, {"甲：实际额度 1999.5，低于最低实际额度 2000，已自动停用。"}},
           {{seen(kA, "1999.50", "2000", false)}, {}},
           {{seen(kA, "1999.50", "2000")}, {"甲：实际额度 1999.5，低于最低实际额度 2000，已自动停用。"}},
           {{seen(kA, "5", "0")}, {}},
           {{seen(kA, "5", "10"), seen(kA, "5", "10")}, {"甲：实际额度 5，低于最低实际额度 10，已自动停用。"}},
           {{seen(kB, "5", "10")}, {"乙：实际额度 5，低于最低实际额度 10，已自动停用。"}},
           // A was missing from the last call: notified again.
           {{seen(kA, "5", "10"), seen(kB, "5", "10")}, {"甲：实际额度 5，低于最低实际额度 10，已自动停用。"}},
       }) {
    EXPECT_EQ(lines(tracker.update(step.observations)), step.notices);
  }
}

TEST(V3LowQuotaNoticeTest, MessageJoinsTheLinesAndCloses) {
  const std::string closing = "\n\n其他账号继续分销。额度补足后，请在账号卡上点「启用」恢复参与。";
  EXPECT_EQ(V3LowQuotaNoticePresenter::message({}), closing);
  const V3LowQuotaNotice a{kA, "甲", amount("-1.50"), amount("1000.00")};
  const V3LowQuotaNotice b{kB, "乙", amount("0"), amount("1e3")};
  EXPECT_EQ(V3LowQuotaNoticePresenter::message({a, b}),
            "甲：实际额度 -1.5，低于最低实际额度 1000，已自动停用。\n乙：实际额度 0，低于最低实际额度 1000，已自动停用。" + closing);
}

}  // namespace
}  // namespace orv::browser
