#include <gtest/gtest.h>

#include "assistant/StrategyInstanceValues.h"
#include "assistant/StrategyPlanDomain.h"
#include "kit/Crypto.h"

namespace orv::assistant {
namespace {

using DomainError = StrategyInstanceDomainError;

template <class F>
std::string domainCode(F&& f) {
  try {
    f();
  } catch (const DomainError& e) {
    return std::string(DomainError::codeOf(e.errorCase()));
  }
  return "none";
}

template <class F>
std::string jsonFailure(F&& f) {
  try {
    f();
  } catch (const kit::json::Error& e) {
    return std::string(kit::json::toString(e.errorCode())) + ":" + e.detail();
  }
  return "none";
}

foundation::AccountInstanceID domainAccount(std::string_view text) { return *foundation::AccountInstanceID::make(text); }

TEST(StrategyInstanceID, TwelveToOneHundredTwentyAsciiCharactersAfterTrimming) {
  struct Case {
    std::string text;
    std::optional<std::string> held;
  };
  const std::vector<Case> cases = {
      {std::string(12, 'a'), std::string(12, 'a')},
      {std::string(11, 'a'), std::nullopt},
      {std::string(120, 'Z'), std::string(120, 'Z')},
      {std::string(121, 'Z'), std::nullopt},
      {" abcdefghijkl\n", "abcdefghijkl"},
      {"abc_def-0123", "abc_def-0123"},
      {"abcdéfghijkl", std::nullopt},
      {"abcdef ghijkl", std::nullopt},
      {"abcdef.ghijkl", std::nullopt},
      {"abcdef/ghijkl", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto id = StrategyInstanceID::make(c.text);
    EXPECT_EQ(id ? std::optional(id->rawValue()) : std::nullopt, c.held) << c.text;
  }
  try {
    StrategyInstanceID::validating(" abcdefghijk");
    FAIL();
  } catch (const DomainError& e) {
    EXPECT_EQ(e, DomainError(DomainError::InvalidInstanceID{" abcdefghijk"}));
  }
  EXPECT_EQ(kit::json::decodeText<StrategyInstanceID>("\" abcdefghijkl\"").rawValue(), "abcdefghijkl");
  EXPECT_EQ(jsonFailure([] { kit::json::decodeText<StrategyInstanceID>("\"short\""); }),
            "dataCorrupted:策略实例标识无效");
  EXPECT_EQ(jsonFailure([] { kit::json::decodeText<StrategyInstanceID>("12"); }).substr(0, 12), "typeMismatch");
}

TEST(StrategyInstanceDomain, DigestsVersionsAndSnapshotsKeepTheirRules) {
  const std::string hex(64, 'a');
  EXPECT_TRUE(StrategyDefinitionDigest::make(hex));
  for (const std::string& bad : {std::string(64, 'A'), std::string(63, 'a'), std::string(65, 'a'), " " + hex.substr(1)}) {
    EXPECT_FALSE(StrategyDefinitionDigest::make(bad)) << bad;
    EXPECT_EQ(domainCode([&] { StrategyDefinitionDigest::validating(bad); }), "invalidDefinitionDigest");
    EXPECT_EQ(jsonFailure([&] { kit::json::decode<StrategyDefinitionDigest>(kit::json::Value(bad)); }),
              "dataCorrupted:策略定义摘要必须是64位小写十六进制");
  }
  EXPECT_FALSE(StrategyDefinitionContentVersion::make(0));
  EXPECT_EQ(domainCode([] { StrategyDefinitionContentVersion::validating(0); }), "invalidDefinitionContentVersion");
  EXPECT_EQ(jsonFailure([] { kit::json::decodeText<StrategyDefinitionContentVersion>("0"); }),
            "dataCorrupted:策略定义内容版本必须大于零");
  EXPECT_LT(StrategyDefinitionContentVersion::validating(1), StrategyDefinitionContentVersion::validating(2));
  EXPECT_EQ(jsonFailure([] { kit::json::decodeText<StrategyDefinitionContentVersion>("-1"); }).substr(0, 13),
            "dataCorrupted");

  const auto id = StrategyInstanceID::validating("instance-000001");
  EXPECT_EQ(domainCode([] { StrategyInstanceVersion(0, 1); }), "invalidVersion");
  EXPECT_EQ(domainCode([&] {
              StrategyInstanceSnapshot(id, StrategyInstanceScope::global(), 1, 0, StrategyInstancePhase::active,
                                       StrategyDefinitionKind::customPlan);
            }),
            "invalidVersion");
  const StrategyInstanceSnapshot snapshot(id, StrategyInstanceScope::account(domainAccount("account-000001")), 3, 4,
                                          StrategyInstancePhase::paused, StrategyDefinitionKind::customPlan);
  const auto back = kit::json::decodeText<StrategyInstanceSnapshot>(kit::json::encodeText(snapshot));
  EXPECT_EQ(back, snapshot);
  EXPECT_EQ(back.version(), StrategyInstanceVersion(3, 4));
  EXPECT_NE(snapshot, StrategyInstanceSnapshot(id, snapshot.scope(), 3, 5, StrategyInstancePhase::paused,
                                               StrategyDefinitionKind::customPlan));
  // A stored 0 counter is the domain's error, after every key was read.
  kit::json::Value stored = kit::json::encode(snapshot);
  stored.set("revision", 0);
  EXPECT_EQ(domainCode([&] { kit::json::decode<StrategyInstanceSnapshot>(stored); }), "invalidVersion");
  stored.set("phase", "Paused");
  EXPECT_EQ(jsonFailure([&] { kit::json::decode<StrategyInstanceSnapshot>(stored); }).substr(0, 13), "dataCorrupted");
}

TEST(StrategyInstanceScope, CodedByKindWithTheAccountOnlyForAccounts) {
  const auto a = StrategyInstanceScope::account(domainAccount("account-000001"));
  EXPECT_EQ(kit::json::encodeText(StrategyInstanceScope::global()), R"({"kind":"global"})");
  EXPECT_EQ(kit::json::decodeText<StrategyInstanceScope>(kit::json::encodeText(a)), a);
  EXPECT_EQ(kit::json::decodeText<StrategyInstanceScope>(R"({"kind":"global","note":1})"),
            StrategyInstanceScope::global());
  EXPECT_EQ(domainCode([] { kit::json::decodeText<StrategyInstanceScope>(R"({"kind":"global","accountInstanceID":null})"); }),
            "invalidScope");
  EXPECT_EQ(jsonFailure([] { kit::json::decodeText<StrategyInstanceScope>(R"({"kind":"account"})"); }).substr(0, 11),
            "keyNotFound");
  EXPECT_EQ(jsonFailure([] { kit::json::decodeText<StrategyInstanceScope>(R"({"kind":"Global"})"); }).substr(0, 13),
            "dataCorrupted");
}

TEST(StrategyInstanceJSONImporter, DocumentsAreCheckedInOrderAndMadeCanonical) {
  struct Case {
    std::string document;
    std::string code;
  };
  const std::vector<Case> refused = {
      {"", "invalidJSONDocument"},
      {std::string(65537, ' '), "invalidJSONDocument"},
      {"[1]", "invalidJSONDocument"},
      {"{", "invalidJSONDocument"},
      {R"({"zeta":1,"beta":2,"schemaVersion":1})", "unknownJSONField"},
      {R"({"schemaVersion":1})", "invalidJSONDocument"},
      {R"({"schemaVersion":1,"definitionKind":"custom_plan","displayName":null})", "invalidDefinitionDisplayName"},
      {R"({"schemaVersion":1,"definitionKind":"custom_plan","revisionNote":3})", "invalidDefinitionRevisionNote"},
      {R"({"schemaVersion":2,"definitionKind":"custom_plan"})", "unsupportedDocumentVersion"},
      {R"({"schemaVersion":1.5,"definitionKind":"custom_plan"})", "invalidJSONDocument"},
      {R"({"schemaVersion":1,"definitionKind":"fixed"})", "invalidJSONDocument"},
      {R"({"schemaVersion":1,"definitionKind":"custom_plan","displayName":"  \n"})", "invalidDefinitionDisplayName"},
      {R"({"schemaVersion":1,"definitionKind":"custom_plan","displayName":"a\u200bb"})", "invalidDefinitionDisplayName"},
      {R"({"schemaVersion":1,"definitionKind":"custom_plan","displayName":")" + std::string(121, 'x') + "\"}",
       "invalidDefinitionDisplayName"},
      {R"({"schemaVersion":1,"definitionKind":"custom_plan","revisionNote":")" + std::string(501, 'x') + "\"}",
       "invalidDefinitionRevisionNote"},
  };
  for (const Case& c : refused)
    EXPECT_EQ(domainCode([&] { StrategyInstanceJSONImporter::decode(c.document); }), c.code) << c.document.substr(0, 80);
  try {
    StrategyInstanceJSONImporter::decode(R"({"zeta":1,"beta":2,"schemaVersion":1})");
  } catch (const DomainError& e) {
    EXPECT_EQ(e, DomainError(DomainError::UnknownJSONField{"beta"}));
  }

  const std::string document =
      R"({ "schemaVersion": 1, "revisionNote": " 第二版/修订 ", "definitionKind": "custom_plan", "displayName": ")" +
      std::string(120, 'n') + "\" }";
  const ValidatedStrategyDefinition definition = StrategyInstanceJSONImporter::importValidated(document);
  const std::string canonical = R"({"definitionKind":"custom_plan","displayName":")" + std::string(120, 'n') +
                                R"(","revisionNote":"第二版/修订","schemaVersion":1})";
  EXPECT_EQ(definition.canonicalJSON(), canonical);
  EXPECT_EQ(definition.contentDigest().rawValue(), kit::crypto::sha256Hex(canonical));
  EXPECT_EQ(definition.revisionNote(), std::optional<std::string>("第二版/修订"));

  // Stored canonical bytes read back.
  EXPECT_EQ(StrategyInstanceJSONImporter::revalidate(canonical, definition.contentDigest()), definition);
  EXPECT_EQ(domainCode([&] { StrategyInstanceJSONImporter::revalidate(canonical + " ", definition.contentDigest()); }),
            "nonCanonicalJSONDocument");
  EXPECT_EQ(domainCode([&] { StrategyInstanceJSONImporter::revalidate(document, definition.contentDigest()); }),
            "nonCanonicalJSONDocument");
  const auto other = StrategyDefinitionDigest::validating(std::string(64, '0'));
  EXPECT_EQ(domainCode([&] { StrategyInstanceJSONImporter::revalidate(canonical, other); }), "definitionDigestMismatch");
  const VersionedStrategyDefinition versioned(definition, StrategyDefinitionContentVersion::validating(2));
  EXPECT_EQ(versioned.definition(), definition);
  EXPECT_EQ(versioned.contentVersion().rawValue(), 2u);
}

ImmutableStrategyPlanDecision planDecision() {
  const foundation::OverviewAllocation allocation{.account = "甲",
                                                  .accountInstanceID = domainAccount("account-000001"),
                                                  .period = "3300101",
                                                  .lotteryProduct = foundation::LotteryProduct::orvane20,
                                                  .gameplay = foundation::Gameplay::main,
                                                  .itemKey = "大",
                                                  .realAmount = kit::Decimal::parse("12.5").value(),
                                                  .suggestedVirtualAmount = std::nullopt,
                                                  .odds = kit::Decimal::parse("1.98"),
                                                  .oddsText = "1.98",
                                                  .version = 2};
  const auto instance = StrategyInstanceID::validating("instance-000001");
  const auto scope = StrategyInstanceScope::account(domainAccount("account-000001"));
  const StrategyStableHistoryProof proof(WorkflowStableHistorySnapshot(1, 2, "3300100", 500, "history-digest-0001"));
  return ImmutableStrategyPlanDecision{strategyDecisionID(instance, scope, 4, 7, proof, "3300101", {allocation}),
                                       instance,
                                       scope,
                                       4,
                                       7,
                                       proof,
                                       "3300101",
                                       {allocation}};
}

TEST(ImmutableStrategyPlanDecision, WrittenInItsKeyOrderAndReadBackEqual) {
  const ImmutableStrategyPlanDecision d = planDecision();
  const std::string text = kit::json::encodeText(d);
  std::vector<std::string> keys;
  const kit::json::Value parsed = kit::json::parse(text);
  for (const auto& [key, value] : parsed.asObject()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"decisionID", "strategyInstanceID", "scope", "strategyGeneration",
                                            "strategyRevision", "historyProof", "targetPeriod", "allocations"}));
  EXPECT_EQ(kit::json::decodeText<ImmutableStrategyPlanDecision>(text), d);
  const auto handle = PersistedStrategyPlanHandle::make(d);
  EXPECT_EQ(handle.decisionID(), d.decisionID);
  EXPECT_EQ(handle.decision(), d);
}

}  // namespace
}  // namespace orv::assistant
