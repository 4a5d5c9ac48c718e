#include "foundation/Orvane28DrawFacts.h"

#include <array>
#include <string>
#include <utility>

namespace orv::foundation {
namespace {

template <typename Enum, std::size_t N>
std::string_view wordOf(const std::array<std::pair<Enum, std::string_view>, N>& words, Enum value) {
  for (const auto& [candidate, word] : words) {
    if (candidate == value) return word;
  }
  return {};
}

template <typename Enum, std::size_t N>
std::optional<Enum> valueOf(const std::array<std::pair<Enum, std::string_view>, N>& words, std::string_view text) {
  for (const auto& [candidate, word] : words) {
    if (word == text) return candidate;
  }
  return std::nullopt;
}

constexpr std::array<std::pair<Orvane28Product, std::string_view>, 2> kProductWords{{
    {Orvane28Product::orvane20, "orvane20"},
    {Orvane28Product::orvaneDisk, "orvaneDisk"},
}};

constexpr std::array<std::pair<Orvane28OfficialDrawPublishOutcome, std::string_view>, 4> kOutcomeWords{{
    {Orvane28OfficialDrawPublishOutcome::accepted, "accepted"},
    {Orvane28OfficialDrawPublishOutcome::alreadyCurrent, "alreadyCurrent"},
    {Orvane28OfficialDrawPublishOutcome::rejectedStale, "rejectedStale"},
    {Orvane28OfficialDrawPublishOutcome::rejectedConflict, "rejectedConflict"},
}};

}  // namespace

std::string_view toString(Orvane28Product product) { return wordOf(kProductWords, product); }
std::optional<Orvane28Product> parseProduct(std::string_view text) { return valueOf(kProductWords, text); }

std::string_view toString(Orvane28OfficialDrawPublishOutcome outcome) { return wordOf(kOutcomeWords, outcome); }
std::optional<Orvane28OfficialDrawPublishOutcome> parseOfficialDrawPublishOutcome(std::string_view text) {
  return valueOf(kOutcomeWords, text);
}

std::string_view toString(Orvane28SharedFactsPersistenceError) { return "corruptSnapshot"; }

Orvane28SharedFactsPersistenceException::Orvane28SharedFactsPersistenceException(Orvane28SharedFactsPersistenceError error)
    : kit::Error(std::string(toString(error))), error_(error) {}

}  // namespace orv::foundation
