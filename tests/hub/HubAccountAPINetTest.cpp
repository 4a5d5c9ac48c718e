// The hub account service client against local HTTPS hubs that share one pinned test certificate,
// each on its own loopback address so that redirects can name them by host.
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>

#include "hub/GoogleSignIn.h"
#include "hub/HubAccountAPI.h"
#include "hub/HubSettings.h"
#include "kit/Base64.h"
#include "kit/Http.h"
#include "kit/Json.h"
#include "kit/Url.h"
#include "support/LocalHttpsServer.h"
#include "support/LocalPorts.h"
#include "support/MemorySecretItemStore.h"
#include "support/TempDir.h"
#include "support/TestCertificate.h"

namespace orv::hub {
namespace {

using namespace std::chrono_literals;
using test::HttpRoute;
using test::LocalHttpsServer;
using test::ReceivedRequest;

std::string loginAnswer(const std::string& username, const std::string& extra = "") {
  return R"({"user_id":"u-)" + username + R"(","username":")" + username +
         R"(","display_name":"D","role":"admin","status":"","token":"tok-)" + username +
         R"(","expires_at":1900000000.5,"has_password":true)" + extra + "}";
}

HttpRoute jsonRoute(int status, std::string body, std::chrono::milliseconds delay = 0ms) {
  HttpRoute route;
  route.status = status;
  route.headers = {{"Content-Type", "application/json"}};
  route.body = std::move(body);
  route.delay = delay;
  return route;
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

class HubAccountAPINetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useHubSettings(std::make_shared<kit::SettingsStore>());
    HubServerDirectory::setShared(std::nullopt);
  }
  void TearDown() override {
    HubServerDirectory::setShared(std::nullopt);
    pool.join();
    blocking.join();
  }

  LocalHttpsServer& addServer(const std::string& host) {
    servers.push_back(std::make_unique<LocalHttpsServer>(certificate, host));
    return *servers.back();
  }
  // The server as a directory entry: its line port one below the API port.
  static HubServerAddress entryOf(const LocalHttpsServer& server, std::optional<std::string> id = std::nullopt) {
    return HubServerAddress{std::move(id), server.host(), static_cast<std::uint16_t>(server.port() - 1), std::nullopt};
  }
  HubServerDirectory directoryOf(std::vector<HubServerAddress> entries, bool pinned = true) {
    HubServerDirectory d;
    d.servers = std::move(entries);
    if (pinned) d.certificateDER = kit::base64::encode(certificate.der());
    return d;
  }
  std::shared_ptr<HubAccountAPI> api(const HubServerDirectory& d, double timeout = 2) {
    return std::make_shared<HubAccountAPI>(pool.get_executor(), blocking.get_executor(), d, timeout);
  }
  template <class T>
  T await(asio::awaitable<T> operation) {
    return asio::co_spawn(pool, std::move(operation), asio::use_future).get();
  }
  // The error of an operation that must fail ("<code>|<message>").
  template <class T>
  std::string failure(asio::awaitable<T> operation) {
    try {
      await(std::move(operation));
    } catch (const HubAccountError& error) {
      return error.code() + "|" + error.message();
    }
    return "succeeded";
  }

  test::TestCertificate certificate;
  std::vector<std::unique_ptr<LocalHttpsServer>> servers;
  asio::thread_pool pool{2};
  asio::thread_pool blocking{4};
};

// Three servers, the first refusing connections: the second answers, both session files keep the
// token out, and the next API object starts with the second.
TEST_F(HubAccountAPINetTest, FailsOverToTheSecondAndRemembersIt) {
  auto& second = addServer("127.0.0.2");
  auto& third = addServer("127.0.0.3");
  second.route("/login/password", jsonRoute(200, loginAnswer("amy")));
  third.route("/login/password", jsonRoute(200, loginAnswer("third")));
  HubServerAddress refusing{"s1", "127.0.0.1", 1, test::unusedLocalPort()};
  auto directory = directoryOf({refusing, entryOf(second, "s2"), entryOf(third, "s3")});

  HubSession session = await(api(directory)->loginPassword("amy", "pw 1"));
  EXPECT_EQ(session.username, "amy");
  EXPECT_EQ(session.status, "active");  // "" on the wire
  EXPECT_EQ(session.hasPassword, std::optional<bool>(true));
  EXPECT_EQ(third.requestCount(), 0u);
  ASSERT_EQ(second.requests().size(), 1u);
  const auto request = second.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(kit::json::parse(request.body), kit::json::parse(R"({"username":"amy","password":"pw 1"})"));

  test::TempDir root;
  test::MemorySecretItemStore secrets;
  session.save(root.path(), secrets);
  for (const char* file : {HubSession::fileName, HubSession::allFileName}) {
    const std::string text = readText(root.path() / file);
    EXPECT_NE(text.find("\"token\":\"\""), std::string::npos) << file;
    EXPECT_EQ(text.find("tok-amy"), std::string::npos) << file;
  }
  EXPECT_EQ(secrets.copy(HubSession::tokenService, "u-amy"), std::optional<std::string>("tok-amy"));

  // The login window's way: a fresh object over the installed directory.
  EXPECT_EQ(HubAccountAPI::fromShared(pool.get_executor(), blocking.get_executor()), nullptr);
  HubServerDirectory::setShared(directory);
  auto fresh = HubAccountAPI::fromShared(pool.get_executor(), blocking.get_executor());
  ASSERT_NE(fresh, nullptr);
  auto order = await(fresh->serverOrder());
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0].id, std::optional<std::string>("s2"));
  EXPECT_EQ(order[1].id, std::optional<std::string>("s1"));
}

TEST_F(HubAccountAPINetTest, OneDeadServerIsTriedThreeTimes) {
  auto& dead = addServer("127.0.0.1");
  dead.route("/login/refresh", jsonRoute(200, loginAnswer("amy"), 3s));
  const std::string message = failure(api(directoryOf({entryOf(dead)}), 0.3)->refresh("amy", "t"));
  EXPECT_EQ(message.rfind("no_server|服务器连不上（已试 1 台）：", 0), 0u) << message;
  EXPECT_GT(message.size(), std::string("no_server|服务器连不上（已试 1 台）：").size());
  EXPECT_EQ(dead.requestCount("/login/refresh"), 3u);

  // A listener that never answers the handshake fails the same way.
  test::SilentListener silent;
  HubServerAddress quiet{std::nullopt, "127.0.0.1", 1, silent.port()};
  EXPECT_EQ(failure(api(directoryOf({quiet}), 0.2)->refresh("amy", "t")).rfind("no_server|服务器连不上（已试 1 台）：", 0),
            0u);
}

// Transport failures move round the list: five requests for three servers, in the order 1 2 3 1 2.
TEST_F(HubAccountAPINetTest, ThreeFailingServersGetFiveRequestsInTurn) {
  std::mutex mutex;
  std::vector<std::string> order;
  std::vector<HubServerAddress> entries;
  for (const char* host : {"127.0.0.1", "127.0.0.2", "127.0.0.3"}) {
    auto& server = addServer(host);
    server.handle("/login/password", [&mutex, &order, host](const ReceivedRequest&) {
      std::lock_guard lock(mutex);
      order.push_back(host);
      return jsonRoute(200, "{}", 2s);  // answers too late
    });
    entries.push_back(entryOf(server));
  }
  const std::string message = failure(api(directoryOf(entries), 0.25)->loginPassword("a", "b"));
  EXPECT_EQ(message.rfind("no_server|服务器连不上（已试 3 台）：", 0), 0u) << message;
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<std::string>{"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.1", "127.0.0.2"}));
}

TEST_F(HubAccountAPINetTest, EndlessRedirectsEndWithoutATransportError) {
  auto& a = addServer("127.0.0.2");
  auto& b = addServer("127.0.0.3");
  auto redirectTo = [](const LocalHttpsServer& target) {
    return jsonRoute(409, R"({"redirect":{"primary":{"host":")" + target.host() + R"(","port":1}}})");
  };
  a.route("/login/password", redirectTo(b));
  b.route("/login/password", redirectTo(a));
  EXPECT_EQ(failure(api(directoryOf({entryOf(a), entryOf(b)}))->loginPassword("a", "b")),
            "no_server|服务器连不上（已试 2 台）");
  EXPECT_EQ(a.requestCount() + b.requestCount(), 4u);
}

// A redirect that names the primary and announces a new list: the next request goes to the primary,
// the list is adopted and stored, and the primary is remembered.
TEST_F(HubAccountAPINetTest, RedirectToThePrimaryAdoptsTheAnnouncedList) {
  test::TempDir root;
  auto& a = addServer("127.0.0.2");
  auto& primary = addServer("127.0.0.3");
  HubServerDirectory directory = directoryOf({entryOf(a, "a"), entryOf(primary, "p")});
  directory.save(root.path());
  ASSERT_TRUE(HubServerDirectory::install(root.path(), std::nullopt));

  const std::string announced = R"([{"id":"p2","host":"127.0.0.3","port":1,"status_port":)" +
                                std::to_string(primary.port()) + R"(},{"id":"a2","host":"127.0.0.2","port":)" +
                                std::to_string(a.port() - 1) + R"(},{"host":"bad","port":0}])";
  a.route("/login/refresh", jsonRoute(409, R"({"redirect":{"primary":{"host":"127.0.0.3"},"servers":)" + announced + "}}"));
  primary.route("/login/refresh", jsonRoute(200, loginAnswer("amy")));
  auto client = api(directory);
  EXPECT_EQ(await(client->refresh("amy", "t")).username, "amy");
  EXPECT_EQ(a.requestCount(), 1u);
  EXPECT_EQ(primary.requestCount(), 1u);
  auto order = await(client->serverOrder());
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0].id, std::optional<std::string>("p2"));
  EXPECT_EQ(HubServerDirectory::shared()->servers, order);
  EXPECT_NE(readText(root.path() / HubServerDirectory::fileName).find("p2"), std::string::npos);
  EXPECT_EQ(HubServerDirectory::lastGoodServerKey(), std::optional<std::string>("p2"));
}

TEST_F(HubAccountAPINetTest, ErrorAnswersEndTheCallWithoutTryingOthers) {
  const struct {
    int status;
    const char* body;
    const char* expected;
  } rows[] = {
      {409, R"({"note":"no redirect"})", "http_409|HTTP 409"},
      {409, R"({"redirect":{"primary":{"port":5}}})", "http_409|HTTP 409"},
      {500, "<html><body>Internal Server Error</body></html>", "http_500|HTTP 500"},
      {401, R"({"error":"bad_password","message":"密码不对"})", "bad_password|密码不对"},
      {403, R"({"error":"disabled"})", "disabled|disabled"},
      {404, "", "http_404|HTTP 404"},
  };
  for (const auto& row : rows) {
    servers.clear();
    auto& first = addServer("127.0.0.2");
    auto& second = addServer("127.0.0.3");
    first.route("/login/password", jsonRoute(row.status, row.body));
    second.route("/login/password", jsonRoute(200, loginAnswer("amy")));
    EXPECT_EQ(failure(api(directoryOf({entryOf(first), entryOf(second)}))->loginPassword("a", "b")), row.expected)
        << row.body;
    EXPECT_EQ(second.requestCount(), 0u);
  }
}

TEST_F(HubAccountAPINetTest, AnotherCertificateIsNeverTrusted) {
  test::TestCertificate other;
  LocalHttpsServer impostor(other, "127.0.0.2");
  impostor.route("/login/password", jsonRoute(200, loginAnswer("amy")));
  HubServerAddress entry{std::nullopt, "127.0.0.2", 1, impostor.port()};
  const std::string pinned = failure(api(directoryOf({entry}))->loginPassword("a", "b"));
  EXPECT_EQ(pinned.rfind("no_server|服务器连不上（已试 1 台）：", 0), 0u) << pinned;
  EXPECT_NE(pinned.find("pinned"), std::string::npos) << pinned;  // the pin decided, not a time-out
  // Without a pin the system's store decides: a self-made certificate is not in it.
  const std::string unpinned = failure(api(directoryOf({entry}, false))->loginPassword("a", "b"));
  EXPECT_EQ(unpinned.rfind("no_server|", 0), 0u) << unpinned;
  EXPECT_EQ(impostor.requestCount(), 0u);
}

TEST_F(HubAccountAPINetTest, GoogleLoginWaitsLongerThanOtherPaths) {
  auto& slow = addServer("127.0.0.2");
  slow.route("/login/password", jsonRoute(200, loginAnswer("amy"), 1200ms));
  slow.route("/login/google", jsonRoute(200, loginAnswer("amy"), 1200ms));
  auto client = api(directoryOf({entryOf(slow)}), 0.5);
  EXPECT_EQ(failure(client->loginPassword("a", "b")).rfind("no_server|", 0), 0u);
  EXPECT_EQ(await(client->loginGoogle("c", "v", "http://127.0.0.1:1/callback")).username, "amy");
}

TEST_F(HubAccountAPINetTest, CancellingTheCallerEndsTheCallWithoutFailover) {
  auto& slow = addServer("127.0.0.2");
  auto& next = addServer("127.0.0.3");
  slow.route("/login/password", jsonRoute(200, loginAnswer("amy"), 3s));
  next.route("/login/password", jsonRoute(200, loginAnswer("amy")));
  auto client = api(directoryOf({entryOf(slow), entryOf(next)}), 5);
  auto strand = asio::make_strand(pool);
  asio::cancellation_signal signal;
  auto result = asio::co_spawn(strand, client->loginPassword("a", "b"),
                               asio::bind_cancellation_slot(signal.slot(), asio::use_future));
  const auto began = std::chrono::steady_clock::now();
  while (slow.requestCount() == 0 && std::chrono::steady_clock::now() - began < 5s) std::this_thread::sleep_for(5ms);
  asio::post(strand, [&signal] { signal.emit(asio::cancellation_type::terminal); });
  try {
    result.get();
    ADD_FAILURE() << "the call succeeded";
  } catch (const boost::system::system_error& error) {
    EXPECT_EQ(error.code(), asio::error::operation_aborted);
  } catch (const std::exception& error) {
    ADD_FAILURE() << error.what();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
  EXPECT_EQ(next.requestCount(), 0u);
}

TEST_F(HubAccountAPINetTest, ServersThatCannotBeAddressedCountAsFailedAttempts) {
  auto& good = addServer("127.0.0.2");
  good.route("/login/password", jsonRoute(200, loginAnswer("amy")));
  HubServerAddress maxPort{std::nullopt, "127.0.0.1", 65535, std::nullopt};
  HubServerAddress pathHost{std::nullopt, "127.0.0.2/x", 1, good.port()};
  HubServerAddress userHost{std::nullopt, "evil@127.0.0.2", 1, good.port()};
  EXPECT_EQ(await(api(directoryOf({maxPort, pathHost, userHost, entryOf(good)}))->loginPassword("a", "b")).username,
            "amy");
  EXPECT_EQ(HubAccountAPI::base({std::nullopt, "::1", 1, 443}), std::optional<std::string>("https://[::1]:443"));
  EXPECT_EQ(HubAccountAPI::base({std::nullopt, "h.example", 8000, std::nullopt}),
            std::optional<std::string>("https://h.example:8001"));
  EXPECT_FALSE(HubAccountAPI::base(maxPort));
  EXPECT_FALSE(HubAccountAPI::base(pathHost));
  EXPECT_FALSE(HubAccountAPI::base(userHost));
}

TEST_F(HubAccountAPINetTest, EmptyListAndGoogleClientIdentifier) {
  auto empty = api(directoryOf({}));
  EXPECT_EQ(failure(empty->sendCode("a@b.c", "register", "")), "no_server|没有可用的服务器");
  EXPECT_EQ(failure(empty->googleClientID()), "no_server|服务器连不上，暂时不能用 Google 登录");

  auto& html = addServer("127.0.0.2");
  html.route("/login/google/config", HttpRoute{200, {}, "<html>maintenance</html>"});
  HubServerAddress closed{"c", "127.0.0.1", 1, test::unusedLocalPort()};
  EXPECT_EQ(failure(api(directoryOf({entryOf(html, "h"), closed}))->googleClientID()),
            "no_google|服务器没有配置谷歌登录");
  EXPECT_EQ(failure(api(directoryOf({closed}))->googleClientID()), "no_server|服务器连不上，暂时不能用 Google 登录");

  auto& configured = addServer("127.0.0.3");
  configured.route("/login/google/config", jsonRoute(200, R"({"client_id":"cid.apps"})"));
  EXPECT_EQ(await(api(directoryOf({closed, entryOf(html, "h"), entryOf(configured, "g")}))->googleClientID()), "cid.apps");
  EXPECT_EQ(HubServerDirectory::lastGoodServerKey(), std::optional<std::string>("g"));

  // sendCode ignores what comes back, even an empty body.
  configured.route("/login/email/send", HttpRoute{200, {}, ""});
  await(api(directoryOf({entryOf(configured)}))->sendCode("a@b.c", "reset", "amy"));
  EXPECT_EQ(kit::json::parse(configured.requests().back().body),
            kit::json::parse(R"({"email":"a@b.c","purpose":"reset","username":"amy"})"));
  // A login that gets an empty 200 fails with the decoding error.
  configured.route("/login/email/register", HttpRoute{200, {}, ""});
  EXPECT_THROW(await(api(directoryOf({entryOf(configured)}))->registerEmail("a@b.c", "1234", "n", "p")),
               kit::json::Error);
}

TEST(HubAccountAPISessionTest, LoginAnswersBecomeSessions) {
  useHubSettings(std::make_shared<kit::SettingsStore>());
  HubServerDirectory::setShared(std::nullopt);
  auto s = HubAccountAPI::session(kit::json::parse(loginAnswer("amy", R"(,"servers":[])")));
  EXPECT_EQ(s.status, "active");
  EXPECT_EQ(s.token, "tok-amy");
  EXPECT_EQ(s.expiresAt, 1900000000.5);
  auto kept = HubAccountAPI::session(kit::json::parse(
      R"({"user_id":"u","username":"n","display_name":"d","role":"r","status":"frozen","token":"t","expires_at":1})"));
  EXPECT_EQ(kept.status, "frozen");
  EXPECT_THROW(HubAccountAPI::session(kit::json::parse(R"({"user_id":"u","username":"n"})")), kit::json::Error);

  // Announced servers go to the installed directory; bad entries are skipped, an empty list changes nothing.
  HubServerDirectory installed;
  installed.servers = {{"x", "h", 1, std::nullopt}};
  HubServerDirectory::setShared(installed);
  HubAccountAPI::session(kit::json::parse(loginAnswer("amy", R"(,"servers":[])")));
  EXPECT_EQ(HubServerDirectory::shared()->servers, installed.servers);
  HubAccountAPI::session(kit::json::parse(loginAnswer(
      "amy", R"(,"servers":[{"host":"a","port":7000,"status_port":70000},{"host":"b","port":1.5},{"port":3},)"
             R"({"host":"c","port":0,"id":"c1","status_port":443}])")));
  const std::vector<HubServerAddress> expected = {{std::nullopt, "a", 7000, std::nullopt}, {"c1", "c", 0, 443}};
  EXPECT_EQ(HubServerDirectory::shared()->servers, expected);
  HubServerDirectory::setShared(std::nullopt);
}

// The whole Google sign-in: the hub gives the client identifier, a local "Google" sends the browser
// back to the loopback listener with a code, and the hub, as Google's token endpoint would, accepts
// the code only with the verifier whose S256 challenge was in the authorisation URL.
TEST_F(HubAccountAPINetTest, GoogleSignInEndToEnd) {
  auto& hub = addServer("127.0.0.2");
  LocalHttpsServer google(certificate);
  std::mutex mutex;
  std::string challengeSeen;
  hub.route("/login/google/config", jsonRoute(200, R"({"client_id":"cid.apps"})"));
  google.handle("/o/oauth2/v2/auth", [&](const ReceivedRequest& request) {
    auto url = kit::Url::parse("https://x" + request.target);
    std::map<std::string, std::string> query;
    std::stringstream items(url->query.value_or(""));
    for (std::string item; std::getline(items, item, '&');) {
      const auto equals = item.find('=');
      query[item.substr(0, equals)] = kit::percentDecode(item.substr(equals + 1)).value_or("");
    }
    if (query["client_id"] != "cid.apps" || query["code_challenge_method"] != "S256") return jsonRoute(400, "{}");
    {
      std::lock_guard lock(mutex);
      challengeSeen = query["code_challenge"];
    }
    HttpRoute redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", query["redirect_uri"] + "?state=" + query["state"] + "&code=4%2F0Acode"}};
    return redirect;
  });
  hub.handle("/login/google", [&](const ReceivedRequest& request) {
    auto body = kit::json::parse(request.body);
    std::lock_guard lock(mutex);
    if (body.at("code").asString() != "4/0Acode" ||
        GoogleSignIn::codeChallenge(body.at("code_verifier").asString()) != challengeSeen) {
      return jsonRoute(400, R"({"error":"invalid_grant","message":"授权码无效"})");
    }
    return jsonRoute(200, loginAnswer("gina"));
  });

  auto client = api(directoryOf({entryOf(hub)}));
  const std::string clientID = await(client->googleClientID());
  auto flow = GoogleSignIn::create(pool.get_executor(), kit::SystemClock::instance(),
                                   google.url("/o/oauth2/v2/auth"));
  const auto started = await(flow->start(clientID));
  auto code = asio::co_spawn(pool, flow->waitForCode(), asio::use_future);

  // The browser: follows Google's redirect to the loopback listener.
  kit::http::HttpClient browser;
  kit::http::HttpRequest toGoogle;
  toGoogle.url = started.authorizationURL;
  toGoogle.caPem = certificate.certificatePem();
  const auto atGoogle = browser.perform(toGoogle);
  ASSERT_EQ(atGoogle.status, 302);
  kit::http::HttpRequest back;
  back.url = *atGoogle.headers.get("Location");
  const auto page = browser.perform(back);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body.size(), 185u);
  EXPECT_EQ(page.body, GoogleSignIn::successPage);

  const std::string received = code.get();
  EXPECT_EQ(received, "4/0Acode");
  HubSession session = await(client->loginGoogle(received, started.verifier, started.redirectURI));
  EXPECT_EQ(session.username, "gina");
  EXPECT_EQ(kit::json::parse(hub.requests().back().body).at("redirect_uri").asString(), started.redirectURI);
  // A wrong verifier is refused by the hub.
  EXPECT_EQ(failure(client->loginGoogle(received, "wrong", started.redirectURI)), "invalid_grant|授权码无效");
}

}  // namespace
}  // namespace orv::hub
