#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <fstream>

#include "kit/Sqlite.h"
#include "platform/V3AccountSessionProbe.h"
#include "support/TempDir.h"

// Records name only the fields that matter to each case.
#pragma clang diagnostic ignored "-Wmissing-designated-field-initializers"

namespace orv::platform {
namespace {

using namespace std::chrono_literals;
using Clock = V3AccountSessionProbe::Clock;
using Bytes = std::vector<std::uint8_t>;

// 2001-01-01 UTC in seconds since 1970.
constexpr double kReference = 978307200.0;
const Clock::time_point kNow = Clock::time_point{} + std::chrono::seconds(1'800'000'000);
const double kNowSince2001 = 1'800'000'000.0 - kReference;

void putLe32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void putBe32(Bytes& b, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

struct Record {
  std::string domain = ".site.test";
  std::string name = "sid";
  std::string path = "/";
  std::string value = "v1";
  std::uint32_t flags = 0;
  double expiry = 0;
  bool terminateValue = true;
  std::optional<std::uint32_t> declaredSize;
};

Bytes recordBytes(const Record& r) {
  Bytes b(56, 0);
  auto addText = [&b](const std::string& text, bool terminate) {
    const auto at = static_cast<std::uint32_t>(b.size());
    b.insert(b.end(), text.begin(), text.end());
    if (terminate) b.push_back(0);
    return at;
  };
  putLe32(b, 16, addText(r.domain, true));
  putLe32(b, 20, addText(r.name, true));
  putLe32(b, 24, addText(r.path, true));
  putLe32(b, 28, addText(r.value, r.terminateValue));
  putLe32(b, 8, r.flags);
  const auto bits = std::bit_cast<std::uint64_t>(r.expiry);
  for (int i = 0; i < 8; ++i) b[40 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
  putLe32(b, 0, r.declaredSize.value_or(static_cast<std::uint32_t>(b.size())));
  return b;
}

Bytes pageBytes(const std::vector<Record>& records) {
  Bytes page(8 + 4 * records.size(), 0);
  page[0] = 0x00;
  page[1] = 0x00;
  page[2] = 0x01;
  page[3] = 0x00;
  putLe32(page, 4, static_cast<std::uint32_t>(records.size()));
  for (std::size_t j = 0; j < records.size(); ++j) {
    putLe32(page, 8 + 4 * j, static_cast<std::uint32_t>(page.size()));
    auto bytes = recordBytes(records[j]);
    page.insert(page.end(), bytes.begin(), bytes.end());
  }
  return page;
}

Bytes fileBytes(const std::vector<Bytes>& pages, std::optional<std::uint32_t> firstPageSize = std::nullopt) {
  Bytes file{'c', 'o', 'o', 'k'};
  putBe32(file, static_cast<std::uint32_t>(pages.size()));
  for (std::size_t i = 0; i < pages.size(); ++i) {
    putBe32(file, i == 0 && firstPageSize ? *firstPageSize : static_cast<std::uint32_t>(pages[i].size()));
  }
  for (const auto& page : pages) file.insert(file.end(), page.begin(), page.end());
  return file;
}

std::vector<std::string> names(const std::vector<HttpCookie>& cookies) {
  std::vector<std::string> out;
  for (const auto& c : cookies) out.push_back(c.name);
  return out;
}

TEST(V3AccountCookieReaderTest, MalformedHeadersGiveNoCookie) {
  const Bytes sevenBytes{'c', 'o', 'o', 'k', 0, 0, 0};
  Bytes upperMagic = fileBytes({pageBytes({Record{}})});
  upperMagic[0] = 'C';
  const Bytes twoPagesInTwelveBytes{'c', 'o', 'o', 'k', 0, 0, 0, 2, 0, 0, 0, 8};
  for (const Bytes& bytes : {sevenBytes, upperMagic, twoPagesInTwelveBytes}) {
    EXPECT_TRUE(V3AccountSessionProbe::parseBinaryCookies(bytes, kNow).empty());
  }
}

TEST(V3AccountCookieReaderTest, ReadsRecordsWithTheirLivenessPathAndSecureFlag) {
  Record session{.name = "session", .path = "", .flags = 5, .expiry = 0};
  Record future{.name = "future", .value = "a=b", .expiry = kNowSince2001 + 3600};
  Record past{.name = "past", .expiry = kNowSince2001 - 1};
  Record exactlyNow{.name = "now", .expiry = kNowSince2001};
  Record badUtf8{.name = "bad", .value = std::string("\xC3\x28", 2)};
  Record after{.domain = "other.test", .name = "after"};
  const auto cookies = V3AccountSessionProbe::parseBinaryCookies(
      fileBytes({pageBytes({session, future, past, exactlyNow, badUtf8, after})}), kNow);
  ASSERT_EQ(names(cookies), (std::vector<std::string>{"session", "future", "after"}));
  EXPECT_EQ(cookies[0].path, "/");
  EXPECT_TRUE(cookies[0].secure);
  EXPECT_FALSE(cookies[0].expires.has_value());
  EXPECT_EQ(cookies[0].domain, ".site.test");
  EXPECT_EQ(cookies[1].value, "a=b");
  EXPECT_FALSE(cookies[1].secure);
  ASSERT_TRUE(cookies[1].expires.has_value());
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(*cookies[1].expires - kNow), 3600s);
}

TEST(V3AccountCookieReaderTest, TextsStopAtTheRecordEnd) {
  // The value runs to the end of its record without a zero byte; the next record's value starts past
  // its declared end and is skipped.
  Record unterminated{.name = "open", .value = "tail", .terminateValue = false};
  Record shortSize{.name = "cut", .declaredSize = 56 + 11 + 4 + 2};
  const auto cookies =
      V3AccountSessionProbe::parseBinaryCookies(fileBytes({pageBytes({unterminated, shortSize})}), kNow);
  ASSERT_EQ(names(cookies), std::vector<std::string>{"open"});
  EXPECT_EQ(cookies[0].value, "tail");
}

TEST(V3AccountCookieReaderTest, APageRunningPastTheEndIsReadUpToTheEnd) {
  auto first = pageBytes({Record{.name = "first"}});
  auto second = pageBytes({Record{.name = "second"}});
  const auto cookies = V3AccountSessionProbe::parseBinaryCookies(
      fileBytes({first, second}, static_cast<std::uint32_t>(first.size() + second.size() + 100)), kNow);
  EXPECT_EQ(names(cookies), std::vector<std::string>{"first"});
}

TEST(V3AccountCookieReaderTest, TruncatedFilesNeverReadPastTheEnd) {
  const auto whole = fileBytes({pageBytes({Record{.name = "a"}, Record{.name = "b"}})});
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    const auto cookies = V3AccountSessionProbe::parseBinaryCookies(std::span(whole.data(), length), kNow);
    EXPECT_LE(cookies.size(), 2u);
  }
  EXPECT_EQ(names(V3AccountSessionProbe::parseBinaryCookies(whole, kNow)), (std::vector<std::string>{"a", "b"}));
}

TEST(V3AccountCookieReaderTest, CookieDatabaseIsReadWithoutBeingCreatedOrChanged) {
  ::orv::test::TempDir dir;
  const auto missing = dir.path() / "missing.sqlite";
  EXPECT_FALSE(V3AccountSessionProbe::cookiesFromDatabase(missing, kNow).has_value());
  EXPECT_FALSE(std::filesystem::exists(missing));

  const auto file = dir.path() / "cookies.sqlite";
  {
    auto db = kit::sqlite::Database::open(file);
    db.exec(
        "CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT, path TEXT, expiry "
        "INTEGER, lastAccessed INTEGER, isSecure INTEGER, isHttpOnly INTEGER, sameSite INTEGER)");
    auto insert = db.prepare("INSERT INTO moz_cookies (name, value, host, path, expiry, isSecure) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    auto add = [&insert](const char* name, const char* value, const char* host, std::int64_t expiry, int secure) {
      insert.bindText(1, name).bindText(2, value).bindText(3, host).bindText(4, "/").bindInt64(5, expiry).bindInt64(6, secure);
      insert.step();
      insert.reset();
    };
    add("live", "1", "site.test", 1'800'000'000 + 60, 1);
    add("expired", "2", "site.test", 1'800'000'000 - 60, 0);
    add("bad;name", "3", "site.test", 1'800'000'000 + 60, 0);
  }
  const auto before = std::filesystem::last_write_time(file);
  const auto cookies = V3AccountSessionProbe::cookiesFromDatabase(file, kNow);
  ASSERT_TRUE(cookies.has_value());
  ASSERT_EQ(names(*cookies), std::vector<std::string>{"live"});
  EXPECT_TRUE((*cookies)[0].secure);
  EXPECT_EQ((*cookies)[0].domain, "site.test");
  EXPECT_EQ(std::filesystem::last_write_time(file), before);

  std::filesystem::path notADatabase = dir.path() / "junk.sqlite";
  { std::ofstream(notADatabase) << "not sqlite at all"; }
  EXPECT_FALSE(V3AccountSessionProbe::cookiesFromDatabase(notADatabase, kNow).has_value());
}

}  // namespace
}  // namespace orv::platform
