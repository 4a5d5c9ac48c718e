#pragma once
// The frame arithmetic of the odds and rebate settings (section, rebate grid rows, odds fields, rules
// sheet): pure functions of sizes, so that the views only place what these give.
#include <functional>
#include <string>
#include <vector>

namespace orv::ui {

struct OddsFrame {
  double x = 0, y = 0, width = 0, height = 0;
  double maxX() const { return x + width; }
  friend bool operator==(const OddsFrame&, const OddsFrame&) = default;
};

// The odds settings section at bounds W × H, given its children's own (fitting) widths.
struct OddsSectionFrames {
  struct Fitting {
    double lottery = 0, rulesButton = 0, hotLabel = 0, resetButton = 0, saveButton = 0;
    double rebateResetButton = 0, rebateSaveButton = 0;
  };
  static constexpr double boardPanelHeight = 530;  // the board panel at scale 1

  bool placed = false;  // false when W or H is not positive: nothing is placed
  double scale = 1;     // s = min(1.6, max(1, (H − 148) / 530))
  double boardHeight = 0, rebateWidth = 0, oddsWidth = 0, rebateX = 0, buttonRowY = 0;  // B, R, L, A, Y
  OddsFrame lottery, rulesButton, hotLabel, hotField, oddsTitle, rebateTitle, panel, rebates;
  OddsFrame resetButton, saveButton, feedback, rebateResetButton, rebateSaveButton, rebateFeedback;

  static OddsSectionFrames compute(double W, double H, const Fitting& fitting);
};

// A rebate grid row of width W and height H: the play column and the four market fields.
struct RebateRowFrames {
  double playWidth = 0;  // max(80, ⌊0.21 W⌋)
  OddsFrame label;
  std::vector<OddsFrame> fields;
  std::vector<double> dividerXs;  // left edge of each market column
  static RebateRowFrames compute(double W, double H, bool isHeader);
};

// The font size that lets `text` fit a field `boundsWidth` wide: 13, 12.5, … 9 by measuring, else 8.5.
// Returns `current` unchanged when the field is 10 wide or narrower.
double fitOddsFontSize(double boundsWidth, const std::string& text, double current,
                       const std::function<double(const std::string& text, double size)>& measure);

// The content height of the product rules sheet: the longest rules text's height h, the note's height,
// and 158 of margins, spacing and the button row.
inline double productRulesSheetHeight(double longestBodyHeight, double noteHeight) {
  return longestBodyHeight + noteHeight + 22 + 28 + 12 + 12 + 18 + 32 + 22 + 12;
}
inline constexpr double kProductRulesSheetWidth = 640;
inline constexpr double kProductRulesTextWidth = 584;

}  // namespace orv::ui
