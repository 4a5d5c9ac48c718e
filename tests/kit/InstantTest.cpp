#include "kit/Instant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kit/Error.h"

namespace orv::kit {

namespace {
std::string iso(double seconds) { return Instant::fromSecondsSince1970(seconds).iso8601(); }
}  // namespace

TEST(InstantTest, WritesUtcWithMilliseconds) {
  EXPECT_EQ(iso(1797460417.123), "2026-12-16T22:33:37.123Z");
  EXPECT_EQ(iso(0), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(iso(978307200), "2001-01-01T00:00:00.000Z");
  EXPECT_EQ(Instant::fromSince2001(0).iso8601(), "2001-01-01T00:00:00.000Z");
  EXPECT_EQ(iso(951825600), "2000-02-29T12:00:00.000Z");
  EXPECT_EQ(iso(-2203891200), "1900-03-01T00:00:00.000Z");
  EXPECT_EQ(iso(-11670998400), "1600-02-29T00:00:00.000Z");
  EXPECT_EQ(iso(253402300799.999), "9999-12-31T23:59:59.999Z");
  EXPECT_EQ(iso(-62167219200), "0000-01-01T00:00:00.000Z");
}

TEST(InstantTest, RoundsToTheNearestMillisecondAndCarries) {
  EXPECT_EQ(iso(1797460417.1234), "2026-12-16T22:33:37.123Z");
  EXPECT_EQ(iso(1797460417.1236), "2026-12-16T22:33:37.124Z");
  EXPECT_EQ(iso(59.9995), "1970-01-01T00:01:00.000Z");
  EXPECT_EQ(iso(86399.9996), "1970-01-02T00:00:00.000Z");
  EXPECT_EQ(iso(1798761599.9999), "2027-01-01T00:00:00.000Z");  // carries into a new year
  EXPECT_EQ(iso(0.0004), "1970-01-01T00:00:00.000Z");
}

TEST(InstantTest, NegativeSecondsBefore1970) {
  EXPECT_EQ(iso(-1), "1969-12-31T23:59:59.000Z");
  EXPECT_EQ(iso(-0.001), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(iso(-0.5), "1969-12-31T23:59:59.500Z");
  EXPECT_EQ(iso(-86400), "1969-12-31T00:00:00.000Z");
  EXPECT_EQ(iso(-86400.25), "1969-12-30T23:59:59.750Z");
  EXPECT_EQ(iso(-0.0004), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(iso(-0.0006), "1969-12-31T23:59:59.999Z");
}

TEST(InstantTest, RefusesToWriteWhatItCannot) {
  EXPECT_THROW(iso(std::numeric_limits<double>::quiet_NaN()), Error);
  EXPECT_THROW(iso(std::numeric_limits<double>::infinity()), Error);
  EXPECT_THROW(iso(253402300800.0), Error);  // year 10000
  EXPECT_THROW(iso(-62167219200.001), Error);
  EXPECT_THROW(Instant::fromSecondsSince1970(1e300).unixMilliseconds(), Error);
  try {
    iso(std::nan(""));
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), "instantOutOfRange");
  }
}

TEST(InstantTest, UnixMilliseconds) {
  EXPECT_EQ(Instant::fromUnixMilliseconds(1797460417123).iso8601(), "2026-12-16T22:33:37.123Z");
  EXPECT_EQ(Instant::fromUnixMilliseconds(-1).iso8601(), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(Instant::fromSecondsSince1970(1797460417.123).unixMilliseconds(), 1797460417123);
  EXPECT_EQ(Instant::fromSecondsSince1970(-0.0006).unixMilliseconds(), -1);
  EXPECT_EQ(Instant::fromSecondsSince1970(59.9995).unixMilliseconds(), 60000);
}

TEST(InstantTest, ParsesStrictIso8601) {
  const auto at = [](std::string_view text) { return Instant::parseIso8601(text); };
  EXPECT_EQ(at("2026-12-16T22:33:37.123Z")->iso8601(), "2026-12-16T22:33:37.123Z");
  EXPECT_EQ(at("2026-12-16T22:33:37Z")->secondsSince1970, 1797460417.0);
  EXPECT_EQ(at("1970-01-01T00:00:00Z")->secondsSince1970, 0.0);
  EXPECT_EQ(at("2001-01-01T00:00:00Z")->since2001(), 0.0);
  EXPECT_EQ(at("2026-12-17T06:33:37.123+08:00")->iso8601(), "2026-12-16T22:33:37.123Z");
  EXPECT_EQ(at("2026-12-16T14:33:37-08:00")->iso8601(), "2026-12-16T22:33:37.000Z");
  EXPECT_EQ(at("2026-12-16T22:33:37+00:00")->iso8601(), "2026-12-16T22:33:37.000Z");
  EXPECT_EQ(at("2026-12-16T22:33:37-00:00")->iso8601(), "2026-12-16T22:33:37.000Z");
  EXPECT_EQ(at("2026-12-16T22:03:37+05:30")->iso8601(), "2026-12-16T16:33:37.000Z");
  EXPECT_EQ(at("1969-12-31T23:59:59.5Z")->secondsSince1970, -0.5);
  EXPECT_EQ(at("1969-12-31T23:59:59.999Z")->iso8601(), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(at("2024-02-29T00:00:00Z")->iso8601(), "2024-02-29T00:00:00.000Z");
  EXPECT_EQ(at("2000-02-29T12:00:00Z")->secondsSince1970, 951825600.0);
  EXPECT_EQ(at("2026-12-16T22:33:37.1Z")->iso8601(), "2026-12-16T22:33:37.100Z");
  EXPECT_EQ(at("2026-12-16T22:33:37.123456789Z")->iso8601(), "2026-12-16T22:33:37.123Z");
  EXPECT_EQ(at("2026-12-16T22:33:37.9996Z")->iso8601(), "2026-12-16T22:33:38.000Z");
  EXPECT_EQ(at("0000-01-01T00:00:00Z")->iso8601(), "0000-01-01T00:00:00.000Z");
  EXPECT_EQ(at("9999-12-31T23:59:59.999Z")->iso8601(), "9999-12-31T23:59:59.999Z");
}

TEST(InstantTest, RefusesGarbageAndOutOfRangeFields) {
  for (const char* bad : {
           "",
           "garbage",
           "2026-12-16",
           "2026-12-16T22:33:37",              // no zone
           "2026-12-16 22:33:37Z",             // space instead of T
           "2026-12-16t22:33:37Z",             // lower-case t
           "2026-12-16T22:33:37z",             // lower-case z
           "2026-12-16T22:33Z",                // no seconds
           "2026-12-16T22:33:37.Z",            // point without digits
           "2026-12-16T22:33:37.1234567890Z",  // ten digits
           "2026-12-16T22:33:37,123Z",         // comma
           "2026-13-16T22:33:37Z",             // month 13
           "2026-00-16T22:33:37Z",             // month 0
           "2026-12-00T22:33:37Z",             // day 0
           "2026-12-32T22:33:37Z",
           "2026-02-29T00:00:00Z",  // not a leap year
           "1900-02-29T00:00:00Z",  // not a leap year
           "2026-04-31T00:00:00Z",
           "2026-12-16T24:00:00Z",
           "2026-12-16T23:60:00Z",
           "2026-12-16T23:59:60Z",      // leap second
           "2026-12-16T22:33:37+0800",  // offset without colon
           "2026-12-16T22:33:37+08",
           "2026-12-16T22:33:37+24:00",
           "2026-12-16T22:33:37+08:60",
           "2026-12-16T22:33:37Z ",
           " 2026-12-16T22:33:37Z",
           "2026-12-16T22:33:37ZZ",
           "2026-12-16T22:33:37+08:00Z",
           "+2026-12-16T22:33:37Z",
           "20261-12-16T22:33:37Z",
           "2026-1-16T22:33:37Z",
           "2026-12-16T2:33:37Z",
           "2026-12-16T22:33:37.-1Z",
           "２０２６-12-16T22:33:37Z",
           "2026-12-16T22:33:37.12a3Z",
       }) {
    EXPECT_EQ(Instant::parseIso8601(bad), std::nullopt) << bad;
  }
}

}  // namespace orv::kit
