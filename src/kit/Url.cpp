#include "kit/Url.h"

#include "kit/Text.h"

namespace orv::kit {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }
bool isPchar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@'; }

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Whether every character is allowed by `allowed` or is part of a well-formed "%XX" escape.
template <typename Allowed>
bool isEncodedRun(std::string_view text, Allowed allowed) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%') {
      if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
      i += 2;
    } else if (!allowed(text[i])) {
      return false;
    }
  }
  return true;
}

bool isScheme(std::string_view text) {
  if (text.empty() || !isAlpha(text[0])) return false;
  for (const char c : text) {
    if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) return false;
  }
  return true;
}

// dec-octet "." dec-octet "." dec-octet "." dec-octet, without leading zeros.
bool isIpv4Address(std::string_view text) {
  int parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    int value = 0;
    for (const char c : part) {
      if (!isDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts == 4;
}

// Counts the 16-bit pieces of a run of "h16:h16:..." (an IPv4 address allowed last when `allowIpv4`);
// no value when malformed. An empty run counts 0.
std::optional<int> ipv6Pieces(std::string_view run, bool allowIpv4) {
  if (run.empty()) return 0;
  int pieces = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = run.find(':', start);
    const std::string_view part =
        run.substr(start, colon == std::string_view::npos ? run.npos : colon - start);
    if (colon == std::string_view::npos && allowIpv4 && part.find('.') != std::string_view::npos) {
      if (!isIpv4Address(part)) return std::nullopt;
      return pieces + 2;
    }
    if (part.empty() || part.size() > 4) return std::nullopt;
    for (const char c : part) {
      if (!isHexDigit(c)) return std::nullopt;
    }
    ++pieces;
    if (colon == std::string_view::npos) return pieces;
    start = colon + 1;
  }
}

bool isIpv6Address(std::string_view text) {
  const std::size_t gap = text.find("::");
  if (gap == std::string_view::npos) {
    const auto pieces = ipv6Pieces(text, true);
    return pieces && *pieces == 8;
  }
  if (text.find("::", gap + 1) != std::string_view::npos) return false;
  const auto left = ipv6Pieces(text.substr(0, gap), false);
  const auto right = ipv6Pieces(text.substr(gap + 2), true);
  return left && right && *left + *right <= 7;
}

// "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
bool isIpvFuture(std::string_view text) {
  if (text.size() < 4 || (text[0] != 'v' && text[0] != 'V')) return false;
  const std::size_t dot = text.find('.');
  if (dot == std::string_view::npos || dot < 2 || dot + 1 >= text.size()) return false;
  for (std::size_t i = 1; i < dot; ++i) {
    if (!isHexDigit(text[i])) return false;
  }
  for (std::size_t i = dot + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (!(isUnreserved(c) || isSubDelim(c) || c == ':')) return false;
  }
  return true;
}

bool isIpLiteral(std::string_view host) {
  if (host.size() < 2 || host.front() != '[' || host.back() != ']') return false;
  const std::string_view inside = host.substr(1, host.size() - 2);
  return isIpv6Address(inside) || isIpvFuture(inside);
}

bool isRegName(std::string_view host) {
  return isEncodedRun(host, [](char c) { return isUnreserved(c) || isSubDelim(c); });
}

struct Authority {
  std::optional<std::string> userInfo;
  std::string host;
  std::optional<std::uint16_t> port;
  bool emptyPort = false;
};

std::optional<Authority> parseAuthority(std::string_view text) {
  Authority out;
  const std::size_t at = text.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userInfo = text.substr(0, at);
    if (!isEncodedRun(userInfo, [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; })) {
      return std::nullopt;
    }
    out.userInfo = std::string(userInfo);
    text.remove_prefix(at + 1);
  }
  std::string_view host;
  std::string_view rest;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(0, close + 1);
    rest = text.substr(close + 1);
    if (!isIpLiteral(host)) return std::nullopt;
  } else {
    const std::size_t colon = text.find(':');
    host = text.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    if (!isRegName(host)) return std::nullopt;
  }
  out.host = std::string(host);
  if (!rest.empty()) {
    if (rest.front() != ':') return std::nullopt;
    const std::string_view digits = rest.substr(1);
    if (digits.empty()) {
      out.emptyPort = true;
    } else {
      if (digits.size() > 5 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
      unsigned value = 0;
      for (const char c : digits) {
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
      }
      if (value > 65535) return std::nullopt;
      out.port = static_cast<std::uint16_t>(value);
    }
  }
  return out;
}

std::optional<std::string> userInfoPart(const std::optional<std::string>& userInfo, bool password) {
  if (!userInfo) return std::nullopt;
  const std::size_t colon = userInfo->find(':');
  if (password) {
    if (colon == std::string::npos) return std::nullopt;
    return percentDecode(std::string_view(*userInfo).substr(colon + 1));
  }
  return percentDecode(std::string_view(*userInfo).substr(0, colon));
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) return std::nullopt;
  }
  Url url;
  // scheme ":"
  const std::size_t schemeEnd = text.find_first_of(":/?#");
  if (schemeEnd == std::string_view::npos || text[schemeEnd] != ':') return std::nullopt;
  if (!isScheme(text.substr(0, schemeEnd))) return std::nullopt;
  url.scheme = std::string(text.substr(0, schemeEnd));
  std::string_view rest = text.substr(schemeEnd + 1);

  // "//" authority
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t authorityEnd = rest.find_first_of("/?#");
    auto authority = parseAuthority(rest.substr(0, authorityEnd));
    if (!authority) return std::nullopt;
    url.userInfo = std::move(authority->userInfo);
    url.host = std::move(authority->host);
    url.port = authority->port;
    url.emptyPort = authority->emptyPort;
    rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  }

  // path, "?" query, "#" fragment
  const std::size_t pathEnd = rest.find_first_of("?#");
  const std::string_view path = rest.substr(0, pathEnd);
  if (!isEncodedRun(path, [](char c) { return isPchar(c) || c == '/'; })) return std::nullopt;
  url.path = std::string(path);
  rest = pathEnd == std::string_view::npos ? std::string_view() : rest.substr(pathEnd);

  const auto queryOrFragmentChar = [](char c) { return isPchar(c) || c == '/' || c == '?'; };
  if (!rest.empty() && rest.front() == '?') {
    const std::size_t queryEnd = rest.find('#');
    const std::string_view query =
        rest.substr(1, queryEnd == std::string_view::npos ? rest.npos : queryEnd - 1);
    if (!isEncodedRun(query, queryOrFragmentChar)) return std::nullopt;
    url.query = std::string(query);
    rest = queryEnd == std::string_view::npos ? std::string_view() : rest.substr(queryEnd);
  }
  if (!rest.empty()) {  // rest.front() == '#'
    const std::string_view fragment = rest.substr(1);
    if (!isEncodedRun(fragment, queryOrFragmentChar)) return std::nullopt;
    url.fragment = std::string(fragment);
  }
  return url;
}

namespace {

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view input) {
  std::string output;
  while (!input.empty()) {
    if (input.starts_with("../")) {
      input.remove_prefix(3);
    } else if (input.starts_with("./")) {
      input.remove_prefix(2);
    } else if (input.starts_with("/./")) {
      input.remove_prefix(2);
    } else if (input == "/.") {
      input = "/";
    } else if (input.starts_with("/../") || input == "/..") {
      input = input.size() == 3 ? std::string_view("/") : input.substr(3);
      const auto slash = output.rfind('/');
      output.erase(slash == std::string::npos ? 0 : slash);
    } else if (input == "." || input == "..") {
      input = {};
    } else {
      const std::size_t next = input.find('/', input.front() == '/' ? 1 : 0);
      output.append(input.substr(0, next));
      input = next == std::string_view::npos ? std::string_view() : input.substr(next);
    }
  }
  return output;
}

}  // namespace

std::optional<Url> Url::resolve(std::string_view reference) const {
  // A reference with a scheme is absolute; any other is read behind a stand-in scheme, which keeps
  // its authority, path, query and fragment as written.
  std::optional<Url> ref = Url::parse(reference);
  bool relative = false;
  if (!ref) {
    const std::size_t colon = reference.find_first_of(":/?#");
    if (colon != std::string_view::npos && reference[colon] == ':') return std::nullopt;  // a bad scheme
    ref = Url::parse("x:" + std::string(reference));
    if (!ref) return std::nullopt;
    relative = true;
  }
  Url target;
  if (!relative) {
    target = *ref;
    target.path = removeDotSegments(ref->path);
    return target;
  }
  target.scheme = scheme;
  if (ref->host) {
    target.userInfo = ref->userInfo;
    target.host = ref->host;
    target.port = ref->port;
    target.emptyPort = ref->emptyPort;
    target.path = removeDotSegments(ref->path);
    target.query = ref->query;
  } else {
    target.userInfo = userInfo;
    target.host = host;
    target.port = port;
    target.emptyPort = emptyPort;
    if (ref->path.empty()) {
      target.path = path;
      target.query = ref->query ? ref->query : query;
    } else {
      if (ref->path.front() == '/') {
        target.path = removeDotSegments(ref->path);
      } else {
        // Merge (section 5.2.3): the base path up to its last "/", or "/" under an empty path
        // with an authority.
        std::string merged;
        if (host && path.empty()) {
          merged = "/" + ref->path;
        } else {
          const auto slash = path.rfind('/');
          merged = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ref->path;
        }
        target.path = removeDotSegments(merged);
      }
      target.query = ref->query;
    }
  }
  target.fragment = ref->fragment;
  return target;
}

std::string Url::toString() const {
  std::string out = scheme;
  out.push_back(':');
  if (host) {
    out += "//";
    if (userInfo) {
      out += *userInfo;
      out.push_back('@');
    }
    out += *host;
    if (port) {
      out.push_back(':');
      out += std::to_string(*port);
    } else if (emptyPort) {
      out.push_back(':');
    }
  }
  out += path;
  if (query) {
    out.push_back('?');
    out += *query;
  }
  if (fragment) {
    out.push_back('#');
    out += *fragment;
  }
  return out;
}

bool Url::isWellFormed() const {
  if (!host && (userInfo || port || emptyPort)) return false;
  if (port && emptyPort) return false;
  const auto reparsed = parse(toString());
  return reparsed && *reparsed == *this;
}

std::string Url::normalizedScheme() const { return text::asciiLower(scheme); }

std::optional<std::string> Url::decodedHost() const {
  if (!host) return std::nullopt;
  return percentDecode(*host);
}

std::optional<std::string> Url::normalizedHost() const {
  auto decoded = decodedHost();
  if (!decoded) return std::nullopt;
  return text::asciiLower(*decoded);
}

std::optional<std::string> Url::user() const { return userInfoPart(userInfo, false); }

std::optional<std::string> Url::password() const { return userInfoPart(userInfo, true); }

bool Url::hasIpLiteralHost() const { return host && isIpLiteral(*host); }

std::string percentEncode(std::string_view text, std::string_view alsoAllowed) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (isUnreserved(c) || (c != '%' && alsoAllowed.find(c) != std::string_view::npos)) {
      out.push_back(c);
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return std::nullopt;
    out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
    i += 2;
  }
  return out;
}

}  // namespace orv::kit
