#pragma once

#include <string>
#include <string_view>

#include "foundation/LotteryProduct.h"

namespace orv::foundation {

// Turns the item key of a bet plan line, as the plan writes it (大, 13, 第一球 大, (Q2) 7, 龙), into the
// betting platform's key code (DX1, HZ14, B1LM_DA, B2QH7, LHH_L), and folds key codes into the one
// form under which bets are compared when they are verified. Stateless; every failure is
// CoreBettingError::BetPlanItemKeyUnmapped.
//
// Digits are ASCII digits only: a full-width or other script's digit is never a sum or a ball number.
struct BetPlanKeyCodeMapper {
  BetPlanKeyCodeMapper() = delete;

  // Drops a trailing amount label (" 实货金额", " 虚货金额", only after white space), folds each run
  // of white space into one blank and trims both ends. Never fails.
  static std::string cleanItemKey(std::string_view itemKey);

  // The main board: a sum 0 to 27 ("05" is 5) gives HZ1 to HZ28; otherwise one of the fixed two-sided,
  // colour-wave and 豹子 codes. Dragon, tiger and tie are not main-board keys.
  static std::string mainKeyCode(std::string_view itemKey);

  // The single-ball boards: 龙/虎/和, or a ball given as "(Q1)" (optionally after 第一球 and the like,
  // the Q number wins) or as "第一球", followed by a digit or one of 大 小 单 双.
  static std::string singleKeyCode(std::string_view itemKey);

  static std::string keyCode(std::string_view itemKey, Gameplay gameplay);

  // Trimmed, upper-cased, zeros after the letter prefix dropped (HZ05 → HZ5), aliases folded
  // (DS4 → DS2), ball codes as Q<ball><selection> (B2QH7 → Q27, B1LM_DA → Q1大), dragon-tiger as
  // LH1-LH3. Never fails; codes no rule names come back trimmed and upper-cased.
  static std::string canonicalForVerification(std::string_view keyCode);
};

}  // namespace orv::foundation
