#include "ui/V3OddsBoardLayout.h"

#include <cmath>

namespace orv::ui {

OddsFrame v3Hairline(double x, double y, double length, bool vertical, double scale) {
  if (!(scale > 0)) scale = 2;
  const double thickness = 1 / scale;
  const double width = vertical ? thickness : length;
  const double height = vertical ? length : thickness;
  auto snap = [scale](double v) { return std::round(v * scale) / scale; };
  const double minX = snap(x), maxX = snap(x + width), minY = snap(y), maxY = snap(y + height);
  return {minX, minY, maxX - minX, maxY - minY};
}

MainOddsBoardFrames MainOddsBoardFrames::compute(double W) {
  MainOddsBoardFrames f;
  f.width = W;
  const double colW = W / 4;
  for (int m = 0; m < 4; ++m) {
    for (int u = 0; u < 7; ++u) {
      const int sum = 7 * m + u;
      const double rowTop = headerHeight + rowHeight * u;
      f.balls[sum] = {m * colW + (0.34 * colW - 26) / 2 + 4, rowTop + 3, 26, 26};
      f.sumFields[sum] = {m * colW + 0.34 * colW + 4, rowTop + 4, 0.66 * colW - 12, 24};
    }
  }
  for (int o = 0; o < 4; ++o) f.waveFields[o] = {o * colW + 0.34 * colW + 4, waveTop + 4, 0.66 * colW - 12, 24};
  const double t = W / 5;
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 5; ++c) {
      f.twoFields[5 * r + c] = {c * t + 0.3 * t + 4, twoTop + twoRowHeight * r + 8, 0.7 * t - 12, 24};
    }
  }
  return f;
}

OddsFrame MainOddsBoardFrames::waveLabel(int index, double labelWidth, double labelHeight) const {
  const double colW = width / 4;
  return {index * colW + (0.34 * colW - labelWidth) / 2 + 4, waveTop + (rowHeight - labelHeight) / 2, labelWidth,
          labelHeight};
}

OddsFrame MainOddsBoardFrames::twoLabel(int index, double labelWidth, double labelHeight) const {
  const double t = width / 5;
  const int r = index / 5, c = index % 5;
  return {c * t + (0.3 * t - labelWidth) / 2 + 4, twoTop + twoRowHeight * r + (twoRowHeight - labelHeight) / 2,
          labelWidth, labelHeight};
}

SingleBallOddsBoardFrames SingleBallOddsBoardFrames::compute(double W) {
  SingleBallOddsBoardFrames f;
  const double colW = W / 3;
  f.columnWidth = colW;
  const double left = 0.32 * colW;
  // One cell: the name or ball in the left part, the field in the right.
  auto nameFrame = [&](double x, double y, double h) { return OddsFrame{x, y + (h - 16) / 2, left, 16}; };
  auto ballFrame = [&](double x, double y, double h) { return OddsFrame{x + (left - 26) / 2, y + (h - 26) / 2, 26, 26}; };
  auto fieldFrame = [&](double x, double y, double h) { return OddsFrame{x + left + 4, y + (h - 24) / 2, 0.68 * colW - 12, 24}; };
  for (int i = 0; i < 3; ++i) {
    f.dragonNames[i] = nameFrame(i * colW, dragonHeaderH, dragonRowH);
    f.dragonFields[i] = fieldFrame(i * colW, dragonHeaderH, dragonRowH);
  }
  for (int c = 0; c < 3; ++c) {
    const double x = c * colW;
    f.unifyRows[2 * c] = {x, top, colW, unifyH};
    f.unifyRows[2 * c + 1] = {x, tailUnifyTop, colW, unifyH};
    for (int n = 0; n < 10; ++n) {
      const double y = numberTop + ballRowH * n;
      f.balls[10 * c + n] = ballFrame(x, y, ballRowH);
      f.ballFields[c][n] = fieldFrame(x, y, ballRowH);
    }
    for (int t = 0; t < 4; ++t) {
      const double y = tailTop + ballRowH * t;
      f.tailNames[c][t] = nameFrame(x, y, ballRowH);
      f.tailFields[c][t] = fieldFrame(x, y, ballRowH);
    }
  }
  return f;
}

const std::vector<std::string>& mainOddsBoardKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out;
    for (int sum = 0; sum <= 27; ++sum) out.push_back("sum_" + std::to_string(sum));
    for (const char* name : {"红波", "绿波", "蓝波", "豹子", "大", "单", "极大", "大单", "大双", "小", "双", "极小", "小单", "小双"})
      out.emplace_back(name);
    return out;
  }();
  return keys;
}

const std::vector<std::string>& singleBallOddsBoardKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> out{"龙", "虎", "和"};
    for (int ball = 1; ball <= 3; ++ball) {
      const std::string prefix = "ball" + std::to_string(ball) + "_";
      for (int n = 0; n <= 9; ++n) out.push_back(prefix + std::to_string(n));
      for (const char* t : {"大", "小", "单", "双"}) out.push_back(prefix + t);
    }
    return out;
  }();
  return keys;
}

}  // namespace orv::ui
