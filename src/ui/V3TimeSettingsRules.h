#pragma once

// The time settings section's rules that need no display: what its seal lead and period fields
// accept, the texts of its status lines, and where the settings columns lie.

#include <optional>
#include <string>
#include <string_view>

#include "history/V3DrawTiming.h"

namespace orv::ui::V3TimeSettingsRules {

inline constexpr std::string_view kUncalibratedText = "未校准，开奖时钟未运行";
inline constexpr std::string_view kSealRefusedText = "封盘提前时间必须是 0–209 的整数秒。";
inline constexpr std::string_view kSavedText = "时间设置已保存。";
inline constexpr std::string_view kSleepOnText = "防休眠已启用";
inline constexpr std::string_view kSleepOffText = "防休眠未启用";
inline constexpr std::string_view kSleepClosedText = "防休眠已关闭";
inline constexpr int kDefaultSealSeconds = 36;

// The seal lead: the text trimmed of spaces and tabs at both ends (a line break stays and refuses
// it), then an optional sign and ASCII digits, from 0 through 209; otherwise none.
std::optional<int> sealLeadSeconds(std::string_view text);

// The period sent for a calibration: the text trimmed of white space and line breaks.
std::string calibrationPeriod(std::string_view text);

// The calibration status line of a loaded snapshot: "<calibration> · <market phase>".
std::string calibrationStatus(const history::V3DrawTimingSnapshot& snapshot);

// The seal field's text of a loaded snapshot (36 when the runtime has none).
std::string sealText(const history::V3DrawTimingSnapshot& snapshot);

// The prevent-sleep status line: after a load "防休眠未启用" when inactive, after a save "防休眠已关闭".
std::string sleepStatus(bool isActive, bool afterSave);

// Two settings columns side by side at equal widths, 14 apart, in a row `width` wide.
struct ColumnFrames {
  double leftX = 0;
  double rightX = 0;
  double width = 0;
};
ColumnFrames twoColumns(double width);
inline constexpr int kColumnSpacing = 14;

}  // namespace orv::ui::V3TimeSettingsRules
