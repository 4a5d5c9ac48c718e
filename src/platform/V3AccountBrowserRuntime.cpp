#include "platform/V3AccountBrowserRuntime.h"

#include <boost/asio/this_coro.hpp>

#include "config/V3LocalConfigurationError.h"

namespace orv::platform {
namespace {

asio::awaitable<bool> taskCancelled() {
  const auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

[[noreturn]] void sessionUnavailable() {
  throw config::V3LocalConfigurationException(config::V3LocalConfigurationError::sessionUnavailable);
}

}  // namespace

std::string_view toString(V3AccountManualOperationError) { return "busy"; }
std::string_view message(V3AccountManualOperationError) { return "该账号正在提交或打开验证页面，请稍后再试。"; }

V3AccountManualOperationException::V3AccountManualOperationException(V3AccountManualOperationError error)
    : kit::Error(std::string(platform::message(error))), error_(error) {}

V3AccountBrowserRuntime::V3AccountBrowserRuntime(kit::Clock& clock) : clock_(clock), betNumbers_(clock) {
  useAccountPageReaders();
}

void V3AccountBrowserRuntime::authorize(const foundation::UserID& userID, CapturedDirectory files, IsCurrent isCurrent) {
  if (!isCurrent || !isCurrent()) return;
  authorizations_.insert_or_assign(userID, Authorization{std::move(isCurrent), std::move(files)});
}

void V3AccountBrowserRuntime::registerEntry(std::shared_ptr<Entry> entry) {
  const auto id = entry->accountID;
  entries_.insert_or_assign(id, std::move(entry));
}

void V3AccountBrowserRuntime::forget(const kit::Uuid& accountID) { entries_.erase(accountID); }

std::string V3AccountBrowserRuntime::marketLetter(const std::map<std::string, std::string>& publicValues) {
  const auto it = publicValues.find("pan_type");
  if (it == publicValues.end()) return "A";
  static const std::map<std::string, std::string> kLetters = {{"0", "A"}, {"1", "B"}, {"2", "C"}, {"3", "D"},
                                                              {"A", "A"}, {"B", "B"}, {"C", "C"}, {"D", "D"}};
  const auto letter = kLetters.find(it->second);
  return letter == kLetters.end() ? "A" : letter->second;
}

asio::awaitable<V3AccountBrowserRuntime::Authorization> V3AccountBrowserRuntime::requireCurrent(
    const foundation::UserID& userID) {
  const auto it = authorizations_.find(userID);
  if (it == authorizations_.end() || !it->second.isCurrent || !it->second.isCurrent()) sessionUnavailable();
  if (co_await taskCancelled()) sessionUnavailable();
  co_return it->second;
}

asio::awaitable<bool> V3AccountBrowserRuntime::current(const std::shared_ptr<Entry>& entry) {
  if (!entry || !entry->isCurrent || !entry->isCurrent()) co_return false;
  const auto it = entries_.find(entry->accountID);
  if (it == entries_.end() || it->second != entry) co_return false;
  co_return !(co_await taskCancelled());
}

asio::awaitable<std::shared_ptr<V3AccountBrowserRuntime::Entry>> V3AccountBrowserRuntime::lookup(
    const foundation::UserID& userID, const kit::Uuid& id) {
  co_await requireCurrent(userID);
  const auto it = entries_.find(id);
  if (it == entries_.end() || !(it->second->userID == userID)) sessionUnavailable();
  auto entry = it->second;
  if (!(co_await current(entry))) sessionUnavailable();
  co_return entry;
}

asio::awaitable<V3PlatformSubmissionResult> V3AccountBrowserRuntime::submitExecution(
    foundation::UserID userID, kit::Uuid id, V3PlatformSubmissionRequest request,
    browser::HumanVerifiedCaptureBrowser::BoundaryCallback armBeforeBoundary,
    browser::HumanVerifiedCaptureBrowser::BoundaryCallback crossedBoundary) {
  auto entry = co_await lookup(userID, id);
  if (entry->challengePending) throw V3PlatformSubmissionError(V3PlatformSubmissionErrorCase::robotChallenge);
  if (!isOnline(*entry)) throw V3PlatformSubmissionError(V3PlatformSubmissionErrorCase::notOnline);
  if (entry->submissionInFlight) throw V3AccountManualOperationException(V3AccountManualOperationError::busy);
  entry->submissionInFlight = true;
  struct ClearMark {
    std::shared_ptr<Entry> entry;
    ~ClearMark() { entry->submissionInFlight = false; }
  } clear{entry};

  if (entry->browser == nullptr) throw V3PlatformSubmissionError(V3PlatformSubmissionErrorCase::notOnline);
  entry->browser->prepareControlledWrite();
  if (!(co_await current(entry)) || entry->challengePending || !isOnline(*entry)) {
    throw V3PlatformSubmissionError(V3PlatformSubmissionErrorCase::notOnline);
  }
  if (!entry->files) sessionUnavailable();
  auto directory = co_await entry->files(id, entry->draft);
  const auto market = marketLetter(entry->publicValues);
  co_return co_await V3AccountPlatformSubmitter::submit(id, *entry->browser, std::move(directory), market,
                                                        std::move(request), betNumbers_, std::move(armBeforeBoundary),
                                                        std::move(crossedBoundary), clock_);
}

}  // namespace orv::platform
