// Login health, landing pages, the account window and session recovery of the account runtime.

#include <boost/asio/this_coro.hpp>

#include <ctime>

#include "browser/TrustedWebOrigin.h"
#include "browser/V3AccountBrowserWindows.h"
#include "browser/V3AccountVoiceAnnouncer.h"
#include "browser/V3AccountWindowContentViews.h"
#include "capture/AccountCapturedAPIConfigurationStore.h"
#include "config/V3LocalConfigurationError.h"
#include "foundation/AccountInstanceID.h"
#include "kit/Decimal.h"
#include "kit/Text.h"
#include "kit/Url.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "platform/V3AccountBrowserRuntimeEntry.h"
#include "platform/V3PlatformVerificationPage.h"

namespace orv::platform {
namespace {

using Evidence = V3AccountLoginHealthMonitor::Evidence;
using DecisionKind = V3AccountLoginHealthMonitor::Decision::Kind;

bool isFinalReason(const std::string& reason) {
  return reason == "identity_mismatch" || reason == "session_takeover" || reason == "explicit_session_expired";
}

// A balance the session counts as logged in with: commas removed, a decimal number, not below zero.
bool isUsableBalance(const std::optional<std::string>& balance) {
  if (!balance) return false;
  std::string plain;
  for (char c : *balance) {
    if (c != ',') plain.push_back(c);
  }
  const auto amount = kit::Decimal::parse(plain);
  return amount && !(amount->isNegative() && !amount->isZero());
}

bool sameAccount(const std::optional<std::string>& observed, const std::string& expected) {
  return observed && kit::text::equalsIgnoringCase(*observed, expected);
}

std::string lastSixOf(std::string_view text) {
  return std::string(text.size() <= 6 ? text : text.substr(text.size() - 6));
}

std::string utcText(kit::Instant at) {
  const auto seconds = static_cast<std::time_t>(at.secondsSince1970);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &parts);
  return text;
}

asio::awaitable<bool> healthTaskCancelled() {
  const auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace

// ---- The account window ----

void V3AccountBrowserRuntime::applyStatus(const Entry& entry, const std::string& status) {
  if (hooks.applyLoginStatus) hooks.applyLoginStatus(entry.command.id, status);
  if (!windows_) return;
  const auto& contents = windows_->webContents();
  if (const auto it = contents.find(entry.command.id); it != contents.end() && it->second != nullptr) {
    it->second->applyLoginStatus(status);
  }
}

browser::V3AccountBrowserWindows& V3AccountBrowserRuntime::windows() {
  if (!windows_) windows_ = std::make_unique<browser::V3AccountBrowserWindows>(presentsWindows);
  return *windows_;
}

void V3AccountBrowserRuntime::showFailure(const std::shared_ptr<Entry>& entry, const std::string& message,
                                          const std::string& title) {
  if (!presentsWindows || !entry || entry->content == nullptr || entry->content->hasSheet()) return;
  if (dynamic_cast<Gtk::Window*>(entry->content->get_root()) == nullptr) return;
  entry->content->presentSheet(title, message, nullptr, {{"知道了", nullptr}});
}

void V3AccountBrowserRuntime::announce(std::function<void(browser::V3AccountVoiceAnnouncer&)> speak) {
  if (speechEnabled && voice) speak(*voice);
}

void V3AccountBrowserRuntime::showWeb(const std::shared_ptr<Entry>& entry) {
  auto& holder = windows();
  auto alive = tasks_.token();
  holder.onAccountWebClosed = [this, alive](const kit::Uuid& id) {
    if (alive) accountWebClosed(id);
  };
  holder.presentAccountWeb(entry->command.id, entry->command.name, entry->command.settings.loginURL);
  const auto& contents = holder.webContents();
  const auto it = contents.find(entry->command.id);
  if (it == contents.end() || it->second == nullptr) return;
  auto* view = it->second;
  attach(entry, *view);
  view->applyLoginStatus(entry->challengePending ? "需要人机验证" : isOnline(*entry) ? "已登录" : "等待平台确认登录");
  std::weak_ptr<Entry> weak = entry;
  view->onFillAccount = [this, alive, weak] {
    auto held = weak.lock();
    if (!alive || !held || !isCurrentNow(held) || !held->browser) return;
    tasks_.start(
        [](std::shared_ptr<Entry> held) -> asio::awaitable<void> {
          co_await held->browser->autofillCredentialsAfterExplicitStart();
          held->browser->startCapture(false);
        }(held),
        "account.fill");
  };
  view->onClearWebsiteData = [this, alive, weak] {
    auto held = weak.lock();
    if (!alive || !held) return;
    tasks_.spawn(
        this, "account.clear",
        [](Self self, std::shared_ptr<Entry> held) -> asio::awaitable<void> {
          try {
            co_await self->deleteAccount(held->userID, held->identity.accountID);
          } catch (...) {
            // Not when the runtime went meanwhile: the failure is then no one's to see.
            if (auto* runtime = self.get()) runtime->showFailure(held, "网页数据清理未完成，请重试。");
          }
        },
        held);
  };
}

bool V3AccountBrowserRuntime::editPlatform(const std::shared_ptr<Entry>& entry, const std::string& text) {
  if (!isCurrentNow(entry) || !kit::Url::parse(text)) return false;
  // A new origin loads a blank page in place of the current one: not while an order is on its way.
  if (entry->submissionInFlight) return false;
  if (entry->browser) {
    try {
      entry->browser->updateTrustedHomeURL(text);
    } catch (const std::exception&) {
      return false;
    }
  }
  entry->bookmarkURL = text;
  entry->informationRefresh.cancel();
  entry->informationRefreshScheduled = false;
  entry->acquisition.cancel();
  markDisconnected(entry, "platform_url_changed");
  applyStatus(*entry, "未登录");
  publishFacts(entry->userID);
  return true;
}

void V3AccountBrowserRuntime::clearChallenge(const std::shared_ptr<Entry>& entry) {
  if (!isCurrentNow(entry) || !entry->challengePending) return;
  entry->challengePending = false;
  entry->publicValues.erase("login_status");
  diag("account verification cleared " + lastSixOf(entry->command.name) + " at " + utcText(clock_.now()));
  applyStatus(*entry, "已登录");
  publishFacts(entry->userID);
  if (isOnline(*entry)) notifyOnline(entry);
  announce([&](browser::V3AccountVoiceAnnouncer& v) { v.announceRecovered(entry->command.name); });
}

void V3AccountBrowserRuntime::rememberLandingURL(const std::shared_ptr<Entry>& entry, const std::optional<std::string>& url) {
  if (!url || !isOnline(*entry) || entry->draft) return;
  if (V3AccountLoginHealthMonitor::isLoginLikePage(url, loginHealth)) return;
  const auto parsed = kit::Url::parse(*url);
  const auto login = kit::Url::parse(entry->command.settings.loginURL);
  if (!parsed || kit::text::asciiLower(parsed->path) == "/member/info") return;
  if (!login || !login->normalizedHost() || login->normalizedHost()->empty()) return;
  if (parsed->normalizedHost() != login->normalizedHost() || parsed->normalizedScheme() != "https") return;
  const auto store = entry->files.store();
  if (!store) return;
  tasks_.start(
      [](std::shared_ptr<V3AccountConfigurationFiles> store, std::string url,
         kit::Uuid id) -> asio::awaitable<void> {
        try {
          co_await store->saveLandingURL(std::move(url), id);
        } catch (...) {
        }
      }(store, *url, entry->command.id),
      "account.landing");
}

void V3AccountBrowserRuntime::record(const browser::SanitizedObservation& observation, const std::shared_ptr<Entry>& entry) {
  auto previous = std::move(entry->writes);
  entry->writes = kit::Task::start(
      executor_,
      recordObservationOf(ownerRef(), std::move(previous), entry, observation, entry->recoveryRevision),
      "account.record");
}

void V3AccountBrowserRuntime::navigationCommitted(const std::shared_ptr<Entry>& entry, const std::optional<std::string>& url) {
  if (entry->browser) entry->browser->enforceSilentPlayback();
  entry->lastURL = url;
  if (entry->content != nullptr) entry->content->address().setUrl(url.value_or(""));
  rememberLandingURL(entry, url);
  if (entry->restoredAwaitingPage) return;
  const auto decision = V3AccountLoginHealthMonitor::navigationDecision(url, isOnline(*entry), loginHealth);
  if (decision.kind == DecisionKind::disconnected) {
    entry->navigationConfirm =
        kit::Task::start(executor_, confirmNavigation(ownerRef(), entry), "account.navigation");
  }
  startLoginHealth(entry);
}

asio::awaitable<void> V3AccountBrowserRuntime::confirmNavigation(Self self, std::weak_ptr<Entry> weak) {
  try {
    co_await self->clock_.sleepFor(navigationConfirmDelay);
  } catch (...) {
  }
  auto entry = weak.lock();
  if (!entry || !(co_await self->current(entry))) co_return;
  std::optional<Evidence> evidence;
  try {
    if (self->readers.evidence) evidence = co_await self->readers.evidence(*entry);
  } catch (...) {
    evidence.reset();
  }
  if (!evidence || !(co_await self->current(entry))) co_return;
  if (evidence->challengeShown) {
    self->markChallenge(entry);
  } else if (evidence->authenticated) {
    co_await checkLoginHealthOf(self, entry, true);
  }
}

asio::awaitable<bool> V3AccountBrowserRuntime::presentExistingWeb(foundation::UserID userID, kit::Uuid id) {
  co_await requireCurrent(userID);
  auto found = entry(id);
  if (!found || !(found->userID == userID) || !(co_await current(found)) || found->draft) co_return false;
  if (showsWindows) showWeb(found);
  if (found->recoveryNeedsManual) found->manualLoginFormSeen = true;
  startLoginHealth(found);
  found->memberHomeRetryRequested = true;
  co_await checkLoginHealth(found, true);
  co_return true;
}

// ---- Login health ----

void V3AccountBrowserRuntime::startLoginHealth(const std::shared_ptr<Entry>& entry) {
  if (entry->loginHealth.valid() || entry->draft || entry->manualLogoutInProgress) return;
  entry->loginHealth = kit::Task::start(executor_, pollLoginHealth(ownerRef(), entry), "account.health");
}

asio::awaitable<void> V3AccountBrowserRuntime::pollLoginHealth(Self self, std::weak_ptr<Entry> weak) {
  for (;;) {
    if (co_await healthTaskCancelled()) co_return;
    co_await self->clock_.sleepFor(loginHealthPeriod);
    if (!self) co_return;
    auto entry = weak.lock();
    if (!entry || !(co_await self->current(entry))) co_return;
    co_await checkLoginHealthOf(self, entry, false);
  }
}

asio::awaitable<void> V3AccountBrowserRuntime::checkLoginHealth(std::shared_ptr<Entry> entry, bool forceRead) {
  co_await checkLoginHealthOf(ownerRef(), std::move(entry), forceRead);
}

asio::awaitable<void> V3AccountBrowserRuntime::checkLoginHealthOf(Self self, std::shared_ptr<Entry> entry,
                                                                  bool forceRead) {
  if (!(co_await self->current(entry)) || entry->manualLogoutInProgress || entry->recovery ||
      entry->recoveryScheduled || entry->healthReadInFlight || entry->submissionInFlight) {
    co_return;
  }
  entry->healthReadInFlight = true;
  struct InFlight {
    std::shared_ptr<Entry> entry;
    ~InFlight() { entry->healthReadInFlight = false; }
  } inFlight{entry};
  const auto stillHere = [self, &entry]() -> asio::awaitable<bool> {
    co_return (co_await self->current(entry)) && !entry->manualLogoutInProgress;
  };
  const auto& expected = entry->command.settings.loginAccount;

  Evidence evidence;
  try {
    evidence = co_await self->readers.evidence(*entry);
  } catch (...) {
    co_return;
  }
  if (!(co_await stillHere())) co_return;

  if (entry->recoveryNeedsManual) {
    if (evidence.loginFormShown || evidence.challengeShown) entry->manualLoginFormSeen = true;
    if (!(entry->manualLoginFormSeen && evidence.authenticated)) co_return;
  }
  const auto first = V3AccountLoginHealthMonitor::decide(evidence, expected, self->isOnline(*entry));
  if (first.kind == DecisionKind::challenge) {
    entry->explicitAuthRejections = 0;
    self->markChallenge(entry);
    co_return;
  }
  if (first.kind == DecisionKind::disconnected && isFinalReason(first.reason)) {
    self->markDisconnected(entry, first.reason);
    co_return;
  }
  if (evidence.authenticated && self->isOnline(*entry) && !entry->challengePending) {
    entry->memberHomeRecoveryAttempted = false;
    entry->memberHomeRetryRequested = false;
    entry->restoredAwaitingPage = false;
    self->applyStatus(*entry, "已登录");
    co_await enterPendingVerification(self, entry);
    co_return;
  }
  if (!self->isOnline(*entry) && !evidence.authenticated && !entry->challengePending) co_return;
  // Reads are spaced on the monotonic clock: a wall clock set back must not stop them.
  const auto now = self->clock_.monotonicNow();
  if (!forceRead && !entry->memberHomeRetryRequested && entry->lastHealthRead &&
      now - *entry->lastHealthRead < healthReadSpacing) {
    co_return;
  }
  entry->lastHealthRead = now;

  std::optional<std::string> rejection;
  try {
    const auto folder = co_await entry->files(entry->command.id, entry->draft);
    const auto reading = co_await self->readers.realtime(*entry, folder);
    if (!(co_await stillHere())) co_return;
    const auto second = co_await self->readers.evidence(*entry);
    if (!(co_await stillHere())) co_return;
    if (second.challengeShown) {
      self->markChallenge(entry);
      co_return;
    }
    const auto decision = V3AccountLoginHealthMonitor::decide(second, expected, self->isOnline(*entry));
    if (decision.kind == DecisionKind::disconnected && isFinalReason(decision.reason)) {
      self->markDisconnected(entry, decision.reason);
      co_return;
    }
    if (second.loginFormShown) {
      if (self->isOnline(*entry)) {
        co_await recoverMemberHome(self, entry);
      } else {
        const auto information = co_await self->readers.fullInformation(*entry, folder);
        if (!(co_await stillHere())) co_return;
        if (kit::text::equalsIgnoringCase(information.basic.account, expected))
          co_await recoverMemberHome(self, entry);
      }
      co_return;
    }
    if (!second.authenticated) co_return;
    entry->memberHomeRecoveryAttempted = false;
    entry->memberHomeRetryRequested = false;
    if (self->isOnline(*entry)) {
      co_await confirmOnline(self, entry);
      co_return;
    }
    std::optional<std::string> observed = second.observedAccount;
    if (!observed) {
      observed = (co_await self->readers.fullInformation(*entry, folder)).basic.account;
    }
    if (!(co_await stillHere())) co_return;
    if (!sameAccount(observed, expected) || !isUsableBalance(reading.balance)) co_return;
    entry->publicValues["member_account"] = expected;
    entry->publicValues["credit"] = *reading.balance;
    if (reading.unsettledAmount) entry->publicValues["unsettled"] = *reading.unsettledAmount;
    if (reading.todayProfit) entry->publicValues["today_profit"] = *reading.todayProfit;
    if (const auto letter = marketLetter(reading.marketCode)) entry->publicValues["pan_type"] = *letter;
    co_await confirmOnline(self, entry);
  } catch (const V3AccountRealtimeInformationReadError& error) {
    if (error.errorCase() == V3AccountRealtimeInformationReadErrorCase::rejected) rejection = error.reason();
  } catch (...) {
    // The folder, the second evidence, the member information or the member home: the next read
    // waits its full spacing.
  }
  if (rejection) co_await handleRejectedRead(self, entry, *rejection);
}

asio::awaitable<void> V3AccountBrowserRuntime::handleRejectedRead(Self self, std::shared_ptr<Entry> entry,
                                                                  std::string code) {
  if (!(co_await self->current(entry)) || entry->manualLogoutInProgress) co_return;
  if (code == "human_verification") {
    entry->explicitAuthRejections = 0;
    self->markChallenge(entry);
    co_return;
  }
  if (code != "session_expired") {
    entry->explicitAuthRejections = 0;
    co_return;
  }
  Evidence evidence;
  try {
    evidence = co_await self->readers.evidence(*entry);
  } catch (...) {
    co_return;
  }
  if (!(co_await self->current(entry)) || entry->manualLogoutInProgress) co_return;
  if (evidence.challengeShown) {
    entry->explicitAuthRejections = 0;
    self->markChallenge(entry);
  } else if (!evidence.loginFormShown || evidence.logoutLinkPresent) {
    entry->explicitAuthRejections = 0;
  } else if (++entry->explicitAuthRejections >= 2) {
    self->markDisconnected(entry, "repeated_401_with_login_form");
  }
}

asio::awaitable<void> V3AccountBrowserRuntime::confirmOnline(Self self, std::shared_ptr<Entry> entry) {
  entry->explicitAuthRejections = 0;
  entry->recoveryNeedsManual = false;
  entry->restoredAwaitingPage = false;
  if (entry->challengePending) self->clearChallenge(entry);
  entry->publicValues.erase("login_status");
  self->applyStatus(*entry, "已登录");
  self->notifyOnline(entry);
  self->publishFacts(entry->userID);
  co_await enterPendingVerification(self, entry);
}

asio::awaitable<void> V3AccountBrowserRuntime::recoverMemberHome(Self self, std::shared_ptr<Entry> entry) {
  if (entry->memberHomeRecoveryAttempted && !entry->memberHomeRetryRequested) co_return;
  std::optional<std::string> home;
  try {
    home = co_await capturedMemberHomeOf(self, entry);
  } catch (...) {
    co_return;
  }
  if (!home || !(co_await self->current(entry)) || entry->manualLogoutInProgress || entry->submissionInFlight)
    co_return;
  Evidence evidence;
  try {
    evidence = co_await self->readers.evidence(*entry);
  } catch (...) {
    co_return;
  }
  if (!(co_await self->current(entry)) || entry->manualLogoutInProgress) co_return;
  if (!evidence.loginFormShown || evidence.challengeShown || entry->submissionInFlight) co_return;
  entry->memberHomeRecoveryAttempted = true;
  entry->memberHomeRetryRequested = false;
  self->applyStatus(*entry, "正在恢复会员主页");
  if (self->page.navigate) self->page.navigate(*entry, *home);
}

// ---- Member home and platform verification ----

asio::awaitable<std::optional<std::string>> V3AccountBrowserRuntime::capturedMemberHome(std::shared_ptr<Entry> entry) {
  co_return co_await capturedMemberHomeOf(ownerRef(), std::move(entry));
}

asio::awaitable<std::optional<std::string>> V3AccountBrowserRuntime::capturedMemberHomeOf(
    Self self, std::shared_ptr<Entry> entry) {
  const auto folder = co_await entry->files(entry->command.id, entry->draft);
  const auto instance = foundation::AccountInstanceID::make(entry->command.id.upperString());
  if (!instance || !kit::Url::parse(entry->command.settings.loginURL)) co_return std::nullopt;
  capture::AccountCapturedAPIConfigurationStore store(co_await asio::this_coro::executor, folder,
                                                      self->clock_);
  const auto snapshot = co_await store.load(*instance);
  std::vector<std::string> paths;
  if (snapshot) {
    if (const auto it = snapshot->endpointPaths.find("accountFields"); it != snapshot->endpointPaths.end()) paths = it->second;
  }
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    const auto lower = kit::text::asciiLower(path);
    if (lower == "/home/index" || lower == "/member/index") {
      co_return V3PlatformVerificationPage::target(path, entry->command.settings.loginURL);
    }
  }
  co_return std::nullopt;
}

asio::awaitable<void> V3AccountBrowserRuntime::enterPendingVerification(Self self,
                                                                        std::shared_ptr<Entry> entry) {
  if (!(co_await self->current(entry)) || !self->isOnline(*entry) || entry->challengePending ||
      entry->submissionInFlight || !entry->platformVerificationTarget) {
    co_return;
  }
  const auto target = *entry->platformVerificationTarget;
  bool clicked = false;
  try {
    if (self->page.click) clicked = co_await self->page.click(*entry, target, "未结明细");
  } catch (...) {
    clicked = false;
  }
  if (!(co_await self->current(entry)) || entry->platformVerificationTarget != target) co_return;
  if (clicked) {
    entry->platformVerificationTarget.reset();
    co_return;
  }
  if (!entry->platformVerificationHomeRequested) {
    std::optional<std::string> home;
    try {
      home = co_await capturedMemberHomeOf(self, entry);
    } catch (...) {
      home.reset();
    }
    if (home && (co_await self->current(entry)) && !entry->submissionInFlight &&
        entry->platformVerificationTarget == target) {
      entry->platformVerificationHomeRequested = true;
      if (self->page.navigate) self->page.navigate(*entry, *home);
      co_return;
    }
  }
  self->applyStatus(*entry, "请在平台菜单打开未结明细");
}

asio::awaitable<void> V3AccountBrowserRuntime::openPlatformVerification(foundation::UserID userID, kit::Uuid id,
                                                                        foundation::PeriodID) {
  co_await requireCurrent(userID);
  auto found = entry(id);
  if (!found || !(found->userID == userID) || !(co_await current(found)) || found->draft) {
    throw V3AccountManualOperationException(V3AccountManualOperationError::notOnline);
  }
  co_await presentExistingWeb(userID, id);
  if (found->verificationOpening) co_return;
  found->verificationOpening = true;
  struct Opening {
    std::shared_ptr<Entry> entry;
    ~Opening() { entry->verificationOpening = false; }
  } opening{found};
  const auto folder = co_await found->files(id, found->draft);
  const auto instance = foundation::AccountInstanceID::make(id.upperString());
  if (!instance || !kit::Url::parse(found->command.settings.loginURL)) {
    throw V3AccountManualOperationException(V3AccountManualOperationError::missingVerificationPage);
  }
  capture::AccountCapturedAPIConfigurationStore store(co_await asio::this_coro::executor, folder, clock_);
  const auto path = co_await store.unsettledPagePath(*instance);
  if (!path) throw V3AccountManualOperationException(V3AccountManualOperationError::missingVerificationPage);
  const auto target = V3PlatformVerificationPage::target(*path, found->command.settings.loginURL);
  if (!(co_await current(found))) {
    throw config::V3LocalConfigurationException(config::V3LocalConfigurationError::sessionUnavailable);
  }
  found->platformVerificationActive = true;
  found->platformVerificationTarget = target;
  found->platformVerificationHomeRequested = false;
  co_await checkLoginHealth(found, true);
  startLoginHealth(found);
}

// ---- Session recovery ----

asio::awaitable<bool> V3AccountBrowserRuntime::recoverSession(std::shared_ptr<Entry> entry, bool announces,
                                                              bool showsFailure, bool wasDisconnected) {
  co_return co_await recoverSessionOf(ownerRef(), std::move(entry), announces, showsFailure, wasDisconnected);
}

asio::awaitable<bool> V3AccountBrowserRuntime::recoverSessionOf(Self self, std::shared_ptr<Entry> entry,
                                                                bool announces, bool showsFailure,
                                                                bool wasDisconnected) {
  if (!(co_await self->current(entry)) || entry->manualLogoutInProgress || entry->recovery) co_return false;
  entry->recoveryScheduled = false;
  auto attempt = std::make_shared<V3SessionRecoveryAttempt>(self->clock_);
  entry->recovery = attempt;
  ++entry->recoveryRevision;
  entry->recoveryNeedsManual = true;
  entry->manualLoginFormSeen = false;
  entry->publicValues.clear();
  entry->refreshedFinancialValues.clear();
  entry->publicValues["login_status"] = "正在恢复登录";
  self->notifyOffline(entry, AccountConnectionState::disconnected);
  self->publishFacts(entry->userID);
  self->applyStatus(*entry, "正在尝试恢复登录");
  if (announces) {
    self->announce([&](browser::V3AccountVoiceAnnouncer& v) {
      v.announceRecoveryStarted(entry->command.name, wasDisconnected);
    });
  }

  std::weak_ptr<Entry> weak = entry;
  const bool answer = co_await attempt->run(
      [self, weak, attempt]() { return recoveryOperation(self, weak, attempt); }, recoveryTimeout);

  if (entry->recovery != attempt) co_return false;
  entry->recovery.reset();
  ++entry->recoveryRevision;
  const bool cancelled = co_await healthTaskCancelled();
  if (!self->isCurrentNow(entry) || entry->manualLogoutInProgress || cancelled) {
    entry->publicValues = {{"login_status", "掉线"}};
    if (self->isCurrentNow(entry)) self->publishFacts(entry->userID);
    co_return false;
  }
  if (answer) {
    entry->recoveryNeedsManual = false;
    entry->challengePending = false;
    entry->restoredAwaitingPage = false;
    entry->explicitAuthRejections = 0;
    self->applyStatus(*entry, "已恢复登录");
    self->notifyOnline(entry);
    self->publishFacts(entry->userID);
    self->startLoginHealth(entry);
    if (announces)
      self->announce([&](browser::V3AccountVoiceAnnouncer& v) { v.announceRecovered(entry->command.name); });
  } else {
    entry->publicValues = {{"login_status", "掉线"}};
    entry->refreshedFinancialValues.clear();
    self->publishFacts(entry->userID);
    if (showsFailure) {
      if (kit::Url::parse(entry->command.settings.loginURL) && !entry->submissionInFlight &&
          self->page.navigate) {
        self->page.navigate(*entry, entry->command.settings.loginURL);
      }
      if (self->showsWindows) self->showWeb(entry);
      self->applyStatus(*entry, "恢复失败，请重新登陆！");
      self->announce(
          [&](browser::V3AccountVoiceAnnouncer& v) { v.announceRecoveryFailed(entry->command.name); });
      if (self->hooks.showFailure) self->hooks.showFailure(*entry, "恢复失败，请重新登陆！");
      self->showFailure(entry, "恢复失败，请重新登陆！", "账号登陆");
    }
  }
  diag("session recovery " + lastSixOf(entry->command.id.upperString()) + " result=" +
       (answer ? "recovered" : "manual_required"));
  co_return answer;
}

asio::awaitable<bool> V3AccountBrowserRuntime::recoveryOperation(
    Self self, std::weak_ptr<Entry> weak, std::shared_ptr<V3SessionRecoveryAttempt> attempt) {
  // Every failure of a step answers false; only the attempt's own end cuts it short.
  try {
    co_return co_await recoveryAttemptSteps(self, std::move(weak), std::move(attempt));
  } catch (const std::exception&) {
    co_return false;
  }
}

asio::awaitable<bool> V3AccountBrowserRuntime::recoveryAttemptSteps(
    Self self, std::weak_ptr<Entry> weak, std::shared_ptr<V3SessionRecoveryAttempt> attempt) {
  const auto valid = [self, weak, attempt]() -> asio::awaitable<bool> {
    auto entry = weak.lock();
    co_return entry && (co_await self->current(entry)) && attempt->isActive() && entry->recovery == attempt &&
        !entry->manualLogoutInProgress;
  };
  auto entry = weak.lock();
  if (!entry || !(co_await valid())) co_return false;
  const auto& expected = entry->command.settings.loginAccount;
  std::optional<std::string> target;
  try {
    target = co_await capturedMemberHomeOf(self, entry);
  } catch (...) {
    co_return false;
  }
  if (!target && entry->files.store()) target = co_await entry->files.store()->landingURL(entry->command.id);
  if (!target) target = entry->command.settings.loginURL;
  if (!(co_await valid())) co_return false;
  const auto parsedTarget = kit::Url::parse(*target);
  const auto login = kit::Url::parse(entry->command.settings.loginURL);
  if (!parsedTarget || parsedTarget->normalizedScheme() != "https") co_return false;
  const auto loginHost = login ? login->normalizedHost() : std::nullopt;
  if (parsedTarget->normalizedHost() != loginHost) co_return false;
  // An order on its way through the page keeps the page: wait for it, within the attempt's time.
  while (entry->submissionInFlight) {
    co_await self->clock_.sleepFor(recoveryPollInterval);
    if (!(co_await valid())) co_return false;
  }
  if (self->page.navigate) self->page.navigate(*entry, *target);

  while (co_await valid()) {
    try {
      const auto evidence = co_await self->readers.evidence(*entry);
      if (evidence.authenticated && !evidence.sessionTakeover && !evidence.explicitSessionExpired &&
          sameAccount(evidence.observedAccount, expected)) {
        break;
      }
    } catch (...) {
    }
    co_await self->clock_.sleepFor(recoveryPollInterval);
  }
  if (!(co_await valid())) co_return false;
  const auto folder = co_await entry->files(entry->command.id, false);
  const auto information = co_await self->readers.fullInformation(*entry, folder);
  if (!(co_await valid()) || !kit::text::equalsIgnoringCase(information.basic.account, expected)) co_return false;
  const auto reading = co_await self->readers.realtime(*entry, folder);
  const auto evidence = co_await self->readers.evidence(*entry);
  if (!(co_await valid()) || !evidence.authenticated || evidence.challengeShown || evidence.sessionTakeover ||
      evidence.explicitSessionExpired || !sameAccount(evidence.observedAccount, expected) ||
      !isUsableBalance(reading.balance)) {
    co_return false;
  }
  entry->capturedAccountInformation = information;
  entry->publicValues = {{"member_account", information.basic.account}, {"credit", *reading.balance}};
  if (reading.unsettledAmount) entry->publicValues["unsettled"] = *reading.unsettledAmount;
  if (reading.todayProfit) entry->publicValues["today_profit"] = *reading.todayProfit;
  if (const auto letter = marketLetter(reading.marketCode)) entry->publicValues["pan_type"] = *letter;
  entry->refreshedFinancialValues.clear();
  for (const char* key : {"credit", "unsettled", "today_profit", "pan_type"}) {
    if (const auto it = entry->publicValues.find(key); it != entry->publicValues.end()) {
      entry->refreshedFinancialValues[key] = it->second;
    }
  }
  co_return true;
}

asio::awaitable<std::shared_ptr<V3AccountBrowserRuntime::Entry>> V3AccountBrowserRuntime::recoverableEntry(
    foundation::UserID userID, kit::Uuid id) {
  co_await requireCurrent(userID);
  auto found = entry(id);
  if (!found || !(found->userID == userID) || !(co_await current(found)) || found->draft) co_return nullptr;
  co_return found;
}

asio::awaitable<bool> V3AccountBrowserRuntime::attemptLoginRecovery(foundation::UserID userID, kit::Uuid id) {
  auto found = co_await recoverableEntry(userID, id);
  if (!found) co_return false;
  if (found->recovery || found->recoveryScheduled) co_return true;
  if (isOnline(*found)) {
    if (showsWindows) showWeb(found);
    co_return true;
  }
  if (!found->recoveryNeedsManual) co_return co_await recoverSession(found, true, true, false);
  co_return co_await presentManualLogin(userID, id);
}

asio::awaitable<bool> V3AccountBrowserRuntime::presentManualLogin(foundation::UserID userID, kit::Uuid id) {
  auto found = co_await recoverableEntry(userID, id);
  if (!found) co_return false;
  if (found->recovery || found->recoveryScheduled) co_return true;
  if (isOnline(*found)) {
    if (showsWindows) showWeb(found);
    co_return true;
  }
  // Loading the login page would leave an order's page before its receipt: not now.
  if (found->submissionInFlight) co_return false;
  found->recoveryNeedsManual = true;
  found->manualLoginFormSeen = false;
  if (kit::Url::parse(found->command.settings.loginURL) && page.navigate) {
    page.navigate(*found, found->command.settings.loginURL);
  }
  if (showsWindows) showWeb(found);
  applyStatus(*found, "请手动重新登录");
  startLoginHealth(found);
  co_return true;
}

}  // namespace orv::platform
