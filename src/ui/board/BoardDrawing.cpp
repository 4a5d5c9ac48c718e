#include "ui/board/BoardDrawing.h"

#include <pangomm/layout.h>

#include "ui/Kit.h"
#include "ui/Layout.h"

namespace orv::ui {

namespace {

void boardFill(const Cairo::RefPtr<Cairo::Context>& cr, const Rgba& color, const OddsFrame& r) {
  setSourceColor(cr, color);
  cr->rectangle(r.x, r.y, r.width, r.height);
  cr->fill();
}

void boardLine(const Cairo::RefPtr<Cairo::Context>& cr, const Rgba& color, double deviceScale, double x, double y,
               double length, bool vertical) {
  boardFill(cr, color, boardHairline(x, y, length, vertical, deviceScale));
}

Glib::RefPtr<Pango::Layout> boardText(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& text,
                                      const FontSpec& font) {
  auto layout = Pango::Layout::create(cr);
  layout->set_font_description(fontDescription(font));
  layout->set_text(text);
  return layout;
}

// The text with its left edge at x and its top at y.
void boardShow(const Cairo::RefPtr<Cairo::Context>& cr, const Glib::RefPtr<Pango::Layout>& layout, double x, double y) {
  setSourceColor(cr, BoardPalette::headText);
  cr->move_to(x, y);
  layout->show_in_cairo_context(cr);
}

void boardTitleCentred(const Cairo::RefPtr<Cairo::Context>& cr, const std::string& title, const FontSpec& font,
                       double x, double y, double width, double height) {
  auto layout = boardText(cr, title, font);
  boardShow(cr, layout, x + (width - layoutWidth(layout)) / 2, y + (height - layoutHeight(layout)) / 2);
}

}  // namespace

OddsFrame boardHairline(double x, double y, double length, bool vertical, double deviceScale) {
  return v3Hairline(x, y, length, vertical, deviceScale > 0 ? deviceScale : 1 / hairlineThickness(std::nullopt));
}

void drawMainBoard(const Cairo::RefPtr<Cairo::Context>& cr, const MainBoardPaint& p, double ds) {
  const auto f = MainBoardFrames::compute(p.width, p.mode, p.flags, p.metricScale);
  const double W = p.width;
  const bool board = p.mode == BoardMode::board;
  cr->save();
  cr->set_source_rgb(1, 1, 1);
  cr->paint();
  if (board) {
    for (int k : {1, 3, 5, 7, 9}) boardFill(cr, BoardPalette::band, {0, f.headH + k * f.rowH, W, f.rowH});
    if (p.hover) boardFill(cr, BoardPalette::hover, *p.hover);
    for (int n : p.selected) {
      OddsFrame r;
      if (n >= 0 && n < 28) {
        r = {(n / 7) * W / 4, f.headH + (n % 7) * f.rowH, W / 4, f.rowH};
      } else if (n >= 28 && n < 32) {
        r = {(n - 28) * W / 4, f.sumBottom, W / 4, f.rowH};
      } else if (n >= 32 && n < 42) {
        const int j = n - 32;
        r = {(j % 5) * W / 5, f.headH + (j / 5 + 8) * f.rowH, W / 5, f.rowH};
      } else {
        continue;
      }
      boardFill(cr, BoardPalette::selection, r);
    }
  }
  boardFill(cr, BoardPalette::band, {0, 0, W, f.headH});
  boardLine(cr, BoardPalette::rule, ds, 0, f.headH - 1, W, false);
  const FontSpec titleFont{12, FontWeight::semibold};
  if (!board) {
    boardTitleCentred(cr, "主势盘 · 和值 0–27", titleFont, 0, 0, W, f.headH);
  } else {
    if (!p.hidesGroupTitle) {
      auto layout = boardText(cr, "和值", titleFont);
      boardShow(cr, layout, (W - layoutWidth(layout)) / 2, (f.headH / 2 - layoutHeight(layout)) / 2);
    }
    boardLine(cr, BoardPalette::hair, ds, 0, f.headH / 2 - 1, W, false);
    std::array<std::string, 4> titles{"号码", "赔率", "实货金额", "虚货金额"};
    if (p.flags.oddsEditable) {
      titles[2] = titles[3] = "";
    } else if (p.flags.mergedAccountAmounts) {
      titles[2] = "实货金额/虚货金额";
      titles[3] = "";
    } else if (p.flags.actualOnlyAmounts) {
      titles[3] = "";
    }
    const double colW = W / 4;
    for (int c = 0; c < 4; ++c) {
      double left = c * colW;
      for (int k = 0; k < 4; ++k) {
        const double pw = f.sumParts[k] * colW;
        // A column of width 0 has no amount field and shows no title (it would run into the next one).
        if (!titles[k].empty() && pw > 0) {
          auto layout = boardText(cr, titles[k], FontSpec{11.5, FontWeight::regular});
          boardShow(cr, layout, left + (pw - layoutWidth(layout)) / 2, f.headH / 2 + (f.headH / 2 - layoutHeight(layout)) / 2);
        }
        left += pw;
      }
    }
  }
  for (int r = 1; r <= 6; ++r) boardLine(cr, BoardPalette::hair, ds, 0, f.headH + r * f.rowH, W, false);
  for (int c = 1; c <= 3; ++c) boardLine(cr, BoardPalette::hair, ds, c * W / 4, f.headH / 2, f.sumBottom - f.headH / 2, true);
  auto sectionBand = [&](const std::string& title, double y) {
    boardFill(cr, BoardPalette::band, {0, y, W, 20});
    boardLine(cr, BoardPalette::rule, ds, 0, y + 20, W, false);
    boardTitleCentred(cr, title, titleFont, 0, y, W, 20);
  };
  if (!board) sectionBand("色波 / 豹子", f.waveTop - f.bandH);
  boardLine(cr, BoardPalette::rule, ds, 0, f.waveTop, W, false);
  for (int c = 1; c <= 3; ++c) boardLine(cr, BoardPalette::hair, ds, c * W / 4, f.waveTop, f.rowH, true);
  if (!board) sectionBand("两面", f.sumBottom);
  boardLine(cr, BoardPalette::rule, ds, 0, f.twoTop, W, false);
  boardLine(cr, BoardPalette::hair, ds, 0, f.twoTop + f.twoRowH, W, false);
  cr->restore();
}

void drawSingleBallBoard(const Cairo::RefPtr<Cairo::Context>& cr, const SingleBallBoardPaint& p, double ds) {
  const auto f = SingleBallBoardFrames::compute(p.width, p.mode, p.flags, p.metricScale);
  const double W = p.width;
  const bool board = p.mode == BoardMode::board;
  cr->save();
  cr->set_source_rgb(1, 1, 1);
  cr->paint();
  if (board) {
    for (int r : {1, 3, 5, 7, 9}) boardFill(cr, BoardPalette::band, {0, f.ballsTop + r * f.ballRowH, W, f.ballRowH});
    for (int r : {1, 3}) boardFill(cr, BoardPalette::band, {0, f.tailsTop + r * f.ballRowH, W, f.ballRowH});
    if (p.hover) boardFill(cr, BoardPalette::hover, *p.hover);
    for (int item : p.selected) {
      if (item < 0 || item >= 45) continue;
      if (item < 3) {
        boardFill(cr, BoardPalette::selection, {item * f.colW, f.dragonY, f.colW, f.dragonRowH});
        continue;
      }
      const int c = (item - 3) / 14, row = (item - 3) % 14;
      const double top = row < 10 ? f.ballsTop + row * f.ballRowH : f.tailsTop + (row - 10) * f.ballRowH;
      boardFill(cr, BoardPalette::selection, {c * f.colW, top, f.colW, f.ballRowH});
    }
  }
  const FontSpec titleFont{12, FontWeight::regular};
  auto band = [&](const std::string& title, double y, double h, double x, double width, bool topLine) {
    boardFill(cr, BoardPalette::band, {x, y, width, h});
    if (topLine) boardLine(cr, BoardPalette::rule, ds, x, y, width, false);
    boardLine(cr, BoardPalette::rule, ds, x, y + h - 1, width, false);
    boardTitleCentred(cr, title, titleFont, x, y, width, h);
  };
  const double half = f.colHeaderH / 2;
  const std::array<const char*, 4> heads{"号码", "赔率", "实货金额", "虚货金额"};
  for (int c = 0; c < 3; ++c) {
    const double x = c * f.colW;
    band("第" + std::to_string(c + 1) + "球", 0, half, x, f.colW, false);
    boardFill(cr, BoardPalette::band, {x, half, f.colW, half});
    double left = x;
    for (int k = 0; k < 4; ++k) {
      const double pw = f.parts[k] * f.colW;
      if (!(f.parts[k] > 0)) continue;
      auto layout = boardText(cr, heads[static_cast<std::size_t>(k)], FontSpec{11.5, FontWeight::regular});
      boardShow(cr, layout, left + (pw - layoutWidth(layout)) / 2, half + (half - layoutHeight(layout)) / 2);
      left += pw;
    }
  }
  boardLine(cr, BoardPalette::rule, ds, 0, f.colHeaderH - 1, W, false);
  for (int r = 1; r <= 9; ++r) boardLine(cr, BoardPalette::hair, ds, 0, f.ballsTop + r * f.ballRowH, W, false);
  boardLine(cr, BoardPalette::rule, ds, 0, f.tailsTop, W, false);
  for (int r = 1; r <= 3; ++r) boardLine(cr, BoardPalette::hair, ds, 0, f.tailsTop + r * f.ballRowH, W, false);
  boardLine(cr, BoardPalette::rule, ds, 0, f.dragonY, W, false);
  if (!board) {
    for (int c = 0; c < 3; ++c) band("大小单双", f.ballsTop + 10 * f.ballRowH, f.bH, c * f.colW, f.colW, true);
  }
  const Rgba column = board ? BoardPalette::hair : Rgba::bytes(20, 24, 34, 0.055);
  for (int c = 1; c <= 2; ++c) boardLine(cr, column, ds, c * f.colW, 0, p.height > 0 ? p.height : f.height, true);
  cr->restore();
}

}  // namespace orv::ui
