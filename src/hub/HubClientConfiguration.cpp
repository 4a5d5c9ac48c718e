#include "hub/HubClientConfiguration.h"

#include "hub/HubSettings.h"
#include "kit/Uuid.h"

namespace orv::hub {

HubClientConfiguration::HubClientConfiguration(std::string host, std::uint16_t port, std::string group, HubRole role,
                                               std::string node, std::string token, bool registerBeforeHello)
    : host(std::move(host)),
      port(port),
      group(std::move(group)),
      role(role),
      node(std::move(node)),
      token(std::move(token)),
      registerBeforeHello(registerBeforeHello),
      instanceID(localInstanceID()) {}

std::string HubClientConfiguration::localInstanceID() {
  constexpr const char* key = "hub-instance-id";
  auto settings = hubSettings();
  if (auto stored = settings->string(key); stored && !stored->empty()) return *stored;
  std::string fresh = kit::Uuid::random().lowerString();
  settings->set(key, fresh);
  return fresh;
}

}  // namespace orv::hub
