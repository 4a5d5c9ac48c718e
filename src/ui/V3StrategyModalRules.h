#pragma once

// The arithmetic of the modal kit, without GTK: where a centred text line sits in its field, and how
// tall a scroll wrapper is.

namespace orv::ui {

struct V3TextRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const V3TextRect&, const V3TextRect&) = default;
};

// The rectangle a line of `natural` height is drawn, edited and selected in, inside `bounds`: centred
// vertically (not clamped: a taller line overflows equally above and below), `inset` in from both sides
// and never narrower than 0.
V3TextRect centeredTextRect(V3TextRect bounds, double natural, double inset);

// The scroll wrapper's height for content of `contentHeight`: as tall as the content up to `maxHeight`,
// plus its 4 above and 8 below.
double modalScrollWrapHeight(double contentHeight, double maxHeight);

}  // namespace orv::ui
