#pragma once

// A thin wrapper over ICU regular expressions (the syntax of the original platform's
// NSRegularExpression). Patterns, texts and results are UTF-8; positions are byte offsets into the
// searched text. A compiled Regex is immutable and may be used from several threads at once; copies
// share the compiled pattern.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::kit {

// Compile options, named after the platform's NSRegularExpression options.
enum class RegexOption : unsigned {
  none = 0,
  caseInsensitive = 1u << 0,             // UREGEX_CASE_INSENSITIVE
  allowCommentsAndWhitespace = 1u << 1,  // UREGEX_COMMENTS
  ignoreMetacharacters = 1u << 2,        // UREGEX_LITERAL
  dotMatchesLineSeparators = 1u << 3,    // UREGEX_DOTALL
  anchorsMatchLines = 1u << 4,           // UREGEX_MULTILINE
  useUnixLineSeparators = 1u << 5,       // UREGEX_UNIX_LINES
  useUnicodeWordBoundaries = 1u << 6,    // UREGEX_UWORD
};

constexpr RegexOption operator|(RegexOption a, RegexOption b) {
  return static_cast<RegexOption>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool hasOption(RegexOption set, RegexOption option) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(option)) != 0;
}

// One capture group that took part in a match: byte offsets [begin, end) into the searched text.
struct RegexGroup {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string text;

  friend bool operator==(const RegexGroup&, const RegexGroup&) = default;
};

struct RegexMatch {
  // Index 0 is the whole match (always present); index i the i-th capture group, no value when that
  // group did not take part in the match ("(a)|(b)" against "b": group 1 absent).
  std::vector<std::optional<RegexGroup>> groups;

  const RegexGroup& whole() const { return *groups.front(); }
  std::size_t begin() const { return whole().begin; }
  std::size_t end() const { return whole().end; }
  // The text of group i, no value when the group did not take part or i is beyond the pattern's groups.
  std::optional<std::string_view> text(std::size_t i) const {
    if (i >= groups.size() || !groups[i]) return std::nullopt;
    return std::string_view(groups[i]->text);
  }
};

class Regex {
 public:
  // Compiles an ICU pattern. Throws kit::Error "invalidRegex" for a pattern that ICU refuses or that
  // is not well-formed UTF-8.
  static Regex compile(std::string_view pattern, RegexOption options = RegexOption::none);

  const std::string& pattern() const;
  // The number of capture groups (not counting the whole match).
  std::size_t groupCount() const;
  // The number of a named group "(?<name>...)", no value when the pattern has no such name.
  std::optional<std::size_t> groupNumber(std::string_view name) const;

  // Whether the whole text matches (ICU `matches`).
  bool matchesWhole(std::string_view text) const;
  std::optional<RegexMatch> matchWhole(std::string_view text) const;

  // The first match that begins at or after `startByte` (ICU `find(start)`). "^" and lookbehind still
  // see the whole text. `startByte` should lie on a character boundary; beyond the text's end there
  // is no match.
  std::optional<RegexMatch> find(std::string_view text, std::size_t startByte = 0) const;
  // Every non-overlapping match, from the start of the text.
  std::vector<RegexMatch> findAll(std::string_view text) const;

  // Anchored search: a match that begins exactly at `startByte` and need not reach the end of the
  // text (ICU `lookingAt(start)`, the platform's anchored option).
  std::optional<RegexMatch> lookingAt(std::string_view text, std::size_t startByte = 0) const;

  // Replaces every match with the template, in ICU's template syntax: "$1" or "${name}" for a group,
  // "\$" and "\\" for literal characters. Throws kit::Error "invalidReplacementTemplate" for a
  // template that names a group the pattern does not have.
  std::string replaceAll(std::string_view text, std::string_view replacementTemplate) const;
  std::string replaceFirst(std::string_view text, std::string_view replacementTemplate) const;

 private:
  struct Impl;
  explicit Regex(std::shared_ptr<const Impl> impl);
  std::shared_ptr<const Impl> impl_;
};

}  // namespace orv::kit
