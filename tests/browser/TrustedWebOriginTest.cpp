#include "browser/TrustedWebOrigin.h"

#include <gtest/gtest.h>

namespace orv::browser {
namespace {

TEST(TrustedWebOrigin, DefaultPortAndLetterCaseDoNotMakeAnotherOrigin) {
  auto a = TrustedWebOrigin::fromUrl("https://EXAMPLE.com:443/a");
  auto b = TrustedWebOrigin::fromUrl("https://example.com/b");
  auto c = TrustedWebOrigin::fromUrl("https://example.com:8443/a");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->port, std::nullopt);
  EXPECT_EQ(a->host, "example.com");
  EXPECT_NE(*a, *c);
  EXPECT_EQ(c->port, 8443);
  EXPECT_EQ(c->toString(), "https://example.com:8443");
}

TEST(TrustedWebOrigin, OnlyHttpsWithAHostAndAValidPortIsAnOrigin) {
  for (const char* url : {"http://example.com/", "https:///path", "ftp://example.com", "https://example.com:0/",
                          "about:blank", "javascript:alert(1)", "not a url"}) {
    EXPECT_FALSE(TrustedWebOrigin::fromUrl(url)) << url;
  }
  EXPECT_FALSE(TrustedWebOrigin::make("https", "h", 65536));
  EXPECT_FALSE(TrustedWebOrigin::make("https", "", std::nullopt));
  EXPECT_TRUE(TrustedWebOrigin::make("HTTPS", "h", 65535));
}

TEST(TrustedWebOrigin, SecurityOriginPortZeroIsNoPort) {
  auto origin = TrustedWebOrigin::fromSecurityOrigin("https", "Site.Test", 0);
  ASSERT_TRUE(origin);
  EXPECT_EQ(*origin, *TrustedWebOrigin::fromUrl("https://site.test/"));
  auto v6 = TrustedWebOrigin::fromSecurityOrigin("https", "[::1]", 8443);
  ASSERT_TRUE(v6);
  EXPECT_EQ(*v6, *TrustedWebOrigin::fromUrl("https://[::1]:8443/"));
}

TEST(TrustedWebOrigin, ContainsOnlyUrlsOfTheSameSchemeHostAndPort) {
  auto origin = *TrustedWebOrigin::fromUrl("https://site.test");
  EXPECT_TRUE(origin.contains("https://SITE.test:443/login?x=1"));
  EXPECT_FALSE(origin.contains("https://site.test:444/"));
  EXPECT_FALSE(origin.contains("http://site.test/"));
  EXPECT_FALSE(origin.contains("https://other.test/"));
  EXPECT_FALSE(origin.contains("https://site.test.evil.test/"));
}

TEST(AccountWebSecurityDecisions, UserNavigationNeedsHttpOrHttpsWithAHost) {
  EXPECT_TRUE(AccountWebSecurityDecisions::authorizeUserInitiatedNavigation("http://anywhere.test/x"));
  EXPECT_TRUE(AccountWebSecurityDecisions::authorizeUserInitiatedNavigation("HTTPS://a.test"));
  for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "about:blank", "https:///nohost"}) {
    EXPECT_FALSE(AccountWebSecurityDecisions::authorizeUserInitiatedNavigation(url)) << url;
  }
}

TEST(AccountWebSecurityDecisions, BridgeOriginMustBeGivenAndAllowed) {
  AccountWebSecurityDecisions none({});
  EXPECT_FALSE(none.isTrustedBridgeOrigin(std::nullopt));
  EXPECT_FALSE(none.isTrustedBridgeOrigin(TrustedWebOrigin::fromUrl("https://site.test")));
  AccountWebSecurityDecisions one({*TrustedWebOrigin::fromUrl("https://site.test")});
  EXPECT_TRUE(one.isTrustedBridgeOrigin(TrustedWebOrigin::fromUrl("https://SITE.test:443/")));
  EXPECT_FALSE(one.isTrustedBridgeOrigin(TrustedWebOrigin::fromUrl("https://site.test:8443/")));
  EXPECT_FALSE(one.isTrustedBridgeOrigin(std::nullopt));
}

}  // namespace
}  // namespace orv::browser
