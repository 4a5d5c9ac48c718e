#include "kit/Url.h"

#include <gtest/gtest.h>

namespace orv::kit {

namespace {

struct Split {
  const char* text;
  const char* scheme;
  std::optional<std::string> userInfo;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  bool emptyPort;
  const char* path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

const std::optional<std::string> none;

}  // namespace

TEST(UrlTest, SplitsAndRebuildsExactly) {
  const Split table[] = {
      {"https://example.com", "https", none, "example.com", std::nullopt, false, "", none, none},
      {"https://example.com/", "https", none, "example.com", std::nullopt, false, "/", none, none},
      {"HTTPS://Example.COM/login", "HTTPS", none, "Example.COM", std::nullopt, false, "/login", none, none},
      {"https://example.com:8443/app", "https", none, "example.com", 8443, false, "/app", none, none},
      {"http://h/p?", "http", none, "h", std::nullopt, false, "/p", "", none},
      {"http://h/p#", "http", none, "h", std::nullopt, false, "/p", none, ""},
      {"http://h/p?#", "http", none, "h", std::nullopt, false, "/p", "", ""},
      {"http://@h", "http", "", "h", std::nullopt, false, "", none, none},
      {"http://h:", "http", none, "h", std::nullopt, true, "", none, none},
      {"http://h:/p", "http", none, "h", std::nullopt, true, "/p", none, none},
      {"http://h:0", "http", none, "h", 0, false, "", none, none},
      {"http://h:65535", "http", none, "h", 65535, false, "", none, none},
      {"socks5://user:pa%40ss@127.0.0.1:1080", "socks5", "user:pa%40ss", "127.0.0.1", 1080, false, "", none,
       none},
      {"https://example.com/a/b?x=1&y=%20#frag/ment?", "https", none, "example.com", std::nullopt, false,
       "/a/b", "x=1&y=%20", "frag/ment?"},
      {"https://[::1]/", "https", none, "[::1]", std::nullopt, false, "/", none, none},
      {"https://[::1]:8443/x", "https", none, "[::1]", 8443, false, "/x", none, none},
      {"http://[2001:db8::7]/c=GB?objectClass?one", "http", none, "[2001:db8::7]", std::nullopt, false,
       "/c=GB", "objectClass?one", none},
      {"http://[::ffff:192.0.2.1]", "http", none, "[::ffff:192.0.2.1]", std::nullopt, false, "", none, none},
      {"http://[1:2:3:4:5:6:7:8]", "http", none, "[1:2:3:4:5:6:7:8]", std::nullopt, false, "", none, none},
      {"http://[v7.abc:def]", "http", none, "[v7.abc:def]", std::nullopt, false, "", none, none},
      {"file:///etc/hosts", "file", none, "", std::nullopt, false, "/etc/hosts", none, none},
      {"mailto:a@b.example", "mailto", none, none, std::nullopt, false, "a@b.example", none, none},
      {"urn:isbn:0451450523", "urn", none, none, std::nullopt, false, "isbn:0451450523", none, none},
      {"tel:+1-816-555-1212", "tel", none, none, std::nullopt, false, "+1-816-555-1212", none, none},
      {"news:comp.infosystems.www.servers.unix", "news", none, none, std::nullopt, false,
       "comp.infosystems.www.servers.unix", none, none},
      {"x:", "x", none, none, std::nullopt, false, "", none, none},
      {"a+b-c.d://h", "a+b-c.d", none, "h", std::nullopt, false, "", none, none},
      {"http://%E4%B8%AD.example/%7e", "http", none, "%E4%B8%AD.example", std::nullopt, false, "/%7e", none,
       none},
      {"http://h//double//slash", "http", none, "h", std::nullopt, false, "//double//slash", none, none},
  };
  for (const Split& row : table) {
    SCOPED_TRACE(row.text);
    const auto url = Url::parse(row.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, row.scheme);
    EXPECT_EQ(url->userInfo, row.userInfo);
    EXPECT_EQ(url->host, row.host);
    EXPECT_EQ(url->port, row.port);
    EXPECT_EQ(url->emptyPort, row.emptyPort);
    EXPECT_EQ(url->path, row.path);
    EXPECT_EQ(url->query, row.query);
    EXPECT_EQ(url->fragment, row.fragment);
    EXPECT_EQ(url->toString(), row.text);
    EXPECT_TRUE(url->isWellFormed());
  }
}

TEST(UrlTest, RefusesMalformedText) {
  for (const char* bad : {
           "",
           "example.com",     // no scheme
           "//example.com/",  // relative reference
           "/path",
           ":no-scheme",
           "1http://h",  // scheme must begin with a letter
           "ht_tp://h",
           "https://example.com/ with space",
           " https://example.com/",
           "https://example.com/\t",
           "https://exa mple.com/",
           "https://example.com/\x7F",
           "https://example.com/\n",
           "https://例子.com/",  // raw UTF-8
           "https://example.com/%",
           "https://example.com/%4",
           "https://example.com/%4g",
           "https://example.com/?q=%zz",
           "https://example.com/#%",
           "https://ex%2.com/",
           "https://h:65536/",
           "https://h:99999/",
           "https://h:080/",
           "https://h:-1/",
           "https://h:8a/",
           "https://h:1:2/",
           "https://[::1/",
           "https://::1/",
           "https://[::1]x/",
           "https://[g::1]/",
           "https://[1:2:3:4:5:6:7:8:9]/",
           "https://[1:2:3:4:5:6:7]/",
           "https://[1::2::3]/",
           "https://[:::1]/",
           "https://[12345::1]/",
           "https://[::1%25eth0]/",
           "https://[::256.1.1.1]/",
           "https://[::1.2.3]/",
           "https://[v.abc]/",
           "https://a@b@h/",
           "https://us[er@h/",
           "https://h/p#a#b",
           "https://h/[x]",
           "https://h/p?a{b}",
           "https://h/\"q\"",
           "https://h/a\\b",
           "https://h/<p>",
           "http://a:b@c:d@h",
       }) {
    EXPECT_EQ(Url::parse(bad), std::nullopt) << bad;
  }
}

TEST(UrlTest, AccessorsNormaliseAndDecode) {
  const auto url = Url::parse("HTTPS://us%65r:p%40ss:w@Ex%41mple.COM:8443/a");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->normalizedScheme(), "https");
  EXPECT_EQ(url->decodedHost(), "ExAmple.COM");
  EXPECT_EQ(url->normalizedHost(), "example.com");
  EXPECT_EQ(url->user(), "user");
  EXPECT_EQ(url->password(), "p@ss:w");
  EXPECT_FALSE(url->hasIpLiteralHost());

  const auto noPassword = Url::parse("http://joe@h");
  EXPECT_EQ(noPassword->user(), "joe");
  EXPECT_EQ(noPassword->password(), std::nullopt);
  const auto emptyUser = Url::parse("http://@h");
  EXPECT_EQ(emptyUser->user(), "");
  EXPECT_EQ(emptyUser->password(), std::nullopt);
  const auto emptyPassword = Url::parse("http://joe:@h");
  EXPECT_EQ(emptyPassword->password(), "");
  const auto noAuthority = Url::parse("mailto:x@y");
  EXPECT_EQ(noAuthority->decodedHost(), std::nullopt);
  EXPECT_EQ(noAuthority->user(), std::nullopt);
  EXPECT_TRUE(Url::parse("https://[::1]/")->hasIpLiteralHost());
  EXPECT_EQ(Url::parse("https://[::1]/")->normalizedHost(), "[::1]");
}

TEST(UrlTest, BuildsFromComponents) {
  Url url;
  url.scheme = "socks5";
  url.userInfo = percentEncode("us:er") + ":" + percentEncode("p@ss word/中");
  url.host = "127.0.0.1";
  url.port = 1080;
  EXPECT_EQ(url.toString(), "socks5://us%3Aer:p%40ss%20word%2F%E4%B8%AD@127.0.0.1:1080");
  EXPECT_TRUE(url.isWellFormed());
  EXPECT_EQ(url.user(), "us:er");
  EXPECT_EQ(url.password(), "p@ss word/中");

  Url home;
  home.scheme = "https";
  home.host = "example.com";
  home.path = "/login";
  EXPECT_EQ(home.toString(), "https://example.com/login");
  EXPECT_TRUE(home.isWellFormed());

  Url broken = home;
  broken.path = "login";  // a path after an authority must begin with "/"
  EXPECT_FALSE(broken.isWellFormed());
  broken = home;
  broken.host = "exa mple.com";
  EXPECT_FALSE(broken.isWellFormed());
  broken = home;
  broken.host.reset();
  broken.port = 80;  // a port without an authority
  EXPECT_FALSE(broken.isWellFormed());
  broken = home;
  broken.port = 80;
  broken.emptyPort = true;
  EXPECT_FALSE(broken.isWellFormed());
  broken = home;
  broken.fragment = "a#b";
  EXPECT_FALSE(broken.isWellFormed());

  Url mailto;
  mailto.scheme = "mailto";
  mailto.path = "a@b.example";
  EXPECT_EQ(mailto.toString(), "mailto:a@b.example");
  EXPECT_TRUE(mailto.isWellFormed());
  Url ambiguous;  // a path beginning "//" without an authority would read back as an authority
  ambiguous.scheme = "x";
  ambiguous.path = "//h/p";
  EXPECT_FALSE(ambiguous.isWellFormed());
}

TEST(UrlTest, PercentEncoding) {
  EXPECT_EQ(percentEncode("aZ09-._~"), "aZ09-._~");
  EXPECT_EQ(percentEncode("a b/c?d#e%f"), "a%20b%2Fc%3Fd%23e%25f");
  EXPECT_EQ(percentEncode("中"), "%E4%B8%AD");
  EXPECT_EQ(percentEncode(std::string("\0\xFF", 2)), "%00%FF");
  EXPECT_EQ(percentEncode("a/b c", "/"), "a/b%20c");
  EXPECT_EQ(percentEncode("100%", "%"), "100%25");  // "%" is always encoded
  EXPECT_EQ(percentDecode("a%20b%2fc%E4%B8%AD"), "a b/c中");
  EXPECT_EQ(percentDecode("plain"), "plain");
  EXPECT_EQ(percentDecode("%00"), std::string(1, '\0'));
  EXPECT_EQ(percentDecode("%"), std::nullopt);
  EXPECT_EQ(percentDecode("%4"), std::nullopt);
  EXPECT_EQ(percentDecode("%G0"), std::nullopt);
  EXPECT_EQ(percentDecode("a%2"), std::nullopt);
  for (const std::string& text :
       {std::string(), std::string("p@ss:w/ord 中"), std::string("\x01\x7F\x80", 3)}) {
    EXPECT_EQ(percentDecode(percentEncode(text)), text);
  }
}

// The normal and abnormal examples of RFC 3986 section 5.4, against its base URI.
TEST(UrlTest, ResolvesReferencesAsTheRfcExamplesDo) {
  const auto base = Url::parse("http://a/b/c/d;p?q");
  ASSERT_TRUE(base);
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},           {"g", "http://a/b/c/g"},         {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"}, {"/g", "http://a/g"},            {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"},  {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"}, {"g?y#s", "http://a/b/c/g?y#s"}, {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"}, {"", "http://a/b/c/d;p?q"},    {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},   {"..", "http://a/b/"},           {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},  {"../..", "http://a/"},          {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"}, {"../../../../g", "http://a/g"}, {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},   {"g.", "http://a/b/c/g."},       {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."}, {"..g", "http://a/b/c/..g"},   {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"}, {"g/./h", "http://a/b/c/g/h"}, {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"}, {"g;x=1/../y", "http://a/b/c/y"}, {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"}, {"http:g", "http:g"},
  };
  for (const auto& [reference, expected] : cases) {
    const auto target = base->resolve(reference);
    ASSERT_TRUE(target) << reference;
    EXPECT_EQ(target->toString(), expected) << reference;
  }
  // An empty path under an authority merges as "/"; a reference that does not parse has no target.
  EXPECT_EQ(Url::parse("https://h")->resolve("p")->toString(), "https://h/p");
  EXPECT_FALSE(base->resolve("g h"));
  EXPECT_FALSE(base->resolve("1x:y"));
}

}  // namespace orv::kit
