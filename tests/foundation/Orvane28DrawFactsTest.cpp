#include "foundation/Orvane28DrawFacts.h"

#include <gtest/gtest.h>

#include "foundation/IsoDate.h"
#include "foundation/Orvane28OfficialDrawSlot.h"
#include "kit/Json.h"

namespace orv::foundation {
namespace {

namespace json = kit::json;
using kit::Instant;

const Instant kOpened{1704457980};  // 2024-01-05T12:33:00Z

TEST(DrawFactsTest, RecordsHoldAnyValuesAndCompareExactly) {
  const Orvane28DrawResult odd{"1000", kOpened, {3, 12}};
  EXPECT_EQ(json::decode<Orvane28DrawResult>(json::encode(odd)), odd);
  EXPECT_NE(odd, (Orvane28DrawResult{"1000", kOpened.plus(0.5), {3, 12}}));

  Orvane28ManualDrawEntry entry{{"1000", kOpened, {1, 2, 3}}, kOpened.plus(20), {}, {}};
  EXPECT_EQ(entry.effective(), entry.original);
  entry.official = Orvane28DrawResult{"1000", kOpened, {4, 5, 6}};
  entry.verifiedAt = kOpened.plus(40);
  EXPECT_EQ(entry.effective(), *entry.official);
  EXPECT_EQ(json::decode<Orvane28ManualDrawEntry>(json::encode(entry)), entry);
}

TEST(DrawFactsTest, AbsentFieldsAreLeftOutAndNullReadsAsAbsent) {
  const Orvane28ManualDrawEntry entry{{"1000", kOpened, {1, 2, 3}}, kOpened, {}, {}};
  const auto text = json::write(json::encode(entry), {.sortKeys = true});
  EXPECT_EQ(text,
            R"({"original":{"balls":[1,2,3],"openedAt":"2024-01-05T12:33:00Z","period":"1000"},)"
            R"("submittedAt":"2024-01-05T12:33:00Z"})");
  const auto withNulls = json::parse(
      R"({"original":{"period":"1000","openedAt":"2024-01-05T12:33:00Z","balls":[1,2,3]},)"
      R"("submittedAt":"2024-01-05T12:33:00Z","official":null,"verifiedAt":null,"extra":1})");
  EXPECT_EQ(json::decode<Orvane28ManualDrawEntry>(withNulls), entry);

  const auto empty = Orvane28SharedFactsSnapshot::empty();
  EXPECT_EQ(empty.revision, 0u);
  EXPECT_EQ(json::write(json::encode(empty), {.sortKeys = true}), R"({"revision":0,"updatedAt":"0001-01-01T00:00:00Z"})");
  EXPECT_EQ(json::decode<Orvane28SharedFactsSnapshot>(json::encode(empty)), empty);

  const Orvane28SharedFactsSnapshot full{7, kOpened, "1001", "1002", kOpened.plus(210),
                                         Orvane28DrawResult{"1000", kOpened, {1, 2, 3}}};
  EXPECT_EQ(json::decode<Orvane28SharedFactsSnapshot>(json::encode(full)), full);
}

TEST(DrawFactsTest, MalformedDocumentsFailToDecode) {
  const char* badSnapshots[] = {
      R"({"revision":-1,"updatedAt":"2024-01-05T12:33:00Z"})",
      R"({"revision":1.5,"updatedAt":"2024-01-05T12:33:00Z"})",
      R"({"updatedAt":"2024-01-05T12:33:00Z"})",
      R"({"revision":1,"updatedAt":1704457980})",
      R"({"revision":1,"updatedAt":"2024-01-05 12:33:00"})",
      R"({"revision":1,"updatedAt":"2024-01-05T12:33:00.5Z"})",
      R"({"revision":1,"updatedAt":"2024-01-05T12:33:00Z","currentPeriod":12})",
      R"({"revision":1,"updatedAt":"2024-01-05T12:33:00Z","latestResult":{"period":"1","openedAt":"2024-01-05T12:33:00Z","balls":["1"]}})",
      R"([])",
  };
  for (const char* text : badSnapshots) {
    SCOPED_TRACE(text);
    EXPECT_THROW(json::decodeText<Orvane28SharedFactsSnapshot>(text), json::Error);
  }
}

TEST(DrawFactsTest, EnumerationsReadOnlyTheirExactWords) {
  EXPECT_EQ(parseRawValue<Orvane28OfficialDrawPublishOutcome>("accepted"), Orvane28OfficialDrawPublishOutcome::accepted);
  EXPECT_FALSE(parseRawValue<Orvane28OfficialDrawPublishOutcome>("Accepted"));
  EXPECT_EQ(parseRawValue<Orvane28Product>("orvaneDisk"), Orvane28Product::orvaneDisk);
  EXPECT_FALSE(parseRawValue<Orvane28Product>("orvane2.0"));
  EXPECT_EQ(toString(kAllOrvane28Products[0]), "orvane20");
  EXPECT_EQ(parseRawValue<Orvane28OfficialDrawPhase>("officialBreak"), Orvane28OfficialDrawPhase::officialBreak);
  EXPECT_FALSE(parseRawValue<Orvane28OfficialDrawPhase>("break"));
}

TEST(DrawFactsTest, IsoDatesHaveWholeSeconds) {
  EXPECT_EQ(IsoDate{kOpened.plus(0.75)}.text(), "2024-01-05T12:33:00Z");
  EXPECT_EQ(IsoDate{Instant{-0.25}}.text(), "1969-12-31T23:59:59Z");
  EXPECT_EQ(IsoDate::parse("2024-01-05T20:33:00+08:00")->instant, kOpened);
  EXPECT_THROW(IsoDate{Instant{1e300}}.text(), kit::Error);
  EXPECT_THROW(IsoDate{Instant{std::numeric_limits<double>::quiet_NaN()}}.text(), kit::Error);
}

}  // namespace
}  // namespace orv::foundation
