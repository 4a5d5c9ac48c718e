#include "executor/HomepageUICommand.h"

#include "executor/ExecutorEnumText.h"

namespace orv::executor {

namespace {
constexpr std::pair<DistributionAmountMode, std::string_view> kAmountModeWords[] = {
    {DistributionAmountMode::truncate, "祛除小数"},
    {DistributionAmountMode::halfUp, "四舍五入"},
    {DistributionAmountMode::ceil, "向上去整"},
    {DistributionAmountMode::actual, "按实际金额分销"},
};

constexpr std::array<std::string_view, std::variant_size_v<HomepageUICommand>> kCommandCaseNames = {
    "chooseStrategy",
    "selectStatisticsDay",
    "selectStatisticsMonth",
    "login",
    "logOutAccount",
    "setAccountEnabled",
    "openAccountWeb",
    "checkAccountProxy",
    "requestPlatformVerification",
    "confirmPlatformVerification",
    "retryEntirePlan",
    "retrySelected",
    "abandonPeriod",
    "saveDistributionSettings",
    "loadDistributionHistory",
    "createAccount",
    "createProxy",
    "createDistributionPlan",
    "changeUserPassword",
    "deleteUser",
    "logOutUser",
    "openUserSettings",
    "openAbout",
    "exitApplication",
    "toggleDrawSound",
    "openStrategyLibrary",
    "openMonitorConfirmation",
    "importStrategy",
    "openDistributionSettings",
    "openDistributionManagement",
    "startDistribution",
    "stopDistribution",
    "clearDistributionHistory",
};
static_assert(std::variant_size_v<HomepageUICommand> == 33);
}  // namespace

std::string_view toString(DistributionAmountMode mode) noexcept { return detail::wordOf(kAmountModeWords, mode); }
std::optional<DistributionAmountMode> parseDistributionAmountMode(std::string_view text) noexcept {
  return detail::parseByWord(kAmountModeWords, text);
}

std::string_view caseName(const HomepageUICommand& command) noexcept { return kCommandCaseNames[command.index()]; }

bool isLocal(const HomepageUICommand& command) noexcept {
  switch (command.index()) {
    case 1: case 2: case 15: case 16: case 18: case 19: case 20:
    case 21: case 22: case 23: case 25: case 27: case 28: case 29:
      return true;
    default:
      return false;
  }
}

}  // namespace orv::executor
