#include "ui/V3OddsSettingsLayout.h"

#include <algorithm>
#include <cmath>

namespace orv::ui {

OddsSectionFrames OddsSectionFrames::compute(double W, double H, const Fitting& f) {
  OddsSectionFrames out;
  if (W <= 0 || H <= 0) return out;
  out.placed = true;
  out.scale = std::min(1.6, std::max(1.0, (H - 60 - 28 - 40 - 20) / boardPanelHeight));
  out.boardHeight = boardPanelHeight * out.scale;
  out.rebateWidth = std::max(370.0, std::min(440.0, std::floor(W * 0.27)));
  out.oddsWidth = W - 56 - 20 - out.rebateWidth;
  out.rebateX = 28 + out.oddsWidth + 20;
  out.buttonRowY = 88 + out.boardHeight + 12;
  const double L = out.oddsWidth, R = out.rebateWidth, A = out.rebateX, B = out.boardHeight, Y = out.buttonRowY;

  out.lottery = {28, 20, f.lottery, 28};
  out.rulesButton = {out.lottery.maxX() + 12, 20, f.rulesButton, 28};
  out.hotLabel = {out.rulesButton.maxX() + 24, 25, f.hotLabel, 18};
  out.hotField = {out.hotLabel.maxX() + 8, 22, 64, 24};
  out.oddsTitle = {32, 60, L - 4, 22};
  out.rebateTitle = {A + 4, 60, R - 4, 22};
  out.panel = {28, 88, L, B};
  out.rebates = {A, 88, R, B};

  // Right-aligned, last first, 7 apart.
  auto placeRight = [Y](std::vector<std::pair<OddsFrame*, double>> buttons, double maxX) {
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
      const double x = maxX - it->second;
      *it->first = {x, Y, it->second, 28};
      maxX = x - 7;
    }
  };
  placeRight({{&out.resetButton, f.resetButton}, {&out.saveButton, f.saveButton}}, 28 + L);
  placeRight({{&out.rebateResetButton, f.rebateResetButton}, {&out.rebateSaveButton, f.rebateSaveButton}}, A + R);
  out.feedback = {32, Y + 5, std::max(0.0, out.resetButton.x - 28 - 16), 18};
  out.rebateFeedback = {A + 4, Y + 5, std::max(0.0, out.rebateResetButton.x - A - 16), 18};
  return out;
}

RebateRowFrames RebateRowFrames::compute(double W, double H, bool isHeader) {
  RebateRowFrames out;
  out.playWidth = std::max(80.0, std::floor(W * 0.21));
  const double pw = out.playWidth;
  const double c = (W - pw) / 4;
  out.label = {2, 0, pw - 4, H};
  const double e = isHeader ? 1 : 4;
  const double h = isHeader ? H : 24;
  for (int i = 0; i < 4; ++i) {
    out.fields.push_back({pw + i * c + e, (H - h) / 2, c - 2 * e, h});
    out.dividerXs.push_back(pw + i * c);
  }
  return out;
}

double fitOddsFontSize(double boundsWidth, const std::string& text, double current,
                       const std::function<double(const std::string&, double)>& measure) {
  const double available = std::max(0.0, boundsWidth - 10);
  if (available <= 0) return current;
  for (double size = 13; size > 8.5; size -= 0.5) {
    if (measure(text, size) <= available) return size;
  }
  return 8.5;
}

}  // namespace orv::ui
