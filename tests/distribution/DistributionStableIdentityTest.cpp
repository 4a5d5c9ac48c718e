#include "distribution/DistributionStableIdentity.h"

#include <gtest/gtest.h>

#include "distribution/DistributionPlanIdentity.h"

namespace orv::distribution {
namespace {

namespace SI = DistributionStableIdentity;

TEST(DistributionStableIdentityTest, JoinsPartsUnambiguouslyByTheirByteLength) {
  EXPECT_EQ(SI::joined({}), "");
  EXPECT_EQ(SI::joined({""}), "0#");
  EXPECT_EQ(SI::joined({"ab", "中"}), "2#ab3#中");
  // A part that contains the framing cannot be confused with two parts.
  EXPECT_NE(SI::joined({"1#a"}), SI::joined({"", "a"}));
  const std::vector<std::string> parts{"a#b", "", "c"};
  EXPECT_EQ(SI::joined(parts), "3#a#b0#1#c");
}

TEST(DistributionStableIdentityTest, HashIsFnv1aFollowedByTheSplitMixFinaliser) {
  EXPECT_EQ(SI::hash(""), 0xf52a15e9a9b5e89bull);
  EXPECT_EQ(SI::hash("abc"), 0x0dd490490804b508ull);
  EXPECT_NE(SI::hash("abc", 1), SI::hash("abc"));
  EXPECT_EQ(SI::mix(0), 0u);
}

TEST(DistributionStableIdentityTest, DigestsAndUuidsAreFixedForATextAndWellFormed) {
  for (const std::string text : {"", "abc", "中文 text", "v3-seed-v1"}) {
    const std::string digest = SI::digest(text);
    EXPECT_EQ(digest, SI::digest(text));
    EXPECT_TRUE(DistributionPlanIdentity::make(digest).has_value()) << digest;
    EXPECT_TRUE(DistributionReplaySeedDigest::make(digest).has_value()) << digest;
    const kit::Uuid uuid = SI::uuid(text);
    EXPECT_EQ(uuid.version(), 5);
    EXPECT_EQ(uuid.bytes()[8] & 0xC0, 0x80);
    EXPECT_EQ(uuid, SI::uuid(text));
  }
  EXPECT_NE(SI::digest("a"), SI::digest("b"));
  // The digest is the two salted hashes side by side.
  char expected[33];
  std::snprintf(expected, sizeof expected, "%016llx%016llx",
                static_cast<unsigned long long>(SI::hash("abc", SI::digestSalt1)),
                static_cast<unsigned long long>(SI::hash("abc", SI::digestSalt2)));
  EXPECT_EQ(SI::digest("abc"), expected);
}

TEST(DistributionStableIdentityTest, DigestTypesTakeOnlyThirtyTwoLowerCaseHexCharacters) {
  const std::string good(32, 'a');
  EXPECT_TRUE(DistributionPlanIdentity::make(good));
  EXPECT_TRUE(DistributionPlanIdentity::make("0123456789abcdef0123456789abcdef"));
  for (const std::string& bad : {std::string(31, 'a'), std::string(33, 'a'), std::string(32, 'A'),
                                std::string(31, 'a') + "g", std::string(31, 'a') + " ", std::string()}) {
    EXPECT_FALSE(DistributionPlanIdentity::make(bad)) << bad;
    EXPECT_FALSE(DistributionReplaySeedDigest::make(bad)) << bad;
  }
}

}  // namespace
}  // namespace orv::distribution
