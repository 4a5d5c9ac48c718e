// The runtime's platform reads (odds, full facts, per-period facts) and the challenge and disconnect
// marks they leave on an account's entry.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <ctime>

#include "capture/AccountCapturedAPIConfigurationStore.h"
#include "config/V3LocalConfigurationError.h"
#include "foundation/AccountInstanceID.h"
#include "kit/DiagnosticLog.h"
#include "kit/MainThread.h"
#include "kit/Text.h"
#include "browser/V3AccountVoiceAnnouncer.h"
#include "platform/V3AccountBrowserRuntimeEntry.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "platform/V3AccountInformationReaders.h"
#include "strategy/StrategyPlayCatalog.h"

namespace orv::platform {

namespace {

[[noreturn]] void readSessionUnavailable() {
  throw config::V3LocalConfigurationException(config::V3LocalConfigurationError::sessionUnavailable);
}

[[noreturn]] void readInvalidValue() {
  throw config::V3LocalConfigurationException(config::V3LocalConfigurationError::invalidValue);
}

asio::awaitable<bool> readTaskCancelled() {
  const auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

bool isRealtimeRejection(const std::exception_ptr& error, std::string_view reason) {
  try {
    std::rethrow_exception(error);
  } catch (const V3AccountRealtimeInformationReadError& e) {
    return e.errorCase() == V3AccountRealtimeInformationReadErrorCase::rejected && e.reason() == reason;
  } catch (...) {
    return false;
  }
}

// The last six characters of the name (all of it when shorter).
std::string nameSuffix(std::string_view name) {
  const auto points = kit::text::codePoints(name);
  if (points.size() <= 6) return std::string(name);
  return kit::text::encodeUtf8(std::u32string_view(points).substr(points.size() - 6));
}

std::string markTime(kit::Instant at) {
  const std::time_t seconds = static_cast<std::time_t>(at.unixMilliseconds() / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts);
  return text;
}

}  // namespace

void V3AccountBrowserRuntime::useAccountPageReaders() {
  readers.realtime = [this](Entry& entry, std::filesystem::path folder) {
    return V3AccountRealtimeInformationReader::read(entry.command.id, *entry.browser, std::move(folder), clock_,
                                                    loginHealth.challengeHosts);
  };
  readers.fullInformation = [this](Entry& entry, std::filesystem::path folder) {
    return V3AccountFullInformationReader::read(entry.command.id, *entry.browser, std::move(folder), clock_);
  };
  readers.evidence = [this](Entry& entry) { return V3AccountLoginHealthMonitor::readEvidence(*entry.browser, loginHealth); };
  readers.odds = [this](Entry& entry, std::filesystem::path folder, foundation::ProductID product,
                        V3AccountOddsReader::Board board, std::string market, std::string period,
                        std::vector<std::string> keys) {
    return V3AccountOddsReader::readForExecution(entry.command.id, *entry.browser, std::move(folder), std::move(product),
                                                 board, std::move(market), std::move(period), std::move(keys), clock_);
  };
  readers.storeInformation = [this](std::filesystem::path folder, kit::Uuid id,
                                    capture::AccountCapturedInformation information) -> asio::awaitable<void> {
    const auto instance = foundation::AccountInstanceID::make(id.upperString());
    if (!instance) co_return;
    capture::AccountCapturedAPIConfigurationStore store(co_await asio::this_coro::executor, std::move(folder), clock_);
    (void)co_await store.replaceAccountInformationAfterLogin(std::move(information), *instance);
  };
  readers.storedInformation = [this](std::filesystem::path folder, kit::Uuid id)
      -> asio::awaitable<std::optional<capture::AccountCapturedInformation>> {
    const auto instance = foundation::AccountInstanceID::make(id.upperString());
    if (!instance) co_return std::nullopt;
    capture::AccountCapturedAPIConfigurationStore store(co_await asio::this_coro::executor, std::move(folder), clock_);
    auto snapshot = co_await store.load(*instance);
    if (!snapshot) co_return std::nullopt;
    co_return snapshot->accountInformation;
  };
}

bool V3AccountBrowserRuntime::isCurrentNow(const std::shared_ptr<Entry>& entry) const {
  if (!entry || !entry->isCurrent || !entry->isCurrent()) return false;
  const auto it = entries_.find(entry->command.id);
  return it != entries_.end() && it->second == entry;
}

asio::awaitable<std::map<std::string, std::string>> V3AccountBrowserRuntime::readExecutionOdds(
    foundation::UserID userID, kit::Uuid id, foundation::ProductID product, std::string period,
    std::vector<std::string> itemKeys) {
  auto entry = co_await lookup(userID, id);
  if (!entry->files) readSessionUnavailable();
  auto folder = co_await entry->files(id, entry->draft);
  const auto market = marketLetter(entry->publicValues);
  std::map<std::string, std::string> result;
  for (const auto board : {strategy::StrategyPlayEntry::Board::main, strategy::StrategyPlayEntry::Board::single}) {
    std::vector<std::string> keys;
    for (const auto& key : itemKeys) {
      const auto play = strategy::StrategyPlayCatalog::entryByOddsKey(key);
      if (play && play->board == board) keys.push_back(key);
    }
    if (keys.empty()) continue;
    const auto readerBoard = board == strategy::StrategyPlayEntry::Board::main ? V3AccountOddsReader::Board::main
                                                                               : V3AccountOddsReader::Board::single;
    auto odds = co_await readers.odds(*entry, folder, product, readerBoard, market, period, std::move(keys));
    for (auto& [key, value] : odds) result.insert_or_assign(key, std::move(value));
  }
  co_return result;
}

asio::awaitable<foundation::AccountPlatformFacts> V3AccountBrowserRuntime::readPlatformFacts(foundation::UserID userID,
                                                                                            kit::Uuid id) {
  auto entry = co_await lookup(userID, id);
  if (!entry->files) readSessionUnavailable();
  auto folder = co_await entry->files(id, entry->draft);
  std::exception_ptr lastError =
      std::make_exception_ptr(config::V3LocalConfigurationException(config::V3LocalConfigurationError::sessionUnavailable));
  const auto deadline = clock_.monotonicNow() + platformFactsBudget;

  std::optional<V3AccountRealtimeInformationReading> reading;
  for (int attempt = 1; attempt <= 30 && !reading && clock_.monotonicNow() < deadline; ++attempt) {
    std::exception_ptr failure;
    try {
      reading = co_await readers.realtime(*entry, folder);
      break;
    } catch (...) {
      failure = std::current_exception();
    }
    if (isRealtimeRejection(failure, "human_verification")) {
      markChallenge(entry);
      throw V3PlatformSubmissionError(V3PlatformSubmissionErrorCase::robotChallenge);
    }
    if (co_await readTaskCancelled()) throw boost::system::system_error(asio::error::operation_aborted);
    try {
      const auto evidence = co_await readers.evidence(*entry);
      if (evidence.explicitSessionExpired) {
        markDisconnected(entry, "explicit_session_expired");
        readSessionUnavailable();
      }
    } catch (const config::V3LocalConfigurationException&) {
      throw;
    } catch (const std::exception&) {
      // Unreadable evidence says nothing.
    }
    lastError = failure;
    co_await clock_.sleepFor(std::chrono::seconds(1));
    if (!(co_await current(entry))) readSessionUnavailable();
  }
  if (!reading || !reading->balance) std::rethrow_exception(lastError);

  std::optional<capture::AccountCapturedInformation> information;
  for (int attempt = 1; attempt <= 15 && !information && clock_.monotonicNow() < deadline; ++attempt) {
    try {
      information = co_await readers.fullInformation(*entry, folder);
      break;
    } catch (...) {
      lastError = std::current_exception();
    }
    try {
      co_await clock_.sleepFor(std::chrono::seconds(1));
    } catch (const boost::system::system_error&) {
      // A cancelled pause alone does not end the read; the currency check below does.
    }
    if (!(co_await current(entry))) readSessionUnavailable();
  }
  if (!information) std::rethrow_exception(lastError);
  if (!(co_await current(entry))) readSessionUnavailable();
  try {
    co_await readers.storeInformation(folder, id, *information);
  } catch (const std::exception&) {
    // The stored information stays as it was.
  }
  co_return platformFacts(entry->command.settings.loginAccount, *reading, *reading->balance, *information, clock_.now());
}

asio::awaitable<foundation::AccountPlatformFacts> V3AccountBrowserRuntime::readPeriodFacts(foundation::UserID userID,
                                                                                          kit::Uuid id) {
  auto entry = co_await lookup(userID, id);
  if (!isOnline(*entry)) readSessionUnavailable();
  if (entry->challengePending) throw V3PlatformSubmissionError(V3PlatformSubmissionErrorCase::robotChallenge);
  if (!entry->files) readSessionUnavailable();
  auto folder = co_await entry->files(id, entry->draft);
  const auto stored = co_await readers.storedInformation(folder, id);
  if (!stored || !stored->isComplete() || !kit::text::equalsIgnoringCase(stored->basic.account, entry->command.settings.loginAccount)) {
    readInvalidValue();
  }
  const auto evidence = co_await readers.evidence(*entry);
  if (!(co_await current(entry))) readSessionUnavailable();
  if (evidence.challengeShown) {
    markChallenge(entry);
    throw V3PlatformSubmissionError(V3PlatformSubmissionErrorCase::robotChallenge);
  }
  const auto decision = V3AccountLoginHealthMonitor::decide(evidence, entry->command.settings.loginAccount, true);
  if (decision.kind == V3AccountLoginHealthMonitor::Decision::Kind::disconnected &&
      (decision.reason == "identity_mismatch" || decision.reason == "session_takeover" ||
       decision.reason == "explicit_session_expired")) {
    markDisconnected(entry, decision.reason);
    readSessionUnavailable();
  }
  std::optional<V3AccountRealtimeInformationReading> reading;
  try {
    reading = co_await readers.realtime(*entry, folder);
  } catch (...) {
    if (isRealtimeRejection(std::current_exception(), "human_verification")) {
      markChallenge(entry);
      throw V3PlatformSubmissionError(V3PlatformSubmissionErrorCase::robotChallenge);
    }
    throw;
  }
  if (co_await readTaskCancelled()) throw boost::system::system_error(asio::error::operation_aborted);
  if (!(co_await current(entry)) || !isOnline(*entry) || entry->challengePending || !reading->balance) {
    readSessionUnavailable();
  }
  co_return platformFacts(entry->command.settings.loginAccount, *reading, *reading->balance, *stored, clock_.now());
}

void V3AccountBrowserRuntime::markChallenge(const std::shared_ptr<Entry>& entry) {
  if (!isCurrentNow(entry) || entry->challengePending || entry->manualLogoutInProgress) return;
  entry->challengePending = true;
  entry->memberHomeRecoveryAttempted = false;
  entry->publicValues["login_status"] = "待验证";
  kit::writeLog(kit::DiagnosticSeverity::notice, "v3-capture",
                "account needs human verification " + nameSuffix(entry->command.name) + " at " + markTime(clock_.now()));
  notifyOffline(entry, AccountConnectionState::disconnected);
  if (hooks.notifyOffline) hooks.notifyOffline(*entry);
  applyStatus(*entry, "需要人机验证");
  publishFacts(entry->userID);
  if (speechEnabled && hooks.announce) hooks.announce(entry->command.name, true);
  announce([&](browser::V3AccountVoiceAnnouncer& v) { v.announceVerificationNeeded(entry->command.name); });
  const std::string text = "网页出现人机验证，请到该账号网页里完成验证；验证通过后自动恢复在线。";
  if (hooks.showFailure) hooks.showFailure(*entry, text);
  showFailure(entry, text);
}

void V3AccountBrowserRuntime::markDisconnected(const std::shared_ptr<Entry>& entry, const std::string& reason) {
  if (!isCurrentNow(entry) || !isOnline(*entry) || entry->manualLogoutInProgress) return;
  kit::writeLog(kit::DiagnosticSeverity::notice, "login-health", "disconnected reason=" + reason);
  entry->challengePending = false;
  entry->informationRefreshScheduled = false;
  entry->restoredAwaitingPage = false;
  entry->acquisition.cancel();
  entry->informationRefresh.cancel();
  entry->informationRefresh = kit::Task();
  entry->navigationConfirm.cancel();
  entry->navigationConfirm = kit::Task();
  closePlatformVerification(*entry);
  entry->publicValues.clear();
  entry->refreshedFinancialValues.clear();
  entry->publicValues["login_status"] = "掉线";
  kit::writeLog(kit::DiagnosticSeverity::notice, "v3-capture",
                "account disconnected " + nameSuffix(entry->command.name) + " at " + markTime(clock_.now()));
  notifyOffline(entry, AccountConnectionState::disconnected);
  if (hooks.notifyOffline) hooks.notifyOffline(*entry);
  applyStatus(*entry, "掉线");
  publishFacts(entry->userID);
  if (automaticRecoveryEnabled) {
    entry->recoveryScheduled = true;
    tasks_.spawn(
        this, "account.recovery",
        [](Self self, std::weak_ptr<Entry> weak,
           decltype(hooks.recoverSession) recover) -> asio::awaitable<void> {
          auto held = weak.lock();
          if (!self || !held || !self->isCurrentNow(held) || held->manualLogoutInProgress) co_return;
          if (recover) {
            co_await recover(held);
          } else {
            (void)co_await recoverSessionOf(self, held, true, true, true);
          }
        },
        std::weak_ptr<Entry>(entry), hooks.recoverSession);
    return;
  }
  if (speechEnabled && hooks.announce) hooks.announce(entry->command.name, false);
  announce([&](browser::V3AccountVoiceAnnouncer& v) { v.announceDisconnected(entry->command.name); });
  const std::string text = "登录已失效，请重新登录当前账号。";
  if (hooks.showFailure) hooks.showFailure(*entry, text);
  showFailure(entry, text);
}

void V3AccountBrowserRuntime::publishFacts(const foundation::UserID& userID) {
  const auto it = factHandlers_.find(userID);
  if (it == factHandlers_.end() || !it->second.isCurrent || !it->second.isCurrent()) return;
  auto handler = it->second;
  asio::co_spawn(
      executor_,
      [handler]() -> asio::awaitable<void> {
        if (handler.isCurrent() && handler.onChange) co_await handler.onChange();
      },
      asio::detached);
}

void V3AccountBrowserRuntime::observeFacts(const foundation::UserID& userID, IsCurrent isCurrent,
                                           std::function<asio::awaitable<void>()> onChange) {
  if (!isCurrent || !isCurrent()) return;
  factHandlers_.insert_or_assign(userID, FactHandler{std::move(isCurrent), std::move(onChange)});
}

std::map<kit::Uuid, std::map<std::string, std::string>> V3AccountBrowserRuntime::liveValues(
    const foundation::UserID& userID) const {
  std::map<kit::Uuid, std::map<std::string, std::string>> values;
  for (const auto& [id, entry] : entries_) {
    if (entry->userID == userID && isCurrentNow(entry)) values.emplace(id, entry->publicValues);
  }
  return values;
}

}  // namespace orv::platform
