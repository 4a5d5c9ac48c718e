#include "kit/InstantJson.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace orv::kit {
namespace {

std::optional<json::ErrorCode> readError(const json::Value& value) {
  try {
    json::instantFromSince2001Number(value);
    return std::nullopt;
  } catch (const json::Error& e) {
    return e.errorCode();
  }
}

TEST(InstantJson, WritesTheShortestNumberThatReadsBackToTheSameInstant) {
  struct Row {
    double since2001;
    const char* text;
  };
  for (const Row& row : {Row{0, "0"}, Row{3.5, "3.5"}, Row{-12, "-12"}, Row{819936000.125, "819936000.125"},
                         Row{0.25, "0.25"}, Row{1e20, "1e+20"}}) {
    SCOPED_TRACE(row.text);
    const Instant instant = Instant::fromSince2001(row.since2001);
    const json::Value written = json::since2001Number(instant);
    EXPECT_EQ(written.numberText(), row.text);
    EXPECT_EQ(json::instantFromSince2001Number(written), instant);
    EXPECT_EQ(json::instantFromSince2001Number(json::parse(json::write(written))), instant);
  }
  // Any JSON number spelling a double reads, exponent forms included.
  EXPECT_EQ(json::instantFromSince2001Number(json::Value::number("2.5E1")), Instant::fromSince2001(25));
}

TEST(InstantJson, RefusesWhatIsNoInstant) {
  EXPECT_EQ(readError(json::Value()), json::ErrorCode::valueNotFound);
  EXPECT_EQ(readError(json::Value("12")), json::ErrorCode::typeMismatch);
  EXPECT_EQ(readError(json::Value::number("1e400")), json::ErrorCode::dataCorrupted);
  try {
    json::since2001Number(Instant::fromSecondsSince1970(std::numeric_limits<double>::infinity()));
    ADD_FAILURE() << "an infinite instant was written";
  } catch (const json::Error& e) {
    EXPECT_EQ(e.errorCode(), json::ErrorCode::invalidValue);
  }
  // Inside a record the key path is named.
  const json::Value record = json::parse(R"({"at":"soon"})");
  try {
    json::ObjectReader(record).required<json::Since2001>("at");
    ADD_FAILURE() << "a string read as an instant";
  } catch (const json::Error& e) {
    EXPECT_EQ(e.path(), "at");
  }
}

}  // namespace
}  // namespace orv::kit
