#pragma once

// The measurements and decisions of the kit's widgets as pure functions, so that every number can be
// checked without a display. The widgets call these and nothing else for their geometry.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orv::ui {

// --- Dialog -----------------------------------------------------------------------------------------

inline constexpr int kFirstButtonResponse = 1000;
inline constexpr const char* kAcknowledgeTitle = "知道了";
inline constexpr const char* kCancelTitle = "取消";

// Card width: the largest of the minimum (320 compact, 440 regular), accessory + 40, and the buttons'
// widths with 8 between them + 40.
double dialogWidth(bool compact, double accessoryWidth, const std::vector<double>& buttonWidths);
// A dialog button's natural width: its title's width rounded up to a whole pixel, + 36.
double dialogButtonWidth(double titleWidth);

struct DialogButtonState {
  std::string title;
  bool enabled = true;
  // False when the button's Return key equivalent has been cleared (it then takes a click).
  bool answersReturn = true;
};
// Which button index Return presses: the first button, unless it is titled "取消" (it then carries
// Escape), disabled or has no Return key equivalent.
std::optional<int> dialogReturnButton(const std::vector<DialogButtonState>& buttons);
// Which button index Escape presses: the first titled "取消"; else a lone acknowledgement button
// ("知道了", "好", "确定", "关闭"). Escape presses a button whatever its enabled state is, as a click would.
std::optional<int> dialogEscapeButton(const std::vector<DialogButtonState>& buttons);
// Tab traversal: from the current index (none: not in the list) to the next, wrapping.
std::optional<int> nextFocusIndex(std::optional<int> current, int count, bool backwards);

// --- Segmented control ------------------------------------------------------------------------------

// Natural width: the sum over segments of max(60, label width + 28); the height is 32.
double segmentedNaturalWidth(const std::vector<double>& labelWidths);
inline constexpr double kSegmentedHeight = 32;
// Each segment's width in a control of the given width.
double segmentWidth(double controlWidth, int count);
// The selection after Left (-1) or Right (+1): clamped to the segments; none (-1) goes to 0.
int segmentedArrowSelection(int selected, int step, int count);

// --- Dropdown ---------------------------------------------------------------------------------------

enum class DropdownEntryKind { row, separator, customView };
struct DropdownEntry {
  DropdownEntryKind kind = DropdownEntryKind::row;
  double customHeight = 0;  // for customView
};
struct DropdownListGeometry {
  double width = 0;
  double height = 0;         // the whole list
  double viewportHeight = 0;  // what the popover shows: min(420, height)
  bool scrolls = false;
  std::vector<double> entryY;       // top of each entry
  std::vector<double> entryHeight;  // height of each entry
};
inline constexpr double kDropdownRowHeight = 36;
inline constexpr double kDropdownMaxViewport = 420;
DropdownListGeometry dropdownList(double controlWidth, double widestTitle, const std::vector<DropdownEntry>& entries);
// The keyboard highlight after Up (-1) or Down (+1): wraps, passes over disabled rows, stays put when
// every row is disabled.
int dropdownHighlightAfterMove(int current, int step, const std::vector<bool>& enabled);

// --- Settings input ---------------------------------------------------------------------------------

struct InputGeometry {
  double fieldX = 12;
  double fieldWidth = 0;
  double eyeX = -1;      // left edge of the 22-wide eye button; -1 without one
  double suffixX = -1;   // left edge of the suffix label; -1 without one
};
inline constexpr double kInputHeight = 34;
inline constexpr double kEyeSize = 22;
InputGeometry inputGeometry(double width, bool secure, std::optional<double> suffixWidth);

// --- Switch and pill --------------------------------------------------------------------------------

inline constexpr double kSwitchWidth = 34;
inline constexpr double kSwitchHeight = 20;
inline constexpr double kSwitchKnob = 16;
inline constexpr double kSwitchDuration = 0.16;
inline constexpr double kPillDuration = 0.112;
// The knob's left edge: 16 on, 2 off.
double switchKnobX(bool on);
// The thumb's left edge under the selected segment (none: 0).
double pillThumbX(double segmentWidth, int selectedIndex);
// The pill's segment width: the fixed width, or the control's width shared out when it fills.
double pillSegmentWidth(bool fillsWidth, double fixedWidth, double controlWidth, int count);

// --- Buttons, tags, rows, cards ---------------------------------------------------------------------

// Action button: the title's width rounded up + padding on both sides.
double actionButtonWidth(double titleWidth, double padding = 13);
// Tag: the text's width rounded up + 22.
double tagFittingWidth(double textWidth);

// A settings row: at least the text + 9 above and below, or the tallest control + 7 above and below.
double settingsRowHeight(double textHeight, double controlsHeight);
// The text column's width: its natural width, at most 62 % of the row and never into the 20 before the
// controls (row insets 16 on both sides).
double settingsRowTextWidth(double rowWidth, double textNaturalWidth, double controlsWidth);
inline constexpr double kRowTextShare = 0.62;

// A note card's height: its paragraphs' stack + 18 above and below.
double noteCardHeight(double stackHeight);

struct PairSplit {
  double left = 0;
  double right = 0;
};
// A pair row: inner width (row − 32) split as left = (W − 24) / 1.62 and right = 0.62 × left.
PairSplit pairRowSplit(double rowWidth);

// The edit panel's card height: the form's fitting height up to the limit, + 140.
double editCardHeight(double contentFittingHeight, double maxContentHeight = 800);

// One device pixel in logical pixels: 1 / scale once realised, 0.5 before.
double hairlineThickness(std::optional<int> surfaceScale);

// --- About ------------------------------------------------------------------------------------------

// "版本 <short>-<commit, first 8>（<build>）"; a missing or non-text value, or no object, reads "未知".
std::string versionText(const nlohmann::json* info);

// --- Motion -----------------------------------------------------------------------------------------

// The timing curve cubic-bezier(x1, y1, x2, y2) with (0,0) and (1,1) as ends: value(t) is the curve's
// y where its x equals t (t clamped to 0…1).
class CubicBezier {
 public:
  constexpr CubicBezier(double x1, double y1, double x2, double y2) : x1_(x1), y1_(y1), x2_(x2), y2_(y2) {}
  double value(double t) const;

 private:
  double x1_, y1_, x2_, y2_;
};
// The kit's one curve: (0.32, 0.72) (0, 1).
inline constexpr CubicBezier kKitCurve{0.32, 0.72, 0, 1};

}  // namespace orv::ui
