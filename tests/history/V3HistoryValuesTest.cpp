#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/V3HistoryCollectionModels.h"
#include "history/V3HistoryProxyNode.h"
#include "history/V3HistoryRecord.h"
#include "history/V3ManualDraw.h"
#include "kit/Json.h"

namespace orv::history {
namespace {

const kit::Uuid kValA = *kit::Uuid::parse("aaaaaaaa-0000-4000-8000-000000000001");
const kit::Uuid kValB = *kit::Uuid::parse("bbbbbbbb-0000-4000-8000-000000000002");
const kit::Uuid kValC = *kit::Uuid::parse("cccccccc-0000-4000-8000-000000000003");

V3HistoryRecord manualRecordOf(std::vector<std::int64_t> balls) {
  foundation::Orvane28ManualDrawEntry entry;
  entry.original = {"3300001", kit::Instant::fromSecondsSince1970(1748901570.0), std::move(balls)};
  return *manualHistoryRecord(entry);
}

TEST(V3HistoryRecordLabels, FollowTheSumOfTheBalls) {
  struct Case {
    std::vector<std::int64_t> balls;
    int sum;
    const char* size;
    const char* parity;
    const char* extreme;
    const char* combo;
    bool leopard;
  };
  const std::vector<Case> cases = {
      {{4, 4, 5}, 13, "小", "单", "普通", "小单和", false}, {{4, 5, 5}, 14, "大", "双", "普通", "大双和", false},
      {{1, 2, 2}, 5, "小", "单", "极小", "小单", false},    {{2, 2, 2}, 6, "小", "双", "普通", "小双", true},
      {{9, 9, 3}, 21, "大", "单", "普通", "大单", false},   {{9, 9, 4}, 22, "大", "双", "极大", "大双", false},
      {{0, 0, 0}, 0, "小", "双", "极小", "小双", true},     {{7, 7, 7}, 21, "大", "单", "普通", "大单", true},
  };
  for (const auto& c : cases) {
    const auto record = manualRecordOf(c.balls);
    SCOPED_TRACE(c.sum);
    EXPECT_EQ(record.sum, c.sum);
    EXPECT_EQ(record.size, c.size);
    EXPECT_EQ(record.parity, c.parity);
    EXPECT_EQ(record.extreme, c.extreme);
    EXPECT_EQ(record.combo, c.combo);
    EXPECT_EQ(record.isLeopard, c.leopard);
    EXPECT_TRUE(record.raw20.empty());
    EXPECT_TRUE(record.source.starts_with("manual-"));
  }
}

TEST(V3HistoryRuntimeValues, EqualityLooksAtEveryPayload) {
  auto record = manualRecordOf({1, 2, 3});
  auto other = record;
  other.source = "manual-verified";
  EXPECT_NE(record, other);

  using Phase = V3HistoryRuntimePhase;
  using Severity = V3HistoryRuntimeErrorSeverity;
  EXPECT_NE(Phase::error(Severity::data, "c", "m"), Phase::error(Severity::transient, "c", "m"));
  EXPECT_EQ(Phase::error(Severity::data, "c", "m"), Phase::error(Severity::data, "c", "m"));
  EXPECT_NE(Phase(Phase::OfficialBreak{kit::Instant{1}}), Phase(Phase::OfficialBreak{kit::Instant{2}}));
  EXPECT_NE(Phase(Phase::Paused{}), Phase(Phase::Stopped{}));
  EXPECT_EQ(Phase{}, Phase(Phase::NotStarted{}));
}

TEST(V3HistoryRuntimeValues, RawTextsMatchExactly) {
  EXPECT_EQ(severityFromString("data"), V3HistoryRuntimeErrorSeverity::data);
  EXPECT_EQ(severityFromString("Data"), std::nullopt);
  EXPECT_EQ(severityFromString(""), std::nullopt);
  EXPECT_EQ(proxyKindFromString("httpConnect"), V3HistoryProxyKind::httpConnect);
  EXPECT_EQ(proxyKindFromString("HTTPConnect"), std::nullopt);
  EXPECT_EQ(networkModeFromString("softwareProxy"), V3HistoryCollectionNetworkMode::softwareProxy);
  EXPECT_EQ(networkModeFromString("SoftwareProxy"), std::nullopt);
}

TEST(V3HistoryProxyEndpoint, KeepsWhatItIsGivenAndComparesEveryField) {
  V3HistoryProxyEndpoint node{kValA, "n", V3HistoryProxyKind::socks5, "", 0, std::nullopt, true};
  EXPECT_EQ(node.port, 0);
  EXPECT_EQ(node.host, "");
  auto notDedicated = node;
  notDedicated.isHistoryDedicated = false;
  EXPECT_NE(node, notDedicated);
  auto emptyReference = node;
  emptyReference.credentialReference = "";
  EXPECT_NE(node, emptyReference);
}

TEST(V3HistoryNetworkSelection, DropsRepeatsAndEncodesUpperCase) {
  EXPECT_EQ(V3HistoryNetworkSelection(V3HistoryCollectionNetworkMode::softwareProxy, {kValA, kValB, kValA}).softwareProxyNodeIDs(),
            (std::vector<kit::Uuid>{kValA, kValB}));
  EXPECT_EQ(orderedUnique(std::vector<kit::Uuid>{kValB, kValA, kValB, kValC, kValA}), (std::vector<kit::Uuid>{kValB, kValA, kValC}));
  EXPECT_TRUE(orderedUnique(std::vector<int>{}).empty());

  EXPECT_EQ(kit::json::write(V3HistoryNetworkSelection::initial().toJson(), {.sortKeys = true}),
            R"({"mode":"softwareProxy","softwareProxyNodeIDs":[]})");
  EXPECT_EQ(kit::json::write(V3HistoryNetworkSelection(V3HistoryCollectionNetworkMode::followSystem, {kValA}).toJson()),
            R"({"mode":"followSystem","softwareProxyNodeIDs":["AAAAAAAA-0000-4000-8000-000000000001"]})");
}

TEST(V3HistoryNetworkSelection, DecodingKeepsRepeatsUntilNormalised) {
  const auto decoded = V3HistoryNetworkSelection::fromJson(kit::json::parse(
      R"({"mode":"followSystem","softwareProxyNodeIDs":["aaaaaaaa-0000-4000-8000-000000000001","AAAAAAAA-0000-4000-8000-000000000001"]})"));
  EXPECT_EQ(decoded.softwareProxyNodeIDs().size(), 2u);
  EXPECT_EQ(decoded.normalized().softwareProxyNodeIDs(), std::vector<kit::Uuid>{kValA});
  EXPECT_EQ(decoded.normalized().mode(), V3HistoryCollectionNetworkMode::followSystem);

  for (const char* bad : {R"({"mode":"proxy","softwareProxyNodeIDs":[]})", R"({"mode":"followSystem"})",
                          R"({"mode":"followSystem","softwareProxyNodeIDs":["not-a-uuid"]})",
                          R"({"mode":1,"softwareProxyNodeIDs":[]})"}) {
    EXPECT_THROW(V3HistoryNetworkSelection::fromJson(kit::json::parse(bad)), kit::json::Error) << bad;
  }
}

TEST(V3HistoryNetworkSelection, RouteForStart) {
  try {
    routeForStart(V3HistoryNetworkSelection::initial());
    FAIL() << "no node chosen";
  } catch (const V3HistoryCollectionException& e) {
    EXPECT_EQ(e.failure(), V3HistoryCollectionFailure::noSoftwareProxySelected);
  }
  EXPECT_EQ(routeForStart(V3HistoryNetworkSelection(V3HistoryCollectionNetworkMode::serverPush, {kValA})),
            V3HistoryNetworkRoute{V3HistoryNetworkRoute::ServerPush{}});
  EXPECT_EQ(routeForStart(V3HistoryNetworkSelection(V3HistoryCollectionNetworkMode::followSystem, {kValA})),
            V3HistoryNetworkRoute{V3HistoryNetworkRoute::FollowSystem{}});
  EXPECT_EQ(routeForStart(V3HistoryNetworkSelection(V3HistoryCollectionNetworkMode::softwareProxy, {kValB, kValA})),
            (V3HistoryNetworkRoute{V3HistoryNetworkRoute::SoftwareProxy{{kValB, kValA}}}));
}

}  // namespace
}  // namespace orv::history
