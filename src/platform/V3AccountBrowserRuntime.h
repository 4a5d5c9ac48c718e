#pragma once

// The account web-session runtime: one live entry per betting-site account of each hub user, with
// the account's page. This holds what the platform's reads and writes need of it: the user and entry
// guards, the entry lookup, and the one write, order submission.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "browser/HumanVerifiedCaptureBrowser.h"
#include "foundation/AccountPlatformBetNumber.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Clock.h"
#include "platform/V3PlatformSubmission.h"

namespace orv::platform {

enum class V3AccountManualOperationError { busy };
std::string_view toString(V3AccountManualOperationError error);
// "该账号正在提交或打开验证页面，请稍后再试。"
std::string_view message(V3AccountManualOperationError error);
class V3AccountManualOperationException : public kit::Error {
 public:
  explicit V3AccountManualOperationException(V3AccountManualOperationError error);
  V3AccountManualOperationError error() const noexcept { return error_; }

 private:
  V3AccountManualOperationError error_;
};

class V3AccountBrowserRuntime {
 public:
  using IsCurrent = std::function<bool()>;
  // The account's captured-configuration folder (its draft's while `draft`); throws when the owner
  // is no longer current.
  using CapturedDirectory = std::function<asio::awaitable<std::filesystem::path>(const kit::Uuid& accountID, bool draft)>;

  struct Entry {
    Entry(foundation::UserID owner, kit::Uuid account, browser::HumanVerifiedCaptureBrowser* page, CapturedDirectory folders,
          IsCurrent stillCurrent)
        : userID(owner), accountID(account), browser(page), files(std::move(folders)), isCurrent(std::move(stillCurrent)) {}
    foundation::UserID userID;
    kit::Uuid accountID;
    browser::HumanVerifiedCaptureBrowser* browser = nullptr;
    CapturedDirectory files;
    IsCurrent isCurrent;
    bool draft = false;
    std::map<std::string, std::string> publicValues;
    bool challengePending = false;
    bool online = false;
    bool submissionInFlight = false;
  };

  explicit V3AccountBrowserRuntime(kit::Clock& clock);

  // Kept only while `isCurrent` answers true.
  void authorize(const foundation::UserID& userID, CapturedDirectory files, IsCurrent isCurrent);
  // Registers the live entry of its account, replacing any other.
  void registerEntry(std::shared_ptr<Entry> entry);
  void forget(const kit::Uuid& accountID);
  bool isOnline(const Entry& entry) const { return entry.online; }

  // The market letter of the page's "pan_type": 0-3 or A-D; "A" for anything else.
  static std::string marketLetter(const std::map<std::string, std::string>& publicValues);

  // Places one order through the account's page; main thread. Throws
  // config::V3LocalConfigurationException sessionUnavailable, V3PlatformSubmissionError
  // robotChallenge or notOnline, V3AccountManualOperationException busy, and the submitter's errors.
  asio::awaitable<V3PlatformSubmissionResult> submitExecution(
      foundation::UserID userID, kit::Uuid id, V3PlatformSubmissionRequest request,
      browser::HumanVerifiedCaptureBrowser::BoundaryCallback armBeforeBoundary,
      browser::HumanVerifiedCaptureBrowser::BoundaryCallback crossedBoundary);

  // The entry lookup that every platform read and write begins with (sessionUnavailable).
  asio::awaitable<std::shared_ptr<Entry>> lookup(const foundation::UserID& userID, const kit::Uuid& id);

 private:
  struct Authorization {
    IsCurrent isCurrent;
    CapturedDirectory files;
  };
  asio::awaitable<Authorization> requireCurrent(const foundation::UserID& userID);
  asio::awaitable<bool> current(const std::shared_ptr<Entry>& entry);

  kit::Clock& clock_;
  foundation::AccountPlatformBetNumberIssuer betNumbers_;
  std::map<foundation::UserID, Authorization> authorizations_;
  std::map<kit::Uuid, std::shared_ptr<Entry>> entries_;
};

}  // namespace orv::platform
