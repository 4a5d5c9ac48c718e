#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "capture/AccountAPITemplate.h"
#include "capture/AccountCapturedAPIConfigurationFolder.h"
#include "capture/CaptureFileError.h"
#include "capture/CaptureFixtures.h"
#include "support/TempDir.h"

namespace orv::capture {
namespace {

AccountAPITemplate templateWithPaths(std::vector<AccountAPITemplateCategory> skipped) {
  AccountAPITemplate t;
  t.name = "t";
  for (const auto category : AccountAPITemplateCategories::allCases()) {
    if (std::find(skipped.begin(), skipped.end(), category) != skipped.end()) continue;
    t.endpointPaths[std::string(AccountAPITemplateCategories::rawValue(category))] = {"/x"};
  }
  return t;
}

std::map<std::string, AccountTemplateRefreshOddsContract> refreshOdds() {
  std::map<std::string, AccountTemplateRefreshOddsContract> out;
  for (const auto& key : AccountTemplateRefreshOddsContract::requiredTargetKeys()) {
    out.emplace(key, AccountTemplateRefreshOddsContract{key, "post", "/PlaceBet/RefreshOdds"});
  }
  return out;
}

TEST(AccountAPITemplateTest, CoverageSummaries) {
  EXPECT_EQ(templateWithPaths({}).coverageSummary(), "覆盖 13/13 类接口（无缺项）");
  EXPECT_EQ(templateWithPaths({AccountAPITemplateCategory::refreshOdds, AccountAPITemplateCategory::logout})
                .coverageSummary(),
            "覆盖 11/13 类接口，缺：刷新赔率、退出接口");
  auto emptyList = templateWithPaths({});
  emptyList.endpointPaths["logout"] = {};
  EXPECT_EQ(emptyList.missingCategories(), std::vector{AccountAPITemplateCategory::logout});
  EXPECT_EQ(AccountAPITemplate{}.coverageSummary(),
            "覆盖 0/13 类接口，缺：个人资讯、账号面板（输赢/未结/额度/盘口）、当前期号 / 倒计时、初始赔率、刷新赔率、"
            "提交下注、未结明细（页面）、未结明细（列表）、今日已结、报表查询、账号字段 / 登录态、开奖结果、退出接口");
  EXPECT_FALSE(AccountAPITemplateCategories::make(AccountCaptureEndpoint::takeTicket));
  EXPECT_FALSE(AccountAPITemplateCategories::make("Logout"));
}

TEST(AccountAPITemplateTest, RefreshOddsContractsAndDocument) {
  EXPECT_TRUE((AccountTemplateRefreshOddsContract{"orvane20:main_refreshodds", "post", "/x/PLACEBET/RefreshOdds"}.isComplete()));
  for (const char* path : {"//placebet/refreshodds", "placebet/refreshodds", "/placebet/refreshodds?x"}) {
    EXPECT_FALSE((AccountTemplateRefreshOddsContract{"orvane20:main_refreshodds", "POST", path}.isComplete())) << path;
  }
  EXPECT_FALSE((AccountTemplateRefreshOddsContract{"orvane20:main_refreshodds", "PUT", "/placebet/refreshodds"}.isComplete()));
  AccountTemplateRefreshOddsContractDocument document{std::string(AccountTemplateRefreshOddsContractDocument::schemaValue),
                                                       refreshOdds()};
  EXPECT_TRUE(document.isComplete());
  auto fifth = document;
  fifth.contracts.emplace("extra", AccountTemplateRefreshOddsContract{"orvane20:main_refreshodds", "POST", "/placebet/refreshodds"});
  EXPECT_FALSE(fifth.isComplete());
  auto swapped = document;
  swapped.contracts.at("orvane20:single_refreshodds").targetKey = "orvane20:main_refreshodds";
  EXPECT_FALSE(swapped.isComplete());
  auto other = document;
  other.schema = "orvane28.refresh-odds.v2";
  EXPECT_FALSE(other.isComplete());
  EXPECT_EQ(kit::json::decode<AccountTemplateRefreshOddsContractDocument>(toJson(other)), other);
}

TEST(AccountAPITemplateTest, MakeKeepsAccountFreeCleanPathsAndCompleteContracts) {
  auto snapshot = test::fullyCaptured("acct-000000000001");
  snapshot.platformAccountFingerprint = "f";
  snapshot.accountInformation = test::information();
  snapshot.endpointPaths["takeTicket"] = {"/PlaceBet/TakeTicket"};
  snapshot.endpointPaths["logout"] = {"/Member/Logout?x", "relative", "/Member/Logout#y"};
  snapshot.endpointPaths["reportQuery"] = {"/r/" + std::string(600, 'x')};
  snapshot.submissionRequestContracts->insert_or_assign("orvane20:single_confirmbet",
                                                        test::submissionContract("orvane20", "main"));
  const auto t = AccountAPITemplate::make("模板", "来源", snapshot, refreshOdds(), kit::Instant{1700000000});
  EXPECT_FALSE(t.endpointPaths.contains("takeTicket"));
  EXPECT_FALSE(t.endpointPaths.contains("logout"));
  EXPECT_EQ(t.endpointPaths.at("reportQuery").front().size(), 512U);
  EXPECT_EQ(t.submissionRequestContracts->size(), 3U);
  EXPECT_EQ(t.refreshOddsRequestContracts->size(), 4U);
  const std::string json = kit::json::write(toJson(t));
  EXPECT_EQ(json.find("approvedOrigin"), std::string::npos);
  EXPECT_EQ(json.find("platformAccountFingerprint"), std::string::npos);
  EXPECT_EQ(json.find("member01"), std::string::npos);

  snapshot.informationRequestContracts->at("orvane20").request.method = "PUT";
  snapshot.informationRequestContracts->at("orvane_disk").request.method = "PUT";
  EXPECT_TRUE(AccountAPITemplate::make("n", "s", snapshot, std::nullopt, {}).informationRequestContracts->empty());
  snapshot.informationRequestContracts.reset();
  EXPECT_FALSE(AccountAPITemplate::make("n", "s", snapshot, std::nullopt, {}).informationRequestContracts);
}

TEST(AccountAPITemplateTest, ConfigurationDataForAnotherLogin) {
  const auto t = AccountAPITemplate::make("n", "s", test::fullyCaptured("acct-000000000001"), refreshOdds(), {});
  for (const auto& [login, origin] : std::vector<std::pair<std::string, std::string>>{{"  ", "https://b.test"},
                                                                                     {"p", "http://b.test"}}) {
    try {
      AccountAPITemplate::makeCapturedConfigurationData(t, {}, login, origin, {});
      ADD_FAILURE();
    } catch (const CaptureFileError& error) {
      EXPECT_EQ(error.number(), 514);
    }
  }
  const auto none = document::decode(AccountAPITemplate::makeCapturedConfigurationData(t, {}, "p", "https://b.test", {}));
  EXPECT_TRUE(none.endpointPaths.empty());
  EXPECT_EQ(none.accountInstanceID, "template");
  EXPECT_FALSE(none.realtimeRequestContracts);
  const auto query = document::decode(AccountAPITemplate::makeCapturedConfigurationData(
      t, {AccountAPITemplateCategory::queryResult}, "p", "https://b.test", {}));
  EXPECT_EQ(query.realtimeRequestContracts->size(), 1U);
  EXPECT_TRUE(query.realtimeRequestContracts->contains("queryResult"));
}

TEST(AccountAPITemplateTest, StoreNamesFilesAndListsNewestFirst) {
  EXPECT_EQ(AccountAPITemplateFolder::filename("a/b:c"), "a-b-c.json");
  EXPECT_EQ(AccountAPITemplateFolder::filename(" .. "), "模板.json");
  EXPECT_EQ(AccountAPITemplateFolder::filename("   "), "模板.json");
  EXPECT_EQ(AccountAPITemplateFolder::filename("a//b"), "a--b.json");
  EXPECT_EQ(AccountAPITemplateFolder::filename(".x."), "x.json");
  EXPECT_EQ(AccountAPITemplateFolder::normalizedName(std::string(70, 'n')), std::string(60, 'n'));

  orv::test::TempDir dir;
  AccountAPITemplateFolder folder(dir.path() / "templates");
  auto first = templateWithPaths({});
  first.name = "  平台A ";
  first.capturedAt = kit::Instant{100};
  EXPECT_EQ(folder.save(first), "平台A.json");
  auto second = first;
  second.name = "平台A";
  second.capturedAt = kit::Instant{200};
  folder.save(second);
  auto third = first;
  third.name = "平台B";
  third.capturedAt = kit::Instant{300};
  folder.save(third);
  std::ofstream(dir.path() / "templates" / "notes.txt") << "x";
  std::ofstream(dir.path() / "templates" / "broken.json") << "{";
  std::ofstream(dir.path() / "templates" / "UPPER.JSON") << kit::json::write(toJson(second)).replace(0, 0, "");
  const auto listed = folder.list();
  ASSERT_EQ(listed.size(), 3U);
  EXPECT_EQ(listed[0].name, "平台B");
  EXPECT_EQ(listed[1].capturedAt, (kit::Instant{200}));
  EXPECT_TRUE(folder.contains(" 平台A"));
  struct stat st {};
  ::stat((dir.path() / "templates" / "平台A.json").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  try {
    auto blank = first;
    blank.name = "   ";
    folder.save(blank);
    ADD_FAILURE();
  } catch (const CaptureFileError& error) {
    EXPECT_EQ(error.number(), 514);
  }
  folder.remove("平台B");
  folder.remove("nothing");
  EXPECT_FALSE(folder.contains("平台B"));
}

}  // namespace
}  // namespace orv::capture
