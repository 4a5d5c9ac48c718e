#pragma once

// What the homepage windows send back to the runtimes.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "executor/HomepageDisplaySnapshot.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Instant.h"

namespace orv::executor {

// What a management-centre command acts on: the account, the period and the chosen order lines (each
// the identifier of that line's distribution command). An empty list narrows nothing, except that a
// retry of selected lines needs at least one.
struct DistributionManagementCommandContext {
  foundation::AccountID accountID;
  foundation::PeriodID targetPeriod;
  std::vector<foundation::ActionID> actionIDs;

  friend bool operator==(const DistributionManagementCommandContext&,
                         const DistributionManagementCommandContext&) = default;
};

// How the split amounts are formed.
enum class DistributionAmountMode { truncate, halfUp, ceil, actual };
inline constexpr std::array<DistributionAmountMode, 4> kAllDistributionAmountModes = {
    DistributionAmountMode::truncate, DistributionAmountMode::halfUp, DistributionAmountMode::ceil,
    DistributionAmountMode::actual};
// "祛除小数", "四舍五入", "向上去整", "按实际金额分销".
std::string_view toString(DistributionAmountMode mode) noexcept;
std::optional<DistributionAmountMode> parseDistributionAmountMode(std::string_view text) noexcept;

// The unified distribution settings as edited in the settings form.
struct DistributionSettingsDraft {
  std::uint64_t expectedRevision = 0;
  DistributionAmountMode amountMode = DistributionAmountMode::actual;
  std::string finalRoundingText;
  std::string presetOddsText;
  std::string orvane20RebateText;
  std::string orvaneDiskRebateText;
  std::string methodText;
  std::string preparationText;
  std::string oddsCheckText;

  friend bool operator==(const DistributionSettingsDraft&, const DistributionSettingsDraft&) = default;
};

// The cases of a homepage command, in their fixed order: those with a payload first.
namespace ui_command {
#define ORV_UI_COMMAND_EMPTY(Name) \
  struct Name {                    \
    friend bool operator==(const Name&, const Name&) = default; \
  }
struct ChooseStrategy {
  foundation::StrategyID strategyID;
  friend bool operator==(const ChooseStrategy&, const ChooseStrategy&) = default;
};
struct SelectStatisticsDay {
  kit::Instant date;
  friend bool operator==(const SelectStatisticsDay&, const SelectStatisticsDay&) = default;
};
struct SelectStatisticsMonth {
  kit::Instant date;
  friend bool operator==(const SelectStatisticsMonth&, const SelectStatisticsMonth&) = default;
};
struct Login {
  foundation::AccountID accountID;
  friend bool operator==(const Login&, const Login&) = default;
};
struct LogOutAccount {
  foundation::AccountID accountID;
  friend bool operator==(const LogOutAccount&, const LogOutAccount&) = default;
};
struct SetAccountEnabled {
  foundation::AccountID accountID;
  bool enabled = false;
  friend bool operator==(const SetAccountEnabled&, const SetAccountEnabled&) = default;
};
struct OpenAccountWeb {
  foundation::AccountID accountID;
  friend bool operator==(const OpenAccountWeb&, const OpenAccountWeb&) = default;
};
struct CheckAccountProxy {
  foundation::AccountID accountID;
  friend bool operator==(const CheckAccountProxy&, const CheckAccountProxy&) = default;
};
struct RequestPlatformVerification {
  foundation::AccountID accountID;
  foundation::PeriodID targetPeriod;
  friend bool operator==(const RequestPlatformVerification&, const RequestPlatformVerification&) = default;
};
struct ConfirmPlatformVerification {
  DistributionManagementCommandContext context;
  friend bool operator==(const ConfirmPlatformVerification&, const ConfirmPlatformVerification&) = default;
};
struct RetryEntirePlan {
  DistributionManagementCommandContext context;
  friend bool operator==(const RetryEntirePlan&, const RetryEntirePlan&) = default;
};
struct RetrySelected {
  DistributionManagementCommandContext context;
  friend bool operator==(const RetrySelected&, const RetrySelected&) = default;
};
struct AbandonPeriod {
  DistributionManagementCommandContext context;
  friend bool operator==(const AbandonPeriod&, const AbandonPeriod&) = default;
};
struct SaveDistributionSettings {
  DistributionSettingsDraft draft;
  friend bool operator==(const SaveDistributionSettings&, const SaveDistributionSettings&) = default;
};
struct LoadDistributionHistory {
  DistributionHistoryPageDirection direction = DistributionHistoryPageDirection::newest;
  friend bool operator==(const LoadDistributionHistory&, const LoadDistributionHistory&) = default;
};
ORV_UI_COMMAND_EMPTY(CreateAccount);
ORV_UI_COMMAND_EMPTY(CreateProxy);
ORV_UI_COMMAND_EMPTY(CreateDistributionPlan);
ORV_UI_COMMAND_EMPTY(ChangeUserPassword);
ORV_UI_COMMAND_EMPTY(DeleteUser);
ORV_UI_COMMAND_EMPTY(LogOutUser);
ORV_UI_COMMAND_EMPTY(OpenUserSettings);
ORV_UI_COMMAND_EMPTY(OpenAbout);
ORV_UI_COMMAND_EMPTY(ExitApplication);
ORV_UI_COMMAND_EMPTY(ToggleDrawSound);
ORV_UI_COMMAND_EMPTY(OpenStrategyLibrary);
ORV_UI_COMMAND_EMPTY(OpenMonitorConfirmation);
ORV_UI_COMMAND_EMPTY(ImportStrategy);
ORV_UI_COMMAND_EMPTY(OpenDistributionSettings);
ORV_UI_COMMAND_EMPTY(OpenDistributionManagement);
ORV_UI_COMMAND_EMPTY(StartDistribution);
ORV_UI_COMMAND_EMPTY(StopDistribution);
ORV_UI_COMMAND_EMPTY(ClearDistributionHistory);
#undef ORV_UI_COMMAND_EMPTY
}  // namespace ui_command

// One user command of the homepage and its windows (33 cases). Equal when the same case with equal
// payloads; not hashable.
using HomepageUICommand = std::variant<
    ui_command::ChooseStrategy, ui_command::SelectStatisticsDay, ui_command::SelectStatisticsMonth,
    ui_command::Login, ui_command::LogOutAccount, ui_command::SetAccountEnabled, ui_command::OpenAccountWeb,
    ui_command::CheckAccountProxy, ui_command::RequestPlatformVerification,
    ui_command::ConfirmPlatformVerification, ui_command::RetryEntirePlan, ui_command::RetrySelected,
    ui_command::AbandonPeriod, ui_command::SaveDistributionSettings, ui_command::LoadDistributionHistory,
    ui_command::CreateAccount, ui_command::CreateProxy, ui_command::CreateDistributionPlan,
    ui_command::ChangeUserPassword, ui_command::DeleteUser, ui_command::LogOutUser, ui_command::OpenUserSettings,
    ui_command::OpenAbout, ui_command::ExitApplication, ui_command::ToggleDrawSound,
    ui_command::OpenStrategyLibrary, ui_command::OpenMonitorConfirmation, ui_command::ImportStrategy,
    ui_command::OpenDistributionSettings, ui_command::OpenDistributionManagement, ui_command::StartDistribution,
    ui_command::StopDistribution, ui_command::ClearDistributionHistory>;

// The case's name ("chooseStrategy", …, "clearDistributionHistory").
std::string_view caseName(const HomepageUICommand& command) noexcept;
// True for the fourteen cases the homepage model handles itself (windows, dialogs, pages, filters).
bool isLocal(const HomepageUICommand& command) noexcept;

// One account that now waits for a manual decision.
struct ManualAssistanceAnnouncement {
  foundation::AccountID accountID;
  foundation::PeriodID targetPeriod;
  foundation::ActionID attemptID;
  std::string reasonCode;
  kit::Instant occurredAt;

  friend bool operator==(const ManualAssistanceAnnouncement&, const ManualAssistanceAnnouncement&) = default;
};

}  // namespace orv::executor
