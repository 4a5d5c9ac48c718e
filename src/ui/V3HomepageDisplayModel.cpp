#include "ui/V3HomepageDisplayModel.h"

#include <gio/gio.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>

#include "kit/MainThread.h"
#include "kit/TextOrder.h"
#include "strategy/StrategyAssetError.h"

namespace orv::ui {

namespace {

using executor::HomepageUICommand;
namespace cmd = executor::ui_command;

constexpr std::string_view kQuorvelApplicationID = "com.velk.orvane28.split.quorvel";
constexpr std::string_view kLocalUnwiredText = "本地界面命令未接线，操作未执行。";
constexpr std::string_view kDisplayUnwiredText = "主页命令端口未接线，操作未执行。";
constexpr std::string_view kStrategyUnwiredText = "策略库未接线，操作未执行。";

// --- The command key: the case, then every payload value, texts quoted so no two commands meet ------

class HomepageCommandKey {
 public:
  explicit HomepageCommandKey(std::string_view caseName) : text_(caseName) { text_ += '('; }

  HomepageCommandKey& quoted(std::string_view value) {
    separate();
    text_ += '"';
    for (const char c : value) {
      if (c == '"' || c == '\\') text_ += '\\';
      text_ += c;
    }
    text_ += '"';
    return *this;
  }
  HomepageCommandKey& uuid(const kit::Uuid& id) {
    separate();
    text_ += id.upperString();
    return *this;
  }
  HomepageCommandKey& number(std::uint64_t value) {
    separate();
    text_ += std::to_string(value);
    return *this;
  }
  HomepageCommandKey& flag(bool value) {
    separate();
    text_ += value ? "true" : "false";
    return *this;
  }
  // The shortest text that reads back as the same double (equal instants, equal texts).
  HomepageCommandKey& instant(const kit::Instant& at) {
    separate();
    const double seconds = at.secondsSince1970 == 0 ? 0.0 : at.secondsSince1970;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    text_.append(buffer, result.ptr);
    return *this;
  }
  HomepageCommandKey& context(const executor::DistributionManagementCommandContext& c) {
    uuid(c.accountID.rawValue());
    quoted(c.targetPeriod.rawValue());
    separate();
    text_ += '[';
    bool first = true;
    for (const auto& action : c.actionIDs) {
      if (!first) text_ += ',';
      first = false;
      text_ += action.rawValue().upperString();
    }
    text_ += ']';
    return *this;
  }
  std::string done() {
    text_ += ')';
    return std::move(text_);
  }

 private:
  void separate() {
    if (text_.back() != '(') text_ += ',';
  }
  std::string text_;
};

std::string homepageCommandKeyOf(std::string_view name, const cmd::ChooseStrategy& c) {
  return HomepageCommandKey(name).uuid(c.strategyID.rawValue()).done();
}
std::string homepageCommandKeyOf(std::string_view name, const cmd::SelectStatisticsDay& c) {
  return HomepageCommandKey(name).instant(c.date).done();
}
std::string homepageCommandKeyOf(std::string_view name, const cmd::SelectStatisticsMonth& c) {
  return HomepageCommandKey(name).instant(c.date).done();
}
std::string homepageCommandKeyOf(std::string_view name, const cmd::Login& c) {
  return HomepageCommandKey(name).uuid(c.accountID.rawValue()).done();
}
std::string homepageCommandKeyOf(std::string_view name, const cmd::LogOutAccount& c) {
  return HomepageCommandKey(name).uuid(c.accountID.rawValue()).done();
}
std::string homepageCommandKeyOf(std::string_view name, const cmd::SetAccountEnabled& c) {
  return HomepageCommandKey(name).uuid(c.accountID.rawValue()).flag(c.enabled).done();
}
std::string homepageCommandKeyOf(std::string_view name, const cmd::OpenAccountWeb& c) {
  return HomepageCommandKey(name).uuid(c.accountID.rawValue()).done();
}
std::string homepageCommandKeyOf(std::string_view name, const cmd::CheckAccountProxy& c) {
  return HomepageCommandKey(name).uuid(c.accountID.rawValue()).done();
}
std::string homepageCommandKeyOf(std::string_view name, const cmd::RequestPlatformVerification& c) {
  return HomepageCommandKey(name).uuid(c.accountID.rawValue()).quoted(c.targetPeriod.rawValue()).done();
}
std::string homepageCommandKeyOf(std::string_view name, const cmd::ConfirmPlatformVerification& c) {
  return HomepageCommandKey(name).context(c.context).done();
}
std::string homepageCommandKeyOf(std::string_view name, const cmd::RetryEntirePlan& c) {
  return HomepageCommandKey(name).context(c.context).done();
}
std::string homepageCommandKeyOf(std::string_view name, const cmd::RetrySelected& c) {
  return HomepageCommandKey(name).context(c.context).done();
}
std::string homepageCommandKeyOf(std::string_view name, const cmd::AbandonPeriod& c) {
  return HomepageCommandKey(name).context(c.context).done();
}
std::string homepageCommandKeyOf(std::string_view name, const cmd::SaveDistributionSettings& c) {
  const auto& d = c.draft;
  return HomepageCommandKey(name)
      .number(d.expectedRevision)
      .quoted(executor::toString(d.amountMode))
      .quoted(d.finalRoundingText)
      .quoted(d.presetOddsText)
      .quoted(d.orvane20RebateText)
      .quoted(d.orvaneDiskRebateText)
      .quoted(d.methodText)
      .quoted(d.preparationText)
      .quoted(d.oddsCheckText)
      .done();
}
std::string homepageCommandKeyOf(std::string_view name, const cmd::LoadDistributionHistory& c) {
  return HomepageCommandKey(name).number(static_cast<std::uint64_t>(c.direction)).done();
}
template <class Empty>
std::string homepageCommandKeyOf(std::string_view name, const Empty&) {
  return HomepageCommandKey(name).done();
}

// --- Display order of the account cards ----------------------------------------------------------

int displayRank(const executor::AccountCardPresentationSnapshot& card) {
  if (!card.isUserEnabled) return 3;
  switch (card.visualState) {
    case executor::AccountCardVisualState::online: return 0;
    case executor::AccountCardVisualState::loggedOut: return 1;
    case executor::AccountCardVisualState::disabled: return 3;
    case executor::AccountCardVisualState::offline:
    case executor::AccountCardVisualState::needsAssistance: return 4;
  }
  return 4;
}

// A signed 64-bit decimal integer, the whole text ("+" or "-" allowed in front); none otherwise.
std::optional<std::int64_t> periodNumber(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// --- The process's draw sound --------------------------------------------------------------------

std::shared_ptr<V3DrawSound>& drawSoundSlot() {
  static std::shared_ptr<V3DrawSound> slot;
  return slot;
}

// --- Tasks that outlive the model: they hold it weakly and finish their call ----------------------

asio::awaitable<void> homepageToggleSound(std::weak_ptr<V3HomepageDisplayModel> weak,
                                          std::function<asio::awaitable<void>()> toggle,
                                          std::function<void(V3HomepageDisplayModel&, std::exception_ptr)> failed) {
  std::exception_ptr failure;
  try {
    co_await toggle();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  if (auto self = weak.lock()) failed(*self, failure);
}

asio::awaitable<void> homepageRemoteSend(std::weak_ptr<V3HomepageDisplayModel> weak,
                                         executor::HomepageDisplayConnection connection, HomepageUICommand command,
                                         std::function<void(V3HomepageDisplayModel&, std::exception_ptr)> finished) {
  std::exception_ptr failure;
  try {
    co_await connection.send(std::move(command));
  } catch (...) {
    failure = std::current_exception();
  }
  if (auto self = weak.lock()) finished(*self, failure);
}

asio::awaitable<void> homepageStrategySend(std::weak_ptr<V3HomepageDisplayModel> weak,
                                           executor::HomepageStrategyConnection connection,
                                           executor::HomepageStrategyCommand command,
                                           std::function<void(V3HomepageDisplayModel&, std::exception_ptr)> finished,
                                           V3HomepageDisplayModel::StrategyCompletion completion) {
  std::variant<executor::HomepageStrategyCommandReceipt, std::exception_ptr> outcome;
  std::exception_ptr failure;
  try {
    outcome = co_await connection.send(std::move(command));
  } catch (...) {
    failure = std::current_exception();
    outcome = failure;
  }
  if (auto self = weak.lock()) finished(*self, failure);
  if (completion) completion(std::move(outcome));
}

asio::awaitable<void> homepageListHubUsers(std::weak_ptr<V3HomepageDisplayModel> weak,
                                           std::function<asio::awaitable<V3HomepageDisplayModel::HubUsers>()> lister,
                                           std::function<void(V3HomepageDisplayModel&, V3HomepageDisplayModel::HubUsers)> store,
                                           std::function<void(V3HomepageDisplayModel::HubUsers)> completion) {
  V3HomepageDisplayModel::HubUsers users;
  try {
    users = co_await lister();
  } catch (...) {
    users = std::nullopt;
  }
  if (auto self = weak.lock()) store(*self, users);
  if (completion) completion(std::move(users));
}

asio::awaitable<bool> homepageUnfinishedWork(executor::HomepageDisplayConnection connection) {
  co_return co_await connection.hasUnfinishedWork();
}

asio::awaitable<void> homepageStopForExit(executor::HomepageDisplayConnection connection) {
  co_await connection.send(cmd::StopDistribution{});
}

asio::awaitable<executor::HomepageStrategyImportInspection> homepageInspect(
    executor::HomepageStrategyConnection connection, std::filesystem::path file) {
  co_return co_await connection.inspectImport(std::move(file));
}

void spawnOnMain(asio::awaitable<void> body) {
  asio::co_spawn(kit::mainthread::executor(), std::move(body), asio::detached);
}

}  // namespace

// --- Construction and streams --------------------------------------------------------------------

std::shared_ptr<V3HomepageDisplayModel> V3HomepageDisplayModel::create(
    executor::HomepageDisplayConnection connection, executor::HomepageStrategyConnection strategyConnection) {
  std::shared_ptr<V3HomepageDisplayModel> model(
      new V3HomepageDisplayModel(std::move(connection), std::move(strategyConnection)));
  model->start();
  return model;
}

bool V3HomepageDisplayModel::isQuorvelApplicationID(const char* applicationID) noexcept {
  return applicationID != nullptr && std::string_view(applicationID) == kQuorvelApplicationID;
}

V3HomepageDisplayModel::V3HomepageDisplayModel(executor::HomepageDisplayConnection connection,
                                               executor::HomepageStrategyConnection strategyConnection)
    : isQuorvel_([] {
        GApplication* application = g_application_get_default();
        return application != nullptr && isQuorvelApplicationID(g_application_get_application_id(application));
      }()),
      connection_(std::move(connection)),
      strategyConnection_(std::move(strategyConnection)),
      publicDrawConnection_(V3PublicDrawConnection::disconnected()) {}

void V3HomepageDisplayModel::start() {
  snapshotTask_ = kit::Task::start(kit::mainthread::executor(), readDisplay(weak_from_this(), connection_.snapshots()),
                                   "homepage.snapshots");
  strategySnapshotTask_ = kit::Task::start(kit::mainthread::executor(),
                                           readStrategy(weak_from_this(), strategyConnection_.snapshots()),
                                           "homepage.strategySnapshots");
}

V3HomepageDisplayModel::~V3HomepageDisplayModel() {
  snapshotTask_.cancel();
  strategySnapshotTask_.cancel();
  publicHeaderTask_.cancel();
}

asio::awaitable<void> V3HomepageDisplayModel::readDisplay(std::weak_ptr<V3HomepageDisplayModel> weak,
                                                          executor::HomepageDisplaySnapshotStream stream) {
  while (auto value = co_await stream.next()) {
    if (auto self = weak.lock()) self->apply(std::move(*value));
  }
}

asio::awaitable<void> V3HomepageDisplayModel::readStrategy(std::weak_ptr<V3HomepageDisplayModel> weak,
                                                           executor::HomepageStrategySnapshotStream stream) {
  while (auto value = co_await stream.next()) {
    if (auto self = weak.lock()) self->applyStrategy(std::move(*value));
  }
}

void V3HomepageDisplayModel::apply(std::optional<executor::HomepageDisplaySnapshot> snapshot) {
  snapshot_ = std::move(snapshot);
  notify();
}

void V3HomepageDisplayModel::applyStrategy(std::optional<executor::HomepageStrategySnapshot> snapshot) {
  strategySnapshot_ = std::move(snapshot);
  notify();
}

V3SettingsPageSource V3HomepageDisplayModel::settingsPageSource() const {
  return V3SettingsPageSource{oddsSettingsConnection, sleepSettingsConnection, sealLocked, sealTipText,
                              historyProxyBackend};
}

// --- Observers -----------------------------------------------------------------------------------

kit::Uuid V3HomepageDisplayModel::observe(Observer observer) {
  const kit::Uuid token = kit::Uuid::random();
  observers_[token] = observer;
  const auto keep = weak_from_this().lock();
  observer(snapshot_);
  return token;
}

void V3HomepageDisplayModel::removeObserver(std::optional<kit::Uuid> token) {
  if (token) observers_.erase(*token);
}

void V3HomepageDisplayModel::notify() {
  // An observer may add or remove observers, or let the model go: call a copy, and keep the model.
  const auto keep = weak_from_this().lock();
  const auto observers = observers_;
  for (const auto& [token, observer] : observers) observer(snapshot_);
}

// --- Homepage commands ---------------------------------------------------------------------------

std::string V3HomepageDisplayModel::key(const HomepageUICommand& command) {
  return std::visit([&](const auto& c) { return homepageCommandKeyOf(executor::caseName(command), c); }, command);
}

std::string V3HomepageDisplayModel::key(const executor::HomepageStrategyCommand& command) {
  return "strategy-" + executor::describe(command);
}

bool V3HomepageDisplayModel::canSend(const HomepageUICommand& command) const {
  if (executor::isLocal(command)) return true;
  return connection_.isConnected() && !inFlight_.contains(key(command));
}

bool V3HomepageDisplayModel::isCommandInFlight(const HomepageUICommand& command) const {
  return inFlight_.contains(key(command));
}

bool V3HomepageDisplayModel::send(const HomepageUICommand& command) {
  const auto keep = weak_from_this().lock();
  if (std::holds_alternative<cmd::ToggleDrawSound>(command) && publicDrawConnection_.timing().isConnected) {
    spawnOnMain(homepageToggleSound(weak_from_this(), publicDrawConnection_.timing().toggleSound,
                                    [](V3HomepageDisplayModel& self, std::exception_ptr failure) {
                                      self.lastErrorText_ = errorDescription(failure);
                                      self.notify();
                                    }));
    return true;
  }
  if (executor::isLocal(command)) {
    if (localCommandHandler) {
      const auto handler = localCommandHandler;
      if (handler(command)) return true;
    }
    lastErrorText_ = std::string(kLocalUnwiredText);
    notify();
    return false;
  }
  if (!connection_.isConnected()) {
    lastErrorText_ = std::string(kDisplayUnwiredText);
    notify();
    return false;
  }
  std::string commandKey = key(command);
  if (inFlight_.contains(commandKey)) return false;
  inFlight_.insert(commandKey);
  lastErrorText_.reset();
  notify();
  spawnOnMain(homepageRemoteSend(weak_from_this(), connection_, command,
                                 [commandKey](V3HomepageDisplayModel& self, std::exception_ptr failure) {
                                   if (failure) self.lastErrorText_ = "操作失败：" + errorDescription(failure);
                                   self.inFlight_.erase(commandKey);
                                   self.notify();
                                 }));
  return true;
}

std::vector<executor::AccountCardPresentationSnapshot> V3HomepageDisplayModel::displayedAccounts() const {
  if (!snapshot_) return {};
  const auto& cards = snapshot_->accounts;
  struct Order {
    int rank;
    std::string nameKey;
    std::string idText;
    std::size_t index;
  };
  std::vector<Order> order;
  order.reserve(cards.size());
  for (std::size_t i = 0; i < cards.size(); ++i) {
    order.push_back(Order{displayRank(cards[i]), kit::text::localizedIgnoringCaseSortKey(cards[i].displayName),
                          cards[i].id.rawValue().upperString(), i});
  }
  std::sort(order.begin(), order.end(), [](const Order& a, const Order& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (const int c = a.nameKey.compare(b.nameKey); c != 0) return c < 0;
    if (const int c = a.idText.compare(b.idText); c != 0) return c < 0;
    return a.index < b.index;
  });
  std::vector<executor::AccountCardPresentationSnapshot> sorted;
  sorted.reserve(cards.size());
  for (const auto& entry : order) sorted.push_back(cards[entry.index]);
  return sorted;
}

asio::awaitable<bool> V3HomepageDisplayModel::hasUnfinishedWork() { return homepageUnfinishedWork(connection_); }

asio::awaitable<void> V3HomepageDisplayModel::stopDistributionForExit() { return homepageStopForExit(connection_); }

std::string V3HomepageDisplayModel::errorDescription(std::exception_ptr error) {
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const kit::Error& e) {
    return e.message().empty() ? std::string(e.what()) : e.message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "未知错误";
  }
}

// --- Strategy commands ---------------------------------------------------------------------------

bool V3HomepageDisplayModel::strategyIsConnected() const { return strategyConnection_.isConnected(); }

bool V3HomepageDisplayModel::sendStrategy(const executor::HomepageStrategyCommand& command,
                                          StrategyCompletion completion) {
  const auto keep = weak_from_this().lock();
  if (!strategyConnection_.isConnected()) {
    lastErrorText_ = std::string(kStrategyUnwiredText);
    notify();
    return false;
  }
  std::string commandKey = key(command);
  if (inFlight_.contains(commandKey)) return false;
  inFlight_.insert(commandKey);
  notify();
  spawnOnMain(homepageStrategySend(weak_from_this(), strategyConnection_, command,
                                   [commandKey](V3HomepageDisplayModel& self, std::exception_ptr failure) {
                                     if (failure) self.lastErrorText_ = strategyErrorText(failure);
                                     self.inFlight_.erase(commandKey);
                                     self.notify();
                                   },
                                   std::move(completion)));
  return true;
}

std::string V3HomepageDisplayModel::strategyErrorText(std::exception_ptr error) {
  using Kind = strategy::StrategyAssetError::Kind;
  try {
    std::rethrow_exception(error);
  } catch (const strategy::StrategyAssetError& e) {
    switch (e.kind()) {
      case Kind::unsupportedAssetVersion: return "策略合同版本不受支持。";
      case Kind::unsupportedProduct:
      case Kind::invalidProduct: return "策略不支持当前产品。";
      case Kind::staleLibraryRevision: return "策略库已经更新，请按当前内容重新操作。";
      case Kind::invalidJSON: return "策略文件格式不正确。";
      case Kind::invalidMetadata: return "策略名称或备注不符合要求。";
      case Kind::invalidSchema: return "策略合同或展示定义不兼容。";
      case Kind::duplicateIdentityWithDifferentContent: return "策略身份与已有资产冲突。";
      case Kind::assetNotFound: return "策略已被删除或不存在。";
      default: break;
    }
  } catch (...) {
  }
  return "策略操作失败：" + errorDescription(error);
}

asio::awaitable<executor::HomepageStrategyImportInspection> V3HomepageDisplayModel::inspectStrategyImport(
    std::filesystem::path file) {
  if (!strategyConnection_.isConnected()) {
    return homepageInspect(executor::HomepageStrategyConnection::disconnected(), std::move(file));
  }
  return homepageInspect(strategyConnection_, std::move(file));
}

std::vector<executor::HomepageStrategyDisplayItem> V3HomepageDisplayModel::currentStrategyDisplayItems() const {
  if (strategySnapshot_) return strategySnapshot_->displayItems;
  std::vector<executor::HomepageStrategyDisplayItem> items;
  if (!snapshot_) return items;
  items.reserve(snapshot_->strategyDisplayItems.size());
  for (const auto& item : snapshot_->strategyDisplayItems) {
    items.push_back(executor::HomepageStrategyDisplayItem{item.id, executor::HomepageStrategyDisplayItemKind::field,
                                                          item.label, item.value, {}, item.role, std::nullopt});
  }
  return items;
}

// --- Hub users, card bindings, run control -------------------------------------------------------

void V3HomepageDisplayModel::refreshHubUsers(std::function<void(HubUsers)> completion) {
  if (!onListHubUsers) {
    if (completion) completion(std::nullopt);
    return;
  }
  spawnOnMain(homepageListHubUsers(
      weak_from_this(), onListHubUsers, [](V3HomepageDisplayModel& self, HubUsers users) { self.hubUsers_ = std::move(users); },
      std::move(completion)));
}

void V3HomepageDisplayModel::applyCardBindings(std::map<kit::Uuid, std::string> bindings) {
  if (bindings == cardBindings_) return;
  cardBindings_ = std::move(bindings);
  notify();
}

void V3HomepageDisplayModel::applyRunControl(V3RunControlState state) {
  if (state == runControl_) return;
  runControl_ = std::move(state);
  notify();
}

// --- Public draw header and draw sound -----------------------------------------------------------

void V3HomepageDisplayModel::bindPublicDraw(V3PublicDrawConnection connection) {
  publicHeaderTask_.cancel();
  publicDrawConnection_ = std::move(connection);
  publicHeader_.reset();
  latestSoundPeriod_.reset();
  ++headerGeneration_;
  publicHeaderTask_ = kit::Task::start(kit::mainthread::executor(),
                                       readHeaders(weak_from_this(), headerGeneration_, publicDrawConnection_.snapshots()),
                                       "homepage.publicHeader");
}

asio::awaitable<void> V3HomepageDisplayModel::readHeaders(std::weak_ptr<V3HomepageDisplayModel> weak,
                                                          std::uint64_t generation,
                                                          HomepageHeaderSnapshotStream stream) {
  while (auto header = co_await stream.next()) {
    auto self = weak.lock();
    // A later bind took over (its cancellation may still be on its way): this stream is done.
    if (!self || self->headerGeneration_ != generation) co_return;
    self->handleHeader(*header);
  }
}

void V3HomepageDisplayModel::handleHeader(const executor::HomepageHeaderSnapshot& header) {
  if (latestSoundPeriod_ && header.isDrawSoundEnabled) {
    const auto previous = periodNumber(*latestSoundPeriod_);
    const auto current = periodNumber(header.currentPeriodText);
    if (previous && current && *previous != std::numeric_limits<std::int64_t>::max() && *current == *previous + 1) {
      playDrawSound();
    }
  }
  if (header.currentPeriodText != "--") latestSoundPeriod_ = header.currentPeriodText;
  publicHeader_ = header;
  notify();
}

std::shared_ptr<V3DrawSound> V3HomepageDisplayModel::installDrawSound(std::shared_ptr<V3DrawSound> sound) {
  return std::exchange(drawSoundSlot(), std::move(sound));
}

void V3HomepageDisplayModel::playDrawSound() {
  if (const auto sound = drawSoundSlot()) sound->play();
}

}  // namespace orv::ui
