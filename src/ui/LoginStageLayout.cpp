#include "ui/LoginStageLayout.h"

#include <cmath>
#include <string>

#include "kit/Regex.h"

namespace orv::ui::stage {

void FormColumn::add(double height, bool centered, double ownWidth, double spacingBefore, double spacingAfter) {
  items_.push_back({height, centered, ownWidth, spacingBefore, spacingAfter});
}

std::vector<Frame> FormColumn::place(double containerWidth, double containerHeight) const {
  double total = 0;
  for (const auto& item : items_) total += item.height + item.before + item.after;
  if (!items_.empty()) total += gap_ * static_cast<double>(items_.size() - 1);
  double y = (containerHeight - total) / 2;
  const double x = (containerWidth - width_) / 2;
  std::vector<Frame> frames;
  frames.reserve(items_.size());
  for (const auto& item : items_) {
    y += item.before;
    const double w = item.centered ? item.ownWidth : width_;
    const double itemX = item.centered ? x + (width_ - w) / 2 : x;
    frames.push_back({itemX, y, w, item.height});
    y += item.height + item.after + gap_;
  }
  return frames;
}

std::vector<Frame> loginFormFrames() {
  FormColumn column(300);
  column.add(32);                  // title
  column.add(40, true, 94, 12, 12);  // social row
  column.add(24);                  // lead line
  column.add(80, false, 0, 0, 6);  // user box
  column.add(80, false, 0, 0, 6);  // password box
  column.add(20, false, 0, -4, 0);  // remember row
  column.add(72, true, 148, -8, -14);  // login button
  return column.place(kPanelWidth, kStageHeight);
}

std::vector<Frame> signupFormFrames() {
  FormColumn column(300, 8);
  column.add(32);
  column.add(40, true, 94, 6, 6);
  column.add(24);
  for (int i = 0; i < 4; ++i) column.add(64);
  column.add(16, false, 0, -4, 0);
  column.add(72, true, 148, -14, -14);
  return column.place(kPanelWidth, kStageHeight);
}

Pill pillIn(double width, double height, double margin) {
  Frame rect = Frame{0, 0, width, height}.inset(margin);
  return {rect, rect.height / 2};
}

UserListCard userListCard(std::size_t users) {
  UserListCard card;
  double y = 8;
  for (std::size_t i = 0; i < users; ++i) {
    card.rowOffsetFromBottom.push_back(y);
    y += 38;
  }
  card.height = y + 6;
  for (double offset : card.rowOffsetFromBottom) card.rowFrames.push_back({12, card.height - offset - 36, 276, 36});
  return card;
}

PillFieldParts pillFieldParts(double width, double height, bool secure, double accessoryTitleWidth,
                              bool hasAccessory) {
  const double a = hasAccessory ? std::ceil(accessoryTitleWidth) + 24 : 0;
  PillFieldParts parts;
  parts.text = {20, (height - 20) / 2, width - (secure ? 64 : 40) - a, 20};
  parts.eye = {width - 40, (height - 32) / 2, 32, 32};
  if (hasAccessory) parts.accessory = {width - a - 8, (height - 24) / 2, a, 24};
  return parts;
}

Frame toastFrame(double viewWidth, double viewHeight, double textWidth, bool showingSignup) {
  const double fitting = textWidth + 60;
  const double half = viewWidth / 2;
  const double x = (showingSignup ? half : 0) + (half - fitting) / 2;
  return {x, viewHeight - 68, fitting, 40};
}

SideLook sideLook(bool signup) {
  if (!signup) return {};
  return {450, 0, 1, 0, 0, 0, 540};
}

SideLook sideBetween(const SideLook& from, const SideLook& to, double p) {
  auto mix = [p](double a, double b) { return a + (b - a) * p; };
  return {mix(from.panelsX, to.panelsX),           mix(from.loginAlpha, to.loginAlpha),
          mix(from.signupAlpha, to.signupAlpha),   mix(from.trackX, to.trackX),
          mix(from.overlayX, to.overlayX),         mix(from.overlayLeftX, to.overlayLeftX),
          mix(from.overlayRightX, to.overlayRightX)};
}

bool isEmail(std::string_view text) {
  static const kit::Regex pattern = kit::Regex::compile("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$");
  return pattern.matchesWhole(text);
}

}  // namespace orv::ui::stage
