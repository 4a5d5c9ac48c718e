#pragma once

#include <cstdint>
#include <string_view>

namespace orv::config {

// The fixed names under which a local user's configuration is kept.
struct V3LocalConfigurationIdentity {
  V3LocalConfigurationIdentity() = delete;

  // Version that the configuration document's envelope carries and that reading requires.
  static constexpr std::int64_t schemaVersion = 1;
  // Folder of the configuration document, inside the scheduler's data folder.
  static constexpr std::string_view directoryName = "LocalConfiguration";
  static constexpr std::string_view fileName = "configuration-v1.json";
  // Keychain services of the secret stores, one per kind of secret.
  static constexpr std::string_view userCredentialService = "com.velk.orvane28.split.scheduler.user-auth.v1";
  static constexpr std::string_view rememberedLoginService = "com.velk.orvane28.split.scheduler.user-login-remember.v1";
  static constexpr std::string_view platformCredentialService = "com.velk.orvane28.split.scheduler.platform-credentials";
  static constexpr std::string_view proxyCredentialService = "com.velk.orvane28.split.scheduler.proxy-credentials";
};

}  // namespace orv::config
