#pragma once

// What the homepage's user menu leaves out. The list is read while a menu is being built; changing it
// does not alter a menu already shown (V3V2UserMenuOverlay reads it when it is made). Main thread only.

#include <vector>

#include "executor/HomepageUICommand.h"

namespace orv::ui {

struct V3UserMenuOptions {
  V3UserMenuOptions() = delete;

  // Empty by default.
  static std::vector<executor::HomepageUICommand> hiddenCommands;

  // Whether the menu leaves `command` out (same case and payloads as an entry of hiddenCommands).
  static bool hides(const executor::HomepageUICommand& command);
};

}  // namespace orv::ui
