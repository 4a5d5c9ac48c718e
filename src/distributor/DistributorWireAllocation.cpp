#include "distributor/DistributorWireAllocation.h"

#include <algorithm>

namespace orv::distributor::DistributorWireAllocation {

bool canStart(bool connected, const std::vector<hub::HubPeer>& roster, std::string_view ownNode) {
  if (!connected) return false;
  const auto count = [&](std::string_view role) {
    return std::count_if(roster.begin(), roster.end(), [&](const hub::HubPeer& peer) { return peer.role == role; });
  };
  if (count("strategy") != 1 || count("scheduler") != 1 || count("distributor") != 1) return false;
  return std::any_of(roster.begin(), roster.end(), [&](const hub::HubPeer& peer) {
    return peer.role == "distributor" && peer.node == ownNode;
  });
}

}  // namespace orv::distributor::DistributorWireAllocation
