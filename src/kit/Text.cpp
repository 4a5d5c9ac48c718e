#include "kit/Text.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <climits>
#include <memory>

#include "kit/Error.h"
#include "kit/TextOrder.h"

namespace orv::kit::text {

namespace {

struct Decoded {
  char32_t codePoint;  // kReplacementCharacter when ill-formed
  std::size_t length;  // bytes consumed, at least 1
  bool wellFormed;
};

bool inRange(unsigned char b, unsigned char low, unsigned char high) { return b >= low && b <= high; }

// Decodes the code point at `i` (i < text.size()). An ill-formed sequence consumes its maximal
// subpart: the longest prefix of a well-formed sequence, or one byte.
Decoded decodeAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return {b0, 1, true};
  int trailCount = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t value = 0;
  if (inRange(b0, 0xC2, 0xDF)) {
    trailCount = 1;
    value = b0 & 0x1F;
  } else if (inRange(b0, 0xE0, 0xEF)) {
    trailCount = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (inRange(b0, 0xF0, 0xF4)) {
    trailCount = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return {kReplacementCharacter, 1, false};
  }
  std::size_t k = i + 1;
  for (int t = 0; t < trailCount; ++t, ++k) {
    if (k >= text.size() || !inRange(byte(k), low, high)) return {kReplacementCharacter, k - i, false};
    value = (value << 6) | (byte(k) & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {value, k - i, true};
}

// Start of the code point that ends just before `end` (end > 0), as a forward decode would read it.
// Returns the start and the decoded result.
std::pair<std::size_t, Decoded> decodeBefore(std::string_view text, std::size_t end) {
  // A well-formed sequence is at most 4 bytes; try the longest candidate start first.
  const std::size_t earliest = end >= 4 ? end - 4 : 0;
  for (std::size_t start = earliest; start < end; ++start) {
    const auto b = static_cast<unsigned char>(text[start]);
    if (b >= 0x80 && b <= 0xBF) continue;  // a trail byte cannot start a sequence
    const Decoded d = decodeAt(text.substr(0, end), start);
    if (d.wellFormed && start + d.length == end) return {start, d};
  }
  return {end - 1, Decoded{kReplacementCharacter, 1, false}};
}

template <typename Predicate>
bool anyCodePoint(std::string_view text, Predicate predicate) {
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decodeAt(text, i);
    if (predicate(d.codePoint)) return true;
    i += d.length;
  }
  return false;
}

int32_t icuLength(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) throw Error("textTooLong");
  return static_cast<int32_t>(text.size());
}

icu::UnicodeString toUnicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), icuLength(text)));
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

const icu::Normalizer2& nfd() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* instance = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status) || instance == nullptr) throw Error("icuUnavailable");
  return *instance;
}

const icu::Normalizer2& nfc() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status) || instance == nullptr) throw Error("icuUnavailable");
  return *instance;
}

icu::UnicodeString normalize(const icu::Normalizer2& normalizer, const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = normalizer.normalize(text, status);
  if (U_FAILURE(status)) throw Error("icuUnavailable");
  return out;
}

struct UTextCloser {
  void operator()(UText* t) const { utext_close(t); }
};

}  // namespace

// --- White space and newlines --------------------------------------------------------------------

bool isTrimCharacter(char32_t c) {
  if (c == U'\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) return true;
  if (c > 0x10FFFF) return false;
  return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

namespace {

std::string trimBy(std::string_view text, bool (*isTrimmed)(char32_t)) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decodeAt(text, begin);
    if (!d.wellFormed || !isTrimmed(d.codePoint)) break;
    begin += d.length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const auto [start, d] = decodeBefore(text, end);
    if (start < begin || !d.wellFormed || !isTrimmed(d.codePoint)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace

std::string trim(std::string_view text) { return trimBy(text, isTrimCharacter); }

bool isSpaceOrTab(char32_t c) {
  if (c == U'\t') return true;
  if (c > 0x10FFFF) return false;
  return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string trimSpacesAndTabs(std::string_view text) { return trimBy(text, isSpaceOrTab); }

bool isBlank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decodeAt(text, i);
    if (!d.wellFormed || !isTrimCharacter(d.codePoint)) return false;
    i += d.length;
  }
  return true;
}

bool containsTrimCharacter(std::string_view text) { return anyCodePoint(text, isTrimCharacter); }

// --- UTF-8 ---------------------------------------------------------------------------------------

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decodeAt(text, i);
    if (!d.wellFormed) return false;
    i += d.length;
  }
  return true;
}

std::u32string codePoints(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decodeAt(text, i);
    out.push_back(d.codePoint);
    i += d.length;
  }
  return out;
}

std::optional<std::u32string> decodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = decodeAt(text, i);
    if (!d.wellFormed) return std::nullopt;
    out.push_back(d.codePoint);
    i += d.length;
  }
  return out;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacementCharacter;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encodeUtf8(std::u32string_view codePoints) {
  std::string out;
  out.reserve(codePoints.size());
  for (const char32_t c : codePoints) appendUtf8(out, c);
  return out;
}

std::size_t codePointCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) i += decodeAt(text, i).length;
  return count;
}

namespace {

// Runs `visit(boundary)` for every grapheme boundary after the start (byte offsets into `text`) until
// it returns false.
template <class Visit>
void forEachGraphemeBoundary(std::string_view text, Visit visit) {
  // Making a break iterator loads rules; each thread keeps one.
  thread_local std::unique_ptr<icu::BreakIterator> iterator;
  UErrorCode status = U_ZERO_ERROR;
  if (!iterator) {
    iterator.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
      iterator.reset();
      throw Error("icuUnavailable");
    }
  }
  std::unique_ptr<UText, UTextCloser> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
  if (U_FAILURE(status)) throw Error("icuUnavailable");
  iterator->setText(utext.get(), status);
  if (U_FAILURE(status)) throw Error("icuUnavailable");
  iterator->first();
  for (int32_t boundary = iterator->next(); boundary != icu::BreakIterator::DONE; boundary = iterator->next()) {
    if (!visit(static_cast<std::size_t>(boundary))) break;
  }
  // The iterator keeps a shallow clone of the UText that points at `text`; it is never read again
  // before the next call gives it new text.
}

}  // namespace

std::size_t graphemeCount(std::string_view text) {
  if (text.empty()) return 0;
  std::size_t count = 0;
  forEachGraphemeBoundary(text, [&](std::size_t) {
    ++count;
    return true;
  });
  return count;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
  if (text.empty() || count == 0) return {};
  std::size_t end = 0;
  std::size_t taken = 0;
  forEachGraphemeBoundary(text, [&](std::size_t boundary) {
    end = boundary;
    return ++taken < count;
  });
  return std::string(text.substr(0, std::min(end, text.size())));
}

std::vector<std::string_view> graphemeClusters(std::string_view text) {
  std::vector<std::string_view> clusters;
  if (text.empty()) return clusters;
  std::size_t start = 0;
  forEachGraphemeBoundary(text, [&](std::size_t boundary) {
    const std::size_t end = std::min(boundary, text.size());
    if (end > start) clusters.push_back(text.substr(start, end - start));
    start = end;
    return true;
  });
  if (start < text.size()) clusters.push_back(text.substr(start));
  return clusters;
}

// --- General categories --------------------------------------------------------------------------

bool isControl(char32_t c) { return c <= 0x10FFFF && u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR; }

bool isFormat(char32_t c) { return c <= 0x10FFFF && u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR; }

bool isControlOrFormat(char32_t c) { return isControl(c) || isFormat(c); }

bool containsControlCharacter(std::string_view text) { return anyCodePoint(text, isControlOrFormat); }

bool containsCc(std::string_view text) { return anyCodePoint(text, isControl); }

bool containsCf(std::string_view text) { return anyCodePoint(text, isFormat); }

bool isUnicodeNumeric(char32_t c) {
  if (c > 0x10FFFF) return false;
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isAsciiDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// --- Case and normalisation ----------------------------------------------------------------------

std::string toLower(std::string_view text) {
  icu::UnicodeString u = toUnicode(text);
  u.toLower(icu::Locale::getRoot());
  return toUtf8(u);
}

std::string toUpper(std::string_view text) {
  icu::UnicodeString u = toUnicode(text);
  u.toUpper(icu::Locale::getRoot());
  return toUtf8(u);
}

std::string foldCase(std::string_view text) {
  icu::UnicodeString u = toUnicode(text);
  u.foldCase(U_FOLD_CASE_DEFAULT);
  return toUtf8(u);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const icu::Normalizer2& form = nfd();
  icu::UnicodeString left = normalize(form, toUnicode(a));
  icu::UnicodeString right = normalize(form, toUnicode(b));
  left.foldCase(U_FOLD_CASE_DEFAULT);
  right.foldCase(U_FOLD_CASE_DEFAULT);
  // Folding can leave combining marks out of canonical order, so normalise once more.
  return normalize(form, left) == normalize(form, right);
}

namespace {
// One collator per thread (a collator is not to be shared between threads while it compares).
const icu::Collator* ignoringCaseCollator() {
  thread_local const std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    // The C and POSIX locales map to ICU's "en_US_POSIX", whose collation orders letters like ASCII
    // (case apart): those get the root collation.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !made) return std::unique_ptr<icu::Collator>();
    made->setStrength(icu::Collator::SECONDARY);
    return made;
  }();
  return collator.get();
}
}  // namespace

int compareLocalizedIgnoringCase(std::string_view a, std::string_view b) {
  const icu::Collator* collator = ignoringCaseCollator();
  if (collator == nullptr) return foldCase(a).compare(foldCase(b));
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result = collator->compareUTF8(
      icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
      icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
  if (U_FAILURE(status)) return foldCase(a).compare(foldCase(b));
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

std::string localizedIgnoringCaseSortKey(std::string_view text) {
  const icu::Collator* collator = ignoringCaseCollator();
  if (collator == nullptr) return foldCase(text);
  const icu::UnicodeString unicode = toUnicode(text);
  std::string key(64, '\0');
  int32_t length = collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
  if (length > static_cast<int32_t>(key.size())) {
    key.resize(static_cast<std::size_t>(length));
    length = collator->getSortKey(unicode, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
  }
  if (length <= 0) return foldCase(text);
  key.resize(static_cast<std::size_t>(length));
  return key;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string toNfc(std::string_view text) { return toUtf8(normalize(nfc(), toUnicode(text))); }

std::string toNfd(std::string_view text) { return toUtf8(normalize(nfd(), toUnicode(text))); }

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const icu::Normalizer2& form = nfd();
  return normalize(form, toUnicode(a)) == normalize(form, toUnicode(b));
}

int compareLocalizedStandard(std::string_view a, std::string_view b) {
  // A collator is costly to open; each thread keeps one for the locale it was made in.
  thread_local std::unique_ptr<icu::Collator> collator;
  thread_local std::string collatorLocale;
  // The C and POSIX locales map to "en_US_POSIX", whose collation is a strict code order that keeps
  // letter case apart whatever the strength: the root collation stands in for them.
  const icu::Locale& current = icu::Locale::getDefault();
  const icu::Locale& locale = std::string_view(current.getName()) == "en_US_POSIX" ? icu::Locale::getRoot() : current;
  UErrorCode status = U_ZERO_ERROR;
  if (!collator || collatorLocale != locale.getName()) {
    collator.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) {
      collator.reset();
      throw Error("icuUnavailable");
    }
    // Secondary strength: accents count, letter case does not.
    collator->setStrength(icu::Collator::SECONDARY);
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    if (U_FAILURE(status)) {
      collator.reset();
      throw Error("icuUnavailable");
    }
    collatorLocale = locale.getName();
  }
  const UCollationResult result = collator->compareUTF8(icu::StringPiece(a.data(), icuLength(a)),
                                                        icu::StringPiece(b.data(), icuLength(b)), status);
  if (U_FAILURE(status)) throw Error("icuUnavailable");
  return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

}  // namespace orv::kit::text
