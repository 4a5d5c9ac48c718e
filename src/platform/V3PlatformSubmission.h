#pragma once

// One order of one product for one period, as the account page sends it: the request, the page's
// decoded answer, the refusals before anything is sent, and the pure steps of the page order
// submitter (key codes, form fields, answer decoding).

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browser/HumanVerifiedCaptureBrowser.h"
#include "foundation/AccountPlatformBetNumber.h"
#include "foundation/AccountSubmissionCommand.h"
#include "kit/Error.h"
#include "kit/Json.h"

namespace orv::platform {

struct V3PlatformSubmissionRequest {
  struct Row {
    std::string itemKey;  // an odds key of the play catalog, or a bare sum number
    std::string amount;   // plain decimal text, sent as given
    std::string odds;     // plain decimal text, sent as given
    friend bool operator==(const Row&, const Row&) = default;
  };

  static constexpr int minimumTimeoutMilliseconds = 1000;
  static constexpr int maximumTimeoutMilliseconds = 20000;

  // The time-out is clamped into 1000…20000.
  V3PlatformSubmissionRequest(std::string product, std::string period, std::vector<Row> rows,
                              std::string cacheBuster, int timeoutMilliseconds);

  std::string product;
  std::string period;
  std::vector<Row> rows;
  std::string cacheBuster;
  int timeoutMilliseconds;
};

struct V3PlatformSubmissionResult {
  struct ReceiptItem {
    std::string oddNo;
    std::string odds;
    friend bool operator==(const ReceiptItem&, const ReceiptItem&) = default;
  };
  // What the page saw of its request; no page content, so it may be logged.
  struct Diagnostic {
    // Normalises: an unknown event becomes "unknown", readyState 0…4, elapsed 0…120000.
    Diagnostic(std::string event, bool sendReturned, std::int64_t readyState, bool responseObserved,
               std::int64_t elapsedMilliseconds, bool pageChanged, bool online);
    std::string event;
    bool sendReturned;
    std::int64_t readyState;
    bool responseObserved;
    std::int64_t elapsedMilliseconds;
    bool pageChanged;
    bool online;
    std::string safeSummary() const;
    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
  };

  bool sendInvoked = false;
  bool transportOK = false;
  std::int64_t status = 0;
  bool recognized = false;
  bool accepted = false;
  std::string responsePeriod;
  std::vector<ReceiptItem> receiptItems;
  std::string message;  // at most 160 characters
  std::string reason;   // at most 64 characters
  std::optional<Diagnostic> diagnostic;
};

enum class V3PlatformSubmissionErrorCase { itemInvalid, contractMissing, marketMissing, robotChallenge, notOnline, noResult };
std::string_view toString(V3PlatformSubmissionErrorCase c);

class V3PlatformSubmissionError : public kit::Error {
 public:
  explicit V3PlatformSubmissionError(V3PlatformSubmissionErrorCase c, std::string item = {});
  static V3PlatformSubmissionError itemInvalid(std::string item) {
    return V3PlatformSubmissionError(V3PlatformSubmissionErrorCase::itemInvalid, std::move(item));
  }
  V3PlatformSubmissionErrorCase errorCase() const noexcept { return case_; }
  // The offending item key, or "period", for itemInvalid.
  const std::string& item() const noexcept { return item_; }
  friend bool operator==(const V3PlatformSubmissionError& a, const V3PlatformSubmissionError& b) {
    return a.case_ == b.case_ && a.item_ == b.item_;
  }

 private:
  V3PlatformSubmissionErrorCase case_;
  std::string item_;
};

struct V3PlatformFormField {
  std::string name;
  std::string value;
  friend bool operator==(const V3PlatformFormField&, const V3PlatformFormField&) = default;
};

struct V3AccountPlatformSubmitter {
  // "AFN282" for orvane20, "AFN28WEB" for every other product.
  static std::string_view lotteryType(std::string_view product);
  // Throws itemInvalid("period") unless the period is 1 to 18 ASCII digits and there are rows, and
  // marketMissing unless the market is exactly A, B, C or D.
  static void validate(const V3PlatformSubmissionRequest& request, std::string_view market);
  // The platform's order key code; throws itemInvalid(itemKey).
  static std::string keyCode(std::string_view itemKey);
  // betdata[i][Amount|KeyCode|Odds] per row, then lotteryType, betNum, prompt, gt.
  static std::vector<V3PlatformFormField> makeFields(const std::vector<V3PlatformSubmissionRequest::Row>& rows,
                                                     std::string_view lotteryType, std::string_view betNumber,
                                                     std::string_view market);
  // The page's answer; throws noResult when it is not an object.
  static V3PlatformSubmissionResult decodeAnswer(const kit::json::Value& answer);
  // The order script's arguments (without the boundary's own).
  static kit::json::Value scriptArguments(const V3PlatformSubmissionRequest& request, std::string_view path,
                                          const std::vector<V3PlatformFormField>& fields);
  // The order page script: the body of an async function of the named arguments above.
  static std::string_view script();

  // Places the order through the account's page: checks, the captured order path of the account's
  // configuration in `directory`, the next bet number, the form, then the order script behind the
  // page's execution boundary, and decodes the answer. Main thread. Throws
  // V3PlatformSubmissionError, the configuration store's and the browser's errors unchanged.
  static asio::awaitable<V3PlatformSubmissionResult> submit(
      const kit::Uuid& accountID, browser::HumanVerifiedCaptureBrowser& browser, std::filesystem::path directory,
      std::string market, V3PlatformSubmissionRequest request, foundation::AccountPlatformBetNumberIssuer& betNumbers,
      browser::HumanVerifiedCaptureBrowser::BoundaryCallback armBeforeBoundary,
      browser::HumanVerifiedCaptureBrowser::BoundaryCallback crossedBoundary, kit::Clock& clock);
};

// The reason codes of submissions that did not end in a readable response, and the one log line
// per submission that reached the page.
struct V3PlatformSubmissionReasons {
  static std::string reasonCode(const std::exception_ptr& error);
  // The reason as the log shows it: itself when it is a known code or an error code of the web view
  // or of loading, otherwise "unknown".
  static std::string loggedReason(std::string_view reason);
  static std::string logText(const foundation::AccountSubmissionCommand& command, bool armed, bool started,
                             std::optional<bool> sendInvoked, std::int64_t status, std::string_view reason,
                             const std::optional<V3PlatformSubmissionResult::Diagnostic>& diagnostic);
  // Writes logText under the tag "v3-submit".
  static void log(const foundation::AccountSubmissionCommand& command, bool armed, bool started,
                  std::optional<bool> sendInvoked, std::int64_t status, std::string_view reason,
                  const std::optional<V3PlatformSubmissionResult::Diagnostic>& diagnostic);
};

}  // namespace orv::platform
