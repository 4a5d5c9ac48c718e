#pragma once

// API templates: the account-free structure of a fully captured configuration, saved under a name
// and turned into a configuration for another account; their interface categories; the bet page's
// refresh-odds contracts that travel with them; and the folder of template files.

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "capture/AccountCapturedAPIConfigurationSnapshot.h"
#include "capture/CaptureFolders.h"
#include "kit/Actor.h"
#include "kit/FileSystem.h"

namespace orv::capture {

enum class AccountAPITemplateCategory {
  accountInformation,
  queryResult,
  currentInstall,
  loadData,
  refreshOdds,
  confirmBet,
  uncheckPage,
  uncheckBetList,
  todaySettled,
  reportQuery,
  accountFields,
  historyResult,
  logout,
};

struct AccountAPITemplateCategories {
  static const std::array<AccountAPITemplateCategory, 13>& allCases();
  static std::string_view rawValue(AccountAPITemplateCategory category);
  static std::optional<AccountAPITemplateCategory> make(std::string_view rawValue);
  static std::optional<AccountAPITemplateCategory> make(AccountCaptureEndpoint endpoint);
  static std::string_view displayName(AccountAPITemplateCategory category);
};

struct AccountTemplateRefreshOddsContract {
  std::string targetKey;
  std::string method;
  std::string path;

  static const std::set<std::string>& requiredTargetKeys();
  bool isComplete() const;
  friend bool operator==(const AccountTemplateRefreshOddsContract&, const AccountTemplateRefreshOddsContract&) = default;
};

kit::json::Value toJson(const AccountTemplateRefreshOddsContract& contract);
void fromJson(const kit::json::Value& value, AccountTemplateRefreshOddsContract& contract);

struct AccountTemplateRefreshOddsContractDocument {
  static constexpr std::string_view schemaValue = "orvane28.refresh-odds.v1";
  static constexpr std::string_view fileName = "refresh-odds-contracts.json";

  std::string schema{schemaValue};
  std::map<std::string, AccountTemplateRefreshOddsContract> contracts;

  std::map<std::string, AccountTemplateRefreshOddsContract> completeContracts() const;
  bool isComplete() const;
  friend bool operator==(const AccountTemplateRefreshOddsContractDocument&,
                         const AccountTemplateRefreshOddsContractDocument&) = default;
};

kit::json::Value toJson(const AccountTemplateRefreshOddsContractDocument& document);
void fromJson(const kit::json::Value& value, AccountTemplateRefreshOddsContractDocument& document);

struct AccountAPITemplate {
  static constexpr std::string_view schemaValue = "orvane28.account-api-template.v1";

  std::string schema{schemaValue};
  std::string name;
  std::string sourceAccountName;
  kit::Instant capturedAt;
  EndpointPaths endpointPaths;
  std::optional<std::map<std::string, AccountCapturedInformationContract>> informationRequestContracts;
  std::optional<std::map<std::string, AccountCapturedRealtimeContract>> realtimeRequestContracts;
  std::optional<std::map<std::string, AccountCapturedOddsContract>> oddsRequestContracts;
  std::optional<std::map<std::string, AccountTemplateRefreshOddsContract>> refreshOddsRequestContracts;
  std::optional<std::map<std::string, AccountCapturedSubmissionContract>> submissionRequestContracts;
  std::optional<AccountCapturedUnsettledContract> unsettledRequestContract;

  static AccountAPITemplate make(std::string name, std::string sourceAccountName, const AccountCapturedAPIConfigurationSnapshot& snapshot,
                                 const std::optional<std::map<std::string, AccountTemplateRefreshOddsContract>>& refreshOdds,
                                 kit::Instant capturedAt);
  // The bytes of a configuration document for another login; fileWriteInvalidFileName for a blank
  // login or an origin that is not https.
  static std::string makeCapturedConfigurationData(const AccountAPITemplate& template_,
                                                   const std::vector<AccountAPITemplateCategory>& categories,
                                                   std::string_view targetPlatformAccount,
                                                   std::string_view approvedOrigin, kit::Instant generatedAt);

  std::vector<AccountAPITemplateCategory> coveredCategories() const;
  std::vector<AccountAPITemplateCategory> missingCategories() const;
  std::string coverageSummary() const;

  friend bool operator==(const AccountAPITemplate&, const AccountAPITemplate&) = default;
};

kit::json::Value toJson(const AccountAPITemplate& template_);
void fromJson(const kit::json::Value& value, AccountAPITemplate& template_);

// The template folder, used one operation at a time (the actor below).
class AccountAPITemplateFolder {
 public:
  // Creates the folder (0700). Throws kit::FileError.
  explicit AccountAPITemplateFolder(std::filesystem::path directory, kit::FileSystem& fs = kit::FileSystem::real());

  std::vector<AccountAPITemplate> list() const;
  bool contains(std::string_view name) const;
  std::string save(const AccountAPITemplate& template_);
  void remove(std::string_view name);

  static std::filesystem::path defaultDirectory(const CaptureUserFolders& folders,
                                                kit::FileSystem& fs = kit::FileSystem::real());
  static std::string normalizedName(std::string_view name);
  static std::string filename(std::string_view name);

 private:
  std::filesystem::path directory_;
  kit::FileSystem& fs_;
};

class AccountAPITemplateStore : public kit::Actor {
 public:
  AccountAPITemplateStore(asio::any_io_executor executor, std::filesystem::path directory,
                          kit::FileSystem& fs = kit::FileSystem::real());

  asio::awaitable<std::vector<AccountAPITemplate>> list();
  asio::awaitable<bool> contains(std::string name);
  asio::awaitable<std::string> save(AccountAPITemplate template_);
  asio::awaitable<void> remove(std::string name);

 private:
  template <class F>
  asio::awaitable<std::invoke_result_t<F, AccountAPITemplateFolder&>> invoke(F operation) {
    try {
      co_return operation(folder_);
    } catch (const kit::FileError& error) {
      throw capture_files::withoutPath(error);
    }
  }
  AccountAPITemplateFolder folder_;
};

}  // namespace orv::capture
