#include "assistant/ExecutionRecord.h"

#include <gtest/gtest.h>

#include "ExecutionFixtures.h"
#include "assistant/WorkflowRecords.h"
#include "kit/Uuid.h"

namespace orv::assistant {
namespace {

using namespace fixtures;
using S = ExecutionStatus;
namespace json = kit::json;

std::optional<json::Error> decodeError(const json::Value& value) {
  try {
    json::decode<ExecutionRecord>(value);
    return std::nullopt;
  } catch (const json::Error& e) {
    return e;
  }
}

TEST(ExecutionVocabulary, EvidenceOnlyMergesUpwardsAndReadsAsItsNumber) {
  using SE = SendEvidence;
  const struct {
    SE a, b, merged;
  } rows[] = {{SE::sent, SE::definitelyNotSent, SE::sent},
              {SE::definitelyNotSent, SE::sent, SE::sent},
              {SE::unknown, SE::definitelyNotSent, SE::unknown},
              {SE::definitelyNotSent, SE::definitelyNotSent, SE::definitelyNotSent},
              {SE::unknown, SE::sent, SE::sent}};
  for (const auto& row : rows) EXPECT_EQ(merged(row.a, row.b), row.merged);
  EXPECT_EQ(json::decode<SE>(json::Value(2)), SE::sent);
  EXPECT_EQ(sendEvidenceFromRawValue(1), SE::unknown);
  EXPECT_EQ(sendEvidenceFromRawValue(3), std::nullopt);
  const struct {
    json::Value value;
    json::ErrorCode code;
  } refused[] = {{json::Value(3), json::ErrorCode::dataCorrupted},
                 {json::Value(-1), json::ErrorCode::dataCorrupted},
                 {json::Value::number("1.0"), json::ErrorCode::dataCorrupted},
                 {json::Value("2"), json::ErrorCode::typeMismatch}};
  for (const auto& row : refused) {
    try {
      json::decode<SE>(row.value);
      ADD_FAILURE() << json::write(row.value) << " read as evidence";
    } catch (const json::Error& e) {
      EXPECT_EQ(e.errorCode(), row.code) << json::write(row.value);
    }
  }
  EXPECT_EQ(parseRawValue<S>("verified"), S::verified);
  EXPECT_EQ(parseRawValue<S>("Verified"), std::nullopt);
  EXPECT_EQ(kAllExecutionStatuses.front(), S::blockedBeforeSend);
  EXPECT_EQ(kAllExecutionStatuses.back(), S::manualDeleted);
  EXPECT_EQ(toString(RecoveryKind::manualRetryPending), toString(S::manualRetryPending));

  // Item matches: all five keys, written and required.
  const ExecutionItemMatch bare{"大", 20, ExecutionItemMatchStatus::missing};
  EXPECT_EQ(json::write(toJson(bare)),
            R"({"itemKey":"大","virtualAmount":20,"status":"missing","oddNo":"","platformContent":""})");
  EXPECT_EQ(json::decode<ExecutionItemMatch>(toJson(bare)), bare);
  EXPECT_THROW(json::decodeText<ExecutionItemMatch>(R"({"itemKey":"大","virtualAmount":20,"status":"missing",)"
                                                    R"("platformContent":""})"),
               json::Error);
  EXPECT_THROW(json::decodeText<ExecutionItemMatch>(
                   R"({"itemKey":"大","virtualAmount":20,"status":"Missing","oddNo":"","platformContent":""})"),
               json::Error);
}

// The derived getters, by status, evidence, pause and deletion.
TEST(ExecutionRecord, GettersSayWhatTheRecordBlocks) {
  const Records records;
  const auto shaped = [&](S status, SendEvidence evidence, bool paused, bool deleted) {
    ExecutionRecord r = records.preparing;
    r.status = status;
    r.sendEvidence = evidence;
    r.accountPaused = paused;
    r.deleted = deleted;
    return r;
  };
  using SE = SendEvidence;
  const struct {
    S status;
    SE evidence;
    bool paused, deleted;
    bool duplicate, newSubmission, takeover;
  } rows[] = {
      {S::failed, SE::sent, false, false, true, true, false},
      {S::blockedBeforeSend, SE::sent, false, false, true, true, false},
      {S::manualDeleted, SE::sent, false, false, true, false, false},
      {S::failed, SE::unknown, false, false, false, true, false},
      {S::failed, SE::definitelyNotSent, false, false, false, false, false},
      {S::manualDeleted, SE::definitelyNotSent, true, false, false, false, true},
      {S::unknown, SE::unknown, true, true, true, false, false},
      {S::unknown, SE::unknown, true, false, true, true, true},
      {S::verified, SE::sent, true, false, true, false, false},
      {S::preparing, SE::definitelyNotSent, false, false, true, false, false},
      {S::submittedUnverified, SE::sent, false, false, true, true, false},
      {S::manualRetryReleased, SE::definitelyNotSent, true, false, true, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(toString(row.status)) + " evidence " + std::to_string(rawValue(row.evidence)) +
                 (row.paused ? " paused" : "") + (row.deleted ? " deleted" : ""));
    const ExecutionRecord r = shaped(row.status, row.evidence, row.paused, row.deleted);
    EXPECT_EQ(r.blocksDuplicateSubmission(), row.duplicate);
    EXPECT_EQ(r.blocksNewAccountSubmission(), row.newSubmission);
    EXPECT_EQ(r.requiresManualTakeover(), row.takeover);
  }
  ExecutionRecord r = records.preparing;
  EXPECT_EQ(r.accountInstanceID(), instance());
  EXPECT_FALSE(r.takeoverDismissed());
  r.takeoverDismissalMethod = "";
  EXPECT_TRUE(r.takeoverDismissed());
  EXPECT_TRUE(r.normalizedManualRetryLabels().empty());
  r.manualRetryLabels = {" A ", "A", "", "B", " ", "\n"};
  EXPECT_EQ(r.normalizedManualRetryLabels(), (std::vector<std::string>{"A", "B"}));
}

ExecutionRecord fullRecord() {
  const Records records;
  ExecutionRecord r = ExecutionLifecycle::pauseAfterVerificationExhausted(records.unknown);
  r.submittedAt = kit::Instant::fromSince2001(787000000.5);
  r.deletedAt = kT0;
  r.takeoverDismissedAt = kT0.plus(0.25);
  r.takeoverDismissalMethod = "soft_delete_preserve_sent_audit";
  r.itemMatches = {match("A", ExecutionItemMatchStatus::conflict, 21)};
  r.verificationAttempts = 4;
  r.manualRetryLabels = {" A "};
  r.verificationProof = PersistedUnsettledVerificationProof::make(instance(), 7, *kit::Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), {1, 2}, 50, 20,
                                                                  70, std::nullopt, 70);
  r.postBetOdds = PostBetOddsEvaluation{
      "A", "3300123", true,
      {PostBetOddsDeviation{"大", dec("1.95"), dec("2.01"), PostBetOddsBaseline::plan, dec("-0.06"), dec("2.985")}}, 1,
      {PostBetOddsStreakRow{"3300123", {}}}};
  r.platformRecords = std::vector<UnsettledRecord>{UnsettledRecord{.oddNo = "X1",
                                                                   .period = "3300123",
                                                                   .lotteryProduct = foundation::LotteryProduct::orvaneDisk,
                                                                   .gameplay = foundation::Gameplay::single,
                                                                   .market = "A",
                                                                   .itemKey = "Q1:大",
                                                                   .virtualAmount = 21,
                                                                   .odds = dec("1.95"),
                                                                   .content = "大",
                                                                   .betTime = "2025-01-01 08:00:01",
                                                                   .rebatePercent = std::nullopt,
                                                                   .potentialWin = dec("40.95"),
                                                                   .finished = dec("0"),
                                                                   .platformLotteryNameBlank = false}};
  return r;
}

TEST(ExecutionRecord, JsonKeepsEveryFieldAndRequiresWhatIsNotOptional) {
  const Records records;
  for (const ExecutionRecord& r : {records.preparing, records.verified, records.manualDeleted, fullRecord()}) {
    const std::string text = json::encodeText(r);
    EXPECT_EQ(json::decodeText<ExecutionRecord>(text), r) << text;
    EXPECT_EQ(text.find("null"), std::string::npos) << text;
  }
  // Keys in field order; absent optional fields leave no key.
  const json::Value preparing = toJson(records.preparing);
  std::vector<std::string> keys;
  for (const auto& [key, value] : preparing.asObject()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"idempotencyKey", "authorityBatchID", "plan", "status", "sendEvidence",
                                            "accountPaused", "recoveryKind", "uncertainSend", "autoRecoverable",
                                            "autoRetrySend", "oddNos", "responsePeriod", "message", "error",
                                            "verificationError", "verificationAttempts", "itemMatches", "deleted"}));
  EXPECT_EQ(toJson(fullRecord()).asObject().size(), 26u);
  // Instants are seconds since 2001.
  EXPECT_EQ(toJson(fullRecord()).at("submittedAt").numberText(), "787000000.5");

  // Required keys have no defaults; a null is no value; failures name the key path.
  const struct {
    const char* key;
    json::ErrorCode code;
    const char* path;
  } missing[] = {{"deleted", json::ErrorCode::keyNotFound, "deleted"},
                 {"verificationAttempts", json::ErrorCode::keyNotFound, "verificationAttempts"},
                 {"itemMatches", json::ErrorCode::keyNotFound, "itemMatches"},
                 {"uncertainSend", json::ErrorCode::keyNotFound, "uncertainSend"}};
  for (const auto& row : missing) {
    json::Value v = toJson(records.verified);
    v.erase(row.key);
    const auto error = decodeError(v);
    ASSERT_TRUE(error) << row.key;
    EXPECT_EQ(error->errorCode(), row.code);
    EXPECT_EQ(error->path(), row.path);
    v.set(row.key, json::Value());
    EXPECT_TRUE(decodeError(v)) << row.key << " null";
  }
  json::Value nested = toJson(fullRecord());
  nested.find("itemMatches")->asArray()[0].set("status", "Matched");
  EXPECT_EQ(decodeError(nested)->path(), "itemMatches[0].status");
  json::Value badEvidence = toJson(records.verified);
  badEvidence.set("sendEvidence", 3);
  EXPECT_EQ(decodeError(badEvidence)->errorCode(), json::ErrorCode::dataCorrupted);
  json::Value badInstance = toJson(records.verified);
  badInstance.find("plan")->set("accountInstanceID", "short");
  EXPECT_EQ(decodeError(badInstance)->path(), "plan.accountInstanceID");

  // Optional keys missing or null read as absent; unknown keys are ignored.
  json::Value optional = toJson(fullRecord());
  for (const char* key : {"manualRetryLabels", "platformRecords", "postBetOdds", "recoveryKind"}) optional.erase(key);
  optional.set("verificationProof", json::Value());
  optional.set("futureKey", 1);
  const ExecutionRecord read = json::decode<ExecutionRecord>(optional);
  EXPECT_EQ(read.manualRetryLabels, std::nullopt);
  EXPECT_EQ(read.platformRecords, std::nullopt);
  EXPECT_EQ(read.postBetOdds, std::nullopt);
  EXPECT_EQ(read.recoveryKind, std::nullopt);
  EXPECT_EQ(read.verificationProof, std::nullopt);
  // Labels are stored as given, not normalised.
  EXPECT_EQ(json::decode<ExecutionRecord>(toJson(fullRecord())).manualRetryLabels, std::vector<std::string>{" A "});
}

TEST(ExecutionRecord, NestedRecordsOfTheWorkflowReadAsTheirOwnersWriteThem) {
  // The page proof: validated when read.
  const json::Value proof = toJson(*fullRecord().verificationProof);
  EXPECT_EQ(proof.find("reportedTotal"), nullptr);
  EXPECT_EQ(proof.at("requestNonce").asString(), fullRecord().verificationProof->requestNonce().upperString());
  const struct {
    const char* key;
    json::Value value;
  } invalid[] = {{"snapshotGeneration", json::Value(0)},
                 {"visitedPages", json::parse("[1,0]")},
                 {"visitedPages", json::parse("[-2]")},
                 {"reportedTotal", json::Value(-1)}};
  for (const auto& row : invalid) {
    json::Value v = proof;
    v.set(row.key, row.value);
    try {
      json::decode<PersistedUnsettledVerificationProof>(v);
      ADD_FAILURE() << row.key;
    } catch (const json::Error& e) {
      EXPECT_EQ(e.errorCode(), json::ErrorCode::dataCorrupted);
      EXPECT_EQ(e.detail(), "持久化未结分页证明字段无效");
    }
  }
  json::Value unordered = proof;
  unordered.set("visitedPages", json::parse("[3,1]"));
  unordered.set("pageSize", 0);
  EXPECT_EQ(json::decode<PersistedUnsettledVerificationProof>(unordered).visitedPages(),
            (std::vector<std::int64_t>{3, 1}));
  json::Value foreign = proof;
  foreign.set("accountInstanceID", "a b");
  try {
    json::decode<PersistedUnsettledVerificationProof>(foreign);
    ADD_FAILURE();
  } catch (const json::Error& e) {
    EXPECT_EQ(e.detail(), "账号实例标识无效");
  }

  // An open-order row: the older rows' defaults.
  const auto row = json::decodeText<UnsettledRecord>(
      R"({"oddNo":"X1","period":"","lotteryProduct":"orvane20","gameplay":"main","market":"","itemKey":"大",)"
      R"("virtualAmount":5})");
  EXPECT_EQ(row.content, "");
  EXPECT_EQ(row.finished, dec("0"));
  EXPECT_FALSE(row.platformLotteryNameBlank);
  const std::string written = json::encodeText(row);
  EXPECT_EQ(written.find("odds"), std::string::npos);
  EXPECT_NE(written.find(R"("content":"")"), std::string::npos);
  EXPECT_THROW(json::decodeText<UnsettledRecord>(R"({"oddNo":"X1","period":"","lotteryProduct":"orvane20",)"
                                                 R"("gameplay":"main","market":"","virtualAmount":5})"),
               json::Error);

  // The odds evaluation: every key required.
  json::Value odds = toJson(*fullRecord().postBetOdds);
  EXPECT_EQ(json::decode<PostBetOddsEvaluation>(odds), *fullRecord().postBetOdds);
  odds.erase("consecutiveDetails");
  EXPECT_THROW(json::decode<PostBetOddsEvaluation>(odds), json::Error);
}

TEST(WorkflowStableHistorySnapshot, KeepsTrimmedTextsOfAProvenHistory) {
  const WorkflowStableHistorySnapshot snapshot(1, 2, " 3300123\n", 10, " 0123456789abcdef ");
  EXPECT_EQ(snapshot.latestCompletedPeriod(), "3300123");
  EXPECT_EQ(snapshot.contentDigest(), "0123456789abcdef");
  const struct {
    std::uint64_t generation, revision;
    const char* period;
    std::int64_t count;
    const char* digest;
  } refused[] = {{0, 1, "3300123", 1, "0123456789abcdef"}, {1, 0, "3300123", 1, "0123456789abcdef"},
                 {1, 1, "1234", 1, "0123456789abcdef"},    {1, 1, "1234567890123", 1, "0123456789abcdef"},
                 {1, 1, "33001２3", 1, "0123456789abcdef"},  {1, 1, "3300123", 0, "0123456789abcdef"},
                 {1, 1, "3300123", 1, " 0123456789abcde "}};
  for (const auto& row : refused) {
    EXPECT_THROW(WorkflowStableHistorySnapshot(row.generation, row.revision, row.period, row.count, row.digest),
                 OrvaneAssistantWorkflowError)
        << row.period << " " << row.digest;
  }
  EXPECT_TRUE(ScheduledInterfaceThrottle::planGenerationSuspended(true));
  EXPECT_FALSE(ScheduledInterfaceThrottle::planGenerationSuspended(false));
}

TEST(WorkflowStrategyDecisionSnapshot, HoldsAValidDecisionForItsScope) {
  const auto id = *StrategyInstanceID::make(" strategy-0001 ");
  EXPECT_EQ(id.rawValue(), "strategy-0001");
  for (const char* invalid : {"short", "strategy 0001", "strategy-０001", ""}) {
    EXPECT_EQ(StrategyInstanceID::make(invalid), std::nullopt) << invalid;
  }
  const auto allocationOf = [](std::string_view instanceText, std::string period = "3300124") {
    return foundation::OverviewAllocation{.account = "A",
                                          .accountInstanceID = instance(instanceText),
                                          .period = std::move(period),
                                          .lotteryProduct = foundation::LotteryProduct::orvane20,
                                          .gameplay = foundation::Gameplay::main,
                                          .itemKey = "大",
                                          .realAmount = dec("10"),
                                          .suggestedVirtualAmount = std::nullopt,
                                          .odds = std::nullopt,
                                          .oddsText = "",
                                          .version = 1};
  };
  struct Row {
    const char* what;
    StrategyInstanceScope scope;
    std::uint64_t generation, historyRevision;
    std::int64_t recordCount;
    const char* digest;
    const char* latest;
    const char* target;
    std::vector<foundation::OverviewAllocation> allocations;
    bool valid;
  };
  const auto account = StrategyInstanceScope::account(instance("account-000001"));
  const auto global = StrategyInstanceScope::global();
  const std::string digest = "0123456789abcdef";
  const Row rows[] = {
      {"account", account, 1, 1, 5, " 0123456789abcdef", "3300123", " 3300124\n", {allocationOf("account-000001")}, true},
      {"global of two", global, 1, 1, 5, "0123456789abcdef", "3300123", "3300124",
       {allocationOf("account-000001"), allocationOf("account-000002")}, true},
      {"another account", account, 1, 1, 5, "0123456789abcdef", "3300123", "3300124",
       {allocationOf("account-000001"), allocationOf("account-000002")}, false},
      {"no allocations", global, 1, 1, 5, "0123456789abcdef", "3300123", "3300124", {}, false},
      {"allocation of another period", global, 1, 1, 5, "0123456789abcdef", "3300123", "3300124",
       {allocationOf("account-000001", " 3300124")}, false},
      {"generation 0", global, 0, 1, 5, "0123456789abcdef", "3300123", "3300124", {allocationOf("account-000001")},
       false},
      {"history revision 0", global, 1, 0, 5, "0123456789abcdef", "3300123", "3300124",
       {allocationOf("account-000001")}, false},
      {"no records", global, 1, 1, 0, "0123456789abcdef", "3300123", "3300124", {allocationOf("account-000001")},
       false},
      {"short digest", global, 1, 1, 5, "0123456789abcde", "3300123", "3300124", {allocationOf("account-000001")},
       false},
      {"bad latest period", global, 1, 1, 5, "0123456789abcdef", "3300", "3300124", {allocationOf("account-000001")},
       false},
      {"target in other digits", global, 1, 1, 5, "0123456789abcdef", "3300123", "٣٣٠٠١٢٤",
       {allocationOf("account-000001", "٣٣٠٠١٢٤")}, false},
  };
  for (const Row& row : rows) {
    const auto make = [&] {
      return WorkflowStrategyDecisionSnapshot(id, row.scope, row.generation, 1, StrategyInstancePhase::active, 1,
                                              row.historyRevision, row.recordCount, row.digest, row.latest, row.target,
                                              row.allocations);
    };
    if (row.valid) {
      const auto snapshot = make();
      EXPECT_EQ(snapshot.basedOnHistoryContentDigest(), digest) << row.what;
      EXPECT_EQ(snapshot.targetPeriod(), "3300124") << row.what;
      EXPECT_EQ(snapshot, make()) << row.what;
    } else {
      EXPECT_THROW(make(), OrvaneAssistantWorkflowError) << row.what;
    }
  }
  EXPECT_EQ(toString(StrategyInstancePhase::recovering), "recovering");
}

TEST(SubmissionValues, ReceiptsAndOutcomesAreEqualOnlyFieldByField) {
  const auto a = receipt(SubmissionReceiptDisposition::accepted, SendEvidence::sent);
  auto b = a;
  EXPECT_EQ(a, b);
  b.submittedAt.reset();
  EXPECT_NE(a, b);
  auto c = b;
  EXPECT_EQ(b, c);
  const SubmissionReceipt bare{.disposition = SubmissionReceiptDisposition::unknown,
                               .sendEvidence = SendEvidence::unknown,
                               .oddNos = {},
                               .submittedAt = std::nullopt,
                               .responsePeriod = "",
                               .message = "",
                               .error = ""};
  EXPECT_TRUE(bare.oddNos.empty() && bare.message.empty());
  const auto m1 = match("A", ExecutionItemMatchStatus::matched);
  const auto m2 = match("B", ExecutionItemMatchStatus::missing);
  EXPECT_EQ(VerificationOutcome::pending("r", {m1, m2}), VerificationOutcome::pending("r", {m1, m2}));
  EXPECT_NE(VerificationOutcome::pending("r", {m1, m2}), VerificationOutcome::pending("r", {m2, m1}));
  EXPECT_NE(VerificationOutcome::verified({}, {m1}), VerificationOutcome::pending("", {m1}));
}

}  // namespace
}  // namespace orv::assistant
