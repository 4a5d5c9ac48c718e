#include <gtest/gtest.h>

#include "browser/ReferenceCapturePublicAdapter.h"
#include "capture/CaptureFixtures.h"
#include "platform/V3AccountCaptureTargets.h"

namespace orv::platform {
namespace {

namespace T = V3CaptureTargets;

std::set<std::string> readOnlyKeys() {
  std::set<std::string> out;
  for (const auto& target : T::allTargets()) {
    if (!target.needsRealBet) out.insert(target.key);
  }
  return out;
}

TEST(CaptureTargetCatalogue, HoldsTheRequiredKeysInCodePointOrderWithNamesHintsAndRealBets) {
  const auto& all = T::allTargets();
  ASSERT_EQ(all.size(), 25u);
  std::set<std::string> keys;
  for (std::size_t i = 0; i < all.size(); ++i) {
    keys.insert(all[i].key);
    if (i > 0) EXPECT_LT(all[i - 1].key, all[i].key);
    EXPECT_EQ(all[i].needsRealBet, all[i].key.find("confirmbet") != std::string::npos);
    EXPECT_EQ(all[i].hint, all[i].needsRealBet ? "手动完成一次对应玩法的最终确认" : "打开对应页面并等待真实接口返回");
    EXPECT_EQ(all[i].name, T::targetName(all[i].key));
  }
  EXPECT_EQ(keys, browser::ReferenceCapturePublicAdapter::requiredTargetKeys());
  EXPECT_EQ(all.front(), (V3CaptureTarget{"orvane20:main_confirmbet", "奥凡2.0·主势盘下注结构",
                                          "手动完成一次对应玩法的最终确认", true}));
  EXPECT_EQ(all[12].key, "shared:account_information");
  EXPECT_EQ(all.back().name, "未结金额");
  EXPECT_EQ(readOnlyKeys().size(), 21u);
}

TEST(CaptureTargetCatalogue, NamesCatalogueKeysFromTheTableAndOthersByFiveReplacements) {
  const std::pair<const char*, const char*> cases[] = {
      {"shared:credit", "实际额度"},
      {"orvane_disk:single_refreshodds", "奥凡网盘·单球1~3刷新赔率接口"},
      {"orvane20:account_information_request", "奥凡2.0·account information request"},
      {"shared:main_loaddata", "公共·main loaddata"},
      {"orvane_disk", "奥凡网盘"},
      {"", ""},
  };
  for (const auto& [key, name] : cases) EXPECT_EQ(T::targetName(key), name) << key;
}

TEST(CaptureTargetViews, CountAndOrderWhatIsMissing) {
  auto targets = readOnlyKeys();
  targets.insert("shared:main_loaddata");  // markers do not count
  EXPECT_TRUE(T::hasAllReadOnlyTargets(targets));
  EXPECT_EQ(T::observedRealBetCount(targets), 0);
  const auto ordered = T::orderedMissingRealBetTargets(targets);
  ASSERT_EQ(ordered.size(), 4u);
  EXPECT_EQ(ordered[0].key, "orvane20:main_confirmbet");
  EXPECT_EQ(ordered[1].key, "orvane20:single_confirmbet");
  EXPECT_EQ(ordered[2].key, "orvane_disk:main_confirmbet");
  EXPECT_EQ(ordered[3].key, "orvane_disk:single_confirmbet");
  EXPECT_TRUE(T::missingReadOnlyTargets(targets).empty());
  EXPECT_EQ(T::missingTargets(targets).size(), 4u);

  const std::set<std::string> oneBet = {"orvane_disk:main_confirmbet", "shared:credit"};
  EXPECT_FALSE(T::hasAllReadOnlyTargets(oneBet));
  EXPECT_EQ(T::observedRealBetCount(oneBet), 1);
  EXPECT_EQ(T::orderedMissingRealBetTargets(oneBet).front().key, "orvane20:main_confirmbet");
  EXPECT_EQ(T::missingRealBetTargets(oneBet).size(), 3u);
  EXPECT_EQ(T::missingReadOnlyTargets(oneBet).size(), 20u);
  EXPECT_EQ(T::missingReadOnlyTargets(oneBet).front().key, "orvane20:main_loaddata");
}

TEST(CaptureTargetViews, BulletLinesNameEachTargetOnItsOwnLine) {
  const auto& all = T::allTargets();
  EXPECT_EQ(T::bulletLines({all[13]}), "• 实际额度");
  EXPECT_EQ(T::bulletLines({all[13], all[24]}), "• 实际额度\n• 未结金额");
  EXPECT_EQ(T::bulletLines({}), "");
}

struct EvidenceFixture {
  std::set<std::string> targets;
  std::optional<capture::AccountCapturedInformation> information;
  std::set<std::string> verifiedSubmissions;
  bool verifiedUnsettled = false;
  std::set<std::string> observe(const browser::SanitizedObservation& observation) {
    auto keys = T::effectiveTargetKeys(observation, {targets, information, verifiedSubmissions, verifiedUnsettled});
    targets.insert(keys.begin(), keys.end());
    return keys;
  }
};

TEST(EffectiveTargetKeys, AddsProductNeutralMarkersAndKeepsVerifiedContracts) {
  EvidenceFixture entry;
  browser::SanitizedObservation odds;
  odds.targetKeys = {"orvane20:main_loaddata", "orvane_disk:main_loaddata"};
  EXPECT_EQ(entry.observe(odds),
            (std::set<std::string>{"orvane20:main_loaddata", "orvane_disk:main_loaddata", "shared:main_loaddata"}));

  browser::SanitizedObservation unsettled;
  unsettled.unsettledContract = capture::test::unsettledContract();
  EvidenceFixture fresh;
  EXPECT_EQ(fresh.observe(unsettled), (std::set<std::string>{"shared:uncheck_list"}));

  browser::SanitizedObservation bet;
  bet.submissionContract = capture::test::submissionContract("orvane20", "single");
  const auto betKeys = fresh.observe(bet);
  EXPECT_TRUE(betKeys.contains("orvane20:single_confirmbet"));
  EXPECT_TRUE(betKeys.contains("shared:uncheck_list"));
  // A later plain observation still carries what was verified, and the entry's information-request keys.
  fresh.targets.insert("orvane_disk:account_information_request");
  browser::SanitizedObservation plain;
  plain.targetKeys = {"orvane20:single_refreshodds"};
  EXPECT_EQ(fresh.observe(plain),
            (std::set<std::string>{"orvane20:single_confirmbet", "orvane20:single_refreshodds", "shared:uncheck_list",
                                   "shared:single_refreshodds", "orvane_disk:account_information_request"}));
}

TEST(EffectiveTargetKeys, MergesMemberInformationOfTheSameAccountAndReplacesAnother) {
  EvidenceFixture entry;
  browser::SanitizedObservation first;
  first.accountInformation = capture::test::information("member01", {"orvane20"});
  EXPECT_FALSE(entry.observe(first).contains("shared:account_information"));

  browser::SanitizedObservation second;
  second.accountInformation = capture::test::information("member01", {"orvane_disk"});
  EXPECT_TRUE(entry.observe(second).contains("shared:account_information"));
  ASSERT_TRUE(entry.information);
  EXPECT_EQ(entry.information->products.size(), 2u);

  browser::SanitizedObservation other;
  other.accountInformation = capture::test::information("member02", {"orvane_disk"});
  EXPECT_FALSE(entry.observe(other).contains("shared:account_information"));
  EXPECT_EQ(entry.information, other.accountInformation);
}

}  // namespace
}  // namespace orv::platform
