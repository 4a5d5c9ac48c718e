#include "foundation/Orvane28OfficialDrawSlot.h"

#include <array>
#include <utility>

namespace orv::foundation {
namespace {

constexpr std::array<std::pair<Orvane28OfficialDrawPhase, std::string_view>, 4> kPhaseWords{{
    {Orvane28OfficialDrawPhase::running, "running"},
    {Orvane28OfficialDrawPhase::officialBreak, "officialBreak"},
    {Orvane28OfficialDrawPhase::awaitingFirstDraw, "awaitingFirstDraw"},
    {Orvane28OfficialDrawPhase::awaitingAnchor, "awaitingAnchor"},
}};

}  // namespace

std::string_view toString(Orvane28OfficialDrawPhase phase) {
  for (const auto& [value, word] : kPhaseWords) {
    if (value == phase) return word;
  }
  return {};
}

std::optional<Orvane28OfficialDrawPhase> parseOfficialDrawPhase(std::string_view text) {
  for (const auto& [value, word] : kPhaseWords) {
    if (word == text) return value;
  }
  return std::nullopt;
}

}  // namespace orv::foundation
