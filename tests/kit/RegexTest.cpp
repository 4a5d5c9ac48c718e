#include "kit/Regex.h"

#include <gtest/gtest.h>

#include <thread>

#include "kit/Error.h"

namespace orv::kit {

TEST(RegexTest, CompileRefusesBadPatterns) {
  for (const char* bad : {"(", "[a-", "a{2,1}", "*a", "(?<name>a)(?<name>b)", "\\"}) {
    try {
      Regex::compile(bad);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), "invalidRegex") << bad;
    }
  }
  EXPECT_THROW(Regex::compile("a\xFF"), Error);
  const Regex regex = Regex::compile("(a)(?<second>b)?");
  EXPECT_EQ(regex.pattern(), "(a)(?<second>b)?");
  EXPECT_EQ(regex.groupCount(), 2u);
  EXPECT_EQ(regex.groupNumber("second"), 2u);
  EXPECT_EQ(regex.groupNumber("third"), std::nullopt);
}

TEST(RegexTest, MatchesWhole) {
  const Regex digits = Regex::compile("[0-9]{3,4}");
  EXPECT_TRUE(digits.matchesWhole("123"));
  EXPECT_TRUE(digits.matchesWhole("1234"));
  EXPECT_FALSE(digits.matchesWhole("12345"));
  EXPECT_FALSE(digits.matchesWhole("a123"));
  EXPECT_FALSE(digits.matchesWhole(""));
  const Regex key = Regex::compile("^(\\d{1,2})_(big|small)$");
  const auto m = key.matchWhole("27_big");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->text(1), "27");
  EXPECT_EQ(m->text(2), "big");
  EXPECT_EQ(m->text(3), std::nullopt);
  // \d is Unicode-aware in ICU.
  EXPECT_TRUE(Regex::compile("\\d+").matchesWhole("١٢٣"));
  EXPECT_FALSE(Regex::compile("[0-9]+").matchesWhole("١٢٣"));
}

TEST(RegexTest, FindGivesByteOffsetsAndGroups) {
  const Regex regex = Regex::compile("(奥凡)(\\d+)");
  const std::string text = "前缀 奥凡28 和 奥凡35";
  const auto first = regex.find(text);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->begin(), std::string("前缀 ").size());
  EXPECT_EQ(first->end(), std::string("前缀 奥凡28").size());
  EXPECT_EQ(first->whole().text, "奥凡28");
  ASSERT_TRUE(first->groups[1]);
  EXPECT_EQ(first->groups[1]->begin, first->begin());
  EXPECT_EQ(first->groups[2]->text, "28");
  EXPECT_EQ(text.substr(first->groups[2]->begin, first->groups[2]->end - first->groups[2]->begin), "28");
  const auto second = regex.find(text, first->end());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->text(2), "35");
  EXPECT_FALSE(regex.find(text, second->end()));
  EXPECT_FALSE(regex.find(text, text.size() + 10));
  EXPECT_FALSE(regex.find("nothing here"));
  // Offsets stay byte offsets when the text holds ill-formed UTF-8 (read as U+FFFD).
  const auto afterBadByte = Regex::compile("b").find(
      "a\xFF\xFE"
      "b");
  ASSERT_TRUE(afterBadByte);
  EXPECT_EQ(afterBadByte->begin(), 3u);
  EXPECT_TRUE(Regex::compile("a\\x{FFFD}+b")
                  .matchesWhole("a\xFF\xFE"
                                "b"));
}

TEST(RegexTest, AbsentGroupsAreDistinctFromEmptyOnes) {
  const Regex regex = Regex::compile("(a)|(b)|(c*)d");
  const auto b = regex.find("b");
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->groups[1]);
  ASSERT_TRUE(b->groups[2]);
  EXPECT_FALSE(b->groups[3]);
  const auto d = regex.find("d");
  ASSERT_TRUE(d);
  ASSERT_TRUE(d->groups[3]);
  EXPECT_EQ(d->groups[3]->text, "");
  EXPECT_EQ(d->text(3), "");
  EXPECT_EQ(d->text(1), std::nullopt);
}

TEST(RegexTest, LookingAtIsAnchoredAtTheStart) {
  const Regex regex = Regex::compile("[a-z]+");
  EXPECT_TRUE(regex.lookingAt("abc123"));
  EXPECT_EQ(regex.lookingAt("abc123")->whole().text, "abc");
  EXPECT_FALSE(regex.lookingAt("1abc"));
  EXPECT_TRUE(regex.find("1abc"));
  EXPECT_EQ(regex.lookingAt("12abc", 2)->whole().text, "abc");
  EXPECT_FALSE(regex.lookingAt("12abc", 1));
  // "^" still means the start of the text.
  EXPECT_FALSE(Regex::compile("^abc").lookingAt("xabc", 1));
  EXPECT_TRUE(Regex::compile("(?<=x)abc").lookingAt("xabc", 1));
}

TEST(RegexTest, FindAll) {
  const Regex regex = Regex::compile("\\d+");
  const auto all = regex.findAll("a1b22c333");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].whole().text, "1");
  EXPECT_EQ(all[2].whole().text, "333");
  EXPECT_EQ(all[2].begin(), 6u);
  EXPECT_EQ(Regex::compile("x*").findAll("ab").size(), 3u);  // empty matches step forward
  EXPECT_TRUE(regex.findAll("none").empty());
}

TEST(RegexTest, Options) {
  EXPECT_TRUE(Regex::compile("abc", RegexOption::caseInsensitive).matchesWhole("AbC"));
  EXPECT_FALSE(Regex::compile("abc").matchesWhole("AbC"));
  EXPECT_TRUE(Regex::compile("a.b", RegexOption::dotMatchesLineSeparators).matchesWhole("a\nb"));
  EXPECT_FALSE(Regex::compile("a.b").matchesWhole("a\nb"));
  EXPECT_TRUE(Regex::compile("^b$", RegexOption::anchorsMatchLines).find("a\nb\nc"));
  EXPECT_FALSE(Regex::compile("^b$").find("a\nb\nc"));
  EXPECT_TRUE(Regex::compile("a.b(", RegexOption::ignoreMetacharacters).matchesWhole("a.b("));
  EXPECT_TRUE(Regex::compile("a b # comment", RegexOption::allowCommentsAndWhitespace).matchesWhole("ab"));
  EXPECT_TRUE(Regex::compile("ABC", RegexOption::caseInsensitive | RegexOption::ignoreMetacharacters)
                  .matchesWhole("abc"));
}

TEST(RegexTest, ReplaceWithTemplates) {
  const Regex regex = Regex::compile("(\\w+)@(\\w+)");
  EXPECT_EQ(regex.replaceAll("a@b, c@d", "$2 at $1"), "b at a, d at c");
  EXPECT_EQ(regex.replaceFirst("a@b, c@d", "[$0]"), "[a@b], c@d");
  EXPECT_EQ(regex.replaceAll("a@b", "\\$1"), "$1");
  EXPECT_EQ(regex.replaceAll("no match", "x"), "no match");
  EXPECT_EQ(Regex::compile("(?<user>\\w+)@").replaceAll("joe@x", "${user}:"), "joe:x");
  EXPECT_EQ(Regex::compile("凡").replaceAll("奥凡28凡", "帆"), "奥帆28帆");
  EXPECT_EQ(Regex::compile("\\s+").replaceAll(" a  b ", ""), "ab");
  try {
    regex.replaceAll("a@b", "$9");
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), "invalidReplacementTemplate");
  }
  EXPECT_THROW(regex.replaceAll("a@b", "${nope}"), Error);
}

TEST(RegexTest, SharedAcrossThreads) {
  const Regex regex = Regex::compile("(\\d+)-(\\d+)");
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&regex, &good, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string text = "x" + std::to_string(t) + "-" + std::to_string(i);
        const auto m = regex.find(text);
        if (m && m->text(1) == std::to_string(t) && m->text(2) == std::to_string(i)) ++good;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(good.load(), 1600);
}

}  // namespace orv::kit
