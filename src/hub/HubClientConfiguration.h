#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hub/HubMessage.h"
#include "hub/HubServerDirectory.h"

namespace orv::hub {

// Who a hub client is and how it times its work. Durations are seconds.
struct HubClientConfiguration {
  HubClientConfiguration(std::string host, std::uint16_t port, std::string group, HubRole role, std::string node,
                         std::string token, bool registerBeforeHello = false);

  std::string host;
  std::uint16_t port;
  std::vector<HubServerAddress> servers;
  std::optional<std::vector<std::uint8_t>> certificateDER;
  // Told each new server list the hub hands over; may be called from any thread.
  std::function<void(const std::vector<HubServerAddress>&)> onServersUpdated;
  std::string group;
  HubRole role;
  std::string node;
  std::string token;
  bool registerBeforeHello = false;
  std::string instanceID;
  double pingInterval = 1.0;
  double pongTimeout = 2.0;
  double writeTimeout = 8.0;
  double handshakeTimeout = 3.0;
  double reconnectMin = 1.0;
  double reconnectMax = 10.0;

  // The installation's identifier under "hub-instance-id" in the settings store, made (a random
  // lower-case UUID) and stored on the first read when missing or empty.
  static std::string localInstanceID();
};

}  // namespace orv::hub
