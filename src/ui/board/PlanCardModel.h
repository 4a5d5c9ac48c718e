#pragma once
// What one plan card of an earlier homepage shows: a plan of one product as display texts, its run
// state, its decorations, and the two keys by which the plan list keeps, moves or rebuilds its cards.
// Pure: no GTK.
#include <optional>
#include <string>
#include <vector>

#include "kit/Uuid.h"
#include "ui/DesignTokens.h"

namespace orv::ui {

struct PlanCardModel {
  enum class Kind { orvane20, webPan, temporary };
  static Rgba tint(Kind kind);
  static const char* revisionName(Kind kind);

  PlanCardModel(Kind kind, std::string serial, std::string plays, std::string amount, std::vector<std::string> lines,
                bool running);

  Kind kind;
  std::string serial;
  std::string plays;
  std::string amount;  // numbers right after "¥" show rounded to whole numbers
  std::optional<std::string> virtualAmount;
  std::vector<std::string> lines;
  bool running;
  std::optional<kit::Uuid> accountID;
  std::optional<kit::Uuid> planID;
  bool allowsManagement = true;
  std::optional<std::string> distributionTaskID;
  std::vector<std::string> distributionTaskIDs;
  std::optional<std::string> watermark;
  std::optional<Rgba> tintOverride;
  std::optional<std::string> badge;
  std::optional<std::string> identity;

  // Which plan a card stands for: identity, else "plan:<UUID>", else "distribution:<ids sorted, |>",
  // else "distribution:<id>", else "serial:<serial>".
  std::string renderIdentity() const;
  // What a card shows of it: ten texts joined by U+001F.
  std::string renderRevision() const;
};

// The card's amount texts.
namespace PlanCardText {
// "实货¥X" mirrored as "实货¥X/虚货¥X" unless a virtual amount is already there.
std::string withVirtual(const std::string& text);
// A decimal text rounded to a whole number (halves away from zero); other text unchanged.
std::string roundNumber(const std::string& text);
// Every number right after "¥" rounded with roundNumber.
std::string roundCurrency(const std::string& text);
// The amount row of a card.
std::string amountText(const PlanCardModel& model, bool showVirtual);
// The hover tip: the plays, then every line (mirrored when showVirtual), one per line.
std::string tipText(const PlanCardModel& model, bool showVirtual);
}  // namespace PlanCardText

}  // namespace orv::ui
