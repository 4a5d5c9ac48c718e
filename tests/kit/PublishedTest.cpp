#include "kit/Published.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace orv::kit {
namespace {

TEST(Published, ObserversAreToldBeforeTheStoreAlsoWhenEqual) {
  Published<std::string> text("等待登录");
  std::vector<std::string> seen;  // "stored -> next" at the moment of the announcement
  auto observation = text.observe([&](const std::string& next) { seen.push_back(text.get() + "->" + next); });

  text = "开奖钟暂不可用";
  text = "开奖钟暂不可用";  // equal: still announced
  EXPECT_EQ(seen, (std::vector<std::string>{"等待登录->开奖钟暂不可用", "开奖钟暂不可用->开奖钟暂不可用"}));

  observation.reset();
  text = "x";
  EXPECT_EQ(seen.size(), 2u);  // a removed observer hears nothing
  EXPECT_EQ(text.get(), "x");
}

TEST(Published, ChangeInPlaceAnnouncesOnceAndStreamsTheStoredValue) {
  Published<std::map<std::string, int>> map;
  int told = 0;
  auto observation = map.observe([&](const std::map<std::string, int>& next) {
    ++told;
    EXPECT_TRUE(map->empty());  // not stored yet
    EXPECT_EQ(next.at("a"), 1);
  });
  auto subscription = map.subscribe();
  EXPECT_EQ(subscription.tryNext(), (std::map<std::string, int>{}));  // the current value first

  map.modify([](auto& m) { m["a"] = 1; });
  EXPECT_EQ(told, 1);
  EXPECT_EQ(map->at("a"), 1);
  EXPECT_EQ(subscription.tryNext(), (std::map<std::string, int>{{"a", 1}}));
  EXPECT_EQ(subscription.tryNext(), std::nullopt);
}

TEST(Published, ObservationMayOutliveTheValueAndObserversMayLeaveWhileTold) {
  Published<int>::Observation outliving;
  {
    Published<int> number(1);
    Published<int>::Observation second;
    int secondCalls = 0;
    auto first = number.observe([&](const int&) { second.reset(); });
    second = number.observe([&](const int&) { ++secondCalls; });
    outliving = number.observe([](const int&) {});
    number = 2;
    EXPECT_EQ(secondCalls, 0);  // removed by the first observer before its turn
  }
  outliving.reset();  // the value is gone: nothing to remove, no crash
}

}  // namespace
}  // namespace orv::kit
