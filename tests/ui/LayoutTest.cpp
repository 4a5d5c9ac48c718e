#include "ui/Layout.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/DesignTokens.h"

namespace orv::ui {
namespace {

TEST(UiLayout, DialogWidths) {
  EXPECT_DOUBLE_EQ(dialogWidth(true, 0, {80, 90, 100}), 326);
  EXPECT_DOUBLE_EQ(dialogWidth(true, 300, {60}), 340);
  EXPECT_DOUBLE_EQ(dialogWidth(false, 0, {60}), 440);
  EXPECT_DOUBLE_EQ(dialogWidth(true, 0, {}), 320);
  EXPECT_DOUBLE_EQ(dialogButtonWidth(24.2), 61);
  EXPECT_DOUBLE_EQ(dialogButtonWidth(24), 60);
}

TEST(UiLayout, DialogKeyAnswers) {
  struct Case {
    std::vector<DialogButtonState> buttons;
    std::optional<int> onReturn;
    std::optional<int> onEscape;
  };
  const std::vector<Case> cases = {
      {{{"知道了"}}, 0, 0},
      {{{"确定"}, {"取消"}}, 0, 1},
      {{{"取消"}, {"确定"}}, std::nullopt, 0},
      {{{"好"}}, 0, 0},
      {{{"关闭"}}, 0, 0},
      {{{"删除"}}, 0, std::nullopt},
      {{{"确定"}, {"稍后"}}, 0, std::nullopt},
      {{{"确定", false}, {"取消"}}, std::nullopt, 1},
      // A first button without its Return key equivalent takes a click; Escape still cancels.
      {{{"封盘放弃", true, false}, {"取消"}}, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dialogReturnButton(c.buttons), c.onReturn) << c.buttons.front().title;
    EXPECT_EQ(dialogEscapeButton(c.buttons), c.onEscape) << c.buttons.front().title;
  }
  EXPECT_EQ(nextFocusIndex(std::nullopt, 3, false), 0);
  EXPECT_EQ(nextFocusIndex(std::nullopt, 3, true), 2);
  EXPECT_EQ(nextFocusIndex(2, 3, false), 0);
  EXPECT_EQ(nextFocusIndex(0, 3, true), 2);
  EXPECT_EQ(nextFocusIndex(std::nullopt, 0, false), std::nullopt);
}

TEST(UiLayout, SegmentedControl) {
  EXPECT_DOUBLE_EQ(segmentedNaturalWidth({20, 50}), 138);
  EXPECT_DOUBLE_EQ(segmentedNaturalWidth({0}), 60);
  EXPECT_DOUBLE_EQ(segmentWidth(302, 3), 100);
  EXPECT_DOUBLE_EQ(segmentWidth(1.5, 3), 0);
  EXPECT_EQ(segmentedArrowSelection(2, +1, 3), 2);
  EXPECT_EQ(segmentedArrowSelection(0, -1, 3), 0);
  EXPECT_EQ(segmentedArrowSelection(-1, +1, 3), 0);
  EXPECT_EQ(segmentedArrowSelection(-1, -1, 3), 0);
}

TEST(UiLayout, DropdownList) {
  auto rows = [](int n) { return std::vector<DropdownEntry>(static_cast<std::size_t>(n)); };
  auto eleven = dropdownList(120, 30, rows(11));
  EXPECT_DOUBLE_EQ(eleven.height, 408);
  EXPECT_DOUBLE_EQ(eleven.viewportHeight, 408);
  EXPECT_FALSE(eleven.scrolls);
  auto twelve = dropdownList(120, 30, rows(12));
  EXPECT_DOUBLE_EQ(twelve.height, 444);
  EXPECT_DOUBLE_EQ(twelve.viewportHeight, 420);
  EXPECT_TRUE(twelve.scrolls);
  EXPECT_DOUBLE_EQ(eleven.width, 180);
  EXPECT_DOUBLE_EQ(dropdownList(120, 200, rows(1)).width, 264);
  EXPECT_DOUBLE_EQ(dropdownList(300, 30, rows(1)).width, 300);
  auto mixed = dropdownList(200, 0, {{}, {DropdownEntryKind::separator}, {DropdownEntryKind::customView, 20}, {}});
  EXPECT_EQ(mixed.entryY, (std::vector<double>{6, 42, 48, 78}));
  EXPECT_DOUBLE_EQ(mixed.entryHeight[2], 30);
  EXPECT_DOUBLE_EQ(mixed.height, 120);
  EXPECT_EQ(dropdownHighlightAfterMove(0, -1, {true, false, true, false}), 2);
  EXPECT_EQ(dropdownHighlightAfterMove(2, +1, {true, false, true, false}), 0);
  EXPECT_EQ(dropdownHighlightAfterMove(1, +1, {false, false}), 1);
}

TEST(UiLayout, InputGeometry) {
  auto secure = inputGeometry(260, true, std::nullopt);
  EXPECT_DOUBLE_EQ(secure.fieldWidth, 214);
  EXPECT_DOUBLE_EQ(secure.eyeX, 260 - 8 - 22);
  auto plain = inputGeometry(200, false, std::nullopt);
  EXPECT_DOUBLE_EQ(plain.fieldWidth, 176);
  EXPECT_DOUBLE_EQ(plain.eyeX, -1);
  auto seconds = inputGeometry(120, false, 13.0);
  EXPECT_DOUBLE_EQ(seconds.suffixX, 120 - 12 - 13);
  EXPECT_DOUBLE_EQ(seconds.fieldX + seconds.fieldWidth, seconds.suffixX - 4);
}

TEST(UiLayout, ControlsRowsAndCards) {
  EXPECT_DOUBLE_EQ(switchKnobX(false), 2);
  EXPECT_DOUBLE_EQ(switchKnobX(true), 16);
  EXPECT_DOUBLE_EQ(switchKnobX(false) + kSwitchKnob, 18);
  EXPECT_DOUBLE_EQ(switchKnobX(true) + kSwitchKnob, 32);
  EXPECT_DOUBLE_EQ(actionButtonWidth(30.2), 57);
  EXPECT_DOUBLE_EQ(actionButtonWidth(30.2, 14), 59);
  EXPECT_DOUBLE_EQ(tagFittingWidth(24.5), 47);
  EXPECT_DOUBLE_EQ(settingsRowHeight(20, 34), 48);
  EXPECT_DOUBLE_EQ(settingsRowHeight(40, 20), 58);
  EXPECT_DOUBLE_EQ(settingsRowTextWidth(500, 1000, 0), 310);
  EXPECT_DOUBLE_EQ(settingsRowTextWidth(500, 100, 120), 100);
  EXPECT_DOUBLE_EQ(settingsRowTextWidth(500, 1000, 300), 500 - 32 - 300 - 20);
  EXPECT_DOUBLE_EQ(noteCardHeight(0), 36);
  auto pair = pairRowSplit(32 + 24 + 162);
  EXPECT_DOUBLE_EQ(pair.left, 100);
  EXPECT_DOUBLE_EQ(pair.right, 62);
  EXPECT_DOUBLE_EQ(editCardHeight(300), 440);
  EXPECT_DOUBLE_EQ(editCardHeight(1200), 940);
  EXPECT_DOUBLE_EQ(editCardHeight(700, 500), 640);
  EXPECT_DOUBLE_EQ(hairlineThickness(std::nullopt), 0.5);
  EXPECT_DOUBLE_EQ(hairlineThickness(1), 1);
  EXPECT_DOUBLE_EQ(hairlineThickness(2), 0.5);
  EXPECT_DOUBLE_EQ(pillThumbX(56, 2), 112);
  EXPECT_DOUBLE_EQ(pillThumbX(56, -1), 0);
  EXPECT_DOUBLE_EQ(pillSegmentWidth(true, 50, 300, 3), 100);
  EXPECT_DOUBLE_EQ(pillSegmentWidth(true, 50, 300, 0), 300);
}

TEST(UiLayout, VersionText) {
  nlohmann::json full = {{"CFBundleShortVersionString", "2.3.1"},
                         {"CFBundleVersion", "204"},
                         {"Orvane28SourceCommit", "3fa9c0d2b1"}};
  EXPECT_EQ(versionText(&full), "版本 2.3.1-3fa9c0d2（204）");
  nlohmann::json none = nlohmann::json::object();
  EXPECT_EQ(versionText(&none), "版本 未知-未知（未知）");
  EXPECT_EQ(versionText(nullptr), "版本 未知-未知（未知）");
  nlohmann::json odd = {{"CFBundleShortVersionString", 2.3}, {"CFBundleVersion", "7"}, {"Orvane28SourceCommit", "ab12c"}};
  EXPECT_EQ(versionText(&odd), "版本 未知-ab12c（7）");
}

TEST(UiLayout, KitCurve) {
  EXPECT_DOUBLE_EQ(kKitCurve.value(0), 0);
  EXPECT_DOUBLE_EQ(kKitCurve.value(1), 1);
  EXPECT_DOUBLE_EQ(kKitCurve.value(-3), 0);
  // Values of cubic-bezier(0.32,0.72,0,1) found by bisection on the curve's x.
  EXPECT_NEAR(kKitCurve.value(0.5), 0.954809, 1e-5);
  EXPECT_NEAR(kKitCurve.value(0.1), 0.269821, 1e-5);
  double previous = 0;
  for (int i = 1; i <= 100; ++i) {
    double y = kKitCurve.value(i / 100.0);
    EXPECT_GE(y, previous - 1e-9);
    previous = y;
  }
  CubicBezier linear(0.25, 0.25, 0.75, 0.75);
  EXPECT_NEAR(linear.value(0.3), 0.3, 1e-6);
  CubicBezier ease(0.25, 0.1, 0.25, 1.0);
  EXPECT_NEAR(ease.value(0.5), 0.8024, 1e-3);
}

TEST(UiTokens, ExactValuesAndCss) {
  EXPECT_DOUBLE_EQ(V3Radius::clock, 245.0 / 23.0);
  EXPECT_DOUBLE_EQ(V3SettingsStyle::txt.red, 32 / 255.0);
  EXPECT_DOUBLE_EQ(V3SettingsStyle::accent.green, 20 / 255.0);
  EXPECT_DOUBLE_EQ(UIConstants::twoColumnsWidth, 1211);
  EXPECT_DOUBLE_EQ(UIConstants::threeColumnsWidth, 1512);
  EXPECT_EQ(V3SettingsStyle::line.css(), "rgba(20,24,34,0.086)");
  EXPECT_EQ(Shadows::aboutCard.css(), "0px 8px 18px rgba(0,0,0,0.22)");
  std::string sheet = css();
  EXPECT_NE(sheet.find(".v3-settings-card, .v3-note-card, .v3-info-card { border: 1px solid rgba(20,24,34,0.086); "
                       "border-radius: 10.65px"),
            std::string::npos)
      << sheet;
}

}  // namespace
}  // namespace orv::ui
