#include "kit/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace orv::kit::base64 {
namespace {

std::string asText(const std::optional<std::vector<std::uint8_t>>& bytes) {
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<none>");
}

}  // namespace

TEST(Base64Test, Rfc4648VectorsBothWays) {
  const std::pair<std::string, std::string> vectors[] = {{"", ""},         {"f", "Zg=="},     {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},  {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, coded] : vectors) {
    EXPECT_EQ(encode(plain), coded);
    EXPECT_EQ(asText(decode(coded)), plain) << coded;
  }
  const std::string binary("\xfb\xff\xfe", 3);
  EXPECT_EQ(encode(binary), "+//+");
  EXPECT_EQ(encodeUrl(binary), "-__-");
  EXPECT_EQ(encodeUrl("f"), "Zg");
  EXPECT_EQ(asText(decodeUrl("-__-")), binary);
  EXPECT_EQ(asText(decodeUrl("Zm9vYmE")), "fooba");
}

TEST(Base64Test, StrictDecodingRefusesEverythingElse) {
  for (const char* bad : {"Zg", "Zg=", "Zm9v\n", " Zm9v", "Zm 9v", "Zm9v====", "Z===", "=Zm9", "Zm=v", "-__-",
                          "Zm9vYg=\r", "Zm9\xc3\xa9"}) {
    EXPECT_FALSE(decode(bad).has_value()) << bad;
  }
  for (const char* bad : {"+//+", "Zg==", "Z", "Zm9vY"}) {
    EXPECT_FALSE(decodeUrl(bad).has_value()) << bad;
  }
}

}  // namespace orv::kit::base64
