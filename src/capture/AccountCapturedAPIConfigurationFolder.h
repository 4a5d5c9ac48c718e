#pragma once

// The captured API configuration documents of one folder, one file per account instance: finding an
// account's file, loading, recording captures, the read-side queries, naming, export, import and
// deletion. Every operation reads the folder anew; nothing is cached. Not thread-safe: the store
// actor (AccountCapturedAPIConfigurationStore) runs one operation at a time on it.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/AccountCaptureObservation.h"
#include "capture/AccountCapturedAPIConfigurationSnapshot.h"
#include "capture/AccountHistoryRequestContract.h"
#include "capture/CaptureFolders.h"
#include "foundation/AccountInstanceID.h"
#include "kit/Clock.h"
#include "kit/FileSystem.h"

namespace orv::capture {

using Snapshot = AccountCapturedAPIConfigurationSnapshot;

// One sanitised observation handed to the recording: the page's contracts already decoded.
struct AccountSanitizedCapture {
  foundation::AccountInstanceID accountID;
  std::string platformAccount;
  std::string approvedOrigin;
  std::string endpoint;
  std::string path;
  std::optional<AccountCapturedInformation> accountInformation;
  std::optional<AccountCapturedInformationContract> informationRequestContract;
  std::optional<AccountCapturedRealtimeContract> realtimeRequestContract;
  std::optional<AccountCapturedOddsContract> oddsRequestContract;
  std::optional<AccountCapturedSubmissionContract> submissionRequestContract;
  std::optional<AccountCapturedUnsettledContract> unsettledRequestContract;
  std::optional<kit::Instant> observedAt;  // now when absent
};

struct AccountInformationRequestContracts {
  std::string origin;
  std::vector<AccountCapturedInformationContract> contracts;
  friend bool operator==(const AccountInformationRequestContracts&, const AccountInformationRequestContracts&) = default;
};

// The pure judgements over one document.
struct AccountCapturedExecutionContractGate {
  static std::optional<std::string> uniqueReplayablePath(const Snapshot& snapshot, AccountCaptureEndpoint endpoint);
  static bool isReady(const Snapshot& snapshot);
  static bool isFullyCaptured(const Snapshot& snapshot);
  static bool safeObservedPath(std::string_view path);
};

class AccountCapturedAPIConfigurationFolder {
 public:
  static constexpr std::size_t maximumPathsPerEndpoint = 128;
  static constexpr std::size_t maximumStoredPathCharacters = 512;

  // Creates the folder and its missing parents (0700). Throws kit::FileError.
  AccountCapturedAPIConfigurationFolder(std::filesystem::path directory, const kit::Clock& clock,
                                        kit::FileSystem& fs = kit::FileSystem::real());

  const std::filesystem::path& directory() const noexcept { return directory_; }

  // ---- Location and loading ----
  std::filesystem::path legacyFileURL(const foundation::AccountInstanceID& id) const;
  std::optional<std::filesystem::path> existingFileURL(const foundation::AccountInstanceID& id) const;
  std::filesystem::path writableFileURL(const foundation::AccountInstanceID& id) const;
  std::optional<std::string> filename(const foundation::AccountInstanceID& id) const;
  std::optional<Snapshot> load(const foundation::AccountInstanceID& id) const;
  static Snapshot droppingStaleInformation(Snapshot snapshot);

  // ---- Recording ----
  // Every write (recording, bookkeeping, import) refuses to replace a file under the account's ID name
  // that holds a document of another schema (fileReadCorruptFile) or of another account
  // (fileWriteInvalidFileName); the file stays as it is.
  void record(const AccountCaptureObservation& observation);
  void recordSanitized(const AccountSanitizedCapture& capture);
  void setInformationAutoRefresh(bool enabled, const foundation::AccountInstanceID& id);
  std::uint64_t replaceAccountInformationAfterLogin(const AccountCapturedInformation& information,
                                                    const foundation::AccountInstanceID& id,
                                                    std::optional<kit::Instant> at = std::nullopt);
  void recordInformationRefreshFailure(const foundation::AccountInstanceID& id, kit::Instant at);
  // SHA-256 of "orvane28.platform-account.v1", a zero byte and the trimmed, NFC, lower-cased login;
  // "" for a blank login.
  static std::string platformAccountFingerprint(std::string_view platformAccount);

  // ---- Queries ----
  AccountInformationRuntimeSnapshot runtimeSnapshot(const foundation::AccountInstanceID& id) const;
  AccountHistoryRequestContractReadiness historyRequestContractReadiness(const foundation::AccountInstanceID& id) const;
  std::optional<AccountHistoryRequestContract> historyRequestContract(const foundation::AccountInstanceID& id) const;
  AccountInformationRequestContracts informationRequestContracts(const foundation::AccountInstanceID& id) const;
  std::vector<AccountInformationRefreshContractField> informationRequestContractMissingFields(
      const foundation::AccountInstanceID& id) const;
  std::map<std::string, AccountCapturedOddsContract> oddsRequestContracts(const foundation::AccountInstanceID& id) const;
  std::map<std::string, AccountCapturedSubmissionContract> submissionRequestContracts(
      const foundation::AccountInstanceID& id) const;
  std::optional<AccountCapturedUnsettledContract> unsettledRequestContract(const foundation::AccountInstanceID& id) const;
  std::optional<std::string> unsettledPagePath(const foundation::AccountInstanceID& id) const;
  std::optional<std::string> uniqueExecutionEndpointPath(AccountCaptureEndpoint endpoint,
                                                         const foundation::AccountInstanceID& id) const;
  std::vector<AccountCapturedRealtimeContract> realtimeRequestContracts(const foundation::AccountInstanceID& id) const;
  std::optional<AccountCapturedRealtimeContract> capturedRealtimeRequestContract(
      AccountRealtimeReadEndpoint endpoint, const foundation::AccountInstanceID& id) const;
  std::set<AccountRealtimeReadEndpoint> capturedRealtimeEndpoints(const foundation::AccountInstanceID& id) const;

  // ---- Files ----
  // The new file name, or nothing when the account has no document. A file of another account at the
  // target name is never removed: the rename is refused with fileWriteInvalidFileName.
  std::optional<std::string> renameFile(const foundation::AccountInstanceID& id, std::string_view displayName);
  void remove(const foundation::AccountInstanceID& id);
  std::optional<std::string> exportData(const foundation::AccountInstanceID& id) const;
  void importExternalData(std::string_view bytes, const foundation::AccountInstanceID& id,
                          std::string_view expectedPlatformAccount, std::string_view approvedOrigin);

  // The checks a document must pass before an import writes anything: a non-empty approved origin, at
  // most maximumDocumentBytes, the strict decode (kit::json::Error), the schema and the fingerprint of
  // the expected platform account (CaptureFileError fileReadCorruptFile otherwise). Pure: it reads and
  // writes no file, so a caller can run it before it changes anything else. Returns the decoded document.
  static Snapshot verifiedImport(std::string_view bytes, std::string_view expectedPlatformAccount,
                                 std::string_view approvedOrigin);

  static std::string displayFilename(std::string_view displayName, const foundation::AccountInstanceID& id);
  // The top-level "platformAccountFingerprint" text of exported bytes, or nothing.
  static std::optional<std::string> platformAccountFingerprintInExportedData(std::string_view bytes);
  // Documents/奥凡28/API配置, created, with the older folder's files moved in.
  static std::filesystem::path defaultDirectory(const CaptureUserFolders& folders,
                                                kit::FileSystem& fs = kit::FileSystem::real());
  static void migrateLegacyFilesIfNeeded(const std::filesystem::path& target, const CaptureUserFolders& folders,
                                         kit::FileSystem& fs = kit::FileSystem::real());

 private:
  std::optional<Snapshot> readDocument(const std::filesystem::path& file) const;
  // The top-level "schema" text of a JSON file, or nothing when it has none or cannot be read.
  std::optional<std::string> schemaAt(const std::filesystem::path& file) const;
  void write(const foundation::AccountInstanceID& id, const Snapshot& snapshot);
  Snapshot freshDocument(const foundation::AccountInstanceID& id, std::string origin, kit::Instant at) const;

  std::filesystem::path directory_;
  const kit::Clock& clock_;
  kit::FileSystem& fs_;
};

}  // namespace orv::capture
