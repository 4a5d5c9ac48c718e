#pragma once

// Readers of an account's member facts through its own logged-in page: the member information with
// the limit tables, the realtime money figures, and the current period. Each replays a captured
// read-only request contract from the page's own origin with the page's cookies; the realtime and
// period answers are judged here.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "capture/AccountCapturedInformation.h"
#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/Error.h"
#include "kit/Json.h"
#include "kit/Uuid.h"
#include "platform/V3AccountPlatformFacts.h"

namespace orv::browser {
class HumanVerifiedCaptureBrowser;
}

namespace orv::platform {

// What a page request brought back: a reason code when it did not arrive, else status, body and
// whether the cf-mitigated header said "challenge".
struct V3PageResponse {
  std::optional<std::string> reason;
  long status = 0;
  std::string body;
  bool challengeHeader = false;
};

namespace V3AccountRealtimeInformationReader {

// The judgement of a realtime answer: the reading, or a reason code ("human_verification" before
// "session_expired" (401) before "http_error", then "not_json", "field_missing").
std::variant<V3AccountRealtimeInformationReading, std::string> judge(const V3PageResponse& response,
                                                                     const std::vector<std::string>& challengeHosts);

asio::awaitable<V3AccountRealtimeInformationReading> read(const kit::Uuid& accountID,
                                                          browser::HumanVerifiedCaptureBrowser& browser,
                                                          std::filesystem::path directory, const kit::Clock& clock,
                                                          std::vector<std::string> challengeHosts);

}  // namespace V3AccountRealtimeInformationReader

namespace V3AccountFullInformationReader {

std::string_view script();
// The information of one member-information script answer; none for a rejection or a malformed one.
std::optional<capture::AccountCapturedInformation> informationOfAnswer(const std::optional<kit::json::Value>& answer);

asio::awaitable<capture::AccountCapturedInformation> read(const kit::Uuid& accountID,
                                                         browser::HumanVerifiedCaptureBrowser& browser,
                                                         std::filesystem::path directory, const kit::Clock& clock);

}  // namespace V3AccountFullInformationReader

enum class V3AccountCurrentPeriodReadErrorCase { rejected, missingAccount, invalidContract, invalidResponse };

class V3AccountCurrentPeriodReadError : public kit::Error {
 public:
  explicit V3AccountCurrentPeriodReadError(V3AccountCurrentPeriodReadErrorCase errorCase, std::string reason = {});
  V3AccountCurrentPeriodReadErrorCase errorCase() const noexcept { return case_; }
  const std::string& reason() const noexcept { return reason_; }

 private:
  V3AccountCurrentPeriodReadErrorCase case_;
  std::string reason_;
};

namespace V3AccountCurrentPeriodReader {

struct Timing {
  std::string period;
  std::int64_t closeSeconds = 0;
  std::int64_t openSeconds = 0;
  friend bool operator==(const Timing&, const Timing&) = default;
};

// The timing of a current-period answer, or a reason ("http_error", "not_json", "field_missing",
// "timing_missing").
std::variant<Timing, std::string> judge(const V3PageResponse& response);

asio::awaitable<Timing> readTiming(const kit::Uuid& accountID, browser::HumanVerifiedCaptureBrowser& browser,
                                   std::filesystem::path directory, const kit::Clock& clock);

}  // namespace V3AccountCurrentPeriodReader

}  // namespace orv::platform
