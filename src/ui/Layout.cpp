#include "ui/Layout.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace orv::ui {

double dialogWidth(bool compact, double accessoryWidth, const std::vector<double>& buttonWidths) {
  double sum = 0;
  for (double width : buttonWidths) sum += width;
  double gaps = 8.0 * std::max<double>(0, static_cast<double>(buttonWidths.size()) - 1);
  return std::max({compact ? 320.0 : 440.0, accessoryWidth + 40, sum + gaps + 40});
}

double dialogButtonWidth(double titleWidth) { return std::ceil(titleWidth) + 36; }

std::optional<int> dialogReturnButton(const std::vector<DialogButtonState>& buttons) {
  if (buttons.empty() || buttons.front().title == kCancelTitle || !buttons.front().enabled ||
      !buttons.front().answersReturn)
    return std::nullopt;
  return 0;
}

std::optional<int> dialogEscapeButton(const std::vector<DialogButtonState>& buttons) {
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i].title == kCancelTitle) return static_cast<int>(i);
  }
  if (buttons.size() == 1) {
    const std::string& title = buttons.front().title;
    if (title == kAcknowledgeTitle || title == "好" || title == "确定" || title == "关闭") return 0;
  }
  return std::nullopt;
}

std::optional<int> nextFocusIndex(std::optional<int> current, int count, bool backwards) {
  if (count <= 0) return std::nullopt;
  if (!current || *current < 0 || *current >= count) return backwards ? count - 1 : 0;
  return backwards ? (*current + count - 1) % count : (*current + 1) % count;
}

double segmentedNaturalWidth(const std::vector<double>& labelWidths) {
  double width = 0;
  for (double label : labelWidths) width += std::max(60.0, label + 28);
  return width;
}

double segmentWidth(double controlWidth, int count) {
  return std::max(0.0, controlWidth - 2) / std::max(count, 1);
}

int segmentedArrowSelection(int selected, int step, int count) {
  return std::max(0, std::min(count - 1, selected + step));
}

DropdownListGeometry dropdownList(double controlWidth, double widestTitle, const std::vector<DropdownEntry>& entries) {
  DropdownListGeometry geometry;
  geometry.width = std::max({controlWidth, 180.0, widestTitle + 64});
  double y = 6;
  for (const auto& entry : entries) {
    double height = entry.kind == DropdownEntryKind::separator ? 6
                    : entry.kind == DropdownEntryKind::customView ? std::max(30.0, entry.customHeight)
                                                                  : kDropdownRowHeight;
    geometry.entryY.push_back(y);
    geometry.entryHeight.push_back(height);
    y += height;
  }
  geometry.height = y + 6;
  geometry.viewportHeight = std::min(kDropdownMaxViewport, geometry.height);
  geometry.scrolls = geometry.height > kDropdownMaxViewport;
  return geometry;
}

int dropdownHighlightAfterMove(int current, int step, const std::vector<bool>& enabled) {
  int count = static_cast<int>(enabled.size());
  if (count == 0) return current;
  int index = current;
  for (int tries = 0; tries < count; ++tries) {
    index = ((index + step) % count + count) % count;
    if (enabled[static_cast<std::size_t>(index)]) return index;
  }
  return current;
}

InputGeometry inputGeometry(double width, bool secure, std::optional<double> suffixWidth) {
  InputGeometry geometry;
  double trailing = secure ? 34 : 12;
  if (suffixWidth) {
    trailing = 12 + *suffixWidth + 4;
    geometry.suffixX = width - 12 - *suffixWidth;
  }
  if (secure) geometry.eyeX = width - 8 - kEyeSize;
  geometry.fieldWidth = std::max(0.0, width - geometry.fieldX - trailing);
  return geometry;
}

double switchKnobX(bool on) { return on ? 16 : 2; }

double pillThumbX(double segmentWidth, int selectedIndex) { return segmentWidth * std::max(selectedIndex, 0); }

double pillSegmentWidth(bool fillsWidth, double fixedWidth, double controlWidth, int count) {
  return fillsWidth ? controlWidth / std::max(count, 1) : fixedWidth;
}

double actionButtonWidth(double titleWidth, double padding) { return std::ceil(titleWidth) + 2 * padding; }

double tagFittingWidth(double textWidth) { return std::ceil(textWidth) + 22; }

double settingsRowHeight(double textHeight, double controlsHeight) {
  return std::max(textHeight + 18, controlsHeight + 14);
}

double settingsRowTextWidth(double rowWidth, double textNaturalWidth, double controlsWidth) {
  double room = rowWidth - 16 - 16 - controlsWidth - (controlsWidth > 0 ? 20 : 0);
  return std::max(0.0, std::min({textNaturalWidth, kRowTextShare * rowWidth, room}));
}

double noteCardHeight(double stackHeight) { return stackHeight + 36; }

PairSplit pairRowSplit(double rowWidth) {
  double inner = std::max(0.0, rowWidth - 32);
  double left = std::max(0.0, inner - 24) / 1.62;
  return {left, 0.62 * left};
}

double editCardHeight(double contentFittingHeight, double maxContentHeight) {
  return std::min(maxContentHeight, contentFittingHeight) + 140;
}

double hairlineThickness(std::optional<int> surfaceScale) {
  if (!surfaceScale || *surfaceScale <= 0) return 0.5;
  return 1.0 / *surfaceScale;
}

std::string versionText(const nlohmann::json* info) {
  auto part = [info](const char* key) -> std::string {
    if (info == nullptr || !info->is_object()) return "未知";
    auto found = info->find(key);
    if (found == info->end() || !found->is_string()) return "未知";
    return found->get<std::string>();
  };
  std::string commit = part("Orvane28SourceCommit");
  if (commit != "未知" && commit.size() > 8) commit.resize(8);
  return "版本 " + part("CFBundleShortVersionString") + "-" + commit + "（" + part("CFBundleVersion") + "）";
}

double CubicBezier::value(double t) const {
  t = std::clamp(t, 0.0, 1.0);
  auto coordinate = [](double p1, double p2, double s) {
    double u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
  };
  auto slope = [](double p1, double p2, double s) {
    double u = 1 - s;
    return 3 * u * u * p1 + 6 * u * s * (p2 - p1) + 3 * s * s * (1 - p2);
  };
  // Newton's method from t, then bisection when the slope is too flat to trust.
  double s = t;
  for (int i = 0; i < 8; ++i) {
    double error = coordinate(x1_, x2_, s) - t;
    if (std::fabs(error) < 1e-7) return coordinate(y1_, y2_, s);
    double d = slope(x1_, x2_, s);
    if (std::fabs(d) < 1e-6) break;
    s -= error / d;
  }
  double low = 0;
  double high = 1;
  s = t;
  for (int i = 0; i < 60; ++i) {
    double x = coordinate(x1_, x2_, s);
    if (std::fabs(x - t) < 1e-9) break;
    if (x < t) low = s;
    else high = s;
    s = (low + high) / 2;
  }
  return coordinate(y1_, y2_, s);
}

}  // namespace orv::ui
