// The login stage's controller with real widgets, clicked and typed into as a user would, against a
// local HTTPS hub (the real hub client and sign-in), the saved sessions in a temporary data root with
// their tokens in a memory secret store, a scriptable local user store and a fake browser.
#include <gtest/gtest.h>
#include <gdkmm/clipboard.h>
#include <gdkmm/contentprovider.h>
#include <gdkmm/display.h>
#include <gtkmm/window.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "UiGuiSupport.h"
#include "executor/V3LoginSignIn.h"
#include "hub/GoogleSignIn.h"
#include "hub/HubAccountAPI.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSession.h"
#include "hub/HubSettings.h"
#include "kit/Base64.h"
#include "kit/Error.h"
#include "kit/MainThread.h"
#include "kit/SettingsStore.h"
#include "kit/Text.h"
#include "kit/VirtualClock.h"
#include "support/LocalHttpsServer.h"
#include "support/MemorySecretItemStore.h"
#include "support/TempDir.h"
#include "support/TestCertificate.h"
#include "ui/V3StageLoginController.h"
#include "ui/V3StageLoginView.h"

namespace orv::ui {
namespace {

using namespace std::chrono_literals;
using executor::V3LoginIdentity;
using test::HttpRoute;
using test::LocalHttpsServer;

// Local users in memory: registration refuses a blank name, an empty password and a name that a user
// already has (case ignored); every call can be made to fail.
class ScriptedLoginStore final : public executor::V3LoginUserStore {
 public:
  struct User {
    V3LoginIdentity identity;
    std::string password;
  };
  std::vector<User> list;
  std::map<kit::Uuid, std::string> remembered;
  std::optional<kit::Uuid> preferred;
  bool failRemembered = false;
  int registrations = 0;

  asio::awaitable<std::vector<V3LoginIdentity>> users() override {
    std::vector<V3LoginIdentity> out;
    for (const auto& user : list) out.push_back(user.identity);
    co_return out;
  }
  asio::awaitable<V3LoginIdentity> registerUser(std::string displayName, std::string password) override {
    ++registrations;
    if (displayName.empty() || password.empty()) throw kit::Error("invalidValue");
    for (const auto& user : list) {
      if (kit::text::equalsIgnoringCase(user.identity.displayName, displayName)) throw kit::Error("duplicateIdentity");
    }
    list.push_back({{kit::Uuid::random(), displayName}, password});
    co_return list.back().identity;
  }
  asio::awaitable<std::string> authenticate(kit::Uuid userID, std::string password) override {
    for (const auto& user : list) {
      if (user.identity.id == userID && user.password == password) co_return user.identity.displayName;
    }
    throw kit::Error("authenticationFailed");
  }
  std::optional<kit::Uuid> preferredUserID() const override { return preferred; }
  asio::awaitable<std::optional<std::string>> rememberedPassword(kit::Uuid userID) override {
    if (failRemembered) throw kit::Error("storage");
    auto it = remembered.find(userID);
    if (it == remembered.end()) co_return std::nullopt;
    co_return it->second;
  }
  asio::awaitable<void> setRememberedLogin(kit::Uuid userID, std::string password, bool remembers) override {
    if (remembers) remembered[userID] = password;
    else remembered.erase(userID);
    preferred = userID;
    co_return;
  }
  std::string message(std::exception_ptr error, const std::string& action) const override {
    try {
      std::rethrow_exception(error);
    } catch (const kit::Error& e) {
      if (e.code() == "invalidValue") return "请检查用户名和密码。";
      if (e.code() == "duplicateIdentity") return "该用户名已存在。";
      if (e.code() == "authenticationFailed") return "用户或密码不正确。";
    } catch (...) {
    }
    return action + "未完成，请检查本地数据是否可读写。";
  }
  asio::awaitable<void> deleteLocalUser(kit::Uuid userID) override {
    std::erase_if(list, [&](const User& user) { return user.identity.id == userID; });
    remembered.erase(userID);
    if (preferred == userID) preferred.reset();
    co_return;
  }

  const User* find(const std::string& name) const {
    for (const auto& user : list) {
      if (user.identity.displayName == name) return &user;
    }
    return nullptr;
  }
};

std::string percentDecoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string queryValue(const std::string& url, const std::string& name) {
  std::smatch match;
  if (std::regex_search(url, match, std::regex("[?&]" + name + "=([^&]*)"))) return percentDecoded(match[1]);
  return "";
}

// A browser that, when it opens (`opens`), follows the authorisation to the loopback callback with
// the code `code` as Google would after the user chose an account.
class FakeBrowser final : public V3StageBrowserPort {
 public:
  bool opens = true;
  bool visits = true;
  std::string code = "g-code-1";
  std::vector<std::string> opened;
  std::vector<std::string> clipboard;
  std::future<std::string> visit;

  asio::awaitable<bool> open(std::string url) override {
    opened.push_back(url);
    if (opens && visits) {
      const std::string redirect = queryValue(url, "redirect_uri");
      const std::string state = queryValue(url, "state");
      const int port = std::stoi(redirect.substr(std::string("http://127.0.0.1:").size()));
      const std::string request = "GET /callback?state=" + state + "&code=" + code + " HTTP/1.1\r\nHost: x\r\n\r\n";
      visit = std::async(std::launch::async, [port, request] {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        boost::system::error_code ec;
        socket.connect({asio::ip::make_address_v4("127.0.0.1"), static_cast<std::uint16_t>(port)}, ec);
        if (ec) return std::string("refused");
        asio::write(socket, asio::buffer(request), ec);
        std::string answer;
        asio::read(socket, asio::dynamic_buffer(answer), ec);
        return answer;
      });
    }
    co_return opens;
  }
  void copyToClipboard(const std::string& text) override {
    clipboard.push_back(text);
    system()->copyToClipboard(text);
  }
};

std::string sessionJson(const std::string& userID, const std::string& username, const std::string& role = "user") {
  return R"({"user_id":")" + userID + R"(","username":")" + username + R"(","display_name":")" + username +
         R"(","role":")" + role + R"(","status":"","token":"tok-)" + username +
         R"(","expires_at":1900000000.5,"has_password":true})";
}

HttpRoute jsonRoute(int status, std::string body) {
  HttpRoute route;
  route.status = status;
  route.headers = {{"Content-Type", "application/json"}};
  route.body = std::move(body);
  return route;
}

// Types at the end of a pill field's text, as keystrokes would.
void typeInto(stage::PillField& field, const std::string& text) {
  int position = field.textField().get_text_length();
  gtk_editable_insert_text(GTK_EDITABLE(field.textField().gobj()), text.c_str(), -1, &position);
}

std::string clipboardText() {
  auto provider = Gdk::Display::get_default()->get_clipboard()->get_content();
  if (!provider) return "";
  GValue value = G_VALUE_INIT;
  g_value_init(&value, G_TYPE_STRING);
  std::string text;
  if (gdk_content_provider_get_value(provider->gobj(), &value, nullptr)) {
    const char* s = g_value_get_string(&value);
    text = s != nullptr ? s : "";
  }
  g_value_unset(&value);
  return text;
}

// Every byte of every file under the folder, to look for a secret.
std::string allFileBytes(const std::filesystem::path& folder) {
  std::string all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    all += bytes.str();
  }
  return all;
}

struct LoggedIn {
  kit::Uuid userID;
  std::string username, password;
  std::optional<std::string> hubToken;
};

struct ControllerStage : testing::GtkReady {
  kit::VirtualClock clock;
  test::TempDir root;
  test::MemorySecretItemStore secrets;
  asio::thread_pool pool{2};
  test::TestCertificate certificate;
  std::unique_ptr<LocalHttpsServer> hub;
  std::shared_ptr<ScriptedLoginStore> store = std::make_shared<ScriptedLoginStore>();
  std::shared_ptr<FakeBrowser> browser = std::make_shared<FakeBrowser>();
  std::vector<LoggedIn> logins;
  std::vector<std::pair<std::string, std::string>> registered;
  std::shared_ptr<V3StageLoginController> controller;
  Gtk::Window window;

  explicit ControllerStage(bool withHub, bool requireAdmin = false) {
    hub::useHubSettings(std::make_shared<kit::SettingsStore>());
    hub::HubServerDirectory::setShared(std::nullopt);
    if (withHub) {
      hub = std::make_unique<LocalHttpsServer>(certificate);
      hub::HubServerDirectory directory;
      directory.servers = {hub::HubServerAddress{"s1", hub->host(), static_cast<std::uint16_t>(hub->port() - 1),
                                                 std::nullopt}};
      directory.certificateDER = kit::base64::encode(certificate.der());
      hub::HubServerDirectory::setShared(directory);
    }
    this->requireAdmin = requireAdmin;
  }

  void open() {
    V3StageLoginController::Options options;
    options.store = store;
    options.dataRoot = root.path();
    options.productName = "调度机";
    options.requireAdmin = requireAdmin;
    options.onLoggedIn = [this](kit::Uuid id, std::string name, std::string password, std::optional<std::string> token) {
      logins.push_back({id, name, password, token});
    };
    options.onRegistered = [this](std::string name, std::string password) { registered.emplace_back(name, password); };
    options.secrets = &secrets;
    options.clock = &clock;
    options.blockingPool = pool.get_executor();
    if (!systemBrowser) options.browser = browser;
    options.googleAuthorizationEndpoint = googleEndpoint;
    controller = V3StageLoginController::create(std::move(options));
    window.set_child(controller->view());
    window.set_resizable(false);
    window.present();
    EXPECT_TRUE(testing::runUntil([&] { return window.get_mapped() && view().get_width() == 900; }));
    testing::settle();
  }

  ~ControllerStage() {
    window.unset_child();
    controller.reset();
    testing::settle();
    hub::HubServerDirectory::setShared(std::nullopt);
    pool.join();
  }

  V3StageLoginView& view() { return controller->view(); }
  bool toastSays(const std::string& text) { return testing::runUntil([&] { return view().toast().text() == text; }); }
  void advance(std::chrono::milliseconds span) {
    clock.advance(span);
    testing::settle();
  }

  bool requireAdmin = false;
  bool systemBrowser = false;
  std::string googleEndpoint;  // none: Google's
};

// A private desktop for the system browser tests: XDG folders of its own (set before GTK or GIO read
// them) and, with `browser`, a fake browser registered for http and https that fetches the page it is
// given and follows its redirects, as a browser does after the user chose an account.
struct PrivateDesktop {
  test::TempDir dir;
  bool usable = false;
  std::string savedPath;

  // `opener`: the text of an "xdg-open" on the search path (none: no opener at all).
  explicit PrivateDesktop(bool browser, std::optional<std::string> opener = std::nullopt) {
    const auto data = dir.path() / "data";
    const auto config = dir.path() / "config";
    std::filesystem::create_directories(data / "applications");
    std::filesystem::create_directories(config);
    std::filesystem::create_directories(dir.path() / "bin");
    if (browser) {
      const auto helper = dir.path() / "bin" / "fake-browser";
      std::ofstream(helper) << "#!/bin/sh\nexec curl -s -L -o /dev/null \"$1\"\n";
      std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
      std::ofstream(data / "applications" / "fake-browser.desktop")
          << "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=" << helper.string()
          << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n";
      std::ofstream(config / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n"
                                              << "x-scheme-handler/https=fake-browser.desktop\n";
    }
    g_setenv("XDG_DATA_HOME", data.c_str(), TRUE);
    g_setenv("XDG_DATA_DIRS", (dir.path() / "none").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", config.c_str(), TRUE);
    g_setenv("XDG_CONFIG_DIRS", (dir.path() / "none").c_str(), TRUE);
    // The search path holds only the opener given (without one, "xdg-open" is not found).
    if (const char* path = g_getenv("PATH")) savedPath = path;
    if (opener) {
      const auto file = dir.path() / "bin" / "xdg-open";
      std::ofstream(file) << *opener;
      std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }
    if (!browser) g_setenv("PATH", (dir.path() / "bin").c_str(), TRUE);
    // GLib reads these once per process: a process that read them earlier cannot run this test.
    usable = g_get_user_data_dir() == data.string() && g_get_user_config_dir() == config.string();
  }
  ~PrivateDesktop() { g_setenv("PATH", savedPath.c_str(), TRUE); }
};

TEST(LoginControllerGuiTest, WithoutServerListANewUserSignsUpLocallyAndNothingElseIsOffered) {
  ControllerStage s(false);
  s.open();
  V3StageLoginView& v = s.view();
  // No users: the stage opens on the sign-up form, without a slide.
  ASSERT_TRUE(testing::runUntil([&] { return v.showingSignup(); }));
  EXPECT_FALSE(v.sliding());
  EXPECT_EQ(v.signupTitle().get_text(), "奥凡28 · 调度机");

  // A code cannot be sent; the send button is ready again.
  typeInto(v.emailField(), "new@mail.cn");
  testing::click(*v.codeField().accessory(), 20, 12);
  EXPECT_EQ(v.toast().text(), "没有服务器名单，不能发验证码");
  EXPECT_TRUE(v.toast().error());
  EXPECT_TRUE(v.codeField().accessory()->isEnabled());

  // Registration makes the local user alone; the stage goes to the login side with it picked.
  typeInto(v.nameField(), "新人");
  typeInto(v.codeField(), "000000");
  typeInto(v.newPasswordField(), "secret1");
  testing::click(v.signupButton(), 74, 36);
  ASSERT_TRUE(s.toastSays("用户已创建，直接点「登录」"));
  ASSERT_NE(s.store->find("新人"), nullptr);
  EXPECT_EQ(s.store->find("新人")->password, "secret1");
  EXPECT_EQ(s.registered, (std::vector<std::pair<std::string, std::string>>{{"新人", "secret1"}}));
  EXPECT_FALSE(v.showingSignup());
  EXPECT_EQ(v.userField().text(), "新人");
  EXPECT_EQ(v.selectedUserID(), s.store->find("新人")->identity.id);
  EXPECT_EQ(v.passwordField().text(), "");  // no password handed over

  // The local check: a wrong password is refused in the store's words, the right one enters.
  ASSERT_TRUE(testing::runUntil([&] { return !v.sliding(); }, 5s));
  typeInto(v.passwordField(), "secret0");
  testing::click(v.loginButton(), 74, 36);
  ASSERT_TRUE(s.toastSays("用户或密码不正确。"));
  EXPECT_TRUE(v.passwordField().invalid());
  ASSERT_TRUE(testing::runUntil([&] { return !v.isLoginBusy(); }));
  v.passwordField().setText("secret1");
  testing::click(v.loginButton(), 74, 36);
  ASSERT_TRUE(testing::runUntil([&] { return !s.logins.empty(); }));
  EXPECT_EQ(s.logins[0].userID, s.store->find("新人")->identity.id);
  EXPECT_EQ(s.logins[0].username, "新人");
  EXPECT_EQ(s.logins[0].password, "secret1");
  EXPECT_EQ(s.logins[0].hubToken, std::nullopt);
  EXPECT_EQ(v.passwordField().text(), "");

  // The same name again: the store's words, the name field marked.
  ASSERT_TRUE(testing::runUntil([&] { return !v.sliding(); }, 5s));
  testing::click(v.emailLogin(), 20, 20);
  typeInto(v.nameField(), "新人");
  typeInto(v.emailField(), "new@mail.cn");
  typeInto(v.codeField(), "000000");
  typeInto(v.newPasswordField(), "secret2");
  testing::click(v.signupButton(), 74, 36);
  ASSERT_TRUE(s.toastSays("该用户名已存在。"));
  EXPECT_TRUE(v.nameField().invalid());
  EXPECT_EQ(s.registered.size(), 1u);

  // No password reset and no Google sign-in without a server list.
  testing::click(v.overlay().button(false), 90, 52);
  testing::click(v.forgot(), 40, 10);
  v.nameField().setText("新人");
  v.emailField().setText("new@mail.cn");
  v.codeField().setText("123456");
  v.newPasswordField().setText("secret3");
  testing::click(v.signupButton(), 74, 36);
  EXPECT_EQ(v.toast().text(), "没有服务器名单，不能找回密码");
  testing::click(v.googleSignup());
  testing::click(v.overlay().button(false), 90, 52);
  testing::click(v.googleLogin());
  EXPECT_EQ(v.toast().text(), "没有服务器名单（hub-servers.json），不能用 Google 登录");
  EXPECT_TRUE(v.toast().error());
  EXPECT_FALSE(v.googleLogin().busy());
  EXPECT_FALSE(s.controller->googleRunning());
}

TEST(LoginControllerGuiTest, HubRegistrationSendsACodeCountsDownAndMirrorsTheUser) {
  ControllerStage s(true);
  const std::string canary = "Canary-Pw-7319";
  s.hub->route("/login/email/send", jsonRoute(200, "{}"));
  s.hub->handle("/login/email/register", [&](const test::ReceivedRequest& request) {
    if (request.body.find(R"("code":"246810")") == std::string::npos) {
      return jsonRoute(400, R"({"error":"bad_code","message":"验证码不对或已过期"})");
    }
    return jsonRoute(200, sessionJson("8c1f3a52-0d4e-4a8e-9f00-1234567890ab", "Neo"));
  });
  // An existing local user of the same name in other letters is reused, its password unchanged.
  s.store->list.push_back({{kit::Uuid::random(), "neo"}, "old-local"});
  s.open();
  V3StageLoginView& v = s.view();
  ::testing::internal::CaptureStderr();
  testing::click(v.emailLogin(), 20, 20);
  ASSERT_TRUE(testing::runUntil([&] { return !v.sliding(); }, 5s));

  typeInto(v.nameField(), "Neo");
  typeInto(v.emailField(), " Neo@Mail.cn ");
  testing::click(*v.codeField().accessory(), 20, 12);
  EXPECT_EQ(v.codeField().accessory()->title(), "发送中…");
  ASSERT_TRUE(s.toastSays("验证码已发到 neo@mail.cn，10 分钟内有效"));
  EXPECT_EQ(v.codeField().accessory()->title(), "60 秒");
  EXPECT_FALSE(v.codeField().accessory()->isEnabled());
  ASSERT_EQ(s.hub->requestCount("/login/email/send"), 1u);
  EXPECT_NE(s.hub->requests()[0].body.find(R"("purpose":"register")"), std::string::npos);
  ASSERT_TRUE(testing::runUntil([&] { return s.clock.sleeperCount() > 0; }));
  s.advance(1s);
  EXPECT_EQ(v.codeField().accessory()->title(), "59 秒");

  // A wrong code: the hub's words, the code field marked.
  typeInto(v.codeField(), "111111");
  typeInto(v.newPasswordField(), canary);
  testing::click(v.signupButton(), 74, 36);
  ASSERT_TRUE(s.toastSays("验证码不对或已过期"));
  EXPECT_TRUE(v.codeField().invalid());
  EXPECT_FALSE(v.nameField().invalid());

  v.codeField().setText("246810");
  testing::click(v.signupButton(), 74, 36);
  ASSERT_TRUE(s.toastSays("用户已创建，直接点「登录」"));
  ASSERT_EQ(s.store->list.size(), 1u);
  const auto& neo = s.store->list[0];
  EXPECT_EQ(neo.password, "old-local");
  EXPECT_EQ(s.store->remembered.at(neo.identity.id), canary);
  EXPECT_EQ(v.selectedUserID(), neo.identity.id);
  EXPECT_EQ(v.userField().text(), "neo");
  EXPECT_EQ(v.passwordField().text(), canary);
  auto saved = hub::HubSession::load(s.root.path(), "Neo", s.secrets);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->token, "tok-Neo");
  // The password reached the hub and the store, never a file of the data root nor the log.
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find(canary), std::string::npos);
  EXPECT_EQ(allFileBytes(s.root.path()).find(canary), std::string::npos);
  EXPECT_EQ(allFileBytes(s.root.path()).find("tok-Neo"), std::string::npos);
}

TEST(LoginControllerGuiTest, PasswordResetRemembersTheNewPasswordAndReportsFailures) {
  ControllerStage s(true);
  int resets = 0;
  s.hub->handle("/login/email/reset", [&](const test::ReceivedRequest& request) {
    if (++resets == 1) return jsonRoute(400, R"({"error":"bad_code","message":"验证码错误"})");
    EXPECT_NE(request.body.find(R"("username":"Ann")"), std::string::npos);
    return jsonRoute(200, sessionJson("u-ann", "Ann"));
  });
  s.hub->route("/login/email/send", jsonRoute(429, R"({"message":"发送太频繁"})"));
  const kit::Uuid ann = kit::Uuid::random();
  s.store->list.push_back({{ann, "Ann"}, "old"});
  s.open();
  V3StageLoginView& v = s.view();
  ASSERT_TRUE(testing::runUntil([&] { return v.userField().text() == "Ann"; }));
  EXPECT_FALSE(v.showingSignup());

  testing::click(v.forgot(), 40, 10);
  ASSERT_TRUE(testing::runUntil([&] { return !v.sliding(); }, 5s));
  typeInto(v.nameField(), "Ann");
  typeInto(v.emailField(), "ann@mail.cn");
  // A refused code request: its words; no countdown.
  testing::click(*v.codeField().accessory(), 20, 12);
  ASSERT_TRUE(s.toastSays("发送太频繁"));
  EXPECT_TRUE(v.toast().error());
  EXPECT_EQ(v.codeField().accessory()->title(), "发送验证码");
  EXPECT_TRUE(v.codeField().accessory()->isEnabled());
  EXPECT_NE(s.hub->requests()[0].body.find(R"("purpose":"reset")"), std::string::npos);

  typeInto(v.codeField(), "135790");
  typeInto(v.newPasswordField(), "fresh-pw");
  testing::click(v.signupButton(), 74, 36);
  ASSERT_TRUE(s.toastSays("验证码错误"));
  EXPECT_TRUE(v.toast().error());
  EXPECT_TRUE(v.resetMode());
  s.advance(1500ms);
  testing::click(v.signupButton(), 74, 36);
  ASSERT_TRUE(s.toastSays("密码已重设，点「登录」进入"));
  EXPECT_FALSE(v.toast().error());
  EXPECT_EQ(s.store->remembered.at(ann), "fresh-pw");
  EXPECT_EQ(s.store->preferred, ann);
  EXPECT_FALSE(v.showingSignup());
  EXPECT_FALSE(v.resetMode());
  EXPECT_EQ(v.passwordField().text(), "fresh-pw");
  EXPECT_EQ(s.store->list.size(), 1u);
}

TEST(LoginControllerGuiTest, GoogleSignInPicksTheMirroredUserWithAMaskedPassword) {
  ControllerStage s(true);
  const std::string hubUserID = "5b0c6f7e-2a41-4d3b-8e9a-0f1e2d3c4b5a";
  s.hub->route("/login/google/config", jsonRoute(200, R"({"client_id":"cid-1.apps"})"));
  std::string verifier;
  s.hub->handle("/login/google", [&](const test::ReceivedRequest& request) {
    std::smatch match;
    if (std::regex_search(request.body, match, std::regex(R"re("code_verifier":"([^"]*)")re"))) verifier = match[1];
    if (request.body.find(R"("code":"g-code-1")") == std::string::npos || verifier.empty()) {
      return jsonRoute(400, R"({"error":"bad_code","message":"授权码无效"})");
    }
    return jsonRoute(200, sessionJson(hubUserID, "gina"));
  });
  s.open();
  V3StageLoginView& v = s.view();
  ASSERT_TRUE(testing::runUntil([&] { return v.showingSignup(); }));
  testing::click(v.overlay().button(false), 90, 52);
  ASSERT_TRUE(testing::runUntil([&] { return !v.sliding(); }, 5s));

  testing::click(v.googleLogin());
  EXPECT_TRUE(v.googleLogin().busy());
  EXPECT_TRUE(v.loginButton().loading());
  ASSERT_TRUE(testing::runUntil([&] { return v.toast().text() == "Google 授权成功，点「登录」进入"; }, 10s))
      << v.toast().text() << " / " << (s.browser->opened.empty() ? "" : s.browser->opened[0]);
  EXPECT_FALSE(v.toast().error());
  ASSERT_EQ(s.browser->opened.size(), 1u);
  EXPECT_EQ(queryValue(s.browser->opened[0], "client_id"), "cid-1.apps");
  // The hub received the verifier of this sign-in's challenge.
  EXPECT_EQ(hub::GoogleSignIn::codeChallenge(verifier), queryValue(s.browser->opened[0], "code_challenge"));
  EXPECT_NE(s.browser->visit.get().find("200"), std::string::npos);
  EXPECT_FALSE(v.googleLogin().busy());
  EXPECT_FALSE(v.loginButton().loading());
  EXPECT_FALSE(s.controller->googleRunning());

  // The mirrored user: picked, its password a masked note; its local password is nobody's secret,
  // not the hub user id that the session file shows.
  const auto* gina = s.store->find("gina");
  ASSERT_NE(gina, nullptr);
  EXPECT_EQ(v.selectedUserID(), gina->identity.id);
  EXPECT_EQ(v.passwordField().maskedNote(), "谷歌账号授权登录");
  EXPECT_EQ(v.passwordField().text(), "");
  EXPECT_TRUE(kit::Uuid::parse(gina->password));
  EXPECT_NE(kit::text::toLower(gina->password), hubUserID);
  EXPECT_EQ(s.store->remembered.at(gina->identity.id), gina->password);
  EXPECT_EQ(s.store->preferred, gina->identity.id);
  auto saved = hub::HubSession::load(s.root.path(), "gina", s.secrets);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->userID, hubUserID);

  // A code the hub refuses: its words, in red; nothing new is made.
  s.browser->code = "stale";
  testing::click(v.googleLogin());
  ASSERT_TRUE(s.toastSays("授权码无效"));
  EXPECT_TRUE(v.toast().error());
  EXPECT_FALSE(v.googleLogin().busy());
  EXPECT_EQ(s.store->list.size(), 1u);
}

TEST(LoginControllerGuiTest, GoogleWithoutBrowserCopiesTheLinkAndASecondPressCancels) {
  ControllerStage s(true);
  s.hub->route("/login/google/config", jsonRoute(200, R"({"client_id":"cid-2.apps"})"));
  s.browser->opens = false;
  s.store->list.push_back({{kit::Uuid::random(), "Ann"}, "pw"});
  s.open();
  V3StageLoginView& v = s.view();
  ASSERT_TRUE(testing::runUntil([&] { return v.userField().text() == "Ann"; }));

  testing::click(v.googleLogin());
  ASSERT_TRUE(s.toastSays("打不开浏览器：授权链接已复制到剪贴板，粘到浏览器地址栏打开（再点 Google 圆钮可取消）"));
  EXPECT_TRUE(v.toast().error());
  ASSERT_EQ(s.browser->opened.size(), 1u);
  EXPECT_EQ(s.browser->clipboard, (std::vector<std::string>{s.browser->opened[0]}));
  EXPECT_EQ(clipboardText(), s.browser->opened[0]);
  EXPECT_TRUE(s.controller->googleRunning());
  // Still waiting: a login click is answered with a message.
  testing::click(v.loginButton(), 74, 36);
  EXPECT_EQ(v.toast().text(), "Google 授权进行中，再点 Google 圆钮可取消");
  EXPECT_TRUE(s.logins.empty());

  // The busy button's press cancels.
  testing::click(v.googleLogin());
  ASSERT_TRUE(s.toastSays("已取消 Google 登录"));
  EXPECT_FALSE(v.toast().error());
  EXPECT_FALSE(v.googleLogin().busy());
  EXPECT_FALSE(s.controller->googleRunning());
  EXPECT_EQ(s.store->list.size(), 1u);

  // The client id unavailable: the hub client's words, and the button free again.
  s.hub->route("/login/google/config", jsonRoute(200, R"({"other":1})"));
  testing::click(v.googleLogin());
  ASSERT_TRUE(s.toastSays("服务器没有配置谷歌登录"));
  EXPECT_TRUE(v.toast().error());
  EXPECT_FALSE(v.googleLogin().busy());
}

// The automatic sign-in from the saved session, case by case, each on a fresh data root.
TEST(LoginControllerGuiTest, AutomaticSignInRenewsTheSavedSessionOrKeepsItWhenTheHubIsAway) {
  struct Case {
    std::string name;
    double expiresAt;  // of the saved session
    int status;        // of the hub's refresh; 0: no hub answers
    bool requireAdmin;
    bool result;
    bool fileKept;
  };
  const std::vector<Case> cases = {
      {"expired", 1735689600.0 + 30, 200, false, false, true},
      {"refused", 1900000000.0, 401, false, false, false},
      {"unreachable", 1900000000.0, 0, false, false, true},
      {"not admin", 1900000000.0, 200, true, false, true},
      {"renewed", 1900000000.0, 200, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ControllerStage s(true, c.requireAdmin);
    const std::string hubUserID = "0f0e0d0c-0b0a-4908-8706-050403020100";
    hub::HubSession session{hubUserID, "Kim", "Kim", "user", "active", "tok-old", c.expiresAt, true};
    session.save(s.root.path(), s.secrets);
    if (c.status == 200) s.hub->route("/login/refresh", jsonRoute(200, sessionJson(hubUserID, "Kim")));
    else if (c.status != 0) s.hub->route("/login/refresh", jsonRoute(c.status, R"({"error":"expired","message":"会话失效"})"));
    else s.hub.reset();  // the listed server is gone
    s.open();
    bool done = false;
    bool result = false;
    asio::co_spawn(kit::mainthread::executor(), s.controller->tryAutoLogin(), [&](std::exception_ptr e, bool r) {
      EXPECT_FALSE(e);
      result = r;
      done = true;
    });
    ASSERT_TRUE(testing::runUntil([&] { return done; }, 30s));
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(std::filesystem::exists(s.root.path() / "hub-session.json"), c.fileKept);
    if (!c.result) {
      EXPECT_TRUE(s.logins.empty());
      EXPECT_TRUE(s.store->list.empty());
      continue;
    }
    ASSERT_EQ(s.logins.size(), 1u);
    const auto* kim = s.store->find("Kim");
    ASSERT_NE(kim, nullptr);
    EXPECT_EQ(s.logins[0].userID, kim->identity.id);
    EXPECT_EQ(s.logins[0].username, "Kim");
    EXPECT_EQ(s.logins[0].password, "tok-Kim");
    EXPECT_EQ(s.logins[0].hubToken, hubUserID);
    EXPECT_TRUE(kit::Uuid::parse(kim->password));
    EXPECT_NE(kit::text::toLower(kim->password), hubUserID);
    EXPECT_EQ(s.store->remembered.at(kim->identity.id), kim->password);
    EXPECT_EQ(hub::HubSession::load(s.root.path(), s.secrets)->token, "tok-Kim");
  }
}

TEST(LoginControllerGuiTest, PasswordSignInAtTheHubThenByTheLocalCheckOnceTheHubIsGone) {
  ControllerStage s(true);
  const std::string hubUserID = "1a2b3c4d-5e6f-4a0b-8c1d-2e3f4a5b6c7d";
  s.hub->handle("/login/password", [&](const test::ReceivedRequest& request) {
    if (request.body.find(R"("password":"pw-u1")") == std::string::npos) {
      return jsonRoute(401, R"({"error":"bad_password","message":"用户名或密码错误"})");
    }
    return jsonRoute(200, sessionJson(hubUserID, "u1"));
  });
  s.hub->route("/login/refresh", jsonRoute(200, sessionJson(hubUserID, "u1")));
  s.store->list.push_back({{kit::Uuid::random(), "Ann"}, "pw-ann"});
  s.open();
  V3StageLoginView& v = s.view();
  ASSERT_TRUE(testing::runUntil([&] { return v.userField().text() == "Ann"; }));

  // A typed name that is no local user, a wrong password: the hub's words.
  v.userField().textField().set_text("");
  typeInto(v.userField(), "u1");
  typeInto(v.passwordField(), "wrong");
  testing::click(v.loginButton(), 74, 36);
  EXPECT_EQ(v.toast().text(), "正在登录…");
  EXPECT_TRUE(v.isLoginBusy());
  ASSERT_TRUE(s.toastSays("用户名或密码错误"));
  EXPECT_TRUE(v.toast().error());
  EXPECT_TRUE(v.passwordField().invalid());
  ASSERT_TRUE(testing::runUntil([&] { return !v.isLoginBusy(); }));
  EXPECT_EQ(s.controller->phase(), V3StageLoginController::LoginPhase::idle);

  // The right one: the session saved (its token in the vault only), the user mirrored with it.
  v.passwordField().setText("pw-u1");
  testing::click(v.loginButton(), 74, 36);
  ASSERT_TRUE(testing::runUntil([&] { return !s.logins.empty(); }));
  const auto* u1 = s.store->find("u1");
  ASSERT_NE(u1, nullptr);
  EXPECT_EQ(u1->password, "pw-u1");
  EXPECT_EQ(s.logins[0].userID, u1->identity.id);
  EXPECT_EQ(s.logins[0].username, "u1");
  EXPECT_EQ(s.logins[0].password, "tok-u1");
  EXPECT_EQ(s.logins[0].hubToken, hubUserID);
  EXPECT_EQ(hub::HubSession::load(s.root.path(), "u1", s.secrets)->token, "tok-u1");
  EXPECT_EQ(allFileBytes(s.root.path()).find("tok-u1"), std::string::npos);
  // The stage is cleared for hiding.
  EXPECT_EQ(v.passwordField().text(), "");
  EXPECT_FALSE(v.isLoginBusy());
  EXPECT_EQ(v.toast().targetAlpha(), 0);
  EXPECT_EQ(s.controller->phase(), V3StageLoginController::LoginPhase::idle);

  // The hub gone: shown again, the remembered user signs in by the local check, without a hub token.
  s.hub.reset();
  s.controller->refreshForPresentation();
  ASSERT_TRUE(testing::runUntil([&] { return v.selectedUserID() == u1->identity.id; }));
  // The box was off at the sign-in (no user was remembered before): no password kept; typed again.
  EXPECT_EQ(s.store->remembered.count(u1->identity.id), 0u);
  typeInto(v.passwordField(), "pw-u1");
  testing::click(v.loginButton(), 74, 36);
  ASSERT_TRUE(testing::runUntil([&] { return s.logins.size() == 2; }, 30s));
  EXPECT_EQ(s.logins[1].userID, u1->identity.id);
  EXPECT_EQ(s.logins[1].username, "u1");
  EXPECT_EQ(s.logins[1].password, "pw-u1");
  EXPECT_EQ(s.logins[1].hubToken, std::nullopt);
  s.controller->finishEntering();  // nothing runs: nothing changes
  EXPECT_EQ(s.controller->phase(), V3StageLoginController::LoginPhase::idle);
}

TEST(LoginControllerGuiTest, AGoogleMirroredUserCannotPassTheLocalCheckWithItsHubUserID) {
  ControllerStage s(true);
  const std::string hubUserID = "5b0c6f7e-2a41-4d3b-8e9a-0f1e2d3c4b5a";
  s.hub->route("/login/google/config", jsonRoute(200, R"({"client_id":"cid-1.apps"})"));
  s.hub->route("/login/google", jsonRoute(200, sessionJson(hubUserID, "gina")));
  s.open();
  V3StageLoginView& v = s.view();
  ASSERT_TRUE(testing::runUntil([&] { return v.showingSignup(); }));
  testing::click(v.googleSignup());
  ASSERT_TRUE(s.toastSays("Google 授权成功，点「登录」进入"));
  ASSERT_NE(s.store->find("gina"), nullptr);

  // No saved session, the hub unreachable, the hub user id typed as the password: refused.
  hub::HubSession::clear(s.root.path(), "gina", s.secrets);
  s.hub.reset();
  ASSERT_TRUE(testing::runUntil([&] { return !v.sliding(); }, 5s));
  v.passwordField().setText(hubUserID);
  testing::click(v.loginButton(), 74, 36);
  ASSERT_TRUE(testing::runUntil([&] { return !v.isLoginBusy(); }, 30s));
  EXPECT_EQ(v.toast().text(), "用户或密码不正确。");
  EXPECT_TRUE(s.logins.empty());
}

TEST(LoginControllerGuiTest, ASignInThatHangsCountsItsSecondsAndTimesOutAfterThirty) {
  ControllerStage s(true);
  HttpRoute slow = jsonRoute(200, sessionJson("u-ann", "Ann"));
  slow.delay = 4s;
  s.hub->route("/login/password", slow);
  s.hub->route("/login/google/config", jsonRoute(200, R"({"client_id":"cid"})"));
  const kit::Uuid ann = kit::Uuid::random();
  s.store->list.push_back({{ann, "Ann"}, "pw-ann"});
  s.open();
  V3StageLoginView& v = s.view();
  ASSERT_TRUE(testing::runUntil([&] { return v.userField().text() == "Ann"; }));
  typeInto(v.passwordField(), "pw-ann");
  testing::click(v.loginButton(), 74, 36);
  ASSERT_EQ(s.controller->phase(), V3StageLoginController::LoginPhase::server);
  ASSERT_TRUE(testing::runUntil([&] { return s.hub->requestCount() == 1; }, 10s));
  // A second request and a Google press change nothing while it runs.
  v.loginButton().setLoading(false);
  testing::click(v.loginButton(), 74, 36);
  v.setLoginBusy(true);
  testing::click(v.googleLogin());
  EXPECT_FALSE(v.googleLogin().busy());
  EXPECT_FALSE(s.controller->googleRunning());
  EXPECT_EQ(s.hub->requestCount(), 1u);

  ASSERT_TRUE(testing::runUntil([&] { return s.clock.sleeperCount() > 0; }));
  s.advance(1s);
  EXPECT_EQ(v.toast().text(), "正在登录…（1 秒）");
  // The machine's clock set back an hour: the count goes on by the monotonic clock.
  s.clock.setWallTime(s.clock.now().plus(-3600));
  for (int second = 2; second <= 29; ++second) s.clock.advance(1s);
  testing::settle();
  EXPECT_EQ(v.toast().text(), "正在登录…（29 秒）");
  EXPECT_TRUE(v.isLoginBusy());
  s.advance(1s);
  EXPECT_EQ(v.toast().text(), "登录超时：30 秒内没有连上服务器，请检查网络后再点「登录」重试");
  EXPECT_TRUE(v.toast().error());
  EXPECT_FALSE(v.isLoginBusy());
  EXPECT_EQ(s.controller->phase(), V3StageLoginController::LoginPhase::idle);
  // The hung sign-in was cancelled: whatever the hub answers later, nobody enters.
  testing::runFor(4500ms);
  EXPECT_TRUE(s.logins.empty());
  EXPECT_EQ(s.store->remembered.count(ann), 0u);
  EXPECT_EQ(v.toast().text(), "登录超时：30 秒内没有连上服务器，请检查网络后再点「登录」重试");
  // The user may sign in again at once.
  testing::click(v.loginButton(), 74, 36);
  EXPECT_EQ(s.controller->phase(), V3StageLoginController::LoginPhase::server);
  s.controller->failEntering("登录后的准备没有完成：磁盘已满");
  EXPECT_EQ(s.controller->phase(), V3StageLoginController::LoginPhase::idle);
  EXPECT_EQ(v.toast().text(), "登录后的准备没有完成：磁盘已满");
  EXPECT_FALSE(v.isLoginBusy());
}

TEST(LoginControllerGuiTest, GoogleThroughTheSystemBrowserAgainstALocalAuthorisationPage) {
  PrivateDesktop desktop(true);
  if (!desktop.usable) GTEST_SKIP() << "the XDG folders were read before this test: run it in a process of its own";
  // Google's page, here a local one that sends the browser straight back with a code.
  LocalHttpsServer authorisation;
  authorisation.handle("/auth", [](const test::ReceivedRequest& request) {
    HttpRoute route;
    route.status = 302;
    route.headers = {{"Location", queryValue(request.target, "redirect_uri") + "?code=sys-code&state=" +
                                      queryValue(request.target, "state")}};
    return route;
  });
  ControllerStage s(true);
  s.systemBrowser = true;
  const std::string hubUserID = "9d8c7b6a-5f4e-4d3c-8b2a-190817161514";
  s.hub->route("/login/google/config", jsonRoute(200, R"({"client_id":"cid-sys.apps"})"));
  s.hub->handle("/login/google", [&](const test::ReceivedRequest& request) {
    if (request.body.find(R"("code":"sys-code")") == std::string::npos) return jsonRoute(400, R"({"message":"授权码无效"})");
    return jsonRoute(200, sessionJson(hubUserID, "gina"));
  });
  s.hub->route("/login/refresh", jsonRoute(200, sessionJson(hubUserID, "gina")));
  s.googleEndpoint = authorisation.url("/auth");
  s.open();
  V3StageLoginView& v = s.view();
  ASSERT_TRUE(testing::runUntil([&] { return v.showingSignup(); }));

  testing::click(v.googleSignup());
  EXPECT_TRUE(v.signupButton().loading());
  ASSERT_TRUE(testing::runUntil([&] { return v.toast().text() == "Google 授权成功，点「登录」进入"; }, 30s))
      << v.toast().text();
  EXPECT_EQ(authorisation.requestCount("/auth"), 1u);
  ASSERT_NE(s.store->find("gina"), nullptr);
  EXPECT_FALSE(v.showingSignup());
  EXPECT_EQ(v.userField().text(), "gina");
  EXPECT_EQ(v.passwordField().maskedNote(), "谷歌账号授权登录");

  // "登录" enters through the saved session.
  ASSERT_TRUE(testing::runUntil([&] { return !v.sliding(); }, 5s));
  testing::click(v.loginButton(), 74, 36);
  ASSERT_TRUE(testing::runUntil([&] { return !s.logins.empty(); }));
  EXPECT_EQ(s.logins[0].userID, s.store->find("gina")->identity.id);
  EXPECT_EQ(s.logins[0].password, "tok-gina");
  EXPECT_EQ(s.logins[0].hubToken, hubUserID);
}

TEST(LoginControllerGuiTest, GoogleWithoutAnyBrowserLeavesExactlyTheLinkOnTheClipboard) {
  PrivateDesktop desktop(false);
  if (!desktop.usable) GTEST_SKIP() << "the XDG folders were read before this test: run it in a process of its own";
  ControllerStage s(true);
  s.systemBrowser = true;
  s.hub->route("/login/google/config", jsonRoute(200, R"({"client_id":"cid-3.apps"})"));
  s.open();
  V3StageLoginView& v = s.view();
  ASSERT_TRUE(testing::runUntil([&] { return v.showingSignup(); }));
  testing::click(v.googleSignup());
  ASSERT_TRUE(testing::runUntil([&] { return v.toast().text().starts_with("打不开浏览器"); }, 30s)) << v.toast().text();
  EXPECT_TRUE(v.toast().error());
  const std::string link = clipboardText();
  EXPECT_TRUE(link.starts_with(std::string(hub::GoogleSignIn::defaultAuthorizationEndpoint) + "?client_id=cid-3.apps&"))
      << link;
  EXPECT_EQ(link.find('\n'), std::string::npos);
  testing::click(v.googleSignup());
  ASSERT_TRUE(s.toastSays("已取消 Google 登录"));
  EXPECT_FALSE(v.toast().error());
  EXPECT_FALSE(v.googleSignup().busy());
  EXPECT_FALSE(v.signupButton().loading());
}

// The users and their remembered passwords as the stage is shown, and as the user picks another one.
TEST(LoginControllerGuiTest, TheStageListsUsersAndFillsRememberedPasswords) {
  ControllerStage s(false);
  const kit::Uuid ann = kit::Uuid::random(), bob = kit::Uuid::random();
  s.store->list = {{{ann, "Ann"}, "pw-ann"}, {{bob, "Bob"}, "pw-bob"}};
  s.store->remembered = {{ann, "kept-ann"}, {bob, ""}};
  s.store->preferred = bob;
  s.store->failRemembered = true;
  s.open();
  V3StageLoginView& v = s.view();
  // The preferred user is picked and the box on; the store failing leaves the password field alone.
  ASSERT_TRUE(testing::runUntil([&] { return v.userField().text() == "Bob"; }));
  EXPECT_EQ(v.selectedUserID(), bob);
  EXPECT_TRUE(v.remember().isOn());
  testing::settle();
  EXPECT_EQ(v.passwordField().text(), "");
  EXPECT_FALSE(v.showingSignup());

  // A pick from the list fills that user's remembered password; an empty one is applied as empty.
  s.store->failRemembered = false;
  testing::click(v.userMenuButton());
  ASSERT_NE(v.userMenu(), nullptr);
  testing::settle();
  testing::click(*v.userMenu()->rows()[0]);
  ASSERT_TRUE(testing::runUntil([&] { return v.passwordField().text() == "kept-ann"; }));
  v.passwordField().setText("typed");
  testing::click(v.userMenuButton());
  testing::settle();
  testing::click(*v.userMenu()->rows()[1]);
  ASSERT_TRUE(testing::runUntil([&] { return v.selectedUserID() == bob; }));
  testing::settle();
  EXPECT_EQ(v.passwordField().text(), "");

  // A preferred user that is gone: not remembered, no password; the field's user stays.
  s.store->preferred = kit::Uuid::random();
  s.controller->refreshForPresentation();
  ASSERT_TRUE(testing::runUntil([&] { return !v.remember().isOn(); }));
  EXPECT_EQ(v.userField().text(), "Bob");
  EXPECT_EQ(v.passwordField().text(), "");
  // The shell's own notice goes on the stage in red.
  s.controller->showNotice("用户已创建；中转站未响应，请检查地址；本地用户已保留");
  EXPECT_EQ(v.toast().text(), "用户已创建；中转站未响应，请检查地址；本地用户已保留");
  EXPECT_TRUE(v.toast().error());
}

// Before its view is loaded the controller shows nothing; the shell's ending of a sign-in that does not
// run changes nothing, not even the progress text.
TEST(LoginControllerGuiTest, NoticesBeforeTheViewAndEndingsWithoutASignIn) {
  ControllerStage s(false);
  V3StageLoginController::Options options;
  options.store = s.store;
  options.dataRoot = s.root.path();
  options.productName = "调度机";
  options.secrets = &s.secrets;
  options.clock = &s.clock;
  options.blockingPool = s.pool.get_executor();
  auto controller = V3StageLoginController::create(std::move(options));
  controller->showNotice("不会出现");
  controller->finishEntering();
  EXPECT_EQ(controller->gateView(), nullptr);
  V3StageLoginView& v = controller->view();
  EXPECT_EQ(v.loginTitle().get_text(), "奥凡28 · 调度机");
  EXPECT_EQ(v.toast().text(), "");
  v.showProgress("正在准备…");
  controller->finishEntering();
  EXPECT_EQ(v.toast().text(), "正在准备…");
  EXPECT_EQ(v.toast().targetAlpha(), 1);
}

// An opener that waits for the browser it started: the stage never waits for it, and after 5 seconds
// it counts as having opened the page.
TEST(LoginControllerGuiTest, AnOpenerStillRunningAfterFiveSecondsCountsAsOpenedInRealTime) {
  PrivateDesktop desktop(false, std::string("#!/bin/sh\nexec /bin/sleep 60\n"));
  if (!desktop.usable) GTEST_SKIP() << "the XDG folders were read before this test: run it in a process of its own";
  ControllerStage s(true);
  s.systemBrowser = true;
  s.hub->route("/login/google/config", jsonRoute(200, R"({"client_id":"cid-4.apps"})"));
  s.open();
  V3StageLoginView& v = s.view();
  ASSERT_TRUE(testing::runUntil([&] { return v.showingSignup(); }));
  testing::click(v.googleSignup());
  ASSERT_TRUE(s.toastSays("正在连接服务器…（再点 Google 圆钮可取消）"));
  // The main loop keeps running while the opener runs.
  int turns = 0;
  ASSERT_TRUE(testing::runUntil(
      [&] {
        ++turns;
        return v.toast().text() == "已打开浏览器，请在浏览器里选择 Google 账号（再点 Google 圆钮可取消）";
      },
      30s));
  EXPECT_GT(turns, 10);
  EXPECT_FALSE(v.toast().error());
  EXPECT_EQ(clipboardText().find("cid-4.apps"), std::string::npos);
  testing::click(v.googleSignup());
  ASSERT_TRUE(s.toastSays("已取消 Google 登录"));
}

// A controller let go while its sign-in and its Google sign-in wait: their tasks end without effect.
TEST(LoginControllerGuiTest, ReleasingTheControllerMidSignInEndsItsTasksQuietly) {
  for (bool google : {false, true}) {
    SCOPED_TRACE(google ? "google" : "password");
    ControllerStage s(true);
    HttpRoute slow = jsonRoute(200, sessionJson("u-ann", "Ann"));
    slow.delay = 1500ms;
    s.hub->route("/login/password", slow);
    s.hub->route("/login/google/config", jsonRoute(200, R"({"client_id":"cid"})"));
    s.browser->opens = false;
    s.store->list.push_back({{kit::Uuid::random(), "Ann"}, "pw-ann"});
    s.open();
    V3StageLoginView& v = s.view();
    ASSERT_TRUE(testing::runUntil([&] { return v.userField().text() == "Ann"; }));
    if (google) {
      testing::click(v.googleLogin());
      ASSERT_TRUE(testing::runUntil([&] { return !s.browser->clipboard.empty(); }));
    } else {
      typeInto(v.passwordField(), "pw-ann");
      testing::click(v.loginButton(), 74, 36);
      ASSERT_TRUE(testing::runUntil([&] { return s.hub->requestCount() == 1; }, 10s));
    }
    std::weak_ptr<V3StageLoginController> weak = s.controller;
    s.window.unset_child();
    s.controller.reset();
    EXPECT_TRUE(weak.expired());
    testing::runFor(2s);
    EXPECT_TRUE(s.logins.empty());
    EXPECT_TRUE(s.store->remembered.empty());
  }
}

}  // namespace
}  // namespace orv::ui
