#include "kit/Text.h"

#include <gtest/gtest.h>

namespace orv::kit::text {

TEST(TextTest, TrimSetIsSpaceSeparatorsTabAndNewlines) {
  for (const char32_t c : {U' ', U'\t', U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u00A0', U'\u1680',
                           U'\u2000', U'\u200A', U'\u2028', U'\u2029', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(isTrimCharacter(c)) << static_cast<unsigned>(c);
  }
  // Not white space: zero-width space (Cf), BOM, other controls, letters, the replacement character.
  for (const char32_t c : {U'\u200B', U'\uFEFF', U'\u0000', U'\u0008', U'\u001F', U'\u007F', U'a', U'\uFFFD',
                           static_cast<char32_t>(0x110000)}) {
    EXPECT_FALSE(isTrimCharacter(c)) << static_cast<unsigned>(c);
  }
}

TEST(TextTest, TrimRemovesTheSetAtBothEndsOnly) {
  EXPECT_EQ(trim("  abc \n"), "abc");
  EXPECT_EQ(trim("\u3000\u00A0a b\u2028\u2029\u0085"), "a b");
  EXPECT_EQ(trim("a \t b"), "a \t b");
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim(" \r\n\t "), "");
  EXPECT_EQ(trim("\u200Babc\u200B"), "\u200Babc\u200B");  // zero-width space is not trimmed
  EXPECT_EQ(trim("  账号  "), "账号");
  // Ill-formed bytes stop the trimming and are kept as they are.
  EXPECT_EQ(trim(" \xFF a \xC3"), std::string("\xFF a \xC3"));
  EXPECT_EQ(trim(std::string("\xE2\x80 x")), std::string("\xE2\x80 x"));  // truncated U+2028 at the start
  EXPECT_EQ(trim(std::string("x \xE2\x80")), std::string("x \xE2\x80"));  // truncated at the end
  EXPECT_EQ(trim(std::string("\xE2\xE2\x80\xA8x")), std::string("\xE2\xE2\x80\xA8x"));
  EXPECT_EQ(trim(std::string("x\xE2\xE2\x80\xA8")), std::string("x\xE2"));
}

TEST(TextTest, TrimSpacesAndTabsKeepsLineBreaks) {
  EXPECT_EQ(trimSpacesAndTabs(" \t\u3000\u00A0名 字\u2009\t"), "名 字");
  EXPECT_EQ(trimSpacesAndTabs("\n a \n"), "\n a \n");
  EXPECT_EQ(trimSpacesAndTabs(" \r\n "), "\r\n");
  EXPECT_EQ(trimSpacesAndTabs(" \u2028x\u0085 "), "\u2028x\u0085");
  EXPECT_EQ(trimSpacesAndTabs(" \t "), "");
  EXPECT_EQ(trimSpacesAndTabs(" \xFF "), "\xFF");
  EXPECT_TRUE(isSpaceOrTab(U'\u3000'));
  EXPECT_FALSE(isSpaceOrTab(U'\n'));
  EXPECT_FALSE(isSpaceOrTab(U'\u200B'));
}

TEST(TextTest, BlankAndContainsTrimCharacter) {
  EXPECT_TRUE(isBlank(""));
  EXPECT_TRUE(isBlank(" \n\u3000"));
  EXPECT_FALSE(isBlank(" x "));
  EXPECT_FALSE(isBlank("\xFF"));
  EXPECT_TRUE(containsTrimCharacter("a b"));
  EXPECT_TRUE(containsTrimCharacter("a\u00A0b"));
  EXPECT_FALSE(containsTrimCharacter("ab\u200B"));
}

TEST(TextTest, Utf8Validity) {
  EXPECT_TRUE(isValidUtf8(""));
  EXPECT_TRUE(isValidUtf8("plain ascii"));
  EXPECT_TRUE(isValidUtf8("奥凡28 👨‍👩‍👧"));
  EXPECT_TRUE(isValidUtf8("\xF4\x8F\xBF\xBF"));  // U+10FFFF
  EXPECT_TRUE(isValidUtf8(std::string("a\0b", 3)));
  for (const std::string bad :
       {"\x80", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
        "\xF5\x80\x80\x80", "\xFF", "\xC3", "\xE4\xB8", "a\xC3(", "\xF0\x9F\x98"}) {
    EXPECT_FALSE(isValidUtf8(bad)) << bad;
  }
}

TEST(TextTest, CodePointsReplaceIllFormedSubsequences) {
  EXPECT_EQ(codePoints("aé中😀"), std::u32string(U"aé中😀"));
  // Maximal subparts: "\xE4\xB8" is one replacement, "\xFF" another, "\xC0\x80" two (C0 never starts one).
  EXPECT_EQ(codePoints("\xE4\xB8"
                       "a\xFF"),
            std::u32string(U"\uFFFDa\uFFFD"));
  EXPECT_EQ(codePoints("\xC0\x80"), std::u32string(U"\uFFFD\uFFFD"));
  EXPECT_EQ(codePoints("\xED\xA0\x80"), std::u32string(U"\uFFFD\uFFFD\uFFFD"));
  EXPECT_EQ(codePoints("\xF0\x9F\x98"), std::u32string(U"\uFFFD"));
  EXPECT_EQ(codePointCount("\xF0\x9F\x98"
                           "ab"),
            3u);
  EXPECT_EQ(decodeUtf8("中a"), std::u32string(U"中a"));
  EXPECT_EQ(decodeUtf8("\xFF"), std::nullopt);
  EXPECT_EQ(encodeUtf8(U"aé中😀"), "aé中😀");
  EXPECT_EQ(encodeUtf8(std::u32string{0xD800, 0x110000}), "\uFFFD\uFFFD");
}

TEST(TextTest, GraphemeClusters) {
  EXPECT_EQ(graphemeCount(""), 0u);
  EXPECT_EQ(graphemeCount("abc"), 3u);
  EXPECT_EQ(graphemeCount("👨‍👩‍👧"), 1u);
  EXPECT_EQ(graphemeCount("e\u0301"), 1u);
  EXPECT_EQ(graphemeCount("\r\n"), 1u);
  EXPECT_EQ(graphemeCount("🇨🇳🇨🇦"), 2u);
  EXPECT_EQ(graphemeCount("奥凡28"), 4u);
  EXPECT_EQ(graphemeCount("👍🏽x"), 2u);
  // Ill-formed bytes count as replacement characters; nothing crashes.
  EXPECT_EQ(graphemeCount("a\xFF"
                          "b"),
            3u);

  EXPECT_EQ(graphemePrefix("奥凡28", 2), "奥凡");
  EXPECT_EQ(graphemePrefix("e\u0301e\u0301x", 2), "e\u0301e\u0301");  // a mark stays with its letter
  EXPECT_EQ(graphemePrefix("👨‍👩‍👧ab", 1), "👨‍👩‍👧");
  EXPECT_EQ(graphemePrefix("👨‍👩‍👧ab", 2), "👨‍👩‍👧a");
  EXPECT_EQ(graphemePrefix("e\u0301x", 1), "e\u0301");
  EXPECT_EQ(graphemePrefix("abc", 10), "abc");
  EXPECT_EQ(graphemePrefix("abc", 0), "");
  EXPECT_EQ(graphemePrefix("", 3), "");

  using Clusters = std::vector<std::string_view>;
  EXPECT_EQ(graphemeClusters(""), Clusters{});
  EXPECT_EQ(graphemeClusters("a\r\n奥e\u0301👨‍👩‍👧"), (Clusters{"a", "\r\n", "奥", "e\u0301", "👨‍👩‍👧"}));
  EXPECT_EQ(graphemeClusters("a\xFF"), (Clusters{"a", "\xFF"}));  // an ill-formed byte is a character of its own
}

TEST(TextTest, GeneralCategories) {
  EXPECT_TRUE(isControl(U'\u0000'));
  EXPECT_TRUE(isControl(U'\n'));
  EXPECT_TRUE(isControl(U'\u007F'));
  EXPECT_TRUE(isControl(U'\u0085'));
  EXPECT_FALSE(isControl(U'\u200B'));
  EXPECT_TRUE(isFormat(U'\u200B'));
  EXPECT_TRUE(isFormat(U'\u200D'));
  EXPECT_TRUE(isFormat(U'\uFEFF'));
  EXPECT_TRUE(isFormat(U'\u00AD'));
  EXPECT_FALSE(isFormat(U'\n'));
  EXPECT_FALSE(isControl(static_cast<char32_t>(0x110000)));

  EXPECT_TRUE(containsControlCharacter("a\tb"));
  EXPECT_TRUE(containsControlCharacter("a\u200Db"));
  EXPECT_FALSE(containsControlCharacter("a b 中"));
  EXPECT_FALSE(containsControlCharacter("\xFF"));
  EXPECT_TRUE(containsCc("a\x01"));
  EXPECT_FALSE(containsCc("a\u200D"));
  EXPECT_TRUE(containsCf("a\u200D"));
  EXPECT_FALSE(containsCf("a\x01"));

  EXPECT_TRUE(isUnicodeNumeric(U'7'));
  EXPECT_TRUE(isUnicodeNumeric(U'\u0663'));  // ARABIC-INDIC DIGIT THREE
  EXPECT_TRUE(isUnicodeNumeric(U'\u00BD'));  // ½
  EXPECT_TRUE(isUnicodeNumeric(U'五'));
  EXPECT_TRUE(isUnicodeNumeric(U'\u2460'));  // ①
  EXPECT_FALSE(isUnicodeNumeric(U'a'));
  EXPECT_FALSE(isUnicodeNumeric(U'.'));

  EXPECT_TRUE(isAsciiDigit(U'0'));
  EXPECT_TRUE(isAsciiDigit(U'9'));
  EXPECT_FALSE(isAsciiDigit(U'\u0663'));
  EXPECT_TRUE(isAsciiDigits("0123456789"));
  EXPECT_FALSE(isAsciiDigits(""));
  EXPECT_FALSE(isAsciiDigits("12a"));
  EXPECT_FALSE(isAsciiDigits("-1"));
  EXPECT_FALSE(isAsciiDigits("١٢"));
  EXPECT_TRUE(isAsciiLetterOrDigit(U'a'));
  EXPECT_TRUE(isAsciiLetterOrDigit(U'Z'));
  EXPECT_TRUE(isAsciiLetterOrDigit(U'5'));
  EXPECT_FALSE(isAsciiLetterOrDigit(U'_'));
  EXPECT_FALSE(isAsciiLetterOrDigit(U'é'));
  EXPECT_TRUE(isAscii("abc~"));
  EXPECT_FALSE(isAscii("é"));
}

TEST(TextTest, CaseMappingIsFullUnicodeInTheRootLocale) {
  EXPECT_EQ(toUpper("straße"), "STRASSE");
  EXPECT_EQ(toUpper("abc中"), "ABC中");
  EXPECT_EQ(toUpper("ﬁ"), "FI");
  EXPECT_EQ(toLower("ÀÉÎ ABC"), "àéî abc");
  EXPECT_EQ(toLower("İ"), "i\u0307");  // root locale, not Turkish
  EXPECT_EQ(foldCase("Straße"), "strasse");
  EXPECT_EQ(foldCase("ΣΑΣ"), foldCase("σας"));
  EXPECT_EQ(foldCase("ABC中"), "abc中");
  EXPECT_TRUE(equalsIgnoringCase("Straße", "STRASSE"));
  EXPECT_TRUE(equalsIgnoringCase("\u00c9cole", "e\u0301COLE"));
  EXPECT_TRUE(equalsIgnoringCase("Admin", "aDMIN"));
  EXPECT_FALSE(equalsIgnoringCase("Admin", "Admins"));
  EXPECT_FALSE(equalsIgnoringCase("I", "\u0131"));  // dotless i is its own letter outside Turkish
  EXPECT_EQ(toUpper("i"), "I");
  EXPECT_EQ(toLower("ΣΑΣ"), "σας");   // final sigma
  EXPECT_EQ(toLower("\u212A"), "k");  // KELVIN SIGN
  EXPECT_EQ(toUpper(""), "");
  EXPECT_EQ(toUpper("a\xFF"), "A\uFFFD");
  EXPECT_EQ(asciiLower("HeLLo É"), "hello É");
  EXPECT_EQ(asciiUpper("HeLLo é"), "HELLO é");
}

TEST(TextTest, CanonicalEquivalence) {
  EXPECT_TRUE(canonicallyEquivalent("\u00E9", "e\u0301"));
  EXPECT_TRUE(canonicallyEquivalent("caf\u00E9", "cafe\u0301"));
  EXPECT_TRUE(canonicallyEquivalent("\u212B", "\u00C5"));                // ANGSTROM SIGN
  EXPECT_TRUE(canonicallyEquivalent("q\u0307\u0323", "q\u0323\u0307"));  // combining order
  EXPECT_FALSE(canonicallyEquivalent("e", "e\u0301"));
  EXPECT_FALSE(canonicallyEquivalent("\uFB01", "fi"));  // compatibility only
  EXPECT_FALSE(canonicallyEquivalent("a", "A"));
  EXPECT_TRUE(canonicallyEquivalent("", ""));
  EXPECT_EQ(toNfc("e\u0301"), "\u00E9");
  EXPECT_EQ(toNfd("\u00E9"), "e\u0301");
}

TEST(TextTest, LocalizedStandardOrderIgnoresCaseAndReadsDigitsAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"file2", "file10", -1}, {"File10", "file2", 1}, {"alice", "ALICE", 0},  {"Alice", "bob", -1},
      {"bob", "Alice", 1},     {"a9", "a09", 0},       {"user 3", "User 20", -1}, {"", "a", -1},
      {"e", "\u00E9", -1},
  };
  for (const auto& c : cases) {
    const int got = compareLocalizedStandard(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
  }
}

}  // namespace orv::kit::text
