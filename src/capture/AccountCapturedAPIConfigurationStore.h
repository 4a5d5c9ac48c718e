#pragma once

// The captured API configuration store of one folder as an actor: its operations run one at a time
// on its own strand, each one complete read-modify-write of one account's file. No lock spans store
// objects or processes; the later whole-file write wins.

#include <filesystem>
#include <memory>

#include "capture/AccountCapturedAPIConfigurationFolder.h"
#include "kit/Actor.h"

namespace orv::capture {

class AccountCapturedAPIConfigurationStore : public kit::Actor {
 public:
  using Snapshot = AccountCapturedAPIConfigurationSnapshot;
  using ID = foundation::AccountInstanceID;

  // Creates the folder; throws kit::FileError.
  AccountCapturedAPIConfigurationStore(asio::any_io_executor executor, std::filesystem::path directory,
                                       const kit::Clock& clock, kit::FileSystem& fs = kit::FileSystem::real());

  asio::awaitable<void> record(AccountCaptureObservation observation);
  asio::awaitable<void> recordSanitized(AccountSanitizedCapture capture);
  asio::awaitable<void> setInformationAutoRefresh(bool enabled, ID id);
  asio::awaitable<std::uint64_t> replaceAccountInformationAfterLogin(AccountCapturedInformation information, ID id,
                                                                     std::optional<kit::Instant> at = std::nullopt);
  asio::awaitable<void> recordInformationRefreshFailure(ID id, kit::Instant at);

  asio::awaitable<std::optional<Snapshot>> load(ID id);
  asio::awaitable<AccountInformationRuntimeSnapshot> runtimeSnapshot(ID id);
  asio::awaitable<AccountHistoryRequestContractReadiness> historyRequestContractReadiness(ID id);
  asio::awaitable<std::optional<AccountHistoryRequestContract>> historyRequestContract(ID id);
  asio::awaitable<AccountInformationRequestContracts> informationRequestContracts(ID id);
  asio::awaitable<std::vector<AccountInformationRefreshContractField>> informationRequestContractMissingFields(ID id);
  asio::awaitable<std::map<std::string, AccountCapturedOddsContract>> oddsRequestContracts(ID id);
  asio::awaitable<std::map<std::string, AccountCapturedSubmissionContract>> submissionRequestContracts(ID id);
  asio::awaitable<std::optional<AccountCapturedUnsettledContract>> unsettledRequestContract(ID id);
  asio::awaitable<std::optional<std::string>> unsettledPagePath(ID id);
  asio::awaitable<std::optional<std::string>> uniqueExecutionEndpointPath(AccountCaptureEndpoint endpoint, ID id);
  asio::awaitable<std::vector<AccountCapturedRealtimeContract>> realtimeRequestContracts(ID id);
  asio::awaitable<std::optional<AccountCapturedRealtimeContract>> capturedRealtimeRequestContract(
      AccountRealtimeReadEndpoint endpoint, ID id);
  asio::awaitable<std::set<AccountRealtimeReadEndpoint>> capturedRealtimeEndpoints(ID id);

  asio::awaitable<std::optional<std::string>> exportData(ID id);
  asio::awaitable<void> importExternalData(std::string bytes, ID id, std::string expectedPlatformAccount,
                                           std::string approvedOrigin);
  asio::awaitable<void> remove(ID id);
  asio::awaitable<std::optional<std::string>> renameFile(ID id, std::string displayName);
  asio::awaitable<std::optional<std::string>> filename(ID id);

 private:
  template <class F>
  asio::awaitable<std::invoke_result_t<F, AccountCapturedAPIConfigurationFolder&>> invoke(F operation) {
    try {
      co_return operation(*folder_);
    } catch (const kit::FileError& error) {
      throw capture_files::withoutPath(error);
    }
  }
  template <class F>
  auto run(F operation) {
    return onStrand(invoke(std::move(operation)));
  }

  std::unique_ptr<AccountCapturedAPIConfigurationFolder> folder_;
};

}  // namespace orv::capture
