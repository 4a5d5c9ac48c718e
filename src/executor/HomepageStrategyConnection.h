#pragma once

// The contract between the strategy windows and a strategy runtime: what they show, what they ask, and
// the closure port between them. The scheduler machine wires no runtime to it and uses `disconnected`.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "executor/HomepageDisplaySnapshot.h"
#include "executor/HomepageStream.h"
#include "kit/Asio.h"
#include "kit/ClosurePort.h"
#include "kit/Uuid.h"
#include "strategy/StrategyAssetIdentity.h"
#include "strategy/StrategyRunState.h"

namespace orv::executor {

// One version of one asset of the user's strategy library.
struct HomepageStrategyAssetReference {
  kit::Uuid assetID;
  std::uint64_t assetVersion = 0;

  HomepageStrategyAssetReference(kit::Uuid assetID, std::uint64_t assetVersion)
      : assetID(assetID), assetVersion(assetVersion) {}
  explicit HomepageStrategyAssetReference(const strategy::StrategyAssetIdentity& identity)
      : assetID(identity.assetID.rawValue), assetVersion(identity.assetVersion) {}

  strategy::StrategyAssetIdentity runtimeIdentity() const {
    return strategy::StrategyAssetIdentity{strategy::StrategyAssetID{assetID}, assetVersion};
  }

  friend bool operator==(const HomepageStrategyAssetReference&, const HomepageStrategyAssetReference&) = default;
};

// One asset as a library row or strategy card.
struct HomepageStrategyLibraryItem {
  HomepageStrategyAssetReference id;
  std::string name;
  std::string note;
  std::vector<std::string> supportedProductTexts;
  bool isSelected = false;
  bool isLoaded = false;
  std::string runInputLabel = "初始金额";
  std::string strategyKey;
  std::string productText;
  std::string rebateMarketText;
  std::string amountMode = "payout";
  bool isEnabled = true;

  // Every field, `isEnabled` before `amountMode`.
  static HomepageStrategyLibraryItem make(HomepageStrategyAssetReference id, std::string name, std::string note,
                                          std::vector<std::string> supportedProductTexts, bool isSelected,
                                          bool isLoaded, std::string runInputLabel = "初始金额",
                                          std::string strategyKey = {}, std::string productText = {},
                                          std::string rebateMarketText = {}, bool isEnabled = true,
                                          std::string amountMode = "payout");

  friend bool operator==(const HomepageStrategyLibraryItem&, const HomepageStrategyLibraryItem&) = default;
};

enum class HomepageStrategyDisplayItemKind { field, list };
std::string_view toString(HomepageStrategyDisplayItemKind kind) noexcept;
std::optional<HomepageStrategyDisplayItemKind> parseHomepageStrategyDisplayItemKind(std::string_view text) noexcept;

// One row of a strategy's status display.
struct HomepageStrategyDisplayItem {
  std::string id;
  HomepageStrategyDisplayItemKind kind = HomepageStrategyDisplayItemKind::field;
  std::string label;
  std::string value;
  std::vector<std::string> lines;
  StrategyDisplayRole role = StrategyDisplayRole::normal;
  std::optional<std::string> key;

  friend bool operator==(const HomepageStrategyDisplayItem&, const HomepageStrategyDisplayItem&) = default;
};

// A plan that monitor confirmation held back from distribution.
struct HomepageStrategyHeldPlan {
  std::string targetPeriod;
  std::string lastPeriod;
  std::string strategyName;
  std::int64_t playCount = 0;
  std::vector<std::string> lines;

  friend bool operator==(const HomepageStrategyHeldPlan&, const HomepageStrategyHeldPlan&) = default;
};

// Where the current strategy run stands.
struct HomepageStrategyProgress {
  std::string strategyKey;
  std::string strategyName;
  std::string lastPeriod;
  std::string cumulativeNetText;
  std::string runValueText;
  std::string stopModeText;

  friend bool operator==(const HomepageStrategyProgress&, const HomepageStrategyProgress&) = default;
};

// What inspecting a strategy file found, before anything is stored.
struct HomepageStrategyImportInspection {
  HomepageStrategyAssetReference reference;
  std::string originalName;
  std::string originalNote;
  std::vector<std::string> supportedProductTexts;

  friend bool operator==(const HomepageStrategyImportInspection&, const HomepageStrategyImportInspection&) = default;
};

// The strategy side at one source revision. Per-card maps are keyed by the card's asset identifier.
struct HomepageStrategySnapshot {
  std::uint64_t sourceRevision = 0;
  strategy::StrategyRunState machineState = strategy::StrategyRunState::stopped;
  std::vector<HomepageStrategyLibraryItem> assets;
  std::vector<HomepageStrategyDisplayItem> displayItems;
  bool monitorConfirmation = false;
  std::string amountMode = "payout";
  std::string runValueText = "1000";
  std::string stopModeText = "软件停盘";
  std::string productText = "orvane20";
  std::string rebateMarketText = "A盘";
  std::optional<HomepageStrategyProgress> progress;
  std::optional<HomepageStrategyHeldPlan> heldPlan;
  std::map<kit::Uuid, std::vector<HomepageStrategyDisplayItem>> cardDisplayItems;
  std::map<kit::Uuid, bool> cardMonitor;
  std::optional<kit::Uuid> heldCardID;
  std::map<kit::Uuid, strategy::StrategyRunState> cardStates;

  // The first five fields; the others start at their defaults.
  static HomepageStrategySnapshot make(std::uint64_t sourceRevision, strategy::StrategyRunState machineState,
                                       std::vector<HomepageStrategyLibraryItem> assets,
                                       std::vector<HomepageStrategyDisplayItem> displayItems, bool monitorConfirmation);

  friend bool operator==(const HomepageStrategySnapshot&, const HomepageStrategySnapshot&) = default;
};

// What a strategy window asks of the runtime (21 cases, those with a payload first).
namespace strategy_command {
using Reference = HomepageStrategyAssetReference;
struct Use {
  Reference reference;
  std::uint64_t expectedSourceRevision = 0;
  friend bool operator==(const Use&, const Use&) = default;
};
struct EditMetadata {
  Reference reference;
  std::string name;
  std::string note;
  std::uint64_t expectedSourceRevision = 0;
  friend bool operator==(const EditMetadata&, const EditMetadata&) = default;
};
struct Delete {
  Reference reference;
  std::uint64_t expectedSourceRevision = 0;
  friend bool operator==(const Delete&, const Delete&) = default;
};
struct ImportFile {
  std::filesystem::path file;
  std::string name;
  std::string note;
  std::uint64_t expectedSourceRevision = 0;
  friend bool operator==(const ImportFile&, const ImportFile&) = default;
};
struct ReplaceScript {
  Reference reference;
  std::filesystem::path script;
  std::uint64_t expectedSourceRevision = 0;
  friend bool operator==(const ReplaceScript&, const ReplaceScript&) = default;
};
struct SetMonitorConfirmation {
  bool enabled = false;
  friend bool operator==(const SetMonitorConfirmation&, const SetMonitorConfirmation&) = default;
};
struct SetCardMonitor {
  Reference reference;
  bool enabled = false;
  friend bool operator==(const SetCardMonitor&, const SetCardMonitor&) = default;
};
struct SetCardEnabled {
  Reference reference;
  bool enabled = false;
  friend bool operator==(const SetCardEnabled&, const SetCardEnabled&) = default;
};
struct SetRunValue {
  std::string runValue;
  friend bool operator==(const SetRunValue&, const SetRunValue&) = default;
};
struct SetAmountMode {
  std::string amountMode;
  friend bool operator==(const SetAmountMode&, const SetAmountMode&) = default;
};
struct SetRunConfiguration {
  std::string runValue;
  std::string stopMode;
  friend bool operator==(const SetRunConfiguration&, const SetRunConfiguration&) = default;
};
struct SetProduct {
  std::string product;
  friend bool operator==(const SetProduct&, const SetProduct&) = default;
};
struct SetRebateMarket {
  std::string rebateMarket;
  friend bool operator==(const SetRebateMarket&, const SetRebateMarket&) = default;
};
struct ContinueStrategy {
  std::string runValue;
  std::string stopMode;
  friend bool operator==(const ContinueStrategy&, const ContinueStrategy&) = default;
};
struct RestartStrategy {
  Reference reference;
  std::string runValue;
  std::string stopMode;
  std::uint64_t expectedSourceRevision = 0;
  friend bool operator==(const RestartStrategy&, const RestartStrategy&) = default;
};
struct ClearRecords {
  Reference reference;
  std::uint64_t expectedSourceRevision = 0;
  friend bool operator==(const ClearRecords&, const ClearRecords&) = default;
};
struct ReleaseHeldPlan {
  bool continueStrategy = false;
  std::string runValue;
  std::string stopMode;
  std::optional<kit::Uuid> cardID;
  friend bool operator==(const ReleaseHeldPlan&, const ReleaseHeldPlan&) = default;
};
struct SelectStatisticsDay {
  std::string day;  // "yyyy-MM-dd", Beijing time
  friend bool operator==(const SelectStatisticsDay&, const SelectStatisticsDay&) = default;
};
struct SelectStatisticsMonth {
  std::string month;  // "yyyy-MM", Beijing time
  friend bool operator==(const SelectStatisticsMonth&, const SelectStatisticsMonth&) = default;
};
struct StartMachine {
  friend bool operator==(const StartMachine&, const StartMachine&) = default;
};
struct StopMachine {
  friend bool operator==(const StopMachine&, const StopMachine&) = default;
};
}  // namespace strategy_command

using HomepageStrategyCommand =
    std::variant<strategy_command::Use, strategy_command::EditMetadata, strategy_command::Delete,
                 strategy_command::ImportFile, strategy_command::ReplaceScript,
                 strategy_command::SetMonitorConfirmation, strategy_command::SetCardMonitor,
                 strategy_command::SetCardEnabled, strategy_command::SetRunValue, strategy_command::SetAmountMode,
                 strategy_command::SetRunConfiguration, strategy_command::SetProduct,
                 strategy_command::SetRebateMarket, strategy_command::ContinueStrategy,
                 strategy_command::RestartStrategy, strategy_command::ClearRecords,
                 strategy_command::ReleaseHeldPlan, strategy_command::SelectStatisticsDay,
                 strategy_command::SelectStatisticsMonth, strategy_command::StartMachine,
                 strategy_command::StopMachine>;

// "use", "editMetadata", …, "stopMachine".
std::string_view caseName(const HomepageStrategyCommand& command) noexcept;
// The full text of a command: its case and every payload value, e.g.
// `use(reference: 0F…:3, expectedSourceRevision: 4)`. Equal commands give equal texts.
std::string describe(const HomepageStrategyCommand& command);

// The answer to one command: the library's source revision after it.
struct HomepageStrategyCommandReceipt {
  std::uint64_t sourceRevision = 0;
  friend bool operator==(const HomepageStrategyCommandReceipt&, const HomepageStrategyCommandReceipt&) = default;
};

// The port's own failures; no texts of their own.
class HomepageStrategyConnectionError : public kit::ClosurePortError {
 public:
  enum class Kind { unavailable = 0, userScopeMismatch = 1 };
  explicit HomepageStrategyConnectionError(Kind kind);
  Kind kind() const noexcept { return kind_; }
  friend bool operator==(const HomepageStrategyConnectionError& a, const HomepageStrategyConnectionError& b) noexcept {
    return a.kind_ == b.kind_;
  }

 private:
  Kind kind_;
};

using HomepageStrategySnapshotStream = HomepageStream<HomepageStrategySnapshot>;

// The closure port of a strategy runtime. Every callback may be called from any thread.
class HomepageStrategyConnection {
 public:
  using Connectivity = std::function<bool()>;
  using SnapshotsProvider = std::function<HomepageStrategySnapshotStream()>;
  using Sender = std::function<asio::awaitable<HomepageStrategyCommandReceipt>(HomepageStrategyCommand)>;
  using Inspector = std::function<asio::awaitable<HomepageStrategyImportInspection>(std::filesystem::path)>;

  HomepageStrategyConnection(Connectivity connectivity, SnapshotsProvider snapshots, Sender send,
                             Inspector inspectImport)
      : connectivity_(std::move(connectivity)),
        snapshotProvider_(std::move(snapshots)),
        sender_(std::move(send)),
        inspector_(std::move(inspectImport)) {}

  bool isConnected() const { return connectivity_(); }
  HomepageStrategySnapshotStream snapshots() const { return snapshotProvider_(); }
  asio::awaitable<HomepageStrategyCommandReceipt> send(HomepageStrategyCommand command) const {
    return sender_(std::move(command));
  }
  // Never stores anything.
  asio::awaitable<HomepageStrategyImportInspection> inspectImport(std::filesystem::path file) const {
    return inspector_(std::move(file));
  }

  // Never connected; finished streams; every send and inspection fails with unavailable, touching
  // nothing. Built once.
  static const HomepageStrategyConnection& disconnected();

 private:
  Connectivity connectivity_;
  SnapshotsProvider snapshotProvider_;
  Sender sender_;
  Inspector inspector_;
};

}  // namespace orv::executor

template <>
struct std::hash<orv::executor::HomepageStrategyAssetReference> {
  std::size_t operator()(const orv::executor::HomepageStrategyAssetReference& r) const noexcept {
    return std::hash<orv::kit::Uuid>{}(r.assetID) * 31u + std::hash<std::uint64_t>{}(r.assetVersion);
  }
};

template <>
struct std::hash<orv::executor::HomepageStrategyConnectionError> {
  std::size_t operator()(const orv::executor::HomepageStrategyConnectionError& e) const noexcept {
    return std::hash<int>{}(static_cast<int>(e.kind()));
  }
};
