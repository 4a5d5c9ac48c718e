#include <gtest/gtest.h>

#include "hub/BrowserUserAgentIdentity.h"
#include "hub/HubSettings.h"

namespace orv::hub {
namespace {

namespace identity = BrowserUserAgentIdentity;

TEST(BrowserUserAgentIdentityTest, ShortVersionsNormalize) {
  const struct {
    std::optional<std::string> in;
    std::optional<std::string> out;
  } rows[] = {
      {"18.3.1", "18.3"}, {"18", "18.0"},   {" 17.6\n", "17.6"}, {"18..1", "18.0"},
      {"18.x", "18.0"},   {"017.04", "017.04"}, {".5", std::nullopt}, {"18a.1", std::nullopt},
      {"", std::nullopt}, {std::nullopt, std::nullopt}, {"  \n", std::nullopt},
      // Other numerals never reach a User-Agent header.
      {"١٨.٣", std::nullopt}, {"18.٣", "18.0"}, {"½", std::nullopt}, {"１８.1", std::nullopt},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(identity::normalizedSafariVersionToken(row.in), row.out) << row.in.value_or("<none>");
  }
}

TEST(BrowserUserAgentIdentityTest, SystemVersionStandsInForSafari) {
  useHubSettings(std::make_shared<kit::SettingsStore>());
  EXPECT_FALSE(identity::systemSafariVersionToken().has_value());
  EXPECT_EQ(identity::operatingSystemVersionToken({15, 4, 1}), "15.4");
  EXPECT_EQ(identity::applicationName(identity::operatingSystemVersionToken({15, 4, 1})), "Version/15.4 Safari/605.1.15");
  EXPECT_EQ(identity::applicationNameForUserAgent(), "Version/18.0 Safari/605.1.15");

  hubSettings()->set(identity::systemVersionSettingKey, "15.4.1");
  EXPECT_EQ(identity::applicationNameForUserAgent(), "Version/15.4 Safari/605.1.15");
  EXPECT_EQ(identity::fullUserAgent(),
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
            "Version/15.4 Safari/605.1.15");
  for (const char* bad : {"fifteen", "15.4.1.2", "-1.0", "15.x", "١٥.٤"}) {
    hubSettings()->set(identity::systemVersionSettingKey, bad);
    EXPECT_EQ(identity::applicationNameForUserAgent(), "Version/18.0 Safari/605.1.15") << bad;
  }
  useHubSettings(std::make_shared<kit::SettingsStore>());
}

}  // namespace
}  // namespace orv::hub
