#pragma once

// The write port of one logged-in account session: one command of one product for one period
// becomes one page order behind the page's execution boundary, and the page's answer becomes a
// write result, with one short note for the operator. Never throws; after the caller's boundary
// callback has returned, the answer is a response (exact receipt or explicit refusal) or unknown.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/AccountPlatformWritePort.h"
#include "kit/Clock.h"
#include "platform/V3PlatformSubmission.h"

namespace orv::platform {

// One note per account; the last set wins and take empties the slot. Thread-safe.
class V3PlatformSubmissionNotes {
 public:
  void set(std::string note, const foundation::AccountID& account);
  std::optional<std::string> take(const foundation::AccountID& account);

 private:
  std::mutex lock_;
  std::map<foundation::AccountID, std::string> notes_;
};

struct V3PlatformWritePort {
  using Callback = std::function<asio::awaitable<void>(kit::Instant)>;
  using Submitter = std::function<asio::awaitable<V3PlatformSubmissionResult>(
      foundation::AccountID, V3PlatformSubmissionRequest, Callback armBeforeBoundary, Callback crossedBoundary)>;
  using Preflight = std::function<asio::awaitable<std::optional<std::string>>(foundation::PeriodID)>;
  using Diagnostic = std::function<asio::awaitable<void>(foundation::ActionID, std::vector<std::string>)>;
  using RequestTimeout = std::function<asio::awaitable<int>()>;

  static constexpr std::chrono::milliseconds retryPause{300};

  explicit V3PlatformWritePort(foundation::AccountSessionIdentity identity_) : identity(std::move(identity_)) {}

  foundation::AccountSessionIdentity identity;
  std::map<std::string, std::string> itemKeys;
  Submitter submitter;
  std::shared_ptr<V3PlatformSubmissionNotes> notes;
  Preflight preflight;            // none: the attempt may go on
  Diagnostic diagnostic;          // none: nothing
  RequestTimeout requestTimeout;  // none: 12000
  kit::Clock* clock = nullptr;    // of the retry pause; none: the system clock

  asio::awaitable<foundation::AccountPlatformWriteResult> submit(
      foundation::AccountSubmissionCommand command, foundation::AccountPlatformWritePort::BoundaryCallback crossedBoundary) const;

  // The port as the scheduler sees it (it keeps a copy of this one).
  foundation::AccountPlatformWritePort port() const;

  // The exact decimal as plain text: no grouping, no exponent.
  static std::string plain(const foundation::DecimalAmount& value);
};

}  // namespace orv::platform
