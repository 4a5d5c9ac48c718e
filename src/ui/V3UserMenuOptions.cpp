#include "ui/V3UserMenuOptions.h"

#include <algorithm>

namespace orv::ui {

std::vector<executor::HomepageUICommand> V3UserMenuOptions::hiddenCommands;

bool V3UserMenuOptions::hides(const executor::HomepageUICommand& command) {
  return std::find(hiddenCommands.begin(), hiddenCommands.end(), command) != hiddenCommands.end();
}

}  // namespace orv::ui
