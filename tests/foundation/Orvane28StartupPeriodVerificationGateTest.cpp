#include "foundation/Orvane28StartupPeriodVerificationGate.h"

#include <gtest/gtest.h>

#include <chrono>

#include "foundation/DrawFactsActorHarness.h"

namespace orv::foundation {
namespace {

using namespace std::chrono_literals;
using State = Orvane28StartupPeriodVerificationState;
using VerificationResult = Orvane28StartupPeriodVerificationResult;

const kit::Uuid kGateAccountA = *kit::Uuid::parse("00000000-0000-4000-8000-00000000000A");
const kit::Uuid kGateAccountB = *kit::Uuid::parse("00000000-0000-4000-8000-00000000000B");

const VerificationResult kNotClaimed = Orvane28StartupVerificationResultNotClaimed{};
const VerificationResult kRetry = Orvane28StartupVerificationResultRetryWithNextAccount{};
const VerificationResult kVerified = Orvane28StartupVerificationResultVerified{};
const State kWaiting = Orvane28StartupVerificationWaiting{};

class StartupPeriodVerificationGateTest : public ::testing::Test {
 protected:
  bool claim(kit::Uuid account) { return h.run(gate.claim(account)); }
  VerificationResult failed(kit::Uuid account) { return h.run(gate.readingFailed(account)); }
  VerificationResult finish(kit::Uuid account, std::string observed, std::optional<std::string> predicted) {
    return h.run(gate.finish(account, std::move(observed), std::move(predicted)));
  }
  State state() { return h.run(gate.state()); }
  bool permits() { return h.run(gate.permitsPeriodDependentWork()); }

  test::ActorHarness h;
  Orvane28StartupPeriodVerificationGate gate{h.executor(), h.clock};
};

TEST_F(StartupPeriodVerificationGateTest, OneAccountAtATimeHoldsTheReading) {
  EXPECT_EQ(state(), kWaiting);
  EXPECT_TRUE(permits());
  EXPECT_EQ(failed(kGateAccountA), kNotClaimed);
  EXPECT_EQ(finish(kGateAccountA, "1001", "1001"), kNotClaimed);
  EXPECT_EQ(state(), kWaiting);

  EXPECT_TRUE(claim(kGateAccountA));
  EXPECT_FALSE(claim(kGateAccountB));
  EXPECT_FALSE(claim(kGateAccountA));
  EXPECT_EQ(state(), State(Orvane28StartupVerificationReading{kGateAccountA}));
  EXPECT_TRUE(permits());
  EXPECT_EQ(failed(kGateAccountB), kNotClaimed);
  EXPECT_EQ(finish(kGateAccountB, "1001", "1001"), kNotClaimed);

  EXPECT_EQ(failed(kGateAccountA), kRetry);
  EXPECT_EQ(state(), kWaiting);
  EXPECT_TRUE(claim(kGateAccountB));
}

TEST_F(StartupPeriodVerificationGateTest, TheFirstCompletedReadingDecidesForGood) {
  ASSERT_TRUE(claim(kGateAccountA));
  EXPECT_EQ(finish(kGateAccountA, "1001", "1001"), kVerified);
  EXPECT_EQ(state(), State(Orvane28StartupVerificationVerified{"1001", kGateAccountA}));
  EXPECT_FALSE(claim(kGateAccountB));
  EXPECT_EQ(finish(kGateAccountA, "1002", "1001"), kNotClaimed);
  EXPECT_TRUE(permits());
}

TEST_F(StartupPeriodVerificationGateTest, AMismatchWithholdsPeriodDependentWork) {
  struct Case {
    std::string observed;
    std::optional<std::string> predicted;
  } const cases[] = {{"1001", "1002"}, {"1001", std::nullopt}, {"", ""}, {"1001", "01001"}};
  for (const auto& c : cases) {
    Orvane28StartupPeriodVerificationGate fresh(h.executor(), h.clock);
    ASSERT_TRUE(h.run(fresh.claim(kGateAccountA)));
    const auto predicted = c.predicted.value_or("");
    EXPECT_EQ(h.run(fresh.finish(kGateAccountA, c.observed, c.predicted)),
              VerificationResult(Orvane28StartupVerificationResultMismatch{predicted, c.observed}));
    EXPECT_EQ(h.run(fresh.state()), State(Orvane28StartupVerificationMismatch{predicted, c.observed, kGateAccountA}));
    EXPECT_FALSE(h.run(fresh.permitsPeriodDependentWork()));
    EXPECT_FALSE(h.run(fresh.claim(kGateAccountB)));
  }
}

TEST_F(StartupPeriodVerificationGateTest, AnUnreportedClaimIsReleasedAtItsDeadline) {
  ASSERT_TRUE(claim(kGateAccountA));
  h.clock.advance(Orvane28StartupPeriodVerificationGate::kDefaultClaimTimeout - 1s);
  EXPECT_FALSE(claim(kGateAccountB));
  h.clock.advance(1s);
  EXPECT_EQ(state(), kWaiting);
  EXPECT_TRUE(claim(kGateAccountB));
  // The late report of the account whose claim ran out changes nothing.
  EXPECT_EQ(finish(kGateAccountA, "1001", "1001"), kNotClaimed);
  EXPECT_EQ(failed(kGateAccountA), kNotClaimed);
  EXPECT_EQ(state(), State(Orvane28StartupVerificationReading{kGateAccountB}));
  EXPECT_EQ(finish(kGateAccountB, "1001", "1001"), kVerified);
}

}  // namespace
}  // namespace orv::foundation
