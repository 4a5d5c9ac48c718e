#include "kit/Regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <climits>

#include "kit/Error.h"
#include "kit/Text.h"

namespace orv::kit {

namespace {

uint32_t icuFlags(RegexOption options) {
  uint32_t flags = 0;
  if (hasOption(options, RegexOption::caseInsensitive)) flags |= UREGEX_CASE_INSENSITIVE;
  if (hasOption(options, RegexOption::allowCommentsAndWhitespace)) flags |= UREGEX_COMMENTS;
  if (hasOption(options, RegexOption::ignoreMetacharacters)) flags |= UREGEX_LITERAL;
  if (hasOption(options, RegexOption::dotMatchesLineSeparators)) flags |= UREGEX_DOTALL;
  if (hasOption(options, RegexOption::anchorsMatchLines)) flags |= UREGEX_MULTILINE;
  if (hasOption(options, RegexOption::useUnixLineSeparators)) flags |= UREGEX_UNIX_LINES;
  if (hasOption(options, RegexOption::useUnicodeWordBoundaries)) flags |= UREGEX_UWORD;
  return flags;
}

int32_t icuLength(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) throw Error("textTooLong");
  return static_cast<int32_t>(text.size());
}

icu::UnicodeString toUnicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), icuLength(text)));
}

struct UTextCloser {
  void operator()(UText* t) const { utext_close(t); }
};
using UTextPtr = std::unique_ptr<UText, UTextCloser>;

[[noreturn]] void failMatch() { throw Error("regexFailed"); }

}  // namespace

struct Regex::Impl {
  std::string pattern;
  std::unique_ptr<icu::RegexPattern> compiled;
  std::size_t groupCount = 0;
};

namespace {

// A matcher over UTF-8 text: native indexes of the UText are byte offsets.
class Utf8Matcher {
 public:
  Utf8Matcher(const icu::RegexPattern& pattern, std::string_view text) : text_(text) {
    UErrorCode status = U_ZERO_ERROR;
    utext_.reset(utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    if (U_FAILURE(status)) failMatch();
    matcher_.reset(pattern.matcher(status));
    if (U_FAILURE(status) || !matcher_) failMatch();
    matcher_->reset(utext_.get());
  }
  Utf8Matcher(const Utf8Matcher&) = delete;
  Utf8Matcher& operator=(const Utf8Matcher&) = delete;
  // The matcher refers to the UText; release it first.
  ~Utf8Matcher() { matcher_.reset(); }

  icu::RegexMatcher& matcher() { return *matcher_; }

  RegexMatch current() {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t count = matcher_->groupCount();
    RegexMatch match;
    match.groups.reserve(static_cast<std::size_t>(count) + 1);
    for (int32_t g = 0; g <= count; ++g) {
      const int64_t begin = matcher_->start64(g, status);
      const int64_t end = matcher_->end64(g, status);
      if (U_FAILURE(status)) failMatch();
      if (begin < 0 || end < 0) {
        match.groups.emplace_back(std::nullopt);
        continue;
      }
      const auto b = static_cast<std::size_t>(begin);
      const auto e = static_cast<std::size_t>(end);
      match.groups.emplace_back(RegexGroup{b, e, std::string(text_.substr(b, e - b))});
    }
    return match;
  }

 private:
  std::string_view text_;
  UTextPtr utext_;
  std::unique_ptr<icu::RegexMatcher> matcher_;
};

}  // namespace

Regex::Regex(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

Regex Regex::compile(std::string_view pattern, RegexOption options) {
  if (!text::isValidUtf8(pattern)) throw Error("invalidRegex");
  auto impl = std::make_shared<Impl>();
  impl->pattern = std::string(pattern);
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  impl->compiled.reset(icu::RegexPattern::compile(toUnicode(pattern), icuFlags(options), parseError, status));
  if (U_FAILURE(status) || !impl->compiled) throw Error("invalidRegex");
  // groupCount lives on the matcher in ICU 72.
  std::unique_ptr<icu::RegexMatcher> probe(impl->compiled->matcher(status));
  if (U_FAILURE(status) || !probe) throw Error("invalidRegex");
  impl->groupCount = static_cast<std::size_t>(probe->groupCount());
  return Regex(std::move(impl));
}

const std::string& Regex::pattern() const { return impl_->pattern; }

std::size_t Regex::groupCount() const { return impl_->groupCount; }

std::optional<std::size_t> Regex::groupNumber(std::string_view name) const {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t number = impl_->compiled->groupNumberFromName(name.data(), icuLength(name), status);
  if (U_FAILURE(status) || number <= 0) return std::nullopt;
  return static_cast<std::size_t>(number);
}

bool Regex::matchesWhole(std::string_view text) const { return matchWhole(text).has_value(); }

std::optional<RegexMatch> Regex::matchWhole(std::string_view text) const {
  Utf8Matcher m(*impl_->compiled, text);
  UErrorCode status = U_ZERO_ERROR;
  const bool found = m.matcher().matches(status);
  if (U_FAILURE(status)) failMatch();
  if (!found) return std::nullopt;
  return m.current();
}

std::optional<RegexMatch> Regex::find(std::string_view text, std::size_t startByte) const {
  if (startByte > text.size()) return std::nullopt;
  Utf8Matcher m(*impl_->compiled, text);
  UErrorCode status = U_ZERO_ERROR;
  const bool found = m.matcher().find(static_cast<int64_t>(startByte), status);
  if (U_FAILURE(status)) failMatch();
  if (!found) return std::nullopt;
  return m.current();
}

std::vector<RegexMatch> Regex::findAll(std::string_view text) const {
  std::vector<RegexMatch> out;
  Utf8Matcher m(*impl_->compiled, text);
  UErrorCode status = U_ZERO_ERROR;
  // ICU's find() steps past empty matches by itself.
  while (m.matcher().find(status)) {
    if (U_FAILURE(status)) failMatch();
    out.push_back(m.current());
  }
  if (U_FAILURE(status)) failMatch();
  return out;
}

std::optional<RegexMatch> Regex::lookingAt(std::string_view text, std::size_t startByte) const {
  if (startByte > text.size()) return std::nullopt;
  Utf8Matcher m(*impl_->compiled, text);
  UErrorCode status = U_ZERO_ERROR;
  const bool found = m.matcher().lookingAt(static_cast<int64_t>(startByte), status);
  if (U_FAILURE(status)) failMatch();
  if (!found) return std::nullopt;
  return m.current();
}

namespace {

template <typename Replace>
std::string replaceWith(const icu::RegexPattern& pattern, std::string_view text,
                        std::string_view replacementTemplate, Replace replace) {
  const icu::UnicodeString input = toUnicode(text);
  const icu::UnicodeString replacement = toUnicode(replacementTemplate);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
  if (U_FAILURE(status) || !matcher) failMatch();
  const icu::UnicodeString result = replace(*matcher, replacement, status);
  if (status == U_INDEX_OUTOFBOUNDS_ERROR || status == U_REGEX_INVALID_CAPTURE_GROUP_NAME ||
      status == U_REGEX_INVALID_STATE || status == U_ILLEGAL_ARGUMENT_ERROR) {
    throw Error("invalidReplacementTemplate");
  }
  if (U_FAILURE(status)) failMatch();
  std::string out;
  result.toUTF8String(out);
  return out;
}

}  // namespace

std::string Regex::replaceAll(std::string_view text, std::string_view replacementTemplate) const {
  return replaceWith(
      *impl_->compiled, text, replacementTemplate,
      [](icu::RegexMatcher& m, const icu::UnicodeString& r, UErrorCode& s) { return m.replaceAll(r, s); });
}

std::string Regex::replaceFirst(std::string_view text, std::string_view replacementTemplate) const {
  return replaceWith(
      *impl_->compiled, text, replacementTemplate,
      [](icu::RegexMatcher& m, const icu::UnicodeString& r, UErrorCode& s) { return m.replaceFirst(r, s); });
}

}  // namespace orv::kit
