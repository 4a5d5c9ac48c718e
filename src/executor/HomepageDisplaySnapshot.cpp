#include "executor/HomepageDisplaySnapshot.h"

#include "executor/ExecutorEnumText.h"

namespace orv::executor {

namespace {
using CollectionState = HomepageCollectionVisualState;
constexpr std::pair<CollectionState, std::string_view> kCollectionStateWords[] = {
    {CollectionState::idle, "idle"},       {CollectionState::running, "running"},
    {CollectionState::warning, "warning"}, {CollectionState::paused, "paused"},
    {CollectionState::stopped, "stopped"}, {CollectionState::error, "error"},
    {CollectionState::officialBreak, "officialBreak"},
};
constexpr std::pair<AccountCardVisualState, std::string_view> kCardStateWords[] = {
    {AccountCardVisualState::online, "online"},
    {AccountCardVisualState::offline, "offline"},
    {AccountCardVisualState::loggedOut, "loggedOut"},
    {AccountCardVisualState::disabled, "disabled"},
    {AccountCardVisualState::needsAssistance, "needsAssistance"},
};
constexpr std::pair<StrategyDisplayRole, std::string_view> kRoleWords[] = {
    {StrategyDisplayRole::normal, "normal"},   {StrategyDisplayRole::positive, "positive"},
    {StrategyDisplayRole::warning, "warning"}, {StrategyDisplayRole::danger, "danger"},
    {StrategyDisplayRole::muted, "muted"},
};
}  // namespace

std::string_view toString(HomepageCollectionVisualState state) noexcept {
  return detail::wordOf(kCollectionStateWords, state);
}
std::optional<HomepageCollectionVisualState> parseHomepageCollectionVisualState(std::string_view text) noexcept {
  return detail::parseByWord(kCollectionStateWords, text);
}
std::string_view toString(AccountCardVisualState state) noexcept { return detail::wordOf(kCardStateWords, state); }
std::optional<AccountCardVisualState> parseAccountCardVisualState(std::string_view text) noexcept {
  return detail::parseByWord(kCardStateWords, text);
}
std::string_view toString(StrategyDisplayRole role) noexcept { return detail::wordOf(kRoleWords, role); }
std::optional<StrategyDisplayRole> parseStrategyDisplayRole(std::string_view text) noexcept {
  return detail::parseByWord(kRoleWords, text);
}

DistributionManagementRowSnapshot DistributionManagementRowSnapshot::make(
    foundation::ActionID id, foundation::AccountID accountID, std::string accountName, foundation::PeriodID targetPeriod,
    std::string playAndOddsText, std::string actualAmountText, std::string virtualAmountText,
    std::string submissionStatusText, std::string verificationStatusText, bool isConfirmedComplete,
    std::string productText) {
  return DistributionManagementRowSnapshot{id,
                                           accountID,
                                           std::move(accountName),
                                           std::move(targetPeriod),
                                           std::move(productText),
                                           std::move(playAndOddsText),
                                           std::move(actualAmountText),
                                           std::move(virtualAmountText),
                                           std::move(submissionStatusText),
                                           std::move(verificationStatusText),
                                           isConfirmedComplete};
}

DistributionManagementAccountSnapshot DistributionManagementAccountSnapshot::make(
    foundation::AccountID id, std::string accountName, foundation::PeriodID targetPeriod, std::string actualTotalText,
    std::string virtualTotalText, std::string submissionStatusText, std::string verificationStatusText,
    bool verificationInFlight, bool actionInFlight, std::vector<foundation::ActionID> selectedActionIDs,
    std::vector<DistributionManagementRowSnapshot> rows, bool canAbandon, bool requiresManualAssistance) {
  return DistributionManagementAccountSnapshot{id,
                                               std::move(accountName),
                                               std::move(targetPeriod),
                                               std::move(actualTotalText),
                                               std::move(virtualTotalText),
                                               std::move(submissionStatusText),
                                               std::move(verificationStatusText),
                                               verificationInFlight,
                                               actionInFlight,
                                               std::move(selectedActionIDs),
                                               requiresManualAssistance,
                                               canAbandon,
                                               std::move(rows)};
}

HomepageDisplaySnapshot HomepageDisplaySnapshot::make(
    std::optional<HomepageHeaderSnapshot> header, std::optional<HomepageStatisticsSnapshot> statistics,
    std::optional<DistributionSettingsPresentationSnapshot> settings,
    std::optional<DistributionManagementTotalsSnapshot> managementTotals) {
  return make(HomepageUISnapshot::empty(), std::move(header), std::move(statistics), {}, {}, std::move(settings), {},
              DistributionHistorySnapshot{}, std::move(managementTotals), {});
}

HomepageDisplaySnapshot HomepageDisplaySnapshot::make(
    HomepageUISnapshot homepage, std::optional<HomepageHeaderSnapshot> header,
    std::optional<HomepageStatisticsSnapshot> statistics, std::vector<AccountCardPresentationSnapshot> accounts,
    std::vector<StrategyDisplayItemPresentation> strategyDisplayItems,
    std::optional<DistributionSettingsPresentationSnapshot> settings,
    std::vector<DistributionManagementAccountSnapshot> managementAccounts, DistributionHistorySnapshot submissionHistory,
    std::optional<DistributionManagementTotalsSnapshot> managementTotals,
    std::set<foundation::AccountID> manualAssistanceAccountIDs) {
  HomepageDisplaySnapshot snapshot;
  snapshot.homepage = std::move(homepage);
  snapshot.header = std::move(header);
  snapshot.statistics = std::move(statistics);
  snapshot.accounts = std::move(accounts);
  snapshot.strategyDisplayItems = std::move(strategyDisplayItems);
  snapshot.settings = std::move(settings);
  snapshot.managementAccounts = std::move(managementAccounts);
  snapshot.managementTotals = std::move(managementTotals);
  snapshot.submissionHistory = std::move(submissionHistory);
  snapshot.manualAssistanceAccountIDs = std::move(manualAssistanceAccountIDs);
  return snapshot;
}

HomepageDisplaySnapshot HomepageDisplaySnapshot::replacingDistribution(
    distribution::DistributionRuntimeSnapshot distribution) const {
  HomepageDisplaySnapshot copy = *this;
  copy.homepage = HomepageUISnapshot{homepage.strategy, std::move(distribution), homepage.accounts};
  return copy;
}

}  // namespace orv::executor
