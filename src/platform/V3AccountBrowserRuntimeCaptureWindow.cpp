// The capture window and the verification window of an account, the draft's promotion to a saved
// account, and the verification of a configuration on a real login.

#include <gtkmm.h>

#include "browser/V3AccountBrowserWindows.h"
#include "config/V3LocalConfigurationError.h"
#include "kit/Text.h"
#include "kit/Url.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "platform/V3AccountBrowserRuntimeEntry.h"
#include "platform/V3CaptureNotices.h"

namespace orv::platform {
namespace {

[[noreturn]] void cancelledRun() { throw boost::system::system_error(asio::error::operation_aborted); }

[[noreturn]] void captureFail(config::V3LocalConfigurationError error) {
  throw config::V3LocalConfigurationException(error);
}

bool parsesAsURL(const std::string& text) { return kit::Url::parse(text).has_value(); }

// The form command of a stored account record (its settings present).
V3AccountFormCommand commandOfRecord(const config::V3LocalAccountRecord& record) {
  V3AccountFormCommand command;
  command.id = record.accountID.rawValue();
  command.expectedRevision = record.revision;
  command.name = record.displayName;
  command.settings = *record.settings;
  command.passwordUpdate = std::nullopt;
  command.proxyID = record.proxyID;
  return command;
}

// The page's login fill, holding the entry until it ends.
asio::awaitable<void> fill(std::shared_ptr<V3AccountBrowserRuntime::Entry> entry,
                           std::function<asio::awaitable<void>(V3AccountBrowserRuntime::Entry&)> autofill) {
  if (autofill) co_await autofill(*entry);
}

}  // namespace

V3AccountBrowserRuntime::VerificationReads V3AccountBrowserRuntime::accountPageVerificationReads() {
  VerificationReads reads;
  reads.realtime = [this](Entry& entry, std::filesystem::path folder) {
    return V3AccountRealtimeInformationReader::read(entry.command.id, *entry.browser, std::move(folder), clock_,
                                                    loginHealth.challengeHosts);
  };
  reads.timing = [this](Entry& entry, std::filesystem::path folder) {
    return V3AccountCurrentPeriodReader::readTiming(entry.command.id, *entry.browser, std::move(folder), clock_);
  };
  reads.information = [this](Entry& entry, std::filesystem::path folder) {
    return V3AccountFullInformationReader::read(entry.command.id, *entry.browser, std::move(folder), clock_);
  };
  reads.odds = [this](Entry& entry, V3AccountOddsProduct product, V3AccountOddsBoard board, std::string period,
                      std::string market, std::filesystem::path folder) {
    return V3AccountVisibleOddsVerifier::verify(entry.command.id, product, board, std::move(period), std::move(market),
                                                std::move(folder), *entry.browser, clock_);
  };
  return reads;
}

// ---- Windows ----

void V3AccountBrowserRuntime::attach(const std::shared_ptr<Entry>& entry, browser::V3BrowserWindowContentView& content) {
  entry->content = &content;
  if (entry->browser) entry->browser->attach(content.webViewHost());
  content.bar().setShowsStartPage(false);
  const auto& loginURL = entry->command.settings.loginURL;
  content.address().setUrl(entry->lastURL ? *entry->lastURL : loginURL);
  content.setPlatformURL(entry->bookmarkURL ? *entry->bookmarkURL : loginURL);

  std::weak_ptr<Entry> weak = entry;
  content.navigation().back().onClick = [weak] {
    if (auto e = weak.lock(); e && e->browser) e->browser->goBack();
  };
  content.navigation().forward().onClick = [weak] {
    if (auto e = weak.lock(); e && e->browser) e->browser->goForward();
  };
  content.address().onReload = [weak] {
    if (auto e = weak.lock(); e && e->browser) e->browser->reload();
  };
  content.address().onSubmit = [weak](const std::string& text) {
    if (auto e = weak.lock(); e && e->browser && parsesAsURL(text)) e->browser->navigate(text);
  };
  auto* view = &content;
  content.onOpenPlatform = [weak, view] {
    auto e = weak.lock();
    if (e && e->browser && e->content == view && parsesAsURL(view->platformURL())) e->browser->navigate(view->platformURL());
  };
  content.onEditPlatform = [this, weak](const std::string& text) {
    auto e = weak.lock();
    if (!e || !isCurrentNow(e)) return false;
    return platformAddressChange ? platformAddressChange(e, text) : false;
  };
  if (entry->browser) {
    entry->browser->onNavigationStateChange = [weak, view](const browser::AccountBrowserNavigationState& state) {
      auto e = weak.lock();
      if (!e || e->content != view) return;
      view->navigation().back().setEnabled(state.canGoBack);
      view->navigation().forward().setEnabled(state.canGoForward);
      view->address().reload().setEnabled(state.canReload);
    };
  }
}

asio::awaitable<void> V3AccountBrowserRuntime::presentCapture(foundation::UserID userID, V3AccountFormCommand command,
                                                              std::function<void()> onSave,
                                                              std::function<void()> onTemplate) {
  (void)onTemplate;  // the template button always generates a template here
  auto entry = co_await open(userID, command, false);
  if (captureID != command.id) windows().destroyCapture();
  captureID = command.id;
  windows().presentCapture(command.name, command.settings.loginURL);
  auto* content = windows().captureContent();
  if (content == nullptr) co_return;
  attach(entry, *content);
  std::weak_ptr<Entry> weak = entry;
  content->onFillAccount = [this, weak] {
    auto e = weak.lock();
    if (!e || !isCurrentNow(e)) return;
    tasks_.start(fill(e, capturePage.autofill), "capture.fill");
  };
  content->onAcquire = [this, weak] {
    auto e = weak.lock();
    if (e && isCurrentNow(e)) acquire(e);
  };
  content->onGenerateTemplate = [this, weak] {
    auto e = weak.lock();
    if (e && isCurrentNow(e)) generateReusableTemplate(e);
  };
  content->onSaveAccount = std::move(onSave);
  content->setAcquireEnabled(true);
  content->setSaveEnabled(false);
  refreshCaptureState(entry);
}

asio::awaitable<void> V3AccountBrowserRuntime::promoteDraft(foundation::UserID userID, kit::Uuid id) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) co_return;
  auto entry = it->second;
  if (!(entry->userID == userID) || !entry->draft || !isCurrentNow(entry)) co_return;
  entry->draft = false;
  std::optional<config::V3LocalAccountRecord> record;
  if (store) record = co_await store->account(userID, foundation::AccountID(id));
  if (record && record->settings && isCurrentNow(entry)) entry->command = commandOfRecord(*record);
  if (!isCurrentNow(entry)) co_return;
  co_await capturePage.startCapture(*entry);
  if (isCurrentNow(entry)) refreshCaptureState(entry);
}

asio::awaitable<void> V3AccountBrowserRuntime::updateAccountConfiguration(foundation::UserID userID,
                                                                          config::V3LocalAccountRecord account) {
  co_await requireCurrent(userID);
  const auto it = entries_.find(account.accountID.rawValue());
  if (it == entries_.end()) co_return;
  auto entry = it->second;
  if (!(entry->userID == userID) || !(co_await current(entry)) || !account.settings) co_return;
  if (entry->command.proxyID != account.proxyID) {
    if (!account.proxyID) {
      co_await applyProxy(std::nullopt, entry);
    } else {
      std::optional<config::V3LocalProxyRecord> proxy;
      if (store) proxy = co_await store->proxy(userID, *account.proxyID);
      if (!proxy || proxy->historyDedicated) captureFail(config::V3LocalConfigurationError::proxyNotFound);
      co_await applyProxy(proxy, entry);
    }
  }
  if (!(co_await current(entry))) captureFail(config::V3LocalConfigurationError::sessionSuperseded);
  entry->command = commandOfRecord(account);
  const auto& webContents = windows().webContents();
  if (const auto web = webContents.find(entry->command.id); web != webContents.end()) {
    web->second->updateDisplayName(account.displayName);
  }
  publishFacts(userID);
}

asio::awaitable<void> V3AccountBrowserRuntime::presentTemplateVerification(foundation::UserID userID,
                                                                           V3AccountFormCommand command,
                                                                           std::function<void()> onVerified) {
  auto entry = co_await open(userID, command, false);
  if (verificationID != command.id) windows().destroyTemplateVerification();
  verificationID = command.id;
  windows().presentTemplateVerification(command.name, command.settings.loginURL);
  auto* content = windows().verificationContent();
  if (content == nullptr) co_return;
  attach(entry, *content);
  std::weak_ptr<Entry> weak = entry;
  content->onFillAccount = [this, weak] {
    auto e = weak.lock();
    if (!e || !isCurrentNow(e)) return;
    tasks_.start(fill(e, capturePage.autofill), "verification.fill");
  };
  content->onVerify = [this, weak, command, onVerified] {
    auto e = weak.lock();
    if (!e || !isCurrentNow(e)) return;
    if (auto* view = dynamic_cast<browser::V3TemplateVerificationContentView*>(e->content)) view->verify().setEnabled(false);
    tasks_.spawn(this, "verification.run", runVerification, weak, command, onVerified);
  };
}

asio::awaitable<void> V3AccountBrowserRuntime::runVerification(Self self, std::weak_ptr<Entry> weak,
                                                               V3AccountFormCommand command,
                                                               std::function<void()> onVerified) {
  auto entry = weak.lock();
  if (!entry) co_return;
  std::optional<ConfigurationVerificationSummary> summary;
  try {
    summary = co_await verifyConfigurationOf(self, entry);
  } catch (...) {
    summary.reset();
  }
  bool valid = summary.has_value();
  if (valid && !self->isCurrentNow(entry)) co_return;
  if (valid && entry->draft) {
    try {
      const auto files = entry->files.store();
      if (!files) captureFail(config::V3LocalConfigurationError::sessionUnavailable);
      co_await files->validateForNewAccount(command.id);
    } catch (...) {
      valid = false;
    }
  }
  if (!self->isCurrentNow(entry)) co_return;
  if (!valid) {
    if (auto* view = dynamic_cast<browser::V3TemplateVerificationContentView*>(entry->content)) {
      view->verify().setEnabled(true);
    }
    self->presentAlert(std::string(V3CaptureTexts::verificationFailedTitle),
                       std::string(V3CaptureTexts::verificationFailedDetail), true, entry);
    co_return;
  }
  self->presentAlert(std::string(V3CaptureTexts::verificationPassedTitle), verificationDetail(*summary),
                     false, entry, [self, weak, onVerified] {
                       auto e = weak.lock();
                       if (!e || !self || !self->isCurrentNow(e)) return;
                       if (onVerified) onVerified();
                       self->windows().destroyTemplateVerification();
                       self->verificationID.reset();
                     });
}

asio::awaitable<V3AccountBrowserRuntime::ConfigurationVerificationSummary>
V3AccountBrowserRuntime::verifyConfigurationAfterLogin(std::shared_ptr<Entry> entry) {
  co_return co_await verifyConfigurationOf(ownerRef(), std::move(entry));
}

asio::awaitable<V3AccountBrowserRuntime::ConfigurationVerificationSummary>
V3AccountBrowserRuntime::verifyConfigurationOf(Self self, std::shared_ptr<Entry> entry) {
  const auto id = entry->command.id;
  const auto files = entry->files.store();
  if (!files) captureFail(config::V3LocalConfigurationError::sessionUnavailable);
  const auto directory = co_await files->directory(id, entry->draft);
  const auto realtime = co_await self->verificationReads.realtime(*entry, directory);
  if (!(co_await self->current(entry))) cancelledRun();
  const auto timing = co_await self->verificationReads.timing(*entry, directory);
  if (!(co_await self->current(entry))) cancelledRun();
  const auto information = co_await self->verificationReads.information(*entry, directory);
  if (!(co_await self->current(entry))) cancelledRun();

  auto market = marketLetter(realtime.marketCode);
  if (!market && !information.basic.market.empty()) {
    market = marketLetter(kit::text::graphemePrefix(information.basic.market, 1));
  }
  if (!market) captureFail(config::V3LocalConfigurationError::invalidValue);

  static constexpr std::pair<V3AccountOddsProduct, V3AccountOddsBoard> kBoards[] = {
      {V3AccountOddsProduct::orvane20, V3AccountOddsBoard::main},
      {V3AccountOddsProduct::orvane20, V3AccountOddsBoard::single},
      {V3AccountOddsProduct::orvaneDisk, V3AccountOddsBoard::main},
      {V3AccountOddsProduct::orvaneDisk, V3AccountOddsBoard::single},
  };
  std::vector<long long> counts;
  for (const auto& [product, board] : kBoards) {
    const auto count =
        co_await self->verificationReads.odds(*entry, product, board, timing.period, *market, directory);
    if (!(co_await self->current(entry))) cancelledRun();
    counts.push_back(count);
  }

  const auto account = kit::text::trim(information.basic.account);
  const auto credit = realtime.balance;
  if (account.empty() || !credit || !isReadableCredit(*credit)) captureFail(config::V3LocalConfigurationError::invalidValue);

  if (entry->writes.valid()) co_await entry->writes.join();
  if (!(co_await self->current(entry))) cancelledRun();
  co_await files->replaceInformation(information, id, entry->draft);
  co_await files->markLiveVerification(id, entry->draft);

  entry->publicValues["member_account"] = account;
  entry->publicValues["credit"] = *credit;
  if (realtime.unsettledAmount) entry->publicValues["unsettled"] = *realtime.unsettledAmount;
  if (realtime.todayProfit) entry->publicValues["today_profit"] = *realtime.todayProfit;
  entry->publicValues["pan_type"] = *market;
  self->publishFacts(entry->userID);
  co_return ConfigurationVerificationSummary{account, *market, timing.period, std::move(counts), *credit};
}

}  // namespace orv::platform
