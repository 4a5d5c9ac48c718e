#pragma once

// The program's Unicode text rules over UTF-8 strings (ICU underneath, kept out of this header).
//
// Every function takes and returns UTF-8. None of them fails on ill-formed UTF-8: where a function must
// read code points, each maximal ill-formed subsequence (the W3C/WHATWG rule that ICU follows) reads as
// one U+FFFD REPLACEMENT CHARACTER, which is not white space, not a control or format character and
// not numeric. Functions that return text return that text with the same replacement, except `trim`,
// which never touches the bytes it keeps. `isValidUtf8` and `decodeUtf8` tell callers that must refuse
// ill-formed input.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::kit::text {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// --- White space and newlines --------------------------------------------------------------------

// The trim set ("white space and newlines"): the space separators (general category Zs), TAB,
// U+000A to U+000D, U+0085, U+2028 and U+2029.
bool isTrimCharacter(char32_t c);

// The text without the trim-set characters at both ends. Trimming stops at an ill-formed byte, which
// is kept as it is.
std::string trim(std::string_view text);

// The narrower set ("white spaces", line breaks kept): the space separators (general category Zs) and
// TAB. Form fields that must keep a typed line break trim with it.
bool isSpaceOrTab(char32_t c);
// The text without space separators and TABs at both ends; line breaks stay. Stops at an ill-formed
// byte as `trim` does.
std::string trimSpacesAndTabs(std::string_view text);

// Whether the text is empty after `trim`.
bool isBlank(std::string_view text);

// Whether any character of the text is in the trim set.
bool containsTrimCharacter(std::string_view text);

// --- UTF-8 ---------------------------------------------------------------------------------------

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view text);

// The code points of the text; each ill-formed subsequence becomes one U+FFFD.
std::u32string codePoints(std::string_view text);

// The code points of the text, or no value when the text is not well-formed UTF-8.
std::optional<std::u32string> decodeUtf8(std::string_view text);

// UTF-8 of the code points; a surrogate or a value above U+10FFFF is written as U+FFFD.
std::string encodeUtf8(std::u32string_view codePoints);
void appendUtf8(std::string& out, char32_t c);

// The number of code points (ill-formed subsequences count one each).
std::size_t codePointCount(std::string_view text);

// The number of user-perceived characters (extended grapheme clusters, ICU's character break
// iterator in the root locale): "👨‍👩‍👧" and "e\u0301" count 1 each, "" counts 0.
std::size_t graphemeCount(std::string_view text);
// The first `count` user-perceived characters of the text (all of it when it has no more).
std::string graphemePrefix(std::string_view text, std::size_t count);
// The user-perceived characters of the text in order, each a view into `text` ("" has none).
std::vector<std::string_view> graphemeClusters(std::string_view text);

// --- General categories --------------------------------------------------------------------------

bool isControl(char32_t c);  // general category Cc
bool isFormat(char32_t c);   // general category Cf
// The "control characters" of the original platform (Foundation's set): Cc or Cf.
bool isControlOrFormat(char32_t c);

// Whether any character is in Cc or Cf (Foundation's control-character set, what the original's
// checks used: a zero-width joiner or a BOM counts).
bool containsControlCharacter(std::string_view text);
// Whether any character is in Cc alone.
bool containsCc(std::string_view text);
// Whether any character is in Cf alone.
bool containsCf(std::string_view text);

// Whether ICU gives the code point a numeric type (decimal, digit or numeric): "7", "٣", "½", "五".
bool isUnicodeNumeric(char32_t c);

constexpr bool isAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
constexpr bool isAsciiLetter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
constexpr bool isAsciiLetterOrDigit(char32_t c) { return isAsciiDigit(c) || isAsciiLetter(c); }
constexpr bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Whether the text is non-empty and holds only '0' to '9'.
bool isAsciiDigits(std::string_view text);

// --- Case and normalisation ----------------------------------------------------------------------

// Full Unicode case mapping in the root locale ("ß" upper-cases to "SS", "İ" lower-cases to "i̇").
std::string toLower(std::string_view text);
std::string toUpper(std::string_view text);

// Full Unicode case folding (the default folding of CaseFolding.txt, no Turkic special case):
// "Straße" folds to "strasse", "ΣΑΣ" and "σας" both fold to "σασ".
std::string foldCase(std::string_view text);

// Whether the texts are equal ignoring case: equal after full case folding and canonical
// decomposition, the platform's case-insensitive comparison ("Straße" and "STRASSE", "É" and "e\u0301").
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Only 'A'-'Z' / 'a'-'z' change; every other byte is kept.
std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);

// Unicode normal forms C and D.
std::string toNfc(std::string_view text);
std::string toNfd(std::string_view text);

// Whether the two texts are canonically equivalent (equal after NFD): the platform's string equality.
// "é" (U+00E9) and "e\u0301" are equivalent.
bool canonicallyEquivalent(std::string_view a, std::string_view b);

// --- Order ---------------------------------------------------------------------------------------

// The order in which a file browser lists names: ICU collation in the current locale with letter case
// ignored and runs of digits compared by numeric value ("file2" before "File10"). Negative, zero or
// positive as `a` sorts before, together with or after `b`.
int compareLocalizedStandard(std::string_view a, std::string_view b);

}  // namespace orv::kit::text
