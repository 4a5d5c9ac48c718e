// The wire allocation serves only the distributor's classic path. The scheduler machine runs its
// node in assigned-plan mode, where the hub hands over plans already split per account: there
// this code is dormant.

#include "distributor/DistributorWireAllocation.h"

#include <algorithm>
#include <set>
#include <utility>

#include "distribution/DistributionAllocator.h"
#include "distribution/DistributionStableIdentity.h"
#include "distributor/DistributorWireSteps.h"

namespace orv::distributor {

namespace {

namespace SI = distribution::DistributionStableIdentity;

constexpr double kWireFactsLifetimeSeconds = 300;

template <class Identifier>
Identifier wireIdentity(std::string_view text) {
  return Identifier(SI::uuid(text));
}

std::string wirePlain(const foundation::DecimalAmount& amount) {
  return amount.value().normalized().toString();
}

// Uuid::upperString, written straight into its 36 characters.
std::string upperUuid(const kit::Uuid& uuid) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(36, '-');
  std::size_t at = 0;
  const kit::Uuid::Bytes& bytes = uuid.bytes();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) ++at;
    out[at++] = kDigits[bytes[i] >> 4];
    out[at++] = kDigits[bytes[i] & 0x0F];
  }
  return out;
}

hub::JSONValue wireCommand(const distribution::DistributionCommandDraft& draft,
                           const std::string& schedulerNode) {
  // Keys in ascending order, each placed at the end of the map without a search.
  hub::JSONObject command;
  const auto add = [&](const char* key, std::string value) {
    command.emplace_hint(command.end(), key, hub::JSONValue(std::move(value)));
  };
  add("account_id", upperUuid(draft.accountID.rawValue()));
  add("allocated_real", wirePlain(draft.allocatedReal));
  add("command_id", upperUuid(draft.commandID.rawValue()));
  add("final_virtual", wirePlain(draft.finalVirtual));
  add("item_key", draft.planEntryStableKey);
  add("market", draft.market);
  add("node", schedulerNode);
  add("odds", wirePlain(draft.frozenOdds));
  add("play_id", draft.playID.rawValue());
  add("product", draft.productID.rawValue());
  add("rebate", wirePlain(draft.rebate));
  return hub::JSONValue(std::move(command));
}

}  // namespace

}  // namespace orv::distributor

namespace orv::distributor::wire_steps {

distribution::DistributionAllocatorRequest allocatorRequest(WirePairReading reading, const std::string& group,
                                                            const std::string& schedulerNode,
                                                            const std::string& cycleID,
                                                            const DistributorQuotaRequest& request,
                                                            kit::Instant receivedAt, kit::Instant evaluatedAt,
                                                            const DistributorAllocationOptions& options) {
  const auto userID = wireIdentity<foundation::UserID>("split-distributor|" + group);
  strategy::StrategyPlan strategyPlan{
      wireIdentity<foundation::StrategyID>(reading.strategyID),
      wireIdentity<foundation::StrategyInstanceID>(group + "|" + reading.planID), reading.period,
      std::move(reading.entries)};

  std::vector<distribution::AccountDistributionSnapshot> snapshots;
  snapshots.reserve(reading.accounts.size());
  std::map<foundation::AccountID, distribution::DistributionAccountAllocationSettings> accountSettings;
  const std::string sessionPrefix = group + "|" + schedulerNode + "|";
  const std::string requestPrefix = cycleID + "|";
  for (WireReportedAccount& account : reading.accounts) {
    const foundation::AccountID accountID(account.accountID);
    const std::string accountText = account.accountID.upperString();

    std::map<foundation::ProductID, std::set<foundation::PlayID>> playsByProduct;
    for (const auto& [productID, facts] : account.products) {
      auto& plays = playsByProduct[productID];
      for (const foundation::AccountPlayFacts& play : facts.plays) plays.insert(play.playID);
    }
    const foundation::AccountExecutionFactsRequirements requirements{
        playsByProduct, foundation::AccountExecutionFreshnessPolicy{kWireFactsLifetimeSeconds, 0}};
    const foundation::AccountSessionIdentity identity = foundation::AccountSessionIdentity::make(
        userID, accountID, 1, wireIdentity<foundation::SessionInstanceID>(sessionPrefix + accountText));
    foundation::AccountPlatformFacts facts{std::move(account.name),
                                           "hub-report",
                                           std::move(account.platformQuota),
                                           foundation::DecimalAmount::zero(),
                                           std::move(account.products),
                                           receivedAt,
                                           std::nullopt,
                                           account.market};
    const auto requestID = wireIdentity<foundation::RequestID>(requestPrefix + accountText);
    foundation::AccountFactsRequest factsRequest{
        requestID, identity, foundation::AccountFactsRequestKind::execution(reading.period), requirements,
        request.requestedAt()};
    foundation::AccountExecutionFactsLease lease{
        identity,         reading.period,        requestID,  requirements,
        std::move(facts), request.requestedAt(), receivedAt, receivedAt.plus(kWireFactsLifetimeSeconds)};
    foundation::AccountFactsRequestState requestState{
        std::move(factsRequest), foundation::AccountFactsRequestPhase::succeeded(), receivedAt};
    foundation::AccountPlatformFactsContract contract{std::move(playsByProduct)};
    snapshots.push_back(distribution::AccountDistributionSnapshot{
        identity, distribution::AccountConnectionState::online, distribution::UserParticipationState::enabled,
        std::nullopt, std::move(requestState), std::move(lease), std::move(contract), std::nullopt,
        std::nullopt});
    accountSettings.insert_or_assign(
        accountID, distribution::DistributionAccountAllocationSettings{std::move(account.share),
                                                                       options.rounding, std::nullopt});
  }

  std::map<foundation::PlayID, distribution::DistributionPlayRouting> routingByPlay;
  for (const strategy::StrategyPlanEntry& entry : strategyPlan.entries) {
    routingByPlay.insert_or_assign(
        entry.playID, distribution::DistributionPlayRouting(options.allowsFallback,
                                                            {{reading.primaryProduct, options.market},
                                                             {reading.fallbackProduct, options.market}}));
  }
  distribution::DistributionAllocatorSettings settings(
      options.inputAmountMode, reading.primaryProduct, reading.fallbackProduct,
      distribution::DistributionPlayCatalogVersion::v1, std::move(accountSettings), std::move(routingByPlay),
      options.weighting);
  return distribution::DistributionAllocatorRequest{std::move(strategyPlan), std::move(snapshots),
                                                    std::move(settings), group + "|" + cycleID, evaluatedAt};
}

}  // namespace orv::distributor::wire_steps

namespace orv::distributor::DistributorWireAllocation {

bool canStart(bool connected, const std::vector<hub::HubPeer>& roster, std::string_view ownNode) {
  if (!connected) return false;
  const auto count = [&](std::string_view role) {
    return std::count_if(roster.begin(), roster.end(),
                         [&](const hub::HubPeer& peer) { return peer.role == role; });
  };
  if (count("strategy") != 1 || count("scheduler") != 1 || count("distributor") != 1) return false;
  return std::any_of(roster.begin(), roster.end(), [&](const hub::HubPeer& peer) {
    return peer.role == "distributor" && peer.node == ownNode;
  });
}

std::string plain(const foundation::DecimalAmount& amount) { return wirePlain(amount); }

DistributorAllocationResult allocate(const hub::HubMessage& plan, const hub::HubMessage& quota,
                                     const std::string& group, const std::string& period,
                                     const std::string& strategyNode, const std::string& schedulerNode,
                                     const std::string& cycleID, const DistributorQuotaRequest& request,
                                     kit::Instant receivedAt, kit::Instant evaluatedAt,
                                     const DistributorAllocationOptions& options) {
  wire_steps::WirePairReading reading =
      wire_steps::read(plan, quota, group, period, strategyNode, schedulerNode, cycleID, request, receivedAt,
                       evaluatedAt, options);
  std::string planID = reading.planID;
  const distribution::DistributionAllocatorRequest allocatorRequest = wire_steps::allocatorRequest(
      std::move(reading), group, schedulerNode, cycleID, request, receivedAt, evaluatedAt, options);
  distribution::DistributionAllocatorOutput output =
      distribution::DistributionAllocator::allocate(allocatorRequest);

  hub::JSONValue::Array commands;
  std::size_t drafts = 0;
  for (const distribution::DistributionCellAllocationOutcome& outcome : output.outcomes) {
    if (const auto* cell = std::get_if<distribution::DistributionAllocatedCell>(&outcome))
      drafts += cell->commands.size();
  }
  commands.reserve(drafts);
  for (const distribution::DistributionCellAllocationOutcome& outcome : output.outcomes) {
    const auto* cell = std::get_if<distribution::DistributionAllocatedCell>(&outcome);
    if (cell == nullptr) continue;
    for (const distribution::DistributionCommandDraft& draft : cell->commands) {
      commands.push_back(wireCommand(draft, schedulerNode));
    }
  }
  hub::JSONObject data;
  data.emplace("cycle_id", hub::JSONValue(cycleID));
  data.emplace("plan_id", hub::JSONValue(std::move(planID)));
  data.emplace("commands", hub::JSONValue(std::move(commands)));
  return DistributorAllocationResult{hub::HubMessage("commands", period, std::move(data)), std::move(output)};
}

}  // namespace orv::distributor::DistributorWireAllocation
