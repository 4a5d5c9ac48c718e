#include "scheduler/SchedulerDesktopPorts.h"

#include "browser/V3AccountVoiceAnnouncer.h"
#include "browser/V3LowQuotaNotice.h"
#include "platform/SchedulerSessionRestore.h"
#include "platform/V3AccountBrowserRuntime.h"

namespace orv::scheduler {

SchedulerBrowsers SchedulerBrowsers::of(std::shared_ptr<platform::V3AccountBrowserRuntime> runtime) {
  SchedulerBrowsers port;
  std::weak_ptr<platform::V3AccountBrowserRuntime> weak = runtime;
  port.authorize = [weak](foundation::UserID userID, std::shared_ptr<platform::V3AccountConfigurationFiles> files,
                          std::function<bool()> isCurrent) {
    if (auto r = weak.lock()) r->authorize(userID, platform::V3AccountBrowserRuntime::Files(std::move(files)), std::move(isCurrent));
  };
  port.observeSessions = [weak](foundation::UserID userID, Online online, Offline offline) {
    auto r = weak.lock();
    if (!r) return;
    platform::V3AccountBrowserRuntime::SessionObservers observers;
    observers.online = std::move(online);
    observers.offline = [offline = std::move(offline)](foundation::AccountSessionIdentity identity,
                                                       platform::V3AccountBrowserRuntime::AccountConnectionState) {
      return offline(std::move(identity));
    };
    r->observeSessions(userID, std::move(observers));
  };
  port.hasExistingWeb = [weak](foundation::UserID userID, kit::Uuid id) {
    auto r = weak.lock();
    return r && r->hasExistingWeb(userID, id);
  };
  port.presentExistingWeb = [runtime](foundation::UserID userID, kit::Uuid id) {
    return runtime->presentExistingWeb(userID, id);
  };
  port.restoreWeb = [runtime](foundation::UserID userID, kit::Uuid id) { return runtime->restoreWeb(userID, id); };
  port.requestPlatformLogout = [runtime](foundation::UserID userID, kit::Uuid id) {
    return runtime->requestPlatformLogout(userID, id);
  };
  port.logout = [runtime](foundation::UserID userID, foundation::AccountID id) { return runtime->logout(userID, id); };
  port.presentCapture = [runtime](foundation::UserID userID, platform::V3AccountFormCommand command,
                                  std::function<void()> onSave, std::function<void()> onTemplate) {
    return runtime->presentCapture(userID, std::move(command), std::move(onSave), std::move(onTemplate));
  };
  port.presentTemplateVerification = [runtime](foundation::UserID userID, platform::V3AccountFormCommand command,
                                               std::function<void()> onVerified) {
    return runtime->presentTemplateVerification(userID, std::move(command), std::move(onVerified));
  };
  port.focusCapture = [runtime](foundation::UserID userID, kit::Uuid id) { return runtime->focusCapture(userID, id); };
  port.presentCaptureNotice = [runtime](foundation::UserID userID, kit::Uuid id, std::string title, std::string detail) {
    return runtime->presentCaptureNotice(userID, id, std::move(title), std::move(detail));
  };
  port.deleteAccount = [runtime](foundation::UserID userID, foundation::AccountID id) {
    return runtime->deleteAccount(userID, id);
  };
  port.suspendDraftForSave = [runtime](foundation::UserID userID, kit::Uuid id) {
    return runtime->suspendDraftForSave(userID, id);
  };
  port.resumeDraftAfterFailedSave = [runtime](foundation::UserID userID, kit::Uuid id) {
    return runtime->resumeDraftAfterFailedSave(userID, id);
  };
  port.promoteDraft = [runtime](foundation::UserID userID, kit::Uuid id) { return runtime->promoteDraft(userID, id); };
  port.updateAccountConfiguration = [runtime](foundation::UserID userID, config::V3LocalAccountRecord account) {
    return runtime->updateAccountConfiguration(userID, std::move(account));
  };
  port.readPlatformFacts = [runtime](foundation::UserID userID, kit::Uuid id) {
    return runtime->readPlatformFacts(userID, id);
  };
  port.sessionPort = [weak]() {
    auto r = weak.lock();
    return r ? r->sessionPort() : config::V3ConfiguredAccountSessionPort::disconnected();
  };
  port.execution = SchedulerExecutionPorts::of(runtime);
  port.runtime = std::move(runtime);
  return port;
}

SchedulerExecutionPorts SchedulerExecutionPorts::of(std::shared_ptr<platform::V3AccountBrowserRuntime> runtime) {
  SchedulerExecutionPorts port;
  if (!runtime) return unavailable();
  port.readExecutionOdds = [runtime](foundation::UserID user, kit::Uuid id, foundation::ProductID product, std::string period,
                                     std::vector<std::string> keys) {
    return runtime->readExecutionOdds(user, id, std::move(product), std::move(period), std::move(keys));
  };
  port.submitExecution = [runtime](foundation::UserID user, kit::Uuid id, platform::V3PlatformSubmissionRequest request,
                                   platform::V3PlatformWritePort::Callback arm, platform::V3PlatformWritePort::Callback started) {
    return runtime->submitExecution(user, id, std::move(request), std::move(arm), std::move(started));
  };
  port.readPeriodFacts = [runtime](foundation::UserID user, kit::Uuid id) { return runtime->readPeriodFacts(user, id); };
  port.openPlatformVerification = [runtime](foundation::UserID user, kit::Uuid id, foundation::PeriodID period) {
    return runtime->openPlatformVerification(user, id, std::move(period));
  };
  std::weak_ptr<platform::V3AccountBrowserRuntime> weak = runtime;
  port.announceManualAssistance = [weak] {
    if (auto r = weak.lock(); r && r->voice) r->voice->announceManualAssistance();
  };
  return port;
}

namespace {

// One voice for the whole program, so that two sign-ins never talk over each other and the repeat
// guard sees every sentence. Never destroyed: its speech worker outlives the last sentence.
std::shared_ptr<browser::V3AccountVoiceAnnouncer> programVoice() {
  static auto* voice = new std::shared_ptr<browser::V3AccountVoiceAnnouncer>(
      std::make_shared<browser::V3AccountVoiceAnnouncer>(browser::makeEspeakSpeechPort(), kit::SystemClock::instance()));
  return *voice;
}

}  // namespace

std::shared_ptr<browser::V3AccountVoiceAnnouncer> accountVoice(const SchedulerModel& model) {
  const auto& runtime = model.browsers().runtime;
  return runtime ? runtime->voice : nullptr;
}

void useDesktopPorts(SchedulerModel::Options& options) {
  if (!options.webDataRoot) options.webDataRoot = SchedulerModel::folder(options) / "WebData";
  kit::Clock* const clock = options.clock ? options.clock : &kit::SystemClock::instance();
  options.makeBrowsers = [executor = options.executor, clock, webData = *options.webDataRoot](
                             std::shared_ptr<config::V3LocalConfigurationStore> store,
                             std::shared_ptr<config::V3LocalSecretVault> secrets) {
    platform::V3AccountBrowserRuntime::Options browserOptions;
    browserOptions.executor = executor;
    browserOptions.store = std::move(store);
    browserOptions.secrets = std::move(secrets);
    browserOptions.speechEnabled = true;
    browserOptions.pageOptions.dataStoreRoot = webData;
    auto runtime = std::make_shared<platform::V3AccountBrowserRuntime>(*clock, std::move(browserOptions));
    runtime->voice = programVoice();
    return SchedulerBrowsers::of(std::move(runtime));
  };
  options.probe = [webData = *options.webDataRoot, clock](config::V3LocalAccountRecord account,
                                                          std::optional<config::V3LocalProxyRecord> proxy,
                                                          std::optional<config::V3ProxySecret> secret,
                                                          std::shared_ptr<platform::V3AccountConfigurationFiles> files)
      -> asio::awaitable<platform::SchedulerSessionRestore::Outcome> {
    platform::SchedulerSessionRestore::Environment environment;
    environment.dataStoreRoot = webData;
    environment.clock = clock;
    co_return co_await platform::SchedulerSessionRestore::probeOutcome(std::move(account), std::move(proxy),
                                                                       std::move(secret), *files, environment);
  };
  options.presentLowQuotaNotices = [](const std::vector<browser::V3LowQuotaNotice>& notices) {
    browser::V3LowQuotaNoticePresenter::shared().enqueue(notices);
  };
}

}  // namespace orv::scheduler
