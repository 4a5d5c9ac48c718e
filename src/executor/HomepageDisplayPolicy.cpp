#include "executor/HomepageDisplayPolicy.h"

#include "executor/ExecutorEnumText.h"

namespace orv::executor {

namespace {
constexpr std::pair<RightSidebarPlacement, std::string_view> kPlacementWords[] = {
    {RightSidebarPlacement::centerToolbar, "centerToolbar"},
    {RightSidebarPlacement::rightToolbar, "rightToolbar"},
};
constexpr std::pair<HomepageWorkspacePage, std::string_view> kWorkspacePageWords[] = {
    {HomepageWorkspacePage::periodDetails, "periodDetails"},
    {HomepageWorkspacePage::strategyOverview, "strategyOverview"},
};
}  // namespace

std::optional<HomepageUICommand> HomepageDisplayPolicy::commandForLaunchpad(std::int64_t index) {
  switch (index) {
    case 0: return ui_command::OpenDistributionSettings{};
    case 1: return ui_command::OpenDistributionManagement{};
    case 2: return ui_command::StartDistribution{};
    case 3: return ui_command::StopDistribution{};
    default: return std::nullopt;
  }
}

std::string_view toString(RightSidebarPlacement placement) noexcept { return detail::wordOf(kPlacementWords, placement); }
std::optional<RightSidebarPlacement> parseRightSidebarPlacement(std::string_view text) noexcept {
  return detail::parseByWord(kPlacementWords, text);
}
std::string_view toString(HomepageWorkspacePage page) noexcept { return detail::wordOf(kWorkspacePageWords, page); }
std::optional<HomepageWorkspacePage> parseHomepageWorkspacePage(std::string_view text) noexcept {
  return detail::parseByWord(kWorkspacePageWords, text);
}

void AuxiliaryWindowState::present(AuxiliaryWindowKind kind) {
  created.insert(kind);
  visible.insert(kind);
  ++focusCount[kind];
}

}  // namespace orv::executor
