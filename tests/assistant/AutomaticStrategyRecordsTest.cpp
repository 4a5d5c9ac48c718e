#include "assistant/AutomaticStrategyRecords.h"

#include <gtest/gtest.h>

#include "kit/Asio.h"
#include "kit/Base64.h"

namespace orv::assistant {
namespace {

foundation::AccountInstanceID recordsAccount(std::string_view text) { return *foundation::AccountInstanceID::make(text); }
const StrategyInstanceScope kGlobal = StrategyInstanceScope::global();

template <class Error, class F>
std::string failure(F&& f) {
  try {
    f();
  } catch (const Error& e) {
    return std::string(Error::codeOf(e.errorCase()));
  } catch (const kit::json::Error& e) {
    return "json:" + std::string(kit::json::toString(e.errorCode()));
  }
  return "none";
}

// ---- Run configuration ------------------------------------------------------------------------------

TEST(ResolvedRunConfiguration, ThePayloadIsKeptByteForByteWithItsDigest) {
  const ResolvedRunConfiguration empty(kGlobal, 1, "{}");
  EXPECT_EQ(empty.digest(), "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a");
  EXPECT_NO_THROW(ResolvedRunConfiguration(kGlobal, 1, "[]"));
  struct Refused {
    std::uint64_t revision;
    std::string payload;
  };
  for (const Refused& r : std::vector<Refused>{{0, "{}"}, {1, "1"}, {1, "null"}, {1, "\"a\""}, {1, ""}, {1, "{"}}) {
    EXPECT_EQ(failure<RunConfigurationError>([&] { ResolvedRunConfiguration(kGlobal, r.revision, r.payload); }),
              "invalidConfiguration")
        << r.payload;
  }
  EXPECT_NE(ResolvedRunConfiguration(kGlobal, 1, R"({"a":1,"b":2})").digest(),
            ResolvedRunConfiguration(kGlobal, 1, R"({"b":2,"a":1})").digest());
  EXPECT_NE(ResolvedRunConfiguration(kGlobal, 1, R"({"a":1})").digest(),
            ResolvedRunConfiguration(kGlobal, 1, R"({ "a":1})").digest());

  const ResolvedRunConfiguration stored(StrategyInstanceScope::account(recordsAccount("account-000001")), 3,
                                        "{ \"单注\": [1, 2.50] }\n");
  const kit::json::Value json = kit::json::encode(stored);
  EXPECT_EQ(kit::json::decode<ResolvedRunConfiguration>(json), stored);

  auto altered = [&](const char* key, kit::json::Value v) {
    kit::json::Value copy = json;
    copy.set(key, std::move(v));
    return failure<RunConfigurationError>([&] { kit::json::decode<ResolvedRunConfiguration>(copy); });
  };
  std::string upper = stored.digest();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(altered("digest", upper), "invalidConfiguration");
  EXPECT_EQ(altered("payload", kit::base64::encode(std::string_view("{ \"单注\": [1, 2.50] }"))), "invalidConfiguration");
  EXPECT_EQ(altered("revision", 0), "invalidConfiguration");
  EXPECT_EQ(altered("payload", "not base64!"), "json:dataCorrupted");
  kit::json::Value noDigest = json;
  noDigest.erase("digest");
  EXPECT_EQ(failure<RunConfigurationError>([&] { kit::json::decode<ResolvedRunConfiguration>(noDigest); }),
            "json:keyNotFound");
}

class FixedAccountSource final : public AccountRunConfigurationProvider {
 public:
  explicit FixedAccountSource(std::optional<ResolvedRunConfiguration> answer) : answer_(std::move(answer)) {}
  asio::awaitable<ResolvedRunConfiguration> configuration(foundation::AccountInstanceID) override {
    ++calls;
    if (!answer_) throw RunConfigurationError(run_configuration_error::Unavailable{});
    co_return *answer_;
  }
  int calls = 0;

 private:
  std::optional<ResolvedRunConfiguration> answer_;
};

class FixedGlobalSource final : public GlobalModeConfigurationProvider {
 public:
  explicit FixedGlobalSource(ResolvedRunConfiguration answer) : answer_(std::move(answer)) {}
  asio::awaitable<ResolvedRunConfiguration> globalConfiguration() override { co_return answer_; }

 private:
  ResolvedRunConfiguration answer_;
};

std::string resolveOutcome(const RunConfigurationResolver& resolver, StrategyInstanceScope scope) {
  asio::io_context io;
  std::string outcome = "pending";
  auto run = [&]() -> asio::awaitable<void> {
    try {
      const ResolvedRunConfiguration answer = co_await resolver.resolve(scope);
      outcome = "ok:" + std::to_string(answer.revision());
    } catch (const RunConfigurationError& error) {
      outcome = std::string(RunConfigurationError::codeOf(error.errorCase()));
    }
  };
  asio::co_spawn(io, run(), asio::detached);
  io.run();
  return outcome;
}

TEST(RunConfigurationResolver, AsksTheScopesSourceAndAcceptsOnlyItsScope) {
  const auto a = StrategyInstanceScope::account(recordsAccount("account-000001"));
  const auto b = StrategyInstanceScope::account(recordsAccount("account-000002"));
  auto ofA = std::make_shared<FixedAccountSource>(ResolvedRunConfiguration(a, 5, "{}"));
  auto unavailable = std::make_shared<UnavailableGlobalModeConfigurationProvider>();
  EXPECT_EQ(resolveOutcome(RunConfigurationResolver(ofA, unavailable), a), "ok:5");
  EXPECT_EQ(resolveOutcome(RunConfigurationResolver(ofA, unavailable), b), "scopeMismatch");
  EXPECT_EQ(resolveOutcome(RunConfigurationResolver(ofA, unavailable), kGlobal), "unavailable");
  EXPECT_EQ(ofA->calls, 2);  // the global scope never asks the account source
  auto ofGlobal = std::make_shared<FixedAccountSource>(ResolvedRunConfiguration(kGlobal, 1, "{}"));
  EXPECT_EQ(resolveOutcome(RunConfigurationResolver(ofGlobal, unavailable), a), "scopeMismatch");
  auto failing = std::make_shared<FixedAccountSource>(std::nullopt);
  EXPECT_EQ(resolveOutcome(RunConfigurationResolver(failing, unavailable), a), "unavailable");
  auto globalOfA = std::make_shared<FixedGlobalSource>(ResolvedRunConfiguration(a, 1, "{}"));
  EXPECT_EQ(resolveOutcome(RunConfigurationResolver(ofA, globalOfA), kGlobal), "scopeMismatch");
  auto global = std::make_shared<FixedGlobalSource>(ResolvedRunConfiguration(kGlobal, 9, "[]"));
  EXPECT_EQ(resolveOutcome(RunConfigurationResolver(ofA, global), kGlobal), "ok:9");
}

// ---- Automatic strategy records -----------------------------------------------------------------------

const std::string kDigest(64, 'e');

TEST(AutomaticCurrentPlan, BuiltByItsRulesAndReadAsStored) {
  struct Case {
    std::string period;
    std::int64_t side;
    std::uint64_t revision;
    std::string digest;
    bool accepted;
  };
  for (const Case& c : std::vector<Case>{{"12345", 0, 1, kDigest, true},
                                         {"123456789012", 57, 1, kDigest, true},
                                         {"1234", 57, 1, kDigest, false},
                                         {"1234567890123", 57, 1, kDigest, false},
                                         {"١٢٣٤٥", 57, 1, kDigest, false},
                                         {"12345", -1, 1, kDigest, false},
                                         {"12345", 57, 0, kDigest, false},
                                         {"12345", 57, 1, std::string(63, 'e'), false},
                                         {"12345", 57, 1, std::string(65, 'e'), false},
                                         {"12345", 57, 1, "E" + std::string(63, 'e'), false}}) {
    const std::string outcome = failure<AutomaticStrategyPersistenceError>(
        [&] { AutomaticCurrentPlan(c.period, c.side, A10RuntimeState::normal, -1, c.revision, c.digest); });
    EXPECT_EQ(outcome, c.accepted ? "none" : "invalidRecord") << c.period << " " << c.side;
  }
  const auto stored = kit::json::decodeText<AutomaticCurrentPlan>(
      R"({"targetPeriod":"1","sideAmount":-5,"strategyState":"WAIT","strategyLevel":3,)"
      R"("configurationRevision":0,"configurationDigest":"x"})");
  EXPECT_EQ(stored.sideAmount(), -5);
  EXPECT_EQ(kit::json::decode<AutomaticCurrentPlan>(kit::json::encode(stored)), stored);
}

struct RecordArguments {
  StrategyInstanceScope scope = kGlobal;
  A10StrategyRuntime runtime;
  std::string consumed = "3300100";
  std::uint64_t generation = 1, revision = 2, productGeneration = 3, productRevision = 4;
  std::optional<ResolvedRunConfiguration> configuration;

  AutomaticStrategyRecord build() const {
    return AutomaticStrategyRecord(
        StrategyInstanceID::validating("automatic-000001"), scope, runtime,
        AutomaticCurrentPlan("3300101", 57, A10RuntimeState::normal, 1, 1, kDigest), consumed, generation, revision,
        foundation::LotteryProduct::orvaneDisk, productGeneration, productRevision, configuration);
  }
};

TEST(AutomaticStrategyRecord, RefusesInTheOrderOfItsRules) {
  const auto accountScope = StrategyInstanceScope::account(recordsAccount("account-000001"));
  A10StrategyRuntime broken;
  broken.normalLevel = 11;
  using Args = RecordArguments;
  struct Case {
    std::string name;
    Args args;
    std::string outcome;
  };
  std::vector<Case> cases;
  auto with = [](auto change) {
    Args a;
    change(a);
    return a;
  };
  cases.push_back({"accepted", Args{}, "none"});
  cases.push_back({"nothing consumed yet", with([](Args& a) { a.consumed = ""; }), "none"});
  for (int i = 0; i < 4; ++i) {
    cases.push_back({"counter " + std::to_string(i), with([&](Args& a) {
                       (i == 0 ? a.generation : i == 1 ? a.revision : i == 2 ? a.productGeneration : a.productRevision) = 0;
                       a.consumed = "1234";  // looked at only after the counters
                       a.runtime = broken;
                     }),
                     "invalidRecord"});
  }
  cases.push_back({"four digits", with([](Args& a) { a.consumed = "1234"; }), "invalidRecord"});
  cases.push_back({"runtime", with([&](Args& a) { a.runtime = broken; }), "a10:invalidRuntime"});
  cases.push_back({"account with configuration", with([&](Args& a) {
                     a.scope = accountScope;
                     a.configuration = ResolvedRunConfiguration(accountScope, 1, "{}");
                   }),
                   "configurationScopeMismatch"});
  cases.push_back({"account with global configuration", with([&](Args& a) {
                     a.scope = accountScope;
                     a.configuration = ResolvedRunConfiguration(kGlobal, 1, "{}");
                   }),
                   "configurationScopeMismatch"});
  cases.push_back({"global with account configuration",
                   with([&](Args& a) { a.configuration = ResolvedRunConfiguration(accountScope, 1, "{}"); }),
                   "configurationScopeMismatch"});
  cases.push_back({"global with global configuration",
                   with([&](Args& a) { a.configuration = ResolvedRunConfiguration(kGlobal, 1, "{}"); }), "none"});
  for (const Case& c : cases) {
    std::string outcome = "none";
    try {
      c.args.build();
    } catch (const AutomaticStrategyPersistenceError& e) {
      outcome = AutomaticStrategyPersistenceError::codeOf(e.errorCase());
    } catch (const A10StrategyError& e) {
      outcome = "a10:" + std::string(A10StrategyError::codeOf(e.errorCase()));
    }
    EXPECT_EQ(outcome, c.outcome) << c.name;
  }
}

TEST(AutomaticStrategyRecord, ReadBackThroughItsConstruction) {
  RecordArguments args;
  args.configuration = ResolvedRunConfiguration(kGlobal, 2, "{}");
  args.runtime.activated = true;
  args.runtime.lastProcessedPeriod = "3300100";
  AutomaticStrategyRecord record = args.build();
  const kit::json::Value json = kit::json::encode(record);
  EXPECT_EQ(kit::json::decode<AutomaticStrategyRecord>(json), record);

  kit::json::Value zero = json;
  zero.set("generation", 0);
  EXPECT_EQ(failure<AutomaticStrategyPersistenceError>([&] { kit::json::decode<AutomaticStrategyRecord>(zero); }),
            "invalidRecord");
  kit::json::Value negative = json;
  negative.find("currentPlan")->set("sideAmount", -3);
  EXPECT_EQ(kit::json::decode<AutomaticStrategyRecord>(negative).currentPlan()->sideAmount(), -3);
  kit::json::Value nullPlan = json;
  nullPlan.set("currentPlan", nullptr);
  nullPlan.erase("globalConfiguration");
  const auto bare = kit::json::decode<AutomaticStrategyRecord>(nullPlan);
  EXPECT_FALSE(bare.currentPlan());
  EXPECT_FALSE(bare.globalConfiguration());
  EXPECT_FALSE(kit::json::encode(bare).find("currentPlan"));

  // Changeable fields are replaced without checks; reading the record back refuses it.
  record.setGeneration(0);
  EXPECT_EQ(failure<AutomaticStrategyPersistenceError>(
                [&] { kit::json::decode<AutomaticStrategyRecord>(kit::json::encode(record)); }),
            "invalidRecord");
  const AutomaticStrategyConsumption consumption{args.build(), A10Transition{}, true};
  EXPECT_NE(consumption, (AutomaticStrategyConsumption{args.build(), A10Transition{}, false}));
}

TEST(AutomaticExecutionIdentity, AnyTextsRoundTrip) {
  const AutomaticExecutionIdentity empty{"", "", ""};
  EXPECT_EQ(kit::json::encodeText(empty), R"({"batchID":"","executionID":"","targetPeriod":""})");
  EXPECT_EQ(kit::json::decodeText<AutomaticExecutionIdentity>(kit::json::encodeText(empty)), empty);
  EXPECT_EQ(kit::json::decodeText<AutomaticExecutionIdentity>(
                R"({"batchID":"b","executionID":"e","targetPeriod":"3300101","extra":1})"),
            (AutomaticExecutionIdentity{"b", "e", "3300101"}));
  EXPECT_THROW(kit::json::decodeText<AutomaticExecutionIdentity>(R"({"batchID":"b","targetPeriod":"1"})"),
               kit::json::Error);
  using O = AutomaticExecutionOutcome;
  const AutomaticExecutionIdentity id{"b", "e", "3300101"};
  EXPECT_NE(O{O::Verified{id}}, O{O::SubmittedUnverified{id}});
  EXPECT_EQ(O{O::BlockedBeforeSend{}}, O{O::BlockedBeforeSend{}});
  EXPECT_NE(O{O::BlockedBeforeSend{}}, O{O::Unknown{id}});
  EXPECT_NE((OpeningAuthorityEvidence{"3300101", true, "d", "c"}), (OpeningAuthorityEvidence{"3300101", false, "d", "c"}));
}

}  // namespace
}  // namespace orv::assistant
