#include "ui/board/BoardGeometry.h"

#include <algorithm>
#include <cmath>

namespace orv::ui {

namespace {

const std::array<const char*, 4> kBoardWaveNames{"红波", "绿波", "蓝波", "豹子"};
const std::array<const char*, 10> kBoardTwoNames{"大", "单", "极大", "大单", "大双", "小", "双", "极小", "小单", "小双"};
const std::array<const char*, 4> kBoardTails{"大", "小", "单", "双"};

}  // namespace

BoardParts boardParts(const BoardParts& plain, const BoardParts& editing, BoardMode mode, const BoardFlags& flags) {
  if (mode == BoardMode::oddsEditor || flags.oddsEditable) return editing;
  if (flags.actualOnlyAmounts || flags.mergedAccountAmounts) return {plain[0], plain[1], plain[2] + plain[3], 0};
  return plain;
}

// --- Main board -----------------------------------------------------------------------------------------

OddsFrame MainBoardFrames::nameFrame(int named, double nameWidth, double nameHeight) const {
  const NameCell& c = nameCells.at(static_cast<std::size_t>(named));
  return {c.x + (c.leadWidth - nameWidth) / 2 + 4, c.y + (c.height - nameHeight) / 2, nameWidth, nameHeight};
}

MainBoardFrames MainBoardFrames::compute(double W, BoardMode mode, const BoardFlags& flags, double s) {
  MainBoardFrames f;
  const bool editor = mode == BoardMode::oddsEditor;
  const bool editing = editor || flags.oddsEditable;
  f.width = W;
  f.scale = s;
  f.headH = BoardMetrics::headerHeight * s;
  f.rowH = editor ? 32 : BoardMetrics::rowHeight * s;
  f.twoRowH = editor ? 40 : BoardMetrics::rowHeight * s;
  f.bandH = editor ? 20 : 0;
  f.sumBottom = f.headH + 7 * f.rowH;
  if (editor) {
    f.twoTop = f.sumBottom + 20;
    f.waveTop = f.twoTop + 2 * f.twoRowH + f.bandH;
    f.height = f.waveTop + f.rowH;
  } else {
    f.waveTop = f.sumBottom;
    f.twoTop = f.sumBottom + f.rowH;
    f.height = f.twoTop + 2 * f.twoRowH;
  }
  f.sumParts = boardParts(BoardMetrics::sumParts, {0.34, 0.66, 0, 0}, mode, flags);
  f.twoParts = boardParts(BoardMetrics::twoParts, {0.3, 0.7, 0, 0}, mode, flags);
  const double labelH = editing ? std::min(24 * s, 30.0) : 16;
  int counter = 0;
  auto placeFields = [&](const BoardParts& parts, double cellX, double cellW, double y0, double h, double fieldH,
                         double pad) {
    double left = cellX + (parts[0] + parts[1]) * cellW;
    for (int k = 2; k < 4; ++k) {
      const double pw = parts[k] * cellW;
      if (pw > 0) f.fields[counter] = OddsFrame{left + pad, y0 + (h - fieldH) / 2, pw - 2 * pad, fieldH};
      ++counter;
      left += pw;
    }
  };
  // Sums: column n / 7, row n mod 7.
  const double colW = W / 4;
  const double sumInset = editor ? 4 : (flags.oddsEditable ? 6 : 0);
  const double sumShrink = editor ? 12 : (flags.oddsEditable ? 14 : 0);
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 7; ++r) {
      const int n = 7 * c + r;
      const double x0 = c * colW, y0 = f.headH + r * f.rowH, h = f.rowH;
      const double p0 = f.sumParts[0] * colW, p1 = f.sumParts[1] * colW;
      const double b = editor ? 26 : 30;
      f.balls[n] = {x0 + (p0 - b) / 2 + 4, y0 + (h - b) / 2, b, b};
      f.odds[n] = {x0 + p0 + sumInset, y0 + (h - labelH) / 2, p1 - sumShrink, labelH};
      counter = 2 * n;
      placeFields(f.sumParts, x0, colW, y0, h, 25, 5);
    }
  }
  const double cellInset = editor ? 4 : 0;
  const double cellShrink = editor ? 12 : 0;
  auto placeCell = [&](int item, const BoardParts& parts, double cellX, double cellW, double y, double rowH, double fieldH,
                       double pad) {
    const double p0 = parts[0] * cellW, p1 = parts[1] * cellW;
    f.nameCells[static_cast<std::size_t>(item - 28)] = {cellX, cellW, y, rowH, p0};
    f.odds[item] = {cellX + p0 + cellInset, y + (rowH - labelH) / 2, p1 - cellShrink, labelH};
    counter = 2 * item;
    placeFields(parts, cellX, cellW, y, rowH, fieldH, pad);
  };
  for (int k = 0; k < 4; ++k) placeCell(28 + k, f.sumParts, k * colW, colW, f.waveTop, f.rowH, 25, 5);
  const double twoW = W / 5;
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 5; ++c) placeCell(32 + 5 * r + c, f.twoParts, c * twoW, twoW, f.twoTop + r * f.twoRowH, f.twoRowH, 30, 4);
  }
  return f;
}

double mainBoardHeight(BoardMode mode) {
  return mode == BoardMode::oddsEditor ? BoardMetrics::headerHeight + 256 + 80 + 40 : BoardMetrics::board;
}

std::optional<BoardHit> mainBoardHit(double x, double y, double W, double s) {
  const double headH = BoardMetrics::headerHeight * s;
  const double rowH = BoardMetrics::rowHeight * s;
  const double S = headH + 7 * rowH;
  if (!(W > 0) || x < 0 || x >= W || y < headH || y >= S + 3 * rowH) return std::nullopt;
  if (y < S) {
    const double colW = W / 4;
    const int c = std::min(3, static_cast<int>(std::floor(x / colW)));
    const int r = std::min(6, static_cast<int>(std::floor((y - headH) / rowH)));
    const int n = 7 * c + r;
    return BoardHit{{c * colW, headH + r * rowH, colW, rowH}, n, "和值 " + std::to_string(n)};
  }
  if (y < S + rowH) {
    const double colW = W / 4;
    const int c = std::min(3, static_cast<int>(std::floor(x / colW)));
    return BoardHit{{c * colW, S, colW, rowH}, 28 + c, kBoardWaveNames[static_cast<std::size_t>(c)]};
  }
  const double colW = W / 5;
  const int r = std::min(1, static_cast<int>(std::floor((y - S - rowH) / rowH)));
  const int c = std::min(4, static_cast<int>(std::floor(x / colW)));
  return BoardHit{{c * colW, S + rowH + r * rowH, colW, rowH}, 32 + 5 * r + c,
                  kBoardTwoNames[static_cast<std::size_t>(5 * r + c)]};
}

int mainBoardOddsLabelIndex(int item) { return item < 28 ? item : 2 * item - 27; }

const std::vector<std::string>& mainBoardItemNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (int n = 0; n <= 27; ++n) out.push_back(std::to_string(n));
    for (const char* w : kBoardWaveNames) out.emplace_back(w);
    for (const char* t : kBoardTwoNames) out.emplace_back(t);
    return out;
  }();
  return names;
}

// --- Single-ball board ----------------------------------------------------------------------------------

SingleBallBoardFrames SingleBallBoardFrames::compute(double W, BoardMode mode, const BoardFlags& flags, double s) {
  SingleBallBoardFrames f;
  const bool editor = mode == BoardMode::oddsEditor;
  const bool editing = editor || flags.oddsEditable;
  f.width = W;
  f.scale = s;
  f.colW = W / 3;
  f.colHeaderH = BoardMetrics::headerHeight * s;
  f.uH = editor ? 30 : 0;
  f.bH = editor ? 20 : 0;
  f.ballRowH = 31 * s;
  f.dragonRowH = 36 * s;
  f.ballsTop = f.colHeaderH + f.uH;
  f.tailsTop = f.ballsTop + 10 * f.ballRowH + f.bH + f.uH;
  f.dragonY = f.tailsTop + 4 * f.ballRowH;
  f.height = f.dragonY + f.dragonRowH;
  f.parts = boardParts(BoardMetrics::ballParts, {0.32, 0.68, 0, 0}, mode, flags);
  const double oddsH = editing ? std::min(24 * s, 30.0) : 16;
  const double inset = editor ? 4 : (flags.oddsEditable ? 6 : 0);
  const double shrink = editor ? 12 : (flags.oddsEditable ? 14 : 0);
  int label = 0, field = 0, ball = 0;
  auto row = [&](double x, double y, double h, bool leadIsBall) {
    const double leadW = f.colW * f.parts[0];
    if (leadIsBall) {
      f.balls[ball++] = {x + (leadW - 26) / 2, y + (h - 26) / 2, 26, 26};
    } else {
      f.labels[label++] = {x, y + (h - 16) / 2, leadW, 16};
    }
    double cursor = x + leadW;
    const double oddsW = f.colW * f.parts[1];
    f.labels[label++] = {cursor + inset, y + (h - oddsH) / 2, oddsW - shrink, oddsH};
    cursor += oddsW;
    for (int k = 2; k < 4; ++k) {
      const double pw = f.colW * f.parts[k];
      if (pw > 0) f.fields[field] = OddsFrame{cursor + 5, y + (h - 22) / 2, pw - 10, 22};
      ++field;
      cursor += pw;
    }
  };
  for (int c = 0; c < 3; ++c) row(c * f.colW, f.dragonY, f.dragonRowH, false);
  for (int c = 0; c < 3; ++c) {
    const double x = c * f.colW;
    f.unifyRows[2 * c] = {x, f.colHeaderH, f.colW, f.uH};
    f.unifyRows[2 * c + 1] = {x, f.tailsTop - f.uH, f.colW, f.uH};
    for (int m = 0; m < 14; ++m) {
      if (m < 10) row(x, f.ballsTop + m * f.ballRowH, f.ballRowH, true);
      else row(x, f.tailsTop + (m - 10) * f.ballRowH, f.ballRowH, false);
    }
  }
  return f;
}

double singleBallBoardHeight(BoardMode mode) { return mode == BoardMode::oddsEditor ? 610 : BoardMetrics::board; }

std::optional<int> singleBallRowIndex(const SingleBallBoardFrames& f, double y) {
  if (y >= f.dragonY && y < f.dragonY + f.dragonRowH) return -1;
  if (y >= f.ballsTop && y < f.tailsTop) {
    const int r = static_cast<int>((y - f.ballsTop) / f.ballRowH);
    return r <= 9 ? std::optional<int>(r) : std::nullopt;
  }
  if (y >= f.tailsTop && y < f.dragonY) {
    const int r = static_cast<int>((y - f.tailsTop) / f.ballRowH);
    return r <= 3 ? std::optional<int>(r + 10) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<BoardHit> singleBallBoardHit(const SingleBallBoardFrames& f, double x, double y) {
  auto rowIndex = singleBallRowIndex(f, y);
  if (!rowIndex || !(f.colW > 0) || x < 0) return std::nullopt;
  const int c = std::min(static_cast<int>(x / f.colW), 2);
  if (*rowIndex == -1) return BoardHit{{c * f.colW, f.dragonY, f.colW, f.dragonRowH}, c, singleBallBoardItemNames()[c]};
  const int item = 14 * c + 3 + *rowIndex;
  const double top = *rowIndex < 10 ? f.ballsTop + *rowIndex * f.ballRowH : f.tailsTop + (*rowIndex - 10) * f.ballRowH;
  return BoardHit{{c * f.colW, top, f.colW, f.ballRowH}, item, singleBallBoardItemNames()[static_cast<std::size_t>(item)]};
}

int singleBallOddsLabelIndex(int item) {
  if (item < 3) return 2 * item + 1;
  const int c = item - 3, g = c / 14, e = c % 14;
  const int base = 18 * g + 6;
  return e < 10 ? base + e : base + 11 + 2 * (e - 10);
}

const std::vector<std::string>& singleBallBoardItemNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out{"龙", "虎", "和"};
    for (int b = 1; b <= 3; ++b) {
      const std::string prefix = "第" + std::to_string(b) + "球 ";
      for (int n = 0; n <= 9; ++n) out.push_back(prefix + std::to_string(n));
      for (const char* t : kBoardTails) out.push_back(prefix + t);
    }
    return out;
  }();
  return names;
}

}  // namespace orv::ui
