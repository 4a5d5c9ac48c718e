#include "strategy/DrawFact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/VocabularyFixtures.h"
#include "kit/Json.h"
#include "DecodeRefusal.h"

namespace orv::strategy {
namespace {

using namespace foundation::fixtures;
namespace json = kit::json;

DrawFact fact(kit::Instant drawnAt) { return DrawFact{period("3301234"), drawnAt, {3, 0, 9}}; }

TEST(DrawFact, writesTheInstantAsSecondsSince2001) {
  // 2025-01-01T00:00:00.125Z
  const std::string text = json::encodeText(fact(kit::Instant::fromSecondsSince1970(1735689600.125)));
  EXPECT_EQ(text, R"({"period":"3301234","drawnAt":757382400.125,"values":[3,0,9]})");
  EXPECT_EQ(json::decodeText<DrawFact>(text), fact(kit::Instant::fromSecondsSince1970(1735689600.125)));
  EXPECT_EQ(json::encodeText(fact(kit::Instant::fromSince2001(0))), R"({"period":"3301234","drawnAt":0,"values":[3,0,9]})");
}

TEST(DrawFact, instantsReadBackExactly) {
  const double cases[] = {1735689600.1234567, 0.1, -86400.7, 4102444800.3,  // before 1970, after 2100
                          std::nextafter(1735689600.0, 2e9), 978307200.0000001, 1e15 + 0.5};
  for (const double seconds : cases) {
    const DrawFact original = fact(kit::Instant::fromSecondsSince1970(seconds));
    const auto decoded = json::decodeText<DrawFact>(json::encodeText(original));
    EXPECT_EQ(decoded.drawnAt.secondsSince1970, seconds) << json::encodeText(original);
  }
}

TEST(DrawFact, refusesInstantsItCannotWriteOrRead) {
  for (const double seconds : {std::nan(""), HUGE_VAL, 1e-300, 1e300}) {
    try {
      json::encodeText(fact(kit::Instant::fromSecondsSince1970(seconds)));
      ADD_FAILURE() << "wrote " << seconds;
    } catch (const json::Error& e) {
      EXPECT_EQ(e.errorCode(), json::ErrorCode::invalidValue);
      EXPECT_EQ(e.path(), "drawnAt");
    }
  }
  const testing::DecodeRefusal cases[] = {
      {R"({"period":"1","drawnAt":1e400,"values":[]})", json::ErrorCode::corruptData, ""},
      {R"({"period":"1","drawnAt":1e200,"values":[]})", json::ErrorCode::dataCorrupted, "drawnAt"},
      {R"({"period":"1","drawnAt":"2025-01-01T00:00:00Z","values":[]})", json::ErrorCode::typeMismatch, "drawnAt"},
      {R"({"period":"1","drawnAt":null,"values":[]})", json::ErrorCode::valueNotFound, "drawnAt"},
      {R"({"period":"1","values":[]})", json::ErrorCode::keyNotFound, "drawnAt"},
      {R"({"period":"1","drawnAt":0,"values":[1,2.5]})", json::ErrorCode::dataCorrupted, "values[1]"},
      {R"({"period":"1","drawnAt":0,"values":[9223372036854775808]})", json::ErrorCode::dataCorrupted, "values[0]"},
      {R"({"period":"","drawnAt":0,"values":[]})", json::ErrorCode::dataCorrupted, "period"},
  };
  for (const auto& c : cases) testing::expectRefused<DrawFact>(c);
}

}  // namespace
}  // namespace orv::strategy
