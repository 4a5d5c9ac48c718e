#pragma once

// Small values and rules of the main window's shell.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "executor/HomepageDisplaySnapshot.h"
#include "executor/HomepageUICommand.h"

namespace orv::executor {

class HomepageDisplayPolicy {
 public:
  HomepageDisplayPolicy() = delete;

  // The command of the launchpad button at `index` (0 settings, 1 management, 2 start, 3 stop);
  // none for any other index.
  static std::optional<HomepageUICommand> commandForLaunchpad(std::int64_t index);
  // The user's own switch: ending an account's manual assistance neither enables nor disables it.
  static bool userEnabledAfterAssistanceClears(const AccountCardPresentationSnapshot& snapshot) {
    return snapshot.isUserEnabled;
  }
};

// Where the right sidebar's show/hide toggle sits.
enum class RightSidebarPlacement { centerToolbar, rightToolbar };
std::string_view toString(RightSidebarPlacement placement) noexcept;
std::optional<RightSidebarPlacement> parseRightSidebarPlacement(std::string_view text) noexcept;

struct RightSidebarVisibilityState {
  bool isVisible = false;

  // The toggle travels with the sidebar while it is shown.
  RightSidebarPlacement togglePlacement() const noexcept {
    return isVisible ? RightSidebarPlacement::rightToolbar : RightSidebarPlacement::centerToolbar;
  }
  void toggle() noexcept { isVisible = !isVisible; }

  friend bool operator==(const RightSidebarVisibilityState&, const RightSidebarVisibilityState&) = default;
};

// The separate windows the homepage opens, one per kind.
enum class AuxiliaryWindowKind { distributionSettings, distributionManagement };

struct AuxiliaryWindowState {
  std::set<AuxiliaryWindowKind> created;
  std::set<AuxiliaryWindowKind> visible;
  std::map<AuxiliaryWindowKind, std::uint64_t> focusCount;

  // Created, shown and counted once more.
  void present(AuxiliaryWindowKind kind);
  // Hidden; it stays created and keeps its count.
  void close(AuxiliaryWindowKind kind) { visible.erase(kind); }

  friend bool operator==(const AuxiliaryWindowState&, const AuxiliaryWindowState&) = default;
};

// The selected page of the statistics workspace.
enum class HomepageWorkspacePage { periodDetails, strategyOverview };
std::string_view toString(HomepageWorkspacePage page) noexcept;
std::optional<HomepageWorkspacePage> parseHomepageWorkspacePage(std::string_view text) noexcept;

}  // namespace orv::executor
