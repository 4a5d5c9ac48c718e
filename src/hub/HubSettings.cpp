#include "hub/HubSettings.h"

#include <mutex>

namespace orv::hub {

namespace {

std::mutex& settingsMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<kit::SettingsStore>& installedSettings() {
  static std::shared_ptr<kit::SettingsStore> store = std::make_shared<kit::SettingsStore>();
  return store;
}

}  // namespace

std::shared_ptr<kit::SettingsStore> hubSettings() {
  std::lock_guard lock(settingsMutex());
  return installedSettings();
}

void useHubSettings(std::shared_ptr<kit::SettingsStore> store) {
  std::lock_guard lock(settingsMutex());
  installedSettings() = store ? std::move(store) : std::make_shared<kit::SettingsStore>();
}

}  // namespace orv::hub
