#include "capture/AccountCapturedAPIConfigurationStore.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace orv::capture {

using Folder = AccountCapturedAPIConfigurationFolder;

AccountCapturedAPIConfigurationStore::AccountCapturedAPIConfigurationStore(asio::any_io_executor executor,
                                                                           std::filesystem::path directory,
                                                                           const kit::Clock& clock, kit::FileSystem& fs)
    : Actor(std::move(executor)), folder_(std::make_unique<Folder>(std::move(directory), clock, fs)) {}

asio::awaitable<void> AccountCapturedAPIConfigurationStore::record(AccountCaptureObservation observation) {
  return run([observation = std::move(observation)](Folder& f) { f.record(observation); });
}
asio::awaitable<void> AccountCapturedAPIConfigurationStore::recordSanitized(AccountSanitizedCapture capture) {
  return run([capture = std::move(capture)](Folder& f) { f.recordSanitized(capture); });
}
asio::awaitable<void> AccountCapturedAPIConfigurationStore::setInformationAutoRefresh(bool enabled, ID id) {
  return run([enabled, id = std::move(id)](Folder& f) { f.setInformationAutoRefresh(enabled, id); });
}
asio::awaitable<std::uint64_t> AccountCapturedAPIConfigurationStore::replaceAccountInformationAfterLogin(
    AccountCapturedInformation information, ID id, std::optional<kit::Instant> at) {
  return run([information = std::move(information), id = std::move(id), at](Folder& f) {
    return f.replaceAccountInformationAfterLogin(information, id, at);
  });
}
asio::awaitable<void> AccountCapturedAPIConfigurationStore::recordInformationRefreshFailure(ID id, kit::Instant at) {
  return run([id = std::move(id), at](Folder& f) { f.recordInformationRefreshFailure(id, at); });
}
asio::awaitable<std::optional<AccountCapturedAPIConfigurationSnapshot>> AccountCapturedAPIConfigurationStore::load(ID id) {
  return run([id = std::move(id)](Folder& f) { return f.load(id); });
}
asio::awaitable<AccountInformationRuntimeSnapshot> AccountCapturedAPIConfigurationStore::runtimeSnapshot(ID id) {
  return run([id = std::move(id)](Folder& f) { return f.runtimeSnapshot(id); });
}
asio::awaitable<AccountHistoryRequestContractReadiness> AccountCapturedAPIConfigurationStore::historyRequestContractReadiness(ID id) {
  return run([id = std::move(id)](Folder& f) { return f.historyRequestContractReadiness(id); });
}
asio::awaitable<std::optional<AccountHistoryRequestContract>> AccountCapturedAPIConfigurationStore::historyRequestContract(ID id) {
  return run([id = std::move(id)](Folder& f) { return f.historyRequestContract(id); });
}
asio::awaitable<AccountInformationRequestContracts> AccountCapturedAPIConfigurationStore::informationRequestContracts(ID id) {
  return run([id = std::move(id)](Folder& f) { return f.informationRequestContracts(id); });
}
asio::awaitable<std::vector<AccountInformationRefreshContractField>> AccountCapturedAPIConfigurationStore::informationRequestContractMissingFields(ID id) {
  return run([id = std::move(id)](Folder& f) { return f.informationRequestContractMissingFields(id); });
}
asio::awaitable<std::map<std::string, AccountCapturedOddsContract>> AccountCapturedAPIConfigurationStore::oddsRequestContracts(ID id) {
  return run([id = std::move(id)](Folder& f) { return f.oddsRequestContracts(id); });
}
asio::awaitable<std::map<std::string, AccountCapturedSubmissionContract>> AccountCapturedAPIConfigurationStore::submissionRequestContracts(ID id) {
  return run([id = std::move(id)](Folder& f) { return f.submissionRequestContracts(id); });
}
asio::awaitable<std::optional<AccountCapturedUnsettledContract>> AccountCapturedAPIConfigurationStore::unsettledRequestContract(ID id) {
  return run([id = std::move(id)](Folder& f) { return f.unsettledRequestContract(id); });
}
asio::awaitable<std::optional<std::string>> AccountCapturedAPIConfigurationStore::unsettledPagePath(ID id) {
  return run([id = std::move(id)](Folder& f) { return f.unsettledPagePath(id); });
}
asio::awaitable<std::vector<AccountCapturedRealtimeContract>> AccountCapturedAPIConfigurationStore::realtimeRequestContracts(ID id) {
  return run([id = std::move(id)](Folder& f) { return f.realtimeRequestContracts(id); });
}
asio::awaitable<std::set<AccountRealtimeReadEndpoint>> AccountCapturedAPIConfigurationStore::capturedRealtimeEndpoints(ID id) {
  return run([id = std::move(id)](Folder& f) { return f.capturedRealtimeEndpoints(id); });
}
asio::awaitable<std::optional<std::string>> AccountCapturedAPIConfigurationStore::exportData(ID id) {
  return run([id = std::move(id)](Folder& f) { return f.exportData(id); });
}
asio::awaitable<std::optional<std::string>> AccountCapturedAPIConfigurationStore::filename(ID id) {
  return run([id = std::move(id)](Folder& f) { return f.filename(id); });
}
asio::awaitable<std::optional<std::string>> AccountCapturedAPIConfigurationStore::uniqueExecutionEndpointPath(
    AccountCaptureEndpoint endpoint, ID id) {
  return run([endpoint, id = std::move(id)](Folder& f) { return f.uniqueExecutionEndpointPath(endpoint, id); });
}
asio::awaitable<std::optional<AccountCapturedRealtimeContract>>
AccountCapturedAPIConfigurationStore::capturedRealtimeRequestContract(AccountRealtimeReadEndpoint endpoint, ID id) {
  return run([endpoint, id = std::move(id)](Folder& f) { return f.capturedRealtimeRequestContract(endpoint, id); });
}
asio::awaitable<void> AccountCapturedAPIConfigurationStore::importExternalData(std::string bytes, ID id,
                                                                               std::string expectedPlatformAccount,
                                                                               std::string approvedOrigin) {
  return run([bytes = std::move(bytes), id = std::move(id), account = std::move(expectedPlatformAccount),
              origin = std::move(approvedOrigin)](Folder& f) { f.importExternalData(bytes, id, account, origin); });
}
asio::awaitable<void> AccountCapturedAPIConfigurationStore::remove(ID id) {
  return run([id = std::move(id)](Folder& f) { f.remove(id); });
}
asio::awaitable<std::optional<std::string>> AccountCapturedAPIConfigurationStore::renameFile(ID id,
                                                                                              std::string displayName) {
  return run([id = std::move(id), name = std::move(displayName)](Folder& f) { return f.renameFile(id, name); });
}

}  // namespace orv::capture
