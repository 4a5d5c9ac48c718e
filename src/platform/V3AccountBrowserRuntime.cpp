#include "platform/V3AccountBrowserRuntime.h"

#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <charconv>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <cmath>
#include <iostream>

#include "browser/V3AccountBrowserWindows.h"
#include "config/V3LocalConfigurationError.h"
#include "kit/Decimal.h"
#include "kit/Files.h"
#include "kit/AtomicFile.h"
#include "kit/MainThread.h"
#include "kit/Text.h"
#include "platform/V3AccountBrowserRuntimeEntry.h"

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

std::string_view toString(V3AccountManualOperationError error) {
  switch (error) {
    case V3AccountManualOperationError::busy: return "busy";
    case V3AccountManualOperationError::notOnline: return "notOnline";
    case V3AccountManualOperationError::missingVerificationPage: return "missingVerificationPage";
  }
  return "busy";
}

std::string_view message(V3AccountManualOperationError error) {
  switch (error) {
    case V3AccountManualOperationError::busy: return "该账号正在提交或打开验证页面，请稍后再试。";
    case V3AccountManualOperationError::notOnline: return "该账号尚未登录，或登录会话已变化。请先恢复账号登录。";
    case V3AccountManualOperationError::missingVerificationPage:
      return "该账号缺少唯一有效的未结明细页面接口，请在账号采集中补齐。";
  }
  return "";
}

V3AccountManualOperationException::V3AccountManualOperationException(V3AccountManualOperationError error)
    : kit::Error(std::string(platform::message(error))), error_(error) {}

// How far ahead of the generations handed out the floor file is written: one write serves this
// many opens and stops.
constexpr std::uint64_t kGenerationReserve = 1024;

asio::awaitable<std::filesystem::path> V3AccountBrowserRuntime::Files::operator()(const kit::Uuid& accountID,
                                                                                  bool draft) const {
  if (directory_) co_return co_await directory_(accountID, draft);
  if (!store_) sessionUnavailable();
  co_return co_await store_->directory(accountID, draft);
}

std::string_view V3AccountBrowserRuntime::toString(AccountConnectionState state) {
  switch (state) {
    case AccountConnectionState::online: return "online";
    case AccountConnectionState::offline: return "offline";
    case AccountConnectionState::loggedOut: return "loggedOut";
    case AccountConnectionState::loggingIn: return "loggingIn";
    case AccountConnectionState::disconnected: return "disconnected";
  }
  return "offline";
}

std::optional<V3AccountBrowserRuntime::AccountConnectionState> V3AccountBrowserRuntime::connectionState(
    std::string_view text) {
  for (auto state : {AccountConnectionState::online, AccountConnectionState::offline, AccountConnectionState::loggedOut,
                     AccountConnectionState::loggingIn, AccountConnectionState::disconnected}) {
    if (toString(state) == text) return state;
  }
  return std::nullopt;
}

V3AccountBrowserRuntime::V3AccountBrowserRuntime(kit::Clock& clock) : V3AccountBrowserRuntime(clock, Options{}) {}

V3AccountBrowserRuntime::V3AccountBrowserRuntime(kit::Clock& clock, Options options)
    : speechEnabled(options.speechEnabled),
      store(std::move(options.store)),
      secrets(std::move(options.secrets)),
      clock_(clock),
      executor_(options.executor ? options.executor : asio::any_io_executor(kit::mainthread::executor())),
      defaults_(std::move(options.defaults)),
      generationFile_(std::move(options.generationFile)),
      betNumbers_(clock),
      tasks_(executor_) {
  const double seconds = clock.now().secondsSince1970;
  generationBase_ = seconds <= 0 ? 0 : static_cast<std::uint64_t>(seconds * 1000.0);
  // Generations handed out by an earlier run may lie above today's clock (it was set back): start
  // above every one of them.
  if (!generationFile_.empty()) {
    std::optional<std::string> text;
    try {
      text = kit::readFileIfPresent(generationFile_, 64);
    } catch (const std::exception&) {
      text.reset();
    }
    if (text) {
      const auto trimmed = kit::text::trim(*text);
      std::uint64_t stored = 0;
      const auto* end = trimmed.data() + trimmed.size();
      if (std::from_chars(trimmed.data(), end, stored).ptr == end && stored > generationBase_) generationBase_ = stored;
    }
  }
  reservedGenerations_ = generationBase_;
  useAccountPageReaders();
  useAccountPageCalls();
  useAccountPageFactory(std::move(options.pageOptions));
  landingPage = [this](const std::shared_ptr<Entry>& entry) { rememberLandingURL(entry, entry->lastURL); };
  platformAddressChange = [this](const std::shared_ptr<Entry>& entry, const std::string& text) {
    return editPlatform(entry, text);
  };
}

V3AccountBrowserRuntime::~V3AccountBrowserRuntime() {
  // First the lifeline: nothing this runtime started finds it from here on, whatever it was waiting
  // for. Then the entries' own tasks: an entry may outlive the runtime in a task that holds it.
  tasks_.close();
  for (const auto& [id, entry] : entries_) {
    entry->acquisition.cancel();
    entry->loginHealth.cancel();
    entry->navigationConfirm.cancel();
    entry->informationRefresh.cancel();
    entry->writes.cancel();
    if (entry->recovery) entry->recovery->cancel();
  }
}

void V3AccountBrowserRuntime::reserveGenerations(std::uint64_t through) {
  if (through <= reservedGenerations_) return;
  const auto reserve = through > UINT64_MAX - kGenerationReserve ? UINT64_MAX : through + kGenerationReserve;
  if (!generationFile_.empty()) {
    // Written before the generation is used: a run killed right after still starts above it.
    kit::ensureDirectory(generationFile_.parent_path());
    kit::AtomicFile::write(generationFile_, std::to_string(reserve) + "\n");
  }
  reservedGenerations_ = reserve;
}

std::optional<std::uint64_t> V3AccountBrowserRuntime::generation(const kit::Uuid& accountID) const {
  const auto it = generations_.find(accountID);
  if (it == generations_.end()) return std::nullopt;
  return it->second;
}

std::uint64_t V3AccountBrowserRuntime::nextGeneration(const kit::Uuid& accountID) {
  const auto last = generation(accountID).value_or(0);
  const auto m = std::max(last, generationBase_);
  if (m == UINT64_MAX) throw config::V3LocalConfigurationException(config::V3LocalConfigurationError::invalidValue);
  reserveGenerations(m + 1);
  generations_[accountID] = m + 1;
  return m + 1;
}

void V3AccountBrowserRuntime::retireGeneration(const kit::Uuid& accountID) {
  const auto last = generation(accountID).value_or(0);
  const auto m = std::max(last, generationBase_);
  if (m == UINT64_MAX) return;
  try {
    reserveGenerations(m + 1);
  } catch (const std::exception& error) {
    // A stop cannot fail; the next open writes the floor again before it hands anything out.
    diag(std::string("generation floor not written: ") + error.what());
  }
  generations_[accountID] = m + 1;
}

void V3AccountBrowserRuntime::diag(std::string_view text) {
  std::string line = "[v3-capture] ";
  line.append(text);
  line.push_back('\n');
  std::cerr << line << std::flush;
}

void V3AccountBrowserRuntime::observeSessions(const foundation::UserID& userID, SessionObservers observers) {
  sessionObservers_.insert_or_assign(userID, std::move(observers));
}

std::shared_ptr<V3AccountBrowserRuntime::Entry> V3AccountBrowserRuntime::entry(const kit::Uuid& accountID) const {
  const auto it = entries_.find(accountID);
  return it == entries_.end() ? nullptr : it->second;
}

bool V3AccountBrowserRuntime::isOnline(const Entry& entry) const {
  if (entry.recovery || entry.recoveryScheduled || entry.recoveryNeedsManual) return false;
  const auto member = entry.publicValues.find("member_account");
  if (member == entry.publicValues.end() ||
      !kit::text::equalsIgnoringCase(member->second, entry.command.settings.loginAccount)) {
    return false;
  }
  const auto credit = entry.publicValues.find("credit");
  if (credit == entry.publicValues.end()) return false;
  std::string plain;
  for (char c : credit->second) {
    if (c != ',') plain.push_back(c);
  }
  const auto amount = kit::Decimal::parse(plain);
  return amount && !(amount->isNegative() && !amount->isZero());
}

void V3AccountBrowserRuntime::chainNotification(Entry& entry, asio::awaitable<void> call) {
  // Each notice waits for the one before it. The notices run detached, never cancelled: a stopped
  // entry's last notice still reaches the observer, and the runtime's own end does not cut one off.
  auto previous = entry.sessionNotification;
  auto link = std::make_shared<NotificationLink>();
  asio::co_spawn(
      executor_,
      [](std::shared_ptr<NotificationLink> previous, std::shared_ptr<NotificationLink> link,
         asio::awaitable<void> call) -> asio::awaitable<void> {
        struct Ended {
          std::shared_ptr<NotificationLink> link;
          ~Ended() {
            link->done = true;
            link->ended.notifyAll();
          }
        } ended{link};
        if (previous) {
          for (;;) {
            const auto seen = previous->ended.generation();
            if (previous->done) break;
            co_await previous->ended.waitChange(seen);
          }
        }
        co_await std::move(call);
      }(std::move(previous), link, std::move(call)),
      asio::detached);
  entry.sessionNotification = std::move(link);
}

void V3AccountBrowserRuntime::notifyOnline(const std::shared_ptr<Entry>& entry) {
  if (entry->draft || entry->announcedOnline || entry->manualLogoutInProgress) return;
  entry->announcedOnline = true;
  const auto it = sessionObservers_.find(entry->userID);
  auto online = it == sessionObservers_.end() ? nullptr : it->second.online;
  chainNotification(*entry, [](decltype(online) online, foundation::AccountSessionIdentity identity)
                                 -> asio::awaitable<void> {
    if (online) co_await online(identity);
  }(std::move(online), entry->identity));
}

void V3AccountBrowserRuntime::notifyOffline(const std::shared_ptr<Entry>& entry, AccountConnectionState state) {
  if (!entry->announcedOnline) return;
  entry->announcedOnline = false;
  const auto it = sessionObservers_.find(entry->userID);
  auto offline = it == sessionObservers_.end() ? nullptr : it->second.offline;
  chainNotification(*entry, [](decltype(offline) offline, foundation::AccountSessionIdentity identity,
                                 AccountConnectionState state) -> asio::awaitable<void> {
    if (offline) co_await offline(identity, state);
  }(std::move(offline), entry->identity, state));
}

void V3AccountBrowserRuntime::authorize(const foundation::UserID& userID, Files files, IsCurrent isCurrent) {
  if (!isCurrent || !isCurrent()) return;
  authorizations_.insert_or_assign(userID, Authorization{std::move(isCurrent), std::move(files)});
}

void V3AccountBrowserRuntime::registerEntry(std::shared_ptr<Entry> entry) {
  const auto id = entry->command.id;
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
  const auto it = entries_.find(entry->command.id);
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
