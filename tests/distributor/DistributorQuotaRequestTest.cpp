#include "distributor/DistributorQuotaRequest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "distributor/DistributorWireAllocation.h"
#include "distributor/DistributorWireError.h"
#include "kit/Uuid.h"

namespace orv::distributor {
namespace {

struct WireRequestCase {
  const char* name;
  std::string id;
  std::string source;
  std::string target;
  std::string purpose;
  std::int64_t deadline;
  std::optional<std::string> refusal;  // the detail of `invalid`, none when accepted
};

TEST(DistributorQuotaRequestTest, ChecksItsFieldsInOrder) {
  const std::string nines(18, '9');
  const std::vector<WireRequestCase> cases{
      {"plain new period", "r1", "3300001", "3300001", "new_period", 5000, std::nullopt},
      {"id of 256 characters", std::string(256, 'x'), "1", "1", "new_period", 1, std::nullopt},
      {"id of 256 characters, each two code points",
       [] {
         std::string id;
         for (int i = 0; i < 256; ++i) id += "e\u0301";
         return id;
       }(),
       "1", "1", "new_period", 1, std::nullopt},
      {"id of 257 characters", std::string(257, 'x'), "1", "1", "new_period", 1, "quota request"},
      {"empty id", "", "1", "1", "new_period", 1, "quota request"},
      {"source 0", "r", "0", "0", "new_period", 1, std::nullopt},
      {"empty source", "r", "", "", "new_period", 1, "quota request"},
      {"19-digit source", "r", std::string(19, '1'), std::string(19, '1'), "new_period", 1, "quota request"},
      {"source with a letter", "r", "33a1", "33a1", "new_period", 1, "quota request"},
      {"source with a trailing line feed", "r", "3301\n", "3301\n", "new_period", 1, "quota request"},
      {"full-width digits", "r", "３３", "３３", "new_period", 1, "quota request"},
      {"deadline 0", "r", "1", "1", "new_period", 0, "quota request"},
      {"deadline 5001", "r", "1", "1", "new_period", 5001, "quota request"},
      {"new period, other target", "r", "3300001", "3300002", "new_period", 5000, "target_period"},
      {"new period in capitals", "r", "1", "1", "NEW_PERIOD", 5000, "purpose"},
      {"unknown purpose", "r", "1", "1", "later", 5000, "purpose"},
      {"seal 099 → 100", "r", "099", "100", "seal_prepare", 5000, std::nullopt},
      {"seal 099 → 0100", "r", "099", "0100", "seal_prepare", 5000, "target_period"},
      {"seal from the largest period", "r", nines, "1" + std::string(18, '0'), "seal_prepare", 5000,
       std::nullopt},
      {"seal to the same period", "r", "5", "5", "seal_prepare", 5000, "target_period"},
      {"empty id and a bad purpose", "", "1", "1", "later", 5000, "quota request"},
      {"bad deadline and a bad target", "r", "1", "2", "new_period", 0, "quota request"},
  };
  for (const WireRequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      const DistributorQuotaRequest request(c.id, c.source, c.target, c.purpose, kit::Instant{100},
                                            c.deadline);
      EXPECT_FALSE(c.refusal) << "accepted";
      EXPECT_EQ(request.id(), c.id);
      EXPECT_EQ(request.targetPeriod(), c.target);
    } catch (const DistributorWireError& error) {
      ASSERT_TRUE(c.refusal) << error.errorDescription();
      EXPECT_EQ(error.kind(), DistributorWireError::Kind::invalid);
      EXPECT_EQ(error.detail(), *c.refusal);
      EXPECT_EQ(error.errorDescription(), "消息字段无效：" + *c.refusal);
    }
  }
}

TEST(DistributorQuotaRequestTest, DefaultsGiveAFreshUpperCaseUuidAndTheLongestDeadline) {
  const DistributorQuotaRequest first("3300001", "3300002", "seal_prepare", kit::Instant{5});
  const DistributorQuotaRequest second("3300001", "3300002", "seal_prepare", kit::Instant{5});
  const auto uuid = kit::Uuid::parse(first.id());
  ASSERT_TRUE(uuid);
  EXPECT_EQ(first.id(), uuid->upperString());
  EXPECT_NE(first.id(), second.id());
  EXPECT_EQ(first.deadlineMilliseconds(), 5000);
  EXPECT_EQ(first.requestedAt(), kit::Instant{5});
}

TEST(DistributorQuotaRequestTest, MessageCarriesTheRequestWithTheDeadlineAsANumber) {
  const DistributorQuotaRequest request("req-7", "3300001", "3300002", "seal_prepare", kit::Instant{5});
  const hub::HubMessage message = request.message();
  EXPECT_EQ(message.v, 1);
  EXPECT_EQ(message.type, "quota_request");
  EXPECT_EQ(message.period, "3300001");
  EXPECT_FALSE(message.group || message.role || message.node || message.id || message.ts);
  const hub::JSONObject expected{{"request_id", "req-7"},
                                 {"purpose", "seal_prepare"},
                                 {"target_period", "3300002"},
                                 {"deadline_ms", hub::JSONValue::number(5000)}};
  EXPECT_EQ(message.data, expected);
  EXPECT_EQ(
      message.toLine(),
      R"({"v":1,"type":"quota_request","period":"3300001","data":{"deadline_ms":5000,"purpose":"seal_prepare",)"
      R"("request_id":"req-7","target_period":"3300002"}})");
}

TEST(DistributorWireErrorTest, InvalidWithoutDetailDescribesItselfAlone) {
  EXPECT_EQ(DistributorWireError::invalid("").errorDescription(), "消息字段无效：");
}

TEST(DistributorWireAllocationTest, CanStartNeedsTheThreeEndsWithThisNodeAsDistributor) {
  const hub::HubPeer strategy{"strategy", "s1"};
  const hub::HubPeer scheduler{"scheduler", "x1"};
  const hub::HubPeer own{"distributor", "me"};
  struct Case {
    const char* name;
    bool connected;
    std::vector<hub::HubPeer> roster;
    bool expected;
  };
  const std::vector<Case> cases{
      {"all three", true, {strategy, scheduler, own}, true},
      {"all three and a stranger role", true, {strategy, {"viewer", "v"}, scheduler, own}, true},
      {"not connected", false, {strategy, scheduler, own}, false},
      {"two strategy peers", true, {strategy, {"strategy", "s2"}, scheduler, own}, false},
      {"no scheduler", true, {strategy, own}, false},
      {"two distributors", true, {strategy, scheduler, own, {"distributor", "other"}}, false},
      {"the distributor is another node", true, {strategy, scheduler, {"distributor", "other"}}, false},
      {"roles compare exactly", true, {{"Strategy", "s1"}, scheduler, own}, false},
      {"empty roster", true, {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DistributorWireAllocation::canStart(c.connected, c.roster, "me"), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace orv::distributor
