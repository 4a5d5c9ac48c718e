#pragma once

// The login stage's geometry as pure functions: the form column, the frames of both forms, the pill of
// the stage's buttons, the user list's card, the pill field's parts, the toast's place and the slide
// between the two sides. The stage's widgets take every number from here. This header includes no GTK.

#include <cstddef>
#include <string_view>
#include <vector>

#include "ui/Layout.h"

namespace orv::ui::stage {

// A rectangle in flipped coordinates (origin top left, y downwards).
struct Frame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double maxX() const { return x + width; }
  double maxY() const { return y + height; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  Frame inset(double dx, double dy) const { return {x + dx, y + dy, width - 2 * dx, height - 2 * dy}; }
  Frame inset(double d) const { return inset(d, d); }
  bool contains(double px, double py) const { return px >= x && px < maxX() && py >= y && py < maxY(); }
  friend bool operator==(const Frame&, const Frame&) = default;
};

inline constexpr double kStageWidth = 900;
inline constexpr double kStageHeight = 560;
inline constexpr double kPanelWidth = 450;

// Stacks a form's items and centres the stack in its container: the column's `width` horizontally, the
// block of heights, spacings and gaps vertically. A centred item keeps its own width and is centred in
// the column; the others take the column's width. Negative spacings pull neighbours closer.
class FormColumn {
 public:
  explicit FormColumn(double width, double gap = 14) : width_(width), gap_(gap) {}

  // `ownWidth` is the item's own width, used only when `centered`.
  void add(double height = 24, bool centered = false, double ownWidth = 0, double spacingBefore = 0,
           double spacingAfter = 0);
  // The items' frames in a container of the given size, in the order added.
  std::vector<Frame> place(double containerWidth, double containerHeight) const;

  double width() const { return width_; }
  double gap() const { return gap_; }

 private:
  struct Item {
    double height;
    bool centered;
    double ownWidth;
    double before;
    double after;
  };
  double width_;
  double gap_;
  std::vector<Item> items_;
};

// The login form's items in their 450 × 560 panel: title, social row, lead line, user box, password
// box, remember row, login button.
std::vector<Frame> loginFormFrames();
// The sign-up form's items: title, social row, lead line, name, e-mail, code and password boxes, back
// row, sign-up button.
std::vector<Frame> signupFormFrames();

// A pill drawn inside a margin kept for its shadows: the bounds inset by `margin`, with round ends.
struct Pill {
  Frame rect;
  double radius = 0;
};
Pill pillIn(double width, double height, double margin);
inline constexpr double kPillButtonMargin = 14;
inline constexpr double kDarkPillButtonMargin = 30;

// The user list's card: 300 wide, 14 + 38 per user high; the rows' bottoms-up offsets (8, 46, 84, …
// from the card's bottom edge) and their frames in the card's flipped coordinates (the first user at
// the bottom).
struct UserListCard {
  double width = 300;
  double height = 0;
  std::vector<double> rowOffsetFromBottom;
  std::vector<Frame> rowFrames;
};
UserListCard userListCard(std::size_t users);

// The parts of a pill field of the given size: the text area, the eye button and the accessory (the
// accessory's width is its title's width rounded up + 24; 0 without one).
struct PillFieldParts {
  Frame text;
  Frame eye;
  Frame accessory;
};
PillFieldParts pillFieldParts(double width, double height, bool secure, double accessoryTitleWidth,
                              bool hasAccessory);

// The toast chip on the stage: fitting width = text width + 60, 40 high, its bottom 28 above the
// stage's bottom, centred in the half that shows the current form.
Frame toastFrame(double viewWidth, double viewHeight, double textWidth, bool showingSignup);
inline constexpr double kToastHideDelay = 2.4;
inline constexpr double kToastFade = 0.25;

// Where the stage's moving parts rest on either side.
struct SideLook {
  double panelsX = 0;         // both forms
  double loginAlpha = 1;
  double signupAlpha = 0;
  double trackX = 450;        // the overlay's clipping track on the stage
  double overlayX = -450;     // the overlay inside the track
  double overlayLeftX = -90;  // the overlay's two panels inside it
  double overlayRightX = 450;
  friend bool operator==(const SideLook&, const SideLook&) = default;
};
SideLook sideLook(bool signup);
// The look `progress` (0…1, already eased) of the way from one side's look to the other's.
SideLook sideBetween(const SideLook& from, const SideLook& to, double progress);
inline constexpr double kSlideDuration = 0.7;
inline constexpr CubicBezier kSlideCurve{0.65, 0, 0.25, 1};

// Whether the text is one e-mail address: "^[^\s@]+@[^\s@]+\.[^\s@]+$" over the whole text.
bool isEmail(std::string_view text);

}  // namespace orv::ui::stage
