#pragma once

#include <memory>

#include "kit/SettingsStore.h"

namespace orv::hub {

// The per-user settings store that the hub code reads ("hub-instance-id", "hub-preferred-server",
// "hub-last-good-server"). The program installs the store of its data root at start-up; until then
// (and in tests that install none) a store in memory serves.
std::shared_ptr<kit::SettingsStore> hubSettings();
void useHubSettings(std::shared_ptr<kit::SettingsStore> store);

}  // namespace orv::hub
