#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "kit/Json.h"

namespace orv::foundation {

// Which of the game's two products a bet belongs to: 奥凡2.0 or 奥凡网盘.
enum class LotteryProduct {
  orvane20,
  orvaneDisk,
};

inline constexpr std::array<LotteryProduct, 2> kAllLotteryProducts = {LotteryProduct::orvane20,
                                                                      LotteryProduct::orvaneDisk};

// "orvane20", "orvane_disk".
std::string_view toString(LotteryProduct product);
// Exactly the stored words; anything else (other case, blanks around) is no product.
std::optional<LotteryProduct> parseLotteryProduct(std::string_view text);

// Which board of a product a bet item sits on: the main board (主势盘) or the single-ball boards.
enum class Gameplay {
  main,
  single,
};

inline constexpr std::array<Gameplay, 2> kAllGameplays = {Gameplay::main, Gameplay::single};

// "main", "single".
std::string_view toString(Gameplay gameplay);
std::optional<Gameplay> parseGameplay(std::string_view text);

// JSON: the stored word as a string. An unknown word is dataCorrupted, a non-string typeMismatch.
kit::json::Value toJson(LotteryProduct product);
void fromJson(const kit::json::Value& value, LotteryProduct& product);
kit::json::Value toJson(Gameplay gameplay);
void fromJson(const kit::json::Value& value, Gameplay& gameplay);

}  // namespace orv::foundation
