#pragma once

// The one model behind every view of the main window. Views read its newest snapshots, register as
// observers and hand every user action to `send`; the model decides whether a command is handled
// inside the interface (the local handler) or goes to the runtime over the display port, keeps at most
// one send of any command (same case, same payloads) in flight, and turns failures into one error text
// for the user. It also follows the public draw header (and plays the draw sound when the period
// advances by one), carries the run-control state and the strategy port.
//
// Main thread only. Made with `create` and held by shared_ptr: its tasks hold it weakly, so they never
// keep it alive, and its destruction cancels the stream tasks. Sends still running finish their call
// and find no model. No GTK here.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "executor/HomepageDisplayConnection.h"
#include "executor/HomepageDisplaySnapshot.h"
#include "executor/HomepageStrategyConnection.h"
#include "executor/HomepageUICommand.h"
#include "executor/V3EditableSettings.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Asio.h"
#include "kit/Published.h"
#include "kit/Task.h"
#include "kit/Uuid.h"
#include "ui/V3PublicDrawConnection.h"
#include "ui/V3ReadinessLamp.h"
#include "ui/V3SettingsPageSource.h"

namespace orv::ui {

// The run toggle, hub line and readiness lamps as the application shell fills them. Equal when all six
// fields are equal (the lamps element by element, in order).
struct V3RunControlState {
  bool isRunning = false;
  bool hubConnected = false;
  bool linkPartial = false;
  std::string hubText = "中转站：未连接";
  std::string progressText = "—";
  std::vector<V3ReadinessLamp> lamps;

  friend bool operator==(const V3RunControlState&, const V3RunControlState&) = default;
};

// One template of the new-strategy dialog.
struct V3StrategyTemplate {
  kit::Uuid id;
  std::string name;
  std::string note;

  friend bool operator==(const V3StrategyTemplate&, const V3StrategyTemplate&) = default;
};

// The sound that marks a new draw period; one for the whole process (see
// V3HomepageDisplayModel::installDrawSound). The GTK one is in ui/V3DrawSound.h.
class V3DrawSound {
 public:
  virtual ~V3DrawSound() = default;
  // Plays the sound from its start (a sound still playing restarts).
  virtual void play() = 0;
};

class V3HomepageDisplayModel : public std::enable_shared_from_this<V3HomepageDisplayModel> {
 public:
  using Observer = std::function<void(const std::optional<executor::HomepageDisplaySnapshot>&)>;
  using StrategyCompletion =
      std::function<void(std::variant<executor::HomepageStrategyCommandReceipt, std::exception_ptr>)>;
  using HubUsers = std::optional<std::vector<std::string>>;

  // Starts the display and strategy stream tasks.
  static std::shared_ptr<V3HomepageDisplayModel> create(
      executor::HomepageDisplayConnection connection,
      executor::HomepageStrategyConnection strategyConnection = executor::HomepageStrategyConnection::disconnected());
  ~V3HomepageDisplayModel();
  V3HomepageDisplayModel(const V3HomepageDisplayModel&) = delete;
  V3HomepageDisplayModel& operator=(const V3HomepageDisplayModel&) = delete;

  // --- What the application and the shell fill in (all closures are called on the main thread) ----

  // Whether the seal lead input of the time settings page is read-only, and the tip beside it.
  bool sealLocked = false;
  std::string sealTipText = "由于需经分销机请把时间提前 5–8 秒！";
  executor::V3OddsSettingsConnection oddsSettingsConnection = executor::V3OddsSettingsConnection::disconnected();
  executor::V3SleepSettingsConnection sleepSettingsConnection = executor::V3SleepSettingsConnection::disconnected();
  std::shared_ptr<V3HistoryProxyBackend> historyProxyBackend;
  // The handler of the fourteen local commands; true when it handled the command.
  std::function<bool(const executor::HomepageUICommand&)> localCommandHandler;
  // The title of the distribution management sections (their default title while empty).
  std::string executorStrategyName;
  // The period of the plan the distributor node last received; assigned before the two texts below.
  std::optional<std::string> executorPlanPeriod;
  // The receipt status and the text of the current plan. Assigning them calls no observer of `observe`.
  kit::Published<std::optional<std::string>> executorPlanReturnStatus;
  kit::Published<std::optional<std::string>> executorPlanContent;
  // Strategy-card hooks (the scheduler machine installs none); callers invoke a hook only when set.
  std::function<void()> onToggleRun;
  std::function<void(const executor::HomepageStrategyLibraryItem&)> onOpenRunSettings;
  std::string loginUsername;
  std::function<void(const executor::HomepageStrategyLibraryItem&)> onUnbindUser;
  std::function<void(const executor::HomepageStrategyLibraryItem&)> onStartStrategy;
  std::function<asio::awaitable<std::vector<V3StrategyTemplate>>()> onListTemplates;
  // Template identifier and the new-strategy dialog's seven form texts.
  std::function<asio::awaitable<void>(kit::Uuid, std::string, std::string, std::string, std::string, std::string,
                                      std::string, std::string)>
      onNewStrategy;
  std::function<void(const executor::HomepageStrategyLibraryItem&)> onStopStrategy;
  std::function<asio::awaitable<HubUsers>()> onListHubUsers;
  std::function<void(const executor::HomepageStrategyLibraryItem&, const std::string&, const std::string&)> onBindUser;
  std::function<void()> onOpenHubSettings;
  std::function<void(const foundation::AccountID&)> onChooseAccountGroup;
  std::function<void(const foundation::AccountID&)> onEditAccount;

  // --- What views read ------------------------------------------------------------------------------

  // Whether this program is the scheduler machine: the default application's identifier is
  // "com.velk.orvane28.split.quorvel" (no application counts as another program).
  bool isQuorvel() const noexcept { return isQuorvel_; }
  const std::optional<executor::HomepageDisplaySnapshot>& snapshot() const noexcept { return snapshot_; }
  const std::optional<executor::HomepageStrategySnapshot>& strategySnapshot() const noexcept {
    return strategySnapshot_;
  }
  const std::optional<std::string>& lastErrorText() const noexcept { return lastErrorText_; }
  const V3RunControlState& runControl() const noexcept { return runControl_; }
  const std::map<kit::Uuid, std::string>& cardBindings() const noexcept { return cardBindings_; }
  const HubUsers& hubUsers() const noexcept { return hubUsers_; }
  const std::optional<executor::HomepageHeaderSnapshot>& publicHeader() const noexcept { return publicHeader_; }
  const V3PublicDrawConnection& publicDrawConnection() const noexcept { return publicDrawConnection_; }
  // The settings page's view of the model's settings fields.
  V3SettingsPageSource settingsPageSource() const;

  // --- Observers ------------------------------------------------------------------------------------

  // Calls `observer` at once with the current snapshot, then at every change until removed. The token
  // removes it.
  kit::Uuid observe(Observer observer);
  // None or an unknown token does nothing.
  void removeObserver(std::optional<kit::Uuid> token);
  std::size_t observerCount() const noexcept { return observers_.size(); }

  // --- Homepage commands ----------------------------------------------------------------------------

  // Whether `send` would start the command now: always for a local command; for a remote one (draw
  // sound toggle included) while the display port is connected and the same command is not in flight.
  bool canSend(const executor::HomepageUICommand& command) const;
  bool isCommandInFlight(const executor::HomepageUICommand& command) const;
  // True when the command was handled locally or its send started; false when nothing was done (the
  // reason, if any, in lastErrorText).
  bool send(const executor::HomepageUICommand& command);
  // The snapshot's account cards in display order: online, logged out, user-disabled or disabled,
  // offline or needing help; then by name (localized, case-insensitive), then by identifier text.
  std::vector<executor::AccountCardPresentationSnapshot> displayedAccounts() const;
  // The display port's answer; its error passes through.
  asio::awaitable<bool> hasUnfinishedWork();
  // Sends stopDistribution over the display port and waits for it, even while the same command is in
  // flight; its error passes through and sets no text.
  asio::awaitable<void> stopDistributionForExit();
  // Store the snapshot (none too) and notify.
  void apply(std::optional<executor::HomepageDisplaySnapshot> snapshot);
  void applyStrategy(std::optional<executor::HomepageStrategySnapshot> snapshot);

  // The identifying text of a command: equal commands give equal keys, any other pair different keys.
  static std::string key(const executor::HomepageUICommand& command);
  static std::string key(const executor::HomepageStrategyCommand& command);

  // --- Strategy commands ----------------------------------------------------------------------------

  bool strategyIsConnected() const;
  // True when a send started; `completion` then runs on the main thread with the receipt or the error
  // (also when the model has gone). False when nothing was sent; `completion` is then never called.
  bool sendStrategy(const executor::HomepageStrategyCommand& command, StrategyCompletion completion = {});
  // The user text of a strategy failure.
  static std::string strategyErrorText(std::exception_ptr error);
  // The strategy port's inspection; HomepageStrategyConnectionError(unavailable) without a port.
  asio::awaitable<executor::HomepageStrategyImportInspection> inspectStrategyImport(std::filesystem::path file);
  // The strategy snapshot's items, else the display snapshot's items as plain fields.
  std::vector<executor::HomepageStrategyDisplayItem> currentStrategyDisplayItems() const;

  // --- Hub users, card bindings, run control, public draw -------------------------------------------

  // Asks `onListHubUsers` (none at once without it), keeps the answer in hubUsers() without notifying
  // and hands it to `completion` on the main thread.
  void refreshHubUsers(std::function<void(HubUsers)> completion);
  // Store and notify, unless equal to the current value.
  void applyCardBindings(std::map<kit::Uuid, std::string> bindings);
  void applyRunControl(V3RunControlState state);
  // Follows the port's header stream from now on (the previous port's stream is let go); clears the
  // header and the remembered period.
  void bindPublicDraw(V3PublicDrawConnection connection);

  // The process's draw sound: none until the application installs one (then the sound plays). Returns
  // the previous one. Main thread.
  static std::shared_ptr<V3DrawSound> installDrawSound(std::shared_ptr<V3DrawSound> sound);

  // The text of an error as the user sees it: a kit::Error's message, else what().
  static std::string errorDescription(std::exception_ptr error);
  // Whether the application identifier is the scheduler machine's.
  static bool isQuorvelApplicationID(const char* applicationID) noexcept;

 private:
  V3HomepageDisplayModel(executor::HomepageDisplayConnection connection,
                         executor::HomepageStrategyConnection strategyConnection);
  void start();
  void notify();
  void handleHeader(const executor::HomepageHeaderSnapshot& header);
  static void playDrawSound();

  static asio::awaitable<void> readDisplay(std::weak_ptr<V3HomepageDisplayModel> weak,
                                           executor::HomepageDisplaySnapshotStream stream);
  static asio::awaitable<void> readStrategy(std::weak_ptr<V3HomepageDisplayModel> weak,
                                            executor::HomepageStrategySnapshotStream stream);
  static asio::awaitable<void> readHeaders(std::weak_ptr<V3HomepageDisplayModel> weak, std::uint64_t generation,
                                           HomepageHeaderSnapshotStream stream);

  bool isQuorvel_;
  std::optional<executor::HomepageDisplaySnapshot> snapshot_;
  std::optional<executor::HomepageStrategySnapshot> strategySnapshot_;
  std::optional<std::string> lastErrorText_;
  V3RunControlState runControl_;
  std::map<kit::Uuid, std::string> cardBindings_;
  HubUsers hubUsers_;
  executor::HomepageDisplayConnection connection_;
  executor::HomepageStrategyConnection strategyConnection_;
  std::map<kit::Uuid, Observer> observers_;
  std::set<std::string> inFlight_;
  std::optional<executor::HomepageHeaderSnapshot> publicHeader_;
  V3PublicDrawConnection publicDrawConnection_;
  std::optional<std::string> latestSoundPeriod_;
  std::uint64_t headerGeneration_ = 0;  // one more at every bindPublicDraw
  kit::Task publicHeaderTask_;
  kit::Task snapshotTask_;
  kit::Task strategySnapshotTask_;
};

}  // namespace orv::ui
