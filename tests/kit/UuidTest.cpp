#include "kit/Uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

namespace orv::kit {

TEST(UuidTest, ParsesCanonicalFormInEitherCase) {
  const auto upper = Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->upperString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
  EXPECT_EQ(upper->lowerString(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
  EXPECT_EQ(upper->bytes()[0], 0xE6);
  EXPECT_EQ(upper->bytes()[15], 0x5F);
  EXPECT_EQ(upper->version(), 4);
  EXPECT_EQ(Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"), upper);
  EXPECT_EQ(Uuid::parse("e621E1F8-c36c-495A-93fc-0C247A3E6E5f"), upper);
  EXPECT_EQ(Uuid::parse("00000000-0000-0000-0000-000000000000"), Uuid());
  EXPECT_EQ(Uuid().lowerString(), "00000000-0000-0000-0000-000000000000");
}

TEST(UuidTest, RefusesEverythingElse) {
  for (const char* bad : {
           "",
           "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
           "urn:uuid:E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
           " E621E1F8-C36C-495A-93FC-0C247A3E6E5F",
           "E621E1F8-C36C-495A-93FC-0C247A3E6E5F ",
           "E621E1F8-C36C-495A-93FC-0C247A3E6E5F\n",
           "E621E1F8C36C495A93FC0C247A3E6E5F",
           "E621E1F8-C36C-495A-93FC0C247A3E6E5F",
           "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
           "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF",
           "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
           "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",
           "E621E1F8_C36C_495A_93FC_0C247A3E6E5F",
           "E621E1F8-C36C-495A-93FC-0C247A3E6E+F",
           "E621E1F8-C36C-495A-93FC-0C247A3E6Ｅ5",
       }) {
    EXPECT_EQ(Uuid::parse(bad), std::nullopt) << bad;
  }
}

TEST(UuidTest, RandomIsVersion4WithTheRfcVariant) {
  std::set<Uuid> seen;
  for (int i = 0; i < 1000; ++i) {
    const Uuid uuid = Uuid::random();
    EXPECT_EQ(uuid.version(), 4);
    EXPECT_EQ(uuid.bytes()[8] & 0xC0, 0x80);
    const std::string text = uuid.lowerString();
    EXPECT_EQ(text[14], '4');
    EXPECT_EQ(Uuid::parse(text), uuid);
    EXPECT_EQ(Uuid::parse(uuid.upperString()), uuid);
    seen.insert(uuid);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(UuidTest, OrderEqualityAndHash) {
  const Uuid a = *Uuid::parse("00000000-0000-0000-0000-000000000001");
  const Uuid b = *Uuid::parse("00000000-0000-0000-0000-000000000002");
  const Uuid c = *Uuid::parse("10000000-0000-0000-0000-000000000000");
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, *Uuid::parse("00000000-0000-0000-0000-000000000001"));
  EXPECT_EQ(std::hash<Uuid>{}(a), std::hash<Uuid>{}(*Uuid::parse("00000000-0000-0000-0000-000000000001")));
  std::unordered_set<Uuid> set{a, b, c, a};
  EXPECT_EQ(set.size(), 3u);
  static_assert(sizeof(Uuid) == 16);
}

}  // namespace orv::kit
