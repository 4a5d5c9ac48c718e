#include "ui/V3StageLoginController.h"

#include <gdkmm/clipboard.h>
#include <gdkmm/display.h>
#include <gio/gio.h>

#include <boost/asio/cancellation_state.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <chrono>
#include <utility>

#include "executor/V3LoginSignIn.h"
#include "hub/GoogleSignIn.h"
#include "hub/HubAccountAPI.h"
#include "hub/HubSession.h"
#include "kit/Clock.h"
#include "kit/Error.h"
#include "kit/GioCall.h"
#include "kit/MainThread.h"
#include "kit/TaskSet.h"
#include "ui/V3StageLoginView.h"

namespace orv::ui {
namespace {

using namespace std::chrono_literals;
using executor::V3LoginSignIn;

// The stage lists the store's users as they are.
const std::vector<V3LoginIdentity>& stageUsers(const std::vector<executor::V3LoginIdentity>& users) { return users; }

asio::awaitable<bool> cancelledNow() {
  auto state = co_await asio::this_coro::cancellation_state;
  co_return state.cancelled() != asio::cancellation_type::none;
}

[[noreturn]] void throwCancelled() {
  throw boost::system::system_error(asio::error::operation_aborted);
}

asio::awaitable<void> throwIfCancelled() {
  if (co_await cancelledNow()) throwCancelled();
}

bool aborted(const std::exception_ptr& error) { return kit::isOperationAborted(error); }

// A hub account just registered or reset: its session kept (a failing save only costs the next automatic
// sign-in), its local user made or found, the password remembered; the store's users after it.
struct AdoptedHubUser {
  executor::V3LoginIdentity identity;
  std::vector<executor::V3LoginIdentity> users;
};
asio::awaitable<AdoptedHubUser> adoptHubUser(std::shared_ptr<executor::V3LoginUserStore> store,
                                             std::shared_ptr<executor::V3LoginHubPort> hub,
                                             const hub::HubSession& session, const std::string& password) {
  try {
    hub->saveSession(session);
  } catch (...) {
  }
  auto identity = co_await executor::ensureLocalUser(store, session.username, password);
  try {
    co_await store->setRememberedLogin(identity.id, password, true);
  } catch (...) {
    if (aborted(std::current_exception())) throw;
  }
  auto users = co_await store->users();
  co_return AdoptedHubUser{std::move(identity), std::move(users)};
}

std::string describe(const std::exception_ptr& error) { return kit::describeError(error, "未知错误"); }

asio::awaitable<void> cancelFlow(std::shared_ptr<hub::GoogleSignIn> flow) { co_await flow->cancel(); }

// The desktop's browser and clipboard.
class SystemBrowser final : public V3StageBrowserPort {
 public:
  asio::awaitable<bool> open(std::string url) override {
    bool launched = false;
    try {
      auto result = co_await kit::mainthread::gioCall([url](GAsyncReadyCallback callback, gpointer data) {
        g_app_info_launch_default_for_uri_async(url.c_str(), nullptr, nullptr, callback, data);
      });
      GError* error = nullptr;
      launched = g_app_info_launch_default_for_uri_finish(result.get(), &error) != FALSE;
      if (error != nullptr) g_error_free(error);
    } catch (...) {
      if (aborted(std::current_exception())) throw;
    }
    if (launched) co_return true;
    co_return co_await runOpener(std::move(url));
  }

  void copyToClipboard(const std::string& text) override {
    auto display = Gdk::Display::get_default();
    if (!display) return;
    display->get_clipboard()->set_text(text);
  }

 private:
  // "xdg-open" may wait for the browser it starts: the main thread never waits for it, and an opener
  // still running after 5 seconds counts as having opened the page.
  static asio::awaitable<bool> runOpener(std::string url) {
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_newv(
        argv, GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE), &error);
    if (process == nullptr) {
      if (error != nullptr) g_error_free(error);
      co_return false;
    }
    auto outcome = std::make_shared<std::optional<bool>>();
    g_subprocess_wait_async(
        process, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* holder = static_cast<std::shared_ptr<std::optional<bool>>*>(data);
          GSubprocess* child = G_SUBPROCESS(source);
          GError* failure = nullptr;
          const bool ok = g_subprocess_wait_finish(child, result, &failure) != FALSE &&
                          g_subprocess_get_if_exited(child) != FALSE && g_subprocess_get_exit_status(child) == 0;
          if (failure != nullptr) g_error_free(failure);
          **holder = ok;
          delete holder;
        },
        new std::shared_ptr<std::optional<bool>>(outcome));
    g_object_unref(process);
    auto& clock = kit::SystemClock::instance();
    const auto deadline = clock.monotonicNow() + 5s;
    while (!outcome->has_value() && clock.monotonicNow() < deadline) co_await clock.sleepFor(50ms);
    co_return outcome->value_or(true);
  }
};

}  // namespace

std::shared_ptr<V3StageBrowserPort> V3StageBrowserPort::system() { return std::make_shared<SystemBrowser>(); }

// What a sign-in shows on the stage: the controller's view while the controller lives and the view is
// still the one the sign-in started with; nothing afterwards.
class V3StageLoginController::StagePort final : public executor::V3LoginStagePort {
 public:
  StagePort(std::weak_ptr<V3StageLoginController> owner, V3StageLoginView* gate)
      : owner_(std::move(owner)), gate_(gate) {}

  void showLoginError(const std::string& text) override {
    if (auto* v = view()) v->showLoginError(text);
  }
  void showNotice(const std::string& text, bool error) override {
    if (auto* v = view()) v->showNotice(text, error);
  }
  void showUserRemoved(const std::vector<executor::V3LoginIdentity>& users) override {
    if (auto* v = view()) v->showUserRemoved(stageUsers(users));
  }
  void clearSensitiveInputBeforeHiding() override {
    if (auto* v = view()) v->clearSensitiveInputBeforeHiding();
  }
  void setLoginBusy(bool busy) override {
    if (auto* v = view()) v->setLoginBusy(busy);
  }
  void hideProgress() override {
    if (auto* v = view()) v->hideProgress();
  }

 private:
  V3StageLoginView* view() const {
    auto owner = owner_.lock();
    return owner && owner->gateView_.get() == gate_ ? gate_ : nullptr;
  }
  std::weak_ptr<V3StageLoginController> owner_;
  V3StageLoginView* gate_;
};

std::shared_ptr<V3StageLoginController> V3StageLoginController::create(Options options) {
  return std::shared_ptr<V3StageLoginController>(new V3StageLoginController(std::move(options)));
}

V3StageLoginController::V3StageLoginController(Options options)
    : options_(std::move(options)), tasks_(std::make_unique<kit::TaskSet>(kit::mainthread::executor())) {
  hub_ = options_.hub ? options_.hub
                      : executor::V3LoginHubPort::create(options_.dataRoot, *options_.secrets,
                                                         kit::mainthread::executor(), options_.blockingPool);
  signIn_ = V3LoginSignIn::create(options_.store, hub_, options_.dataRoot, options_.requireAdmin);
  browser_ = options_.browser ? options_.browser : V3StageBrowserPort::system();
  if (options_.googleAuthorizationEndpoint.empty()) {
    options_.googleAuthorizationEndpoint = std::string(hub::GoogleSignIn::defaultAuthorizationEndpoint);
  }
}

V3StageLoginController::~V3StageLoginController() {
  tasks_->close();
  googleTask_.cancel();
  loginTask_.cancel();
  watchdog_.cancel();
}

std::shared_ptr<hub::HubAccountAPI> V3StageLoginController::accountClient() const {
  return hub::HubAccountAPI::fromShared(kit::mainthread::executor(), options_.blockingPool);
}

V3StageLoginView& V3StageLoginController::view() {
  loadView();
  return *gateView_;
}

void V3StageLoginController::loadView() {
  if (gateView_) return;
  gateView_ = std::make_unique<V3StageLoginView>(*options_.clock);
  V3StageLoginView& v = *gateView_;
  std::weak_ptr<V3StageLoginController> weak = weak_from_this();
  v.onRegister = [weak](const std::string& name, const std::string& email, const std::string& code,
                        const std::string& password) {
    if (auto self = weak.lock()) self->registerUser(name, email, code, password);
  };
  v.onSendCode = [weak](const std::string& email, const std::string& purpose, const std::string& name) {
    if (auto self = weak.lock()) self->sendCode(email, purpose, name);
  };
  v.onReset = [weak](const std::string& name, const std::string& email, const std::string& code,
                     const std::string& password) {
    if (auto self = weak.lock()) self->resetPassword(name, email, code, password);
  };
  v.onLogin = [weak](std::optional<kit::Uuid> userID, const std::string& name, const std::string& password,
                     bool remember) {
    if (auto self = weak.lock()) self->login(userID, name, password, remember);
  };
  v.onGoogle = [weak](bool) {
    if (auto self = weak.lock()) self->googleLogin();
  };
  v.onGoogleCancel = [weak] {
    if (auto self = weak.lock()) self->cancelGoogle();
  };
  v.onSelectUser = [weak](const kit::Uuid& id) {
    if (auto self = weak.lock()) self->fillRemembered(id);
  };
  v.setProductName(options_.productName);
  stagePort_ = std::make_shared<StagePort>(weak, &v);
  refreshUsers(std::nullopt);
}

void V3StageLoginController::refreshForPresentation() {
  loadView();
  resetLoginPhase();
  refreshUsers(std::nullopt);
  if (gateView_) gateView_->resetPresentation();
}

void V3StageLoginController::showNotice(const std::string& text) {
  if (gateView_) gateView_->showNotice(text, true);
}

void V3StageLoginController::finishEntering() {
  if (phase_ == LoginPhase::idle) return;
  resetLoginPhase();
  if (gateView_) gateView_->hideProgress();
}

void V3StageLoginController::failEntering(const std::string& text) {
  resetLoginPhase();
  if (gateView_) gateView_->showLoginError(text);
}

// --- Users ------------------------------------------------------------------------------------------------

void V3StageLoginController::refreshUsers(std::optional<kit::Uuid> newUserID) {
  tasks_->start(refreshUsersBody(weak_from_this(), gateView_.get(), newUserID), "login.refreshUsers");
}

asio::awaitable<void> V3StageLoginController::refreshUsersBody(std::weak_ptr<V3StageLoginController> weak,
                                                               V3StageLoginView* gate,
                                                               std::optional<kit::Uuid> newUserID) {
  auto self = weak.lock();
  if (!self || gate == nullptr || self->gateView_.get() != gate) co_return;
  auto store = self->options_.store;
  self.reset();
  auto users = co_await store->users();
  self = weak.lock();
  if (!self || self->gateView_.get() != gate) co_return;
  if (newUserID) {
    gate->showNewlyCreatedUser(stageUsers(users), *newUserID, std::nullopt);
    co_return;
  }
  const auto preferred = store->preferredUserID();
  const bool known = preferred && std::any_of(users.begin(), users.end(),
                                              [&](const auto& user) { return user.id == *preferred; });
  gate->updateUsers(stageUsers(users), preferred, known);
  if (known) self->fillRemembered(*preferred);
}

void V3StageLoginController::fillRemembered(kit::Uuid userID) {
  tasks_->start(fillRememberedBody(weak_from_this(), gateView_.get(), userID), "login.fillRemembered");
}

asio::awaitable<void> V3StageLoginController::fillRememberedBody(std::weak_ptr<V3StageLoginController> weak,
                                                                 V3StageLoginView* gate, kit::Uuid userID) {
  auto self = weak.lock();
  if (!self || gate == nullptr || self->gateView_.get() != gate) co_return;
  auto store = self->options_.store;
  self.reset();
  std::optional<std::string> password;
  try {
    password = co_await store->rememberedPassword(userID);
  } catch (...) {
    if (aborted(std::current_exception())) throw;
  }
  self = weak.lock();
  if (!self || self->gateView_.get() != gate || !password) co_return;
  gate->applyRememberedLogin(userID, *password);
}

// --- Sign-in ----------------------------------------------------------------------------------------------

void V3StageLoginController::login(std::optional<kit::Uuid> userID, std::string username, std::string password,
                                   bool remembersPassword) {
  if (!gateView_) return;
  if (phase_ != LoginPhase::idle) return;
  phase_ = LoginPhase::server;
  gateView_->setLoginBusy(true);
  gateView_->showProgress("正在登录…", false);
  startWatchdog();
  loginTask_ = kit::Task::start(kit::mainthread::executor(),
                                loginBody(weak_from_this(), gateView_.get(), userID, std::move(username),
                                          std::move(password), remembersPassword),
                                "login.signIn");
}

asio::awaitable<void> V3StageLoginController::loginBody(std::weak_ptr<V3StageLoginController> weak,
                                                        V3StageLoginView* gate, std::optional<kit::Uuid> userID,
                                                        std::string username, std::string password,
                                                        bool remembersPassword) {
  auto self = weak.lock();
  // Gone or replaced: the phase stays `server` and the watchdog ends it.
  if (!self || self->gateView_.get() != gate) co_return;
  auto signIn = self->signIn_;
  std::shared_ptr<executor::V3LoginStagePort> port = self->stagePort_;
  self.reset();
  std::optional<executor::V3LoginEntry> entry;
  try {
    entry = co_await signIn->performLogin(port, userID, std::move(username), std::move(password), remembersPassword);
  } catch (...) {
    if (aborted(std::current_exception())) throw;
    // Anything else stops the sign-in like a reported failure: the phase goes back below.
  }
  const bool cancelled = co_await cancelledNow();
  self = weak.lock();
  if (!self || self->gateView_.get() != gate || cancelled || self->phase_ != LoginPhase::server) co_return;
  // This task is the running one: it is let go, not cancelled, once it has nothing left to wait for.
  kit::Task running = std::move(self->loginTask_);
  if (entry) {
    self->enter(entry->username, entry->userID, entry->password, entry->hubToken);
    co_return;
  }
  self->phase_ = LoginPhase::idle;
  self->watchdog_ = {};
  gate->setLoginBusy(false);
}

void V3StageLoginController::enter(const std::string& username, const kit::Uuid& userID, const std::string& password,
                                   const std::optional<std::string>& hubToken) {
  auto keep = shared_from_this();  // the shell's handler may let the controller go
  watchdog_ = {};
  phase_ = LoginPhase::idle;
  if (options_.onLoggedIn) options_.onLoggedIn(userID, username, password, hubToken);
  if (stagePort_) V3LoginSignIn::clearStageAfterEntering(*stagePort_);
}

void V3StageLoginController::resetLoginPhase() {
  phase_ = LoginPhase::idle;
  watchdog_ = {};
  loginTask_ = {};
  if (gateView_) gateView_->setLoginBusy(false);
}

void V3StageLoginController::startWatchdog() {
  watchdog_ = kit::Task::start(kit::mainthread::executor(), watchdogBody(weak_from_this(), options_.clock),
                               "login.watchdog");
}

// Counts from a monotonic instant: setting the machine's clock back neither stops nor skips the count.
asio::awaitable<void> V3StageLoginController::watchdogBody(std::weak_ptr<V3StageLoginController> weak,
                                                           kit::Clock* clock) {
  const auto start = clock->monotonicNow();
  while (true) {
    if (co_await cancelledNow()) co_return;
    co_await clock->sleepFor(1s);
    auto self = weak.lock();
    if (!self || self->phase_ != LoginPhase::server || co_await cancelledNow()) co_return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(clock->monotonicNow() - start).count();
    if (static_cast<double>(seconds) >= serverTimeout) {
      self->loginTimedOut();
      co_return;
    }
    if (self->gateView_) self->gateView_->showProgress("正在登录…（" + std::to_string(seconds) + " 秒）", false);
  }
}

void V3StageLoginController::loginTimedOut() {
  kit::Task caller = std::move(watchdog_);  // ends by itself
  if (phase_ != LoginPhase::server) return;
  loginTask_ = {};
  phase_ = LoginPhase::idle;
  if (!gateView_) return;
  gateView_->setLoginBusy(false);
  gateView_->showLoginError("登录超时：" + std::to_string(static_cast<long long>(serverTimeout)) +
                            " 秒内没有连上服务器，请检查网络后再点「登录」重试");
}

// --- Automatic sign-in ------------------------------------------------------------------------------------

asio::awaitable<bool> V3StageLoginController::tryAutoLogin() { return autoLoginBody(weak_from_this()); }

asio::awaitable<bool> V3StageLoginController::autoLoginBody(std::weak_ptr<V3StageLoginController> weak) {
  auto self = weak.lock();
  if (!self) co_return false;
  auto hub = self->hub_;
  auto store = self->options_.store;
  auto signIn = self->signIn_;
  const bool requireAdmin = self->options_.requireAdmin;
  kit::Clock& clock = *self->options_.clock;
  self.reset();

  const auto saved = hub->loadSession();
  if (!saved || !saved->isValid(clock)) co_return false;
  if (!hub->hasAccountService()) co_return false;
  hub::HubSession renewed;
  bool refused = false;
  bool failed = false;
  try {
    renewed = co_await hub->refresh(saved->username, saved->token);
  } catch (const hub::HubAccountError& error) {
    refused = !error.isUnreachable();
    failed = true;
  } catch (...) {
    if (aborted(std::current_exception())) throw;
    failed = true;
  }
  if (refused) hub->clearSession();
  if (failed) co_return false;
  try {
    hub->saveSession(renewed);
  } catch (...) {
  }
  if (requireAdmin && !renewed.isAdmin()) co_return false;
  // The local user that mirrors a hub user gets a password nobody knows: it enters through the hub.
  const std::string mirrored = V3LoginSignIn::mirroredUserPassword();
  executor::V3LoginIdentity identity;
  try {
    identity = co_await executor::ensureLocalUser(store, renewed.username, mirrored);
  } catch (const hub::HubAccountError& error) {
    refused = !error.isUnreachable();
    failed = true;
  } catch (...) {
    if (aborted(std::current_exception())) throw;
    failed = true;
  }
  if (refused) hub->clearSession();
  if (failed) co_return false;
  const std::string credential = co_await signIn->keptCredential(identity.id, mirrored);
  try {
    co_await store->setRememberedLogin(identity.id, credential, true);
  } catch (...) {
    if (aborted(std::current_exception())) throw;
  }
  self = weak.lock();
  if (!self) co_return false;
  if (self->options_.onLoggedIn) self->options_.onLoggedIn(identity.id, renewed.username, renewed.token, renewed.userID);
  co_return true;
}

// --- Google -----------------------------------------------------------------------------------------------

void V3StageLoginController::googleLogin() {
  if (googleTask_.valid()) {
    cancelGoogle();
    return;
  }
  if (!gateView_) return;
  if (phase_ != LoginPhase::idle) return;
  auto api = accountClient();
  if (!api) {
    gateView_->showNotice("没有服务器名单（hub-servers.json），不能用 Google 登录", true);
    return;
  }
  gateView_->setGoogleBusy(true);
  googleFlow_ = hub::GoogleSignIn::create(kit::mainthread::executor(), *options_.clock,
                                          options_.googleAuthorizationEndpoint);
  googleTask_ = kit::Task::start(kit::mainthread::executor(),
                                 googleBody(weak_from_this(), gateView_.get(), std::move(api), googleFlow_),
                                 "login.google");
}

// A wait for the code ends through the flow's own cancel (the task then reports it); anything else the
// task waits for ends through the task's cancellation, and the flow goes with the task. Never both: a
// second cancellation sent into a wait that is ending would reach the hub client's call after it ended.
void V3StageLoginController::cancelGoogle() {
  if (googleFlow_ && googleAwaitingCode_) {
    tasks_->start(cancelFlow(googleFlow_), "login.googleCancel");
    return;
  }
  googleTask_.cancel();
}

asio::awaitable<void> V3StageLoginController::googleBody(std::weak_ptr<V3StageLoginController> weak,
                                                         V3StageLoginView* gate,
                                                         std::shared_ptr<hub::HubAccountAPI> api,
                                                         std::shared_ptr<hub::GoogleSignIn> flow) {
  if (weak.expired()) co_return;
  std::optional<std::pair<std::string, bool>> notice;
  try {
    co_await googleSteps(weak, gate, api, flow);
  } catch (const hub::HubAccountError& error) {
    notice = error.isCancelled() ? std::pair<std::string, bool>{"已取消 Google 登录", false}
                                 : std::pair<std::string, bool>{error.message(), true};
  } catch (...) {
    const auto error = std::current_exception();
    notice = aborted(error) ? std::pair<std::string, bool>{"已取消 Google 登录", false}
                            : std::pair<std::string, bool>{"Google 登录失败：" + describe(error), true};
  }
  auto self = weak.lock();
  if (!self) co_return;
  if (notice && self->gateView_.get() == gate) gate->showNotice(notice->first, notice->second);
  kit::Task running = std::move(self->googleTask_);  // this task: let go, not cancelled
  self->googleFlow_.reset();
  self->googleAwaitingCode_ = false;
  if (self->gateView_) self->gateView_->setGoogleBusy(false);
}

asio::awaitable<void> V3StageLoginController::googleSteps(std::weak_ptr<V3StageLoginController> weak,
                                                          V3StageLoginView* gate,
                                                          std::shared_ptr<hub::HubAccountAPI> api,
                                                          std::shared_ptr<hub::GoogleSignIn> flow) {
  // The stage of this sign-in, or the end of the task when it has gone.
  auto live = [&weak, gate] {
    auto self = weak.lock();
    if (!self || self->gateView_.get() != gate) kit::throwOwnerGone();
    return self;
  };
  auto self = live();
  gate->showProgress("正在连接服务器…（再点 Google 圆钮可取消）", false);
  auto browser = self->browser_;
  auto store = self->options_.store;
  auto hub = self->hub_;
  auto signIn = self->signIn_;
  const bool requireAdmin = self->options_.requireAdmin;
  self.reset();

  const std::string clientID = co_await api->googleClientID();
  co_await throwIfCancelled();
  const auto started = co_await flow->start(clientID);
  const bool opened = co_await browser->open(started.authorizationURL);
  live();
  if (opened) {
    gate->showProgress("已打开浏览器，请在浏览器里选择 Google 账号（再点 Google 圆钮可取消）", false);
  } else {
    browser->copyToClipboard(started.authorizationURL);
    gate->showProgress("打不开浏览器：授权链接已复制到剪贴板，粘到浏览器地址栏打开（再点 Google 圆钮可取消）", true);
  }
  live()->googleAwaitingCode_ = true;
  const std::string code = co_await flow->waitForCode(hub::GoogleSignIn::defaultTimeout);
  live()->googleAwaitingCode_ = false;
  co_await throwIfCancelled();
  gate->showProgress("正在向服务器换取登录令牌…", false);
  const auto session = co_await api->loginGoogle(code, started.verifier, started.redirectURI);
  live();
  if (requireAdmin && !session.isAdmin()) {
    gate->showNotice("请使用管理用户登录", true);
    co_return;
  }
  try {
    hub->saveSession(session);
  } catch (...) {
  }
  // A new mirrored user gets a password nobody knows (never the hub user id, which the session file
  // shows): it enters through the saved session.
  const std::string mirrored = V3LoginSignIn::mirroredUserPassword();
  const auto identity = co_await executor::ensureLocalUser(store, session.username, mirrored);
  const std::string credential = co_await signIn->keptCredential(identity.id, mirrored);
  try {
    co_await store->setRememberedLogin(identity.id, credential, true);
  } catch (...) {
    if (aborted(std::current_exception())) throw;
  }
  const auto users = co_await store->users();
  live();
  gate->showNewlyCreatedUser(stageUsers(users), identity.id, credential);
  gate->showNotice("Google 授权成功，点「登录」进入", false);
}

// --- Registration, codes and resets -----------------------------------------------------------------------

void V3StageLoginController::registerUser(std::string displayName, std::string email, std::string code,
                                          std::string password) {
  tasks_->start(registerBody(weak_from_this(), gateView_.get(), std::move(displayName), std::move(email),
                             std::move(code), std::move(password)),
                "login.register");
}

asio::awaitable<void> V3StageLoginController::registerBody(std::weak_ptr<V3StageLoginController> weak,
                                                           V3StageLoginView* gate, std::string displayName,
                                                           std::string email, std::string code,
                                                           std::string password) {
  auto self = weak.lock();
  if (!self || gate == nullptr || self->gateView_.get() != gate) co_return;
  auto api = self->accountClient();
  auto store = self->options_.store;
  auto hub = self->hub_;
  self.reset();

  if (api) {
    std::string failure;
    try {
      const auto session = co_await api->registerEmail(email, code, displayName, password);
      const auto adopted = co_await adoptHubUser(store, hub, session, password);
      self = weak.lock();
      if (!self || self->gateView_.get() != gate) co_return;
      gate->showNewlyCreatedUser(stageUsers(adopted.users), adopted.identity.id, password);
      co_return;
    } catch (const hub::HubAccountError& error) {
      failure = error.message();
    } catch (...) {
      if (aborted(std::current_exception())) throw;
      failure = "注册失败：" + describe(std::current_exception());
    }
    self = weak.lock();
    if (!self || self->gateView_.get() != gate) co_return;
    gate->showRegistrationError(failure);
    co_return;
  }

  // No hub server list: a local user only.
  std::optional<executor::V3LoginIdentity> identity;
  std::exception_ptr failure;
  try {
    identity = co_await store->registerUser(displayName, password);
  } catch (...) {
    if (aborted(std::current_exception())) throw;
    failure = std::current_exception();
  }
  self = weak.lock();
  if (!self || self->gateView_.get() != gate) co_return;
  if (!identity) {
    gate->showRegistrationError(store->message(failure, "创建用户"));
    co_return;
  }
  self->refreshUsers(identity->id);
  if (self->options_.onRegistered) self->options_.onRegistered(identity->displayName, password);
}

void V3StageLoginController::sendCode(std::string email, std::string purpose, std::string username) {
  if (!gateView_) return;
  auto api = accountClient();
  if (!api) {
    gateView_->finishSendingCode();
    gateView_->showNotice("没有服务器名单，不能发验证码", true);
    return;
  }
  tasks_->start(sendCodeBody(weak_from_this(), gateView_.get(), std::move(api), std::move(email), std::move(purpose),
                             std::move(username)),
                "login.sendCode");
}

asio::awaitable<void> V3StageLoginController::sendCodeBody(std::weak_ptr<V3StageLoginController> weak,
                                                           V3StageLoginView* gate,
                                                           std::shared_ptr<hub::HubAccountAPI> api, std::string email,
                                                           std::string purpose, std::string username) {
  std::optional<std::string> failure;
  try {
    co_await api->sendCode(email, std::move(purpose), std::move(username));
  } catch (const hub::HubAccountError& error) {
    failure = error.message();
  } catch (...) {
    if (aborted(std::current_exception())) throw;
    failure = "发送失败：" + describe(std::current_exception());
  }
  auto self = weak.lock();
  if (!self || self->gateView_.get() != gate) co_return;
  if (failure) {
    gate->showNotice(*failure, true);
  } else {
    gate->startCodeCountdown(60);
    gate->showNotice("验证码已发到 " + email + "，10 分钟内有效", false);
  }
  gate->finishSendingCode();
}

void V3StageLoginController::resetPassword(std::string username, std::string email, std::string code,
                                           std::string password) {
  auto api = accountClient();
  if (!api) {
    if (gateView_) gateView_->showNotice("没有服务器名单，不能找回密码", true);
    return;
  }
  tasks_->start(resetBody(weak_from_this(), gateView_.get(), std::move(api), std::move(username), std::move(email),
                          std::move(code), std::move(password)),
                "login.reset");
}

asio::awaitable<void> V3StageLoginController::resetBody(std::weak_ptr<V3StageLoginController> weak,
                                                        V3StageLoginView* gate,
                                                        std::shared_ptr<hub::HubAccountAPI> api, std::string username,
                                                        std::string email, std::string code, std::string password) {
  auto self = weak.lock();
  if (!self || gate == nullptr || self->gateView_.get() != gate) co_return;
  auto store = self->options_.store;
  auto hub = self->hub_;
  self.reset();
  std::string failure;
  try {
    const auto session = co_await api->resetPassword(username, email, code, password);
    const auto adopted = co_await adoptHubUser(store, hub, session, password);
    self = weak.lock();
    if (!self || self->gateView_.get() != gate) co_return;
    gate->showNewlyCreatedUser(stageUsers(adopted.users), adopted.identity.id, password);
    gate->showNotice("密码已重设，点「登录」进入", false);
    co_return;
  } catch (const hub::HubAccountError& error) {
    failure = error.message();
  } catch (...) {
    if (aborted(std::current_exception())) throw;
    failure = "重设失败：" + describe(std::current_exception());
  }
  self = weak.lock();
  if (!self || self->gateView_.get() != gate) co_return;
  gate->showNotice(failure, true);
}

}  // namespace orv::ui
