#include "foundation/LotteryProduct.h"

namespace orv::foundation {

namespace {

template <class Enum, std::size_t N>
std::optional<Enum> parseAmong(const std::array<Enum, N>& all, std::string_view text) {
  for (const Enum value : all) {
    if (toString(value) == text) return value;
  }
  return std::nullopt;
}

}  // namespace

std::string_view toString(LotteryProduct product) {
  switch (product) {
    case LotteryProduct::orvane20:
      return "orvane20";
    case LotteryProduct::orvaneDisk:
      return "orvane_disk";
  }
  return "orvane20";
}

std::optional<LotteryProduct> parseLotteryProduct(std::string_view text) {
  return parseAmong(kAllLotteryProducts, text);
}

std::string_view toString(Gameplay gameplay) {
  switch (gameplay) {
    case Gameplay::main:
      return "main";
    case Gameplay::single:
      return "single";
  }
  return "main";
}

std::optional<Gameplay> parseGameplay(std::string_view text) { return parseAmong(kAllGameplays, text); }

}  // namespace orv::foundation
