#pragma once

// Base64 of RFC 4648: the standard alphabet with padding, and the URL-safe alphabet without padding
// (PKCE verifiers and challenges, state values).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::kit::base64 {

// Standard alphabet ("+/"), padded with '=' to a multiple of four characters.
std::string encode(std::span<const std::uint8_t> bytes);
std::string encode(std::string_view bytes);

// URL-safe alphabet ("-_"), no padding.
std::string encodeUrl(std::span<const std::uint8_t> bytes);
std::string encodeUrl(std::string_view bytes);

// Strict decoding of the standard alphabet: only 'A'-'Z', 'a'-'z', '0'-'9', '+' and '/', the length a
// multiple of four, '=' only as one or two final padding characters. White space, line breaks, the
// URL-safe characters and missing padding are refused (no value). The empty text decodes to no bytes.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

// Strict decoding of the URL-safe alphabet without padding (a length of 4n+1 is refused).
std::optional<std::vector<std::uint8_t>> decodeUrl(std::string_view text);

}  // namespace orv::kit::base64
