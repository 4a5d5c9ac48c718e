// The distribution settings form's checks of the three timing values and the draft it builds.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "ui/distribution/V3DistributionSettingsSnapshotView.h"

namespace orv::ui {
namespace {

using Form = V3DistributionSettingsSnapshotView;

TEST(V3DistributionSettingsRules, TimingValuesAreCheckedSealFirst) {
  struct Case {
    const char* seal;
    const char* quota;
    const char* delay;
    const char* refusal;  // none: accepted
  };
  const std::string seal(Form::kSealRefusedText);
  const std::string other(Form::kQuotaOrDelayRefusedText);
  const Case cases[] = {
      {" 36 ", "1000", "1000", nullptr},
      {"\n1\t", "0", "0", nullptr},
      {"209", "0.5", "10000", nullptr},
      {"0", "1000", "1000", seal.c_str()},
      {"210", "1000", "1000", seal.c_str()},
      {"36.5", "1000", "1000", seal.c_str()},
      {"", "1000", "1000", seal.c_str()},
      {"-3", "1000", "1000", seal.c_str()},
      {"３６", "1000", "1000", seal.c_str()},  // full-width digits are not digits here
      {"36", "1,000", "1000", other.c_str()},
      {"36", "1e3", "1000", other.c_str()},
      {"36", ".5", "1000", other.c_str()},
      {"36", "1.", "1000", other.c_str()},
      {"36", "-1", "1000", other.c_str()},
      {"36", "", "1000", other.c_str()},
      {"36", "１０", "1000", other.c_str()},
      {"36", "1000", "10001", other.c_str()},
      {"36", "1000", "-1", other.c_str()},
      {"36", "1000", "1.5", other.c_str()},
      // Both wrong: only the seal is named.
      {"0", "1000", "10001", seal.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.seal) + " | " + c.quota + " | " + c.delay);
    const auto result = Form::checkTiming(c.seal, c.quota, c.delay);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(std::holds_alternative<Form::TimingValues>(result));
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(result));
      EXPECT_EQ(std::get<std::string>(result), c.refusal);
    }
  }
  const auto values = std::get<Form::TimingValues>(Form::checkTiming(" 36 ", "0.50", " 250 "));
  EXPECT_EQ(values.sealSeconds, 36);
  EXPECT_EQ(values.minimumQuota, kit::Decimal::fromText("0.5"));
  EXPECT_EQ(values.submissionDelayMilliseconds, 250);
}

TEST(V3DistributionSettingsRules, TheDraftCarriesTheChoicesAndAlwaysTheActualAmounts) {
  Form::Presentation stored;
  stored.revision = 7;
  stored.amountModeText = "四舍五入";
  stored.finalRoundingText = "另一种取整";
  stored.presetOddsText = "预设赔率";
  stored.orvane20RebateText = "A盘";
  stored.orvaneDiskRebateText = "B盘";
  stored.methodText = "未知方式";
  stored.preparationText = "封盘准备";
  stored.oddsCheckText = "提交后核对";

  // Nothing selected: the stored texts go back unchanged.
  auto draft = Form::draftFor(stored, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  ASSERT_TRUE(draft.has_value());
  EXPECT_EQ(*draft, (executor::DistributionSettingsDraft{7, executor::DistributionAmountMode::actual, "另一种取整",
                                                         "预设赔率", "A盘", "B盘", "未知方式", "封盘准备",
                                                         "提交后核对"}));
  draft = Form::draftFor(stored, "祛除小数", "额度均分", "新期准备", "不进行核对");
  ASSERT_TRUE(draft.has_value());
  EXPECT_EQ(*draft, (executor::DistributionSettingsDraft{7, executor::DistributionAmountMode::actual, "祛除小数",
                                                         "预设赔率", "A盘", "B盘", "额度均分", "新期准备",
                                                         "不进行核对"}));
  // No presentation, or one without a revision: no draft.
  EXPECT_FALSE(Form::draftFor(std::nullopt, "祛除小数", std::nullopt, std::nullopt, std::nullopt).has_value());
  stored.revision.reset();
  EXPECT_FALSE(Form::draftFor(stored, std::nullopt, std::nullopt, std::nullopt, std::nullopt).has_value());
}

}  // namespace
}  // namespace orv::ui
