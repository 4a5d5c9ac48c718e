#pragma once

// The login window's controller: owns the login stage, lists the local users and fills a remembered
// password, runs one sign-in at a time with its seconds count and 30-second time-out, the automatic
// sign-in from a saved hub session, the Google sign-in in the system browser, e-mail registration,
// verification codes and password resets, and hands a signed-in user to the application through
// onLoggedIn. Main thread only; every task it starts holds it weakly and ends without effect once it
// is gone.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "executor/V3LoginUserStore.h"
#include "kit/Asio.h"
#include "kit/Task.h"
#include "kit/Uuid.h"

namespace orv::kit {
class Clock;
class SecretItemStore;
class TaskSet;
}  // namespace orv::kit

namespace orv::hub {
class GoogleSignIn;
class HubAccountAPI;
}  // namespace orv::hub

namespace orv::executor {
class V3LoginHubPort;
class V3LoginSignIn;
class V3LoginStagePort;
}  // namespace orv::executor

namespace orv::ui {

class V3StageLoginView;

// The system browser and the clipboard, for the link of a Google sign-in.
class V3StageBrowserPort {
 public:
  virtual ~V3StageBrowserPort() = default;
  // Hands the URL to the system browser: the desktop's handler of the URL, else "xdg-open". True when
  // one took it; an opener still running after 5 seconds counts as having taken it. Never throws,
  // except for cancellation.
  virtual asio::awaitable<bool> open(std::string url) = 0;
  // Puts the text on the desktop's clipboard as plain text.
  virtual void copyToClipboard(const std::string& text) = 0;

  // The desktop's: GIO's default handler, "xdg-open" as a child process, GDK's clipboard.
  static std::shared_ptr<V3StageBrowserPort> system();
};

class V3StageLoginController : public std::enable_shared_from_this<V3StageLoginController> {
 public:
  enum class LoginPhase { idle, server };

  // The longest a sign-in may wait for the store or the hub.
  static constexpr double serverTimeout = 30.0;

  // After a hub sign-in `password` is the hub session token and `hubToken` the hub user id; after the
  // local password check `password` is the typed password and `hubToken` is none.
  using LoggedIn = std::function<void(kit::Uuid userID, std::string username, std::string password,
                                      std::optional<std::string> hubToken)>;
  // A local user made without a hub server list: its display name and password.
  using Registered = std::function<void(std::string displayName, std::string password)>;

  struct Options {
    std::shared_ptr<executor::V3LoginUserStore> store;
    std::filesystem::path dataRoot;
    std::string productName;
    bool requireAdmin = false;
    LoggedIn onLoggedIn;
    Registered onRegistered;
    // Required: the hub session tokens (outlives the controller), the clock of every timer.
    kit::SecretItemStore* secrets = nullptr;
    kit::Clock* clock = nullptr;
    // Required: where the hub client's blocking work runs.
    asio::any_io_executor blockingPool;
    // Google's authorisation page (configuration); empty: Google's own.
    std::string googleAuthorizationEndpoint;
    // None: the saved sessions under dataRoot and the shared hub server list.
    std::shared_ptr<executor::V3LoginHubPort> hub;
    // None: the desktop's browser and clipboard.
    std::shared_ptr<V3StageBrowserPort> browser;
  };

  static std::shared_ptr<V3StageLoginController> create(Options options);
  ~V3StageLoginController();
  V3StageLoginController(const V3StageLoginController&) = delete;
  V3StageLoginController& operator=(const V3StageLoginController&) = delete;

  // The stage, loaded on first use.
  V3StageLoginView& view();
  V3StageLoginView* gateView() const { return gateView_.get(); }
  void loadView();
  // Before the login window is shown again: the phase reset, the users read again, the marks cleared.
  void refreshForPresentation();
  // The shell's own message on the stage, as an error notice; nothing before the view is loaded.
  void showNotice(const std::string& text);
  // The main window has taken over: a running sign-in ends quietly.
  void finishEntering();
  void failEntering(const std::string& text);
  // Signs in from the saved hub session without the user; true when it called onLoggedIn.
  asio::awaitable<bool> tryAutoLogin();

  LoginPhase phase() const { return phase_; }
  bool googleRunning() const { return googleTask_.valid(); }

 private:
  class StagePort;
  friend class StagePort;

  explicit V3StageLoginController(Options options);

  void refreshUsers(std::optional<kit::Uuid> newUserID);
  void fillRemembered(kit::Uuid userID);
  void login(std::optional<kit::Uuid> userID, std::string username, std::string password, bool remembersPassword);
  void enter(const std::string& username, const kit::Uuid& userID, const std::string& password,
             const std::optional<std::string>& hubToken);
  void resetLoginPhase();
  void startWatchdog();
  void loginTimedOut();
  void googleLogin();
  void cancelGoogle();
  void registerUser(std::string displayName, std::string email, std::string code, std::string password);
  void sendCode(std::string email, std::string purpose, std::string username);
  void resetPassword(std::string username, std::string email, std::string code, std::string password);
  // The hub's account service; none when no hub server list is installed.
  std::shared_ptr<hub::HubAccountAPI> accountClient() const;

  static asio::awaitable<void> refreshUsersBody(std::weak_ptr<V3StageLoginController> weak, V3StageLoginView* gate,
                                                std::optional<kit::Uuid> newUserID);
  static asio::awaitable<void> fillRememberedBody(std::weak_ptr<V3StageLoginController> weak, V3StageLoginView* gate,
                                                  kit::Uuid userID);
  static asio::awaitable<void> loginBody(std::weak_ptr<V3StageLoginController> weak, V3StageLoginView* gate,
                                         std::optional<kit::Uuid> userID, std::string username, std::string password,
                                         bool remembersPassword);
  static asio::awaitable<void> watchdogBody(std::weak_ptr<V3StageLoginController> weak, kit::Clock* clock);
  static asio::awaitable<bool> autoLoginBody(std::weak_ptr<V3StageLoginController> weak);
  static asio::awaitable<void> googleBody(std::weak_ptr<V3StageLoginController> weak, V3StageLoginView* gate,
                                          std::shared_ptr<hub::HubAccountAPI> api,
                                          std::shared_ptr<hub::GoogleSignIn> flow);
  static asio::awaitable<void> googleSteps(std::weak_ptr<V3StageLoginController> weak, V3StageLoginView* gate,
                                           std::shared_ptr<hub::HubAccountAPI> api,
                                           std::shared_ptr<hub::GoogleSignIn> flow);
  static asio::awaitable<void> registerBody(std::weak_ptr<V3StageLoginController> weak, V3StageLoginView* gate,
                                            std::string displayName, std::string email, std::string code,
                                            std::string password);
  static asio::awaitable<void> sendCodeBody(std::weak_ptr<V3StageLoginController> weak, V3StageLoginView* gate,
                                            std::shared_ptr<hub::HubAccountAPI> api, std::string email,
                                            std::string purpose, std::string username);
  static asio::awaitable<void> resetBody(std::weak_ptr<V3StageLoginController> weak, V3StageLoginView* gate,
                                         std::shared_ptr<hub::HubAccountAPI> api, std::string username,
                                         std::string email, std::string code, std::string password);

  Options options_;
  std::shared_ptr<executor::V3LoginHubPort> hub_;
  std::shared_ptr<executor::V3LoginSignIn> signIn_;
  std::shared_ptr<V3StageBrowserPort> browser_;
  std::unique_ptr<V3StageLoginView> gateView_;
  std::shared_ptr<StagePort> stagePort_;
  kit::Task googleTask_;
  std::shared_ptr<hub::GoogleSignIn> googleFlow_;
  bool googleAwaitingCode_ = false;
  LoginPhase phase_ = LoginPhase::idle;
  kit::Task loginTask_;
  kit::Task watchdog_;
  std::unique_ptr<kit::TaskSet> tasks_;  // last: ends first
};

}  // namespace orv::ui
