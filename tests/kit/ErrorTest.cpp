#include "kit/Error.h"

#include <gtest/gtest.h>

namespace orv::kit {

TEST(ErrorTest, CarriesCodeAndMessage) {
  const Error withText("proxy_invalid", "代理主机无效");
  EXPECT_EQ(withText.code(), "proxy_invalid");
  EXPECT_EQ(withText.message(), "代理主机无效");
  EXPECT_STREQ(withText.what(), "proxy_invalid: 代理主机无效");

  const Error bare("notANumber");
  EXPECT_EQ(bare.message(), "");
  EXPECT_STREQ(bare.what(), "notANumber");
}

}  // namespace orv::kit
