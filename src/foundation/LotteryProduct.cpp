#include "foundation/LotteryProduct.h"

#include <string>

namespace orv::foundation {

namespace {

template <class Enum, std::size_t N>
std::optional<Enum> parseAmong(const std::array<Enum, N>& all, std::string_view text) {
  for (const Enum value : all) {
    if (toString(value) == text) return value;
  }
  return std::nullopt;
}

template <class Enum, std::size_t N>
Enum decodeAmong(const std::array<Enum, N>& all, const kit::json::Value& value, std::string_view what) {
  const std::string& text = value.asString();
  const auto parsed = parseAmong(all, text);
  if (!parsed) {
    throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "",
                           "unknown " + std::string(what) + " \"" + text + "\"");
  }
  return *parsed;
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

kit::json::Value toJson(LotteryProduct product) { return kit::json::Value(toString(product)); }

void fromJson(const kit::json::Value& value, LotteryProduct& product) {
  product = decodeAmong(kAllLotteryProducts, value, "lottery product");
}

kit::json::Value toJson(Gameplay gameplay) { return kit::json::Value(toString(gameplay)); }

void fromJson(const kit::json::Value& value, Gameplay& gameplay) {
  gameplay = decodeAmong(kAllGameplays, value, "gameplay");
}

}  // namespace orv::foundation
