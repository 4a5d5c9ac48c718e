#include "assistant/RunLogExport.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <filesystem>

#include "assistant/PlatformRequestLog.h"
#include "assistant/RedactedLogText.h"
#include "support/FileTestHelpers.h"
#include "support/TempDir.h"
#include "support/ZoneFiles.h"

namespace orv::assistant {
namespace {

using RunLogExport::Entry;

kit::Instant exportInstant(const char* text) { return *kit::Instant::parseIso8601(text); }

std::string exportLine(std::string_view event, std::string_view at, std::string_view fields = "{}") {
  return "{\"event\":\"" + std::string(event) + "\",\"at\":\"" + std::string(at) + "\",\"fields\":" + std::string(fields) + "}";
}

TEST(RunLogExportTest, RendersHeadingAndEntryLines) {
  const auto since = exportInstant("2026-01-02T01:00:00Z");
  const auto now = exportInstant("2026-01-02T03:00:00.5Z");
  const std::string heading =
      "# 奥凡28 运行日志（executor + history + platform 合流，时间为 UTC 毫秒）\n"
      "# 区间：2026-01-02T01:00:00.000Z → 2026-01-02T03:00:00.500Z\n"
      "# 每行格式：时间 | 来源 | 事件 | 字段=值 …\n";
  EXPECT_EQ(RunLogExport::render({}, since, now), heading + "# 条数：0\n\n");

  const std::vector<Entry> entries = {
      {exportInstant("2026-01-02T02:00:00.001Z"), "executor", "started", {}},
      {exportInstant("2026-01-02T02:00:00.002Z"), "platform", "e", {{"b", "2"}, {"a", "1"}, {"B", "x y|z=w"}}},
  };
  EXPECT_EQ(RunLogExport::render(entries, since, now),
            heading + "# 条数：2\n\n2026-01-02T02:00:00.001Z | executor | started\n"
                      "2026-01-02T02:00:00.002Z | platform | e | B=x y|z=w a=1 b=2\n");
}

TEST(RunLogExportTest, ParsesTheLinesOfEveryWriter) {
  struct Case {
    std::string line;
    std::optional<Entry> expected;
  };
  const auto at = exportInstant("2026-01-02T03:04:05.678Z");
  const Case cases[] = {
      {exportLine("e", "2026-01-02T03:04:05.678Z", R"({"n":85,"f":1.5,"t":true,"u":false,"s":"x","z":null,"a":[1],"o":{}})"),
       Entry{at, "src", "e", {{"n", "85"}, {"f", "1.5"}, {"t", "1"}, {"u", "0"}, {"s", "x"}}}},
      {R"({"name":"named","at":"2026-01-02T03:04:05Z"})", Entry{exportInstant("2026-01-02T03:04:05Z"), "src", "named", {}}},
      {R"({"event":5,"name":"fallback","at":0})", Entry{exportInstant("2001-01-01T00:00:00Z"), "src", "fallback", {}}},
      {R"({"event":"e","at":"yesterday","timestamp":"2026-01-02T03:04:05.678Z"})", Entry{at, "src", "e", {}}},
      {R"({"event":"e","at":"2026-01-02T11:04:05.678+08:00","timestamp":1.5})",
       Entry{kit::Instant::fromSince2001(1.5), "src", "e", {}}},
      {R"({"event":"e","at":"2026-01-02T03:04:05.678Z","fields":"flat"})", Entry{at, "src", "e", {}}},
      {R"({"at":"2026-01-02T03:04:05.678Z"})", std::nullopt},
      {R"({"event":"e"})", std::nullopt},
      {R"({"event":"e","at":1e300})", std::nullopt},
      {R"({"event":"e","at":"2026-01-02T11:04:05+08:00"})", std::nullopt},
      {R"(["event","e"])", std::nullopt},
      {R"({"event":"e","at":"2026-01-02T03:04:05.678Z")", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [line, expected] : cases) EXPECT_EQ(RunLogExport::parse(line, "src"), expected) << line;
}

class RunLogExportFilesTest : public ::testing::Test {
 protected:
  std::filesystem::path logFile(const std::string& name) const { return dir.path() / name; }
  test::TempDir dir;
};

TEST_F(RunLogExportFilesTest, MergesGenerationsAndSourcesInTimeOrder) {
  const auto executor = logFile("executor.jsonl");
  const auto platform = logFile("platform.jsonl");
  const auto history = logFile("history.jsonl");
  test::spit(std::filesystem::path(executor.native() + ".1"), exportLine("old", "2026-01-02T03:00:00.000Z") + "\n");
  test::spit(executor, exportLine("x-early", "2026-01-02T02:59:59.999Z") + "\n\n" +
                           exportLine("x-same", "2026-01-02T03:00:01.000Z") + "\n");
  test::spit(platform, exportLine("p-same", "2026-01-02T03:00:01.000Z") + "\nnot json\n" +
                           exportLine("p-first", "2026-01-02T03:00:00.500Z") + "\n");
  // Only a ".1" generation.
  test::spit(std::filesystem::path(history.native() + ".1"), exportLine("h", "2026-01-02T03:00:02.000Z") + "\n");

  const auto since = exportInstant("2026-01-02T03:00:00.000Z");  // inclusive; a millisecond earlier is not
  std::vector<std::string> order;
  for (const auto& entry : RunLogExport::merged(executor, history, platform, since)) {
    order.push_back(entry.source + ":" + entry.event);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"executor:old", "platform:p-first", "executor:x-same", "platform:p-same",
                                             "history:h"}));
  EXPECT_EQ(RunLogExport::entries(executor, "executor", since).size(), 2u);
  EXPECT_TRUE(RunLogExport::merged(std::nullopt, std::nullopt, std::nullopt, since).empty());
}

TEST_F(RunLogExportFilesTest, IllFormedAndLinkedFilesGiveNothing) {
  const auto current = logFile("a.jsonl");
  test::spit(std::filesystem::path(current.native() + ".1"), exportLine("bad", "2026-01-02T03:00:00Z") + "\n\xFF\n");
  test::spit(current, exportLine("good", "2026-01-02T03:00:00Z") + "\n");
  const auto found = RunLogExport::entries(current, "executor", kit::Instant{0});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].event, "good");

  const auto linked = logFile("linked.jsonl");
  std::filesystem::create_symlink(current, linked);
  EXPECT_TRUE(RunLogExport::entries(linked, "executor", kit::Instant{0}).empty());
}

TEST_F(RunLogExportFilesTest, ALargeFileGivesItsLastWindowFromItsFirstWholeLine) {
  constexpr std::size_t window = RunLogExport::maximumBytesPerFile;
  // Lines of exactly 64 KiB with their "\n"; the window holds 1024 of them.
  std::string line = exportLine("kept", "2026-01-02T03:00:00Z");
  line.insert(line.size() - 1, ",\"pad\":\"" + std::string(65536 - line.size() - 10, 'p') + "\"");
  ASSERT_EQ(line.size() + 1, 65536u);
  std::string body;
  body.reserve(window + 65536);
  for (std::size_t i = 0; i < window / 65536; ++i) body += line + "\n";

  // The window starts exactly on a line: every line in it is read, the one before it is not.
  const auto exact = logFile("exact.jsonl");
  test::spit(exact, exportLine("dropped", "2026-01-02T03:00:00Z") + "\n" + body);
  auto found = RunLogExport::entries(exact, "executor", kit::Instant{0});
  EXPECT_EQ(found.size(), 1024u);
  EXPECT_EQ(found.front().event, "kept");

  // The window starts inside a line: that line is left out.
  const auto inside = logFile("inside.jsonl");
  test::spit(inside, exportLine("dropped", "2026-01-02T03:00:00Z") + "\n" + line + "\n" + body.substr(100));
  found = RunLogExport::entries(inside, "executor", kit::Instant{0});
  EXPECT_EQ(found.size(), 1023u);
  for (const auto& entry : found) ASSERT_EQ(entry.event, "kept");
}

TEST(RunLogExportFileNameTest, NamedInTheMachinesZoneWithUtcInside) {
  const auto zone = kit::TimeZone::fromTzif("Test/Plus8", test::handMadeZoneFile({}, {{28800, false, "CST"}}, "CST-8"));
  const auto now = exportInstant("2026-01-02T19:04:59Z");
  EXPECT_EQ(RunLogExport::suggestedFileName(now, zone), "运行日志-20260103-0304.txt");
  EXPECT_NE(RunLogExport::render({}, now, now).find("2026-01-02T19:04:59.000Z"), std::string::npos);
  const std::string name = RunLogExport::suggestedFileName(now);  // the machine's own zone: the shape only
  EXPECT_EQ(name.size(), std::string("运行日志-20260103-0304.txt").size());
}

// The platform log's own line, beside executor and history logs seeded with secrets: nothing secret
// reaches the document and every entry is one line.
TEST_F(RunLogExportFilesTest, TheDocumentCarriesNoSecretsAndNoForgedLines) {
  asio::io_context io;
  PlatformRequestLog::Options options;
  options.dataRoot = dir.path();
  options.level = [] { return kit::DiagnosticLogLevel::verbose; };
  PlatformRequestLog log(io.get_executor(), std::move(options));
  asio::co_spawn(io,
                 log.record(PlatformRequestRecord("acct-0000001-XYZ", "login", " https://h:1/p/q?x#f ", "",
                                                  exportInstant("2026-01-02T03:04:05.678Z"), 120, false, "timeout",
                                                  std::nullopt)),
                 asio::detached);
  io.run();
  const auto platform = dir.path() / "OrvaneAssistantNative" / "platform-requests.jsonl";
  ASSERT_TRUE(std::filesystem::exists(platform));

  const auto executor = logFile("executor.jsonl");
  test::spit(executor,
             exportLine("login_failed", "2026-01-02T03:04:05.000Z",
                        R"({"password":"CANARY-1","Cookie":"s=CANARY-2","note":"GET https://user:CANARY-3@h/p?t=CANARY-4 failed","route":"socks5://u:CANARY-5@10.0.0.1:1080","detail":"a\n2026-01-02T03:04:05.000Z | executor | forged"})") +
                 "\n" +
                 exportLine("multi\\nline", "2026-01-02T03:04:06.000Z", R"({"key\nforged":"v","accessToken":"CANARY-6"})") +
                 "\n");
  // The history diary keeps its values at the top level; an older writer kept them under "fields" unredacted.
  const auto history = logFile("history.jsonl");
  test::spit(history, exportLine("backfill_failed", "2026-01-02T03:04:07.000Z",
                                 R"({"proxy":"SOCKS5H://x:CANARY-7@p:1","SetCookie":"CANARY-8","url":"https://h/?k=CANARY-9"})") +
                          "\n");

  const auto since = exportInstant("2026-01-02T03:00:00Z");
  const auto entries = RunLogExport::merged(executor, history, platform, since);
  ASSERT_EQ(entries.size(), 4u);
  const std::string document = RunLogExport::render(entries, since, exportInstant("2026-01-02T04:00:00Z"));
  EXPECT_EQ(document.find("CANARY"), std::string::npos) << document;
  EXPECT_NE(document.find("\n2026-01-02T03:04:05.678Z | platform | platform_request_failed | account=-0000001-XYZ "
                          "api=/p/q elapsed_ms=120 ok=false reason=timeout route=login\n"),
            std::string::npos)
      << document;
  EXPECT_EQ(std::count(document.begin(), document.end(), '\n'), 5 + 4);
  EXPECT_NE(document.find("detail=a 2026-01-02T03:04:05.000Z | executor | forged"), std::string::npos);
  EXPECT_NE(document.find("| multi line | accessToken=[已拦截字段] key forged=v"), std::string::npos) << document;
  // Filtering what is already redacted changes nothing.
  for (const auto& entry : entries) EXPECT_EQ(ExecutorLogFields(entry.fields).storage(), entry.fields);
}

}  // namespace
}  // namespace orv::assistant
