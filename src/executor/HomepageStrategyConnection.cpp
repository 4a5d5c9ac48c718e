#include "executor/HomepageStrategyConnection.h"

#include <array>

#include "executor/ExecutorEnumText.h"

namespace orv::executor {

namespace {
constexpr std::pair<HomepageStrategyDisplayItemKind, std::string_view> kDisplayItemKindWords[] = {
    {HomepageStrategyDisplayItemKind::field, "field"},
    {HomepageStrategyDisplayItemKind::list, "list"},
};

constexpr std::array<std::string_view, std::variant_size_v<HomepageStrategyCommand>> kStrategyCommandNames = {
    "use",           "editMetadata",   "delete",        "importFile",        "replaceScript",
    "setMonitorConfirmation", "setCardMonitor", "setCardEnabled", "setRunValue", "setAmountMode",
    "setRunConfiguration", "setProduct", "setRebateMarket", "continueStrategy", "restartStrategy",
    "clearRecords",  "releaseHeldPlan", "selectStatisticsDay", "selectStatisticsMonth", "startMachine",
    "stopMachine",
};
static_assert(std::variant_size_v<HomepageStrategyCommand> == 21);

// Builds "case(label: value, …)"; texts are quoted so that a comma inside one cannot mimic a label.
class CommandText {
 public:
  explicit CommandText(std::string_view name) : text_(name) {}
  CommandText& add(std::string_view label, std::string_view value, bool quoted) {
    text_ += fields_++ == 0 ? "(" : ", ";
    text_ += label;
    text_ += ": ";
    if (quoted) {
      text_ += '"';
      for (const char c : value) {
        if (c == '"' || c == '\\') text_ += '\\';
        text_ += c;
      }
      text_ += '"';
    } else {
      text_ += value;
    }
    return *this;
  }
  CommandText& text(std::string_view label, std::string_view value) { return add(label, value, true); }
  CommandText& number(std::string_view label, std::uint64_t value) { return add(label, std::to_string(value), false); }
  CommandText& flag(std::string_view label, bool value) { return add(label, value ? "true" : "false", false); }
  CommandText& reference(const HomepageStrategyAssetReference& r) {
    return add("reference", r.assetID.upperString() + "@" + std::to_string(r.assetVersion), false);
  }
  std::string done() && {
    if (fields_ > 0) text_ += ')';
    return std::move(text_);
  }

 private:
  std::string text_;
  int fields_ = 0;
};

std::string describeOne(std::string_view name, const strategy_command::Use& c) {
  return std::move(CommandText(name).reference(c.reference).number("expectedSourceRevision", c.expectedSourceRevision)).done();
}
std::string describeOne(std::string_view name, const strategy_command::EditMetadata& c) {
  return std::move(CommandText(name).reference(c.reference).text("name", c.name).text("note", c.note).number(
                       "expectedSourceRevision", c.expectedSourceRevision))
      .done();
}
std::string describeOne(std::string_view name, const strategy_command::Delete& c) {
  return std::move(CommandText(name).reference(c.reference).number("expectedSourceRevision", c.expectedSourceRevision)).done();
}
std::string describeOne(std::string_view name, const strategy_command::ImportFile& c) {
  return std::move(CommandText(name).text("file", c.file.string()).text("name", c.name).text("note", c.note).number(
                       "expectedSourceRevision", c.expectedSourceRevision))
      .done();
}
std::string describeOne(std::string_view name, const strategy_command::ReplaceScript& c) {
  return std::move(CommandText(name).reference(c.reference).text("script", c.script.string()).number(
                       "expectedSourceRevision", c.expectedSourceRevision))
      .done();
}
std::string describeOne(std::string_view name, const strategy_command::SetMonitorConfirmation& c) {
  return std::move(CommandText(name).flag("enabled", c.enabled)).done();
}
std::string describeOne(std::string_view name, const strategy_command::SetCardMonitor& c) {
  return std::move(CommandText(name).reference(c.reference).flag("enabled", c.enabled)).done();
}
std::string describeOne(std::string_view name, const strategy_command::SetCardEnabled& c) {
  return std::move(CommandText(name).reference(c.reference).flag("enabled", c.enabled)).done();
}
std::string describeOne(std::string_view name, const strategy_command::SetRunValue& c) {
  return std::move(CommandText(name).text("runValue", c.runValue)).done();
}
std::string describeOne(std::string_view name, const strategy_command::SetAmountMode& c) {
  return std::move(CommandText(name).text("amountMode", c.amountMode)).done();
}
std::string describeOne(std::string_view name, const strategy_command::SetRunConfiguration& c) {
  return std::move(CommandText(name).text("runValue", c.runValue).text("stopMode", c.stopMode)).done();
}
std::string describeOne(std::string_view name, const strategy_command::SetProduct& c) {
  return std::move(CommandText(name).text("product", c.product)).done();
}
std::string describeOne(std::string_view name, const strategy_command::SetRebateMarket& c) {
  return std::move(CommandText(name).text("rebateMarket", c.rebateMarket)).done();
}
std::string describeOne(std::string_view name, const strategy_command::ContinueStrategy& c) {
  return std::move(CommandText(name).text("runValue", c.runValue).text("stopMode", c.stopMode)).done();
}
std::string describeOne(std::string_view name, const strategy_command::RestartStrategy& c) {
  return std::move(CommandText(name).reference(c.reference).text("runValue", c.runValue).text("stopMode", c.stopMode).number(
                       "expectedSourceRevision", c.expectedSourceRevision))
      .done();
}
std::string describeOne(std::string_view name, const strategy_command::ClearRecords& c) {
  return std::move(CommandText(name).reference(c.reference).number("expectedSourceRevision", c.expectedSourceRevision)).done();
}
std::string describeOne(std::string_view name, const strategy_command::ReleaseHeldPlan& c) {
  return std::move(CommandText(name)
                       .flag("continueStrategy", c.continueStrategy)
                       .text("runValue", c.runValue)
                       .text("stopMode", c.stopMode)
                       .add("cardID", c.cardID ? c.cardID->upperString() : "nil", false))
      .done();
}
std::string describeOne(std::string_view name, const strategy_command::SelectStatisticsDay& c) {
  return std::move(CommandText(name).text("day", c.day)).done();
}
std::string describeOne(std::string_view name, const strategy_command::SelectStatisticsMonth& c) {
  return std::move(CommandText(name).text("month", c.month)).done();
}
std::string describeOne(std::string_view name, const strategy_command::StartMachine&) { return std::string(name); }
std::string describeOne(std::string_view name, const strategy_command::StopMachine&) { return std::string(name); }

asio::awaitable<HomepageStrategyCommandReceipt> failStrategySend(HomepageStrategyCommand) {
  (void)co_await asio::this_coro::executor;
  throw HomepageStrategyConnectionError(HomepageStrategyConnectionError::Kind::unavailable);
}
asio::awaitable<HomepageStrategyImportInspection> failStrategyInspect(std::filesystem::path) {
  (void)co_await asio::this_coro::executor;
  throw HomepageStrategyConnectionError(HomepageStrategyConnectionError::Kind::unavailable);
}
}  // namespace

std::string_view toString(HomepageStrategyDisplayItemKind kind) noexcept {
  return detail::wordOf(kDisplayItemKindWords, kind);
}
std::optional<HomepageStrategyDisplayItemKind> parseHomepageStrategyDisplayItemKind(std::string_view text) noexcept {
  return detail::parseByWord(kDisplayItemKindWords, text);
}

HomepageStrategyLibraryItem HomepageStrategyLibraryItem::make(HomepageStrategyAssetReference id, std::string name,
                                                              std::string note,
                                                              std::vector<std::string> supportedProductTexts,
                                                              bool isSelected, bool isLoaded, std::string runInputLabel,
                                                              std::string strategyKey, std::string productText,
                                                              std::string rebateMarketText, bool isEnabled,
                                                              std::string amountMode) {
  return HomepageStrategyLibraryItem{id,
                                     std::move(name),
                                     std::move(note),
                                     std::move(supportedProductTexts),
                                     isSelected,
                                     isLoaded,
                                     std::move(runInputLabel),
                                     std::move(strategyKey),
                                     std::move(productText),
                                     std::move(rebateMarketText),
                                     std::move(amountMode),
                                     isEnabled};
}

HomepageStrategySnapshot HomepageStrategySnapshot::make(std::uint64_t sourceRevision,
                                                        strategy::StrategyRunState machineState,
                                                        std::vector<HomepageStrategyLibraryItem> assets,
                                                        std::vector<HomepageStrategyDisplayItem> displayItems,
                                                        bool monitorConfirmation) {
  HomepageStrategySnapshot snapshot;
  snapshot.sourceRevision = sourceRevision;
  snapshot.machineState = machineState;
  snapshot.assets = std::move(assets);
  snapshot.displayItems = std::move(displayItems);
  snapshot.monitorConfirmation = monitorConfirmation;
  return snapshot;
}

std::string_view caseName(const HomepageStrategyCommand& command) noexcept {
  return kStrategyCommandNames[command.index()];
}

std::string describe(const HomepageStrategyCommand& command) {
  return std::visit([&](const auto& c) { return describeOne(caseName(command), c); }, command);
}

HomepageStrategyConnectionError::HomepageStrategyConnectionError(Kind kind)
    : kit::ClosurePortError(kind == Kind::unavailable ? "unavailable" : "userScopeMismatch"), kind_(kind) {}

const HomepageStrategyConnection& HomepageStrategyConnection::disconnected() {
  static const HomepageStrategyConnection port(
      [] { return false; }, [] { return HomepageStrategySnapshotStream::finished(); }, &failStrategySend,
      &failStrategyInspect);
  return port;
}

}  // namespace orv::executor
