#include "browser/HumanVerifiedCaptureBrowser.h"

#include <gtest/gtest.h>

#include <memory>

#include "WebKitTestSupport.h"
#include "browser/AccountWebKitDataStore.h"
#include "kit/MainThread.h"
#include "kit/Url.h"
#include "kit/VirtualClock.h"
#include "support/FakeBettingSite.h"
#include "support/ProxyProcess.h"
#include "support/SecretServiceSession.h"
#include "browser/SystemAccountSecretVault.h"
#include "support/TempDir.h"

namespace orv::browser {
namespace {

using namespace std::chrono_literals;
using testing::evaluate;
using testing::runFor;
using testing::runUntil;
using Kind = AccountProxyConfiguration::Kind;

// An account browser on a fresh data root with the fake site trusted, and what its callbacks saw.
class BrowserGuiTest : public ::testing::Test {
 protected:
  BrowserGuiTest() { testing::initializeGtkOnce(); }

  struct Account {
    std::unique_ptr<HumanVerifiedCaptureBrowser> browser;
    int finished = 0;
    int proxyFailures = 0;
    std::vector<std::string> blockedHosts;
    std::vector<SanitizedObservation> observations;
  };

  std::unique_ptr<Account> open(std::string_view accountName, const AccountProxyConfiguration& proxy = AccountProxyConfiguration(Kind::direct),
                                const AccountProxyCredentialStoring* store = nullptr, std::string home = {}) {
    auto account = std::make_unique<Account>();
    HumanVerifiedCaptureBrowser::Options options;
    options.dataStoreRoot = root.path() / "web";
    options.clock = clock;
    SingleAccountProxyCredentialStore none(*AccountProxyCredentialReference::make("unused-reference"), {});
    account->browser = std::make_unique<HumanVerifiedCaptureBrowser>(
        userID, foundation::AccountInstanceID::validating(std::string("account-") + std::string(accountName) + "-0001"), 1,
        home.empty() ? site.url("/") : home, proxy, foundation::PlatformPasswordKeychainReference::generate(), std::nullopt,
        nullptr, store != nullptr ? *store : none, options);
    Account* a = account.get();
    a->browser->onNavigationFinished = [a] { ++a->finished; };
    a->browser->onProxyAuthenticationFailure = [a] { ++a->proxyFailures; };
    a->browser->onNavigationBlocked = [a](const std::string& host) { a->blockedHosts.push_back(host); };
    a->browser->onSanitizedObservation = [a](const SanitizedObservation& o) { a->observations.push_back(o); };
    return account;
  }

  // Navigates and waits for the load to end (finished or failed).
  static bool load(Account& account, const std::string& url) {
    int before = account.finished;
    account.browser->navigate(url);
    return runUntil([&] { return account.finished > before; });
  }

  static std::string text(Account& account, const std::string& id) {
    return evaluate(account.browser->webView(), "document.getElementById('" + id + "')?.textContent ?? null");
  }

  static std::string uri(Account& account) {
    const char* u = webkit_web_view_get_uri(account.browser->webView());
    return u != nullptr ? u : "";
  }

  // Forgets every account store, as a new run of the program would start.
  void restartStores(const std::vector<Account*>& accounts) {
    (void)accounts;
    for (const auto& name : {"a", "b"}) {
      auto id = AccountWebsiteDataStoreIdentifier::make(
          userID, foundation::AccountInstanceID::validating(std::string("account-") + name + "-0001"));
      AccountWebKitDataStoreRegistry::shared().drop(id);
    }
  }

  test::TempDir root;
  kit::Uuid userID = kit::Uuid::random();
  test::FakeBettingSite site{"localhost"};
  test::FakeBettingSite other{"127.0.0.1"};
  testing::TrustedTestSites trusted{{&site, &other}};
  kit::Clock* clock = &kit::SystemClock::instance();
};

SingleAccountProxyCredentialStore credentials(std::string reference, std::string user, std::string password) {
  return SingleAccountProxyCredentialStore(*AccountProxyCredentialReference::make(reference),
                                           AccountProxyCredential{std::move(user), std::move(password)});
}

TEST_F(BrowserGuiTest, TwoAccountsThroughTheirOwnProxiesKeepTheirOwnCookiesAcrossARestart) {
  test::ProxyProcess tinyproxy(test::ProxyProcess::Kind::tinyproxy,
                               {.credentials = test::ProxyProcess::Credentials{"alice", "s3cret-A"},
                                .connectPorts = {site.port()}});
  test::ProxyProcess microsocks(test::ProxyProcess::Kind::microsocks,
                                {.credentials = test::ProxyProcess::Credentials{"bob", "p@ss:w/rd%"}, .connectPorts = {}});
  // The passwords come from the real keyring of the test program's session bus.
  SystemAccountSecretVault vault(userID);
  auto referenceA = vault.stageProxyCredential(std::nullopt, "alice", "s3cret-A");
  auto referenceB = vault.stageProxyCredential(std::nullopt, "bob", "p@ss:w/rd%");
  SystemAccountProxyCredentialStore storeA;
  SystemAccountProxyCredentialStore& storeB = storeA;
  AccountProxyConfiguration proxyA(Kind::httpConnect, "127.0.0.1", tinyproxy.port(), referenceA);
  AccountProxyConfiguration proxyB(Kind::socks5, "127.0.0.1", microsocks.port(), referenceB);
  {
    auto a = open("a", proxyA, &storeA);
    auto b = open("b", proxyB, &storeB);
    EXPECT_EQ(a->browser->proxyEgressEndpoint(), "127.0.0.1:" + std::to_string(tinyproxy.port()));
    EXPECT_EQ(a->browser->effectiveProxyConfigurationCount(), 1);
    int finishedA = a->finished;
    int finishedB = b->finished;
    a->browser->navigate(site.url("/login?account=A"));
    b->browser->navigate(site.url("/login?account=B"));
    ASSERT_TRUE(runUntil([&] { return a->finished > finishedA && b->finished > finishedB; }));
    EXPECT_EQ(text(*a, "state"), "\"已登录 A\"");
    EXPECT_EQ(text(*b, "state"), "\"已登录 B\"");
    EXPECT_EQ(a->proxyFailures + b->proxyFailures, 0);
  }
  EXPECT_NE(tinyproxy.output().find("CONNECT localhost:" + std::to_string(site.port())), std::string::npos)
      << tinyproxy.output();
  EXPECT_EQ(site.requestsTo("/login?account=A").size(), 1u);
  EXPECT_NE(microsocks.output().find("connected to localhost:" + std::to_string(site.port())), std::string::npos)
      << microsocks.output();

  restartStores({});
  auto a = open("a", proxyA, &storeA);
  auto b = open("b", proxyB, &storeB);
  ASSERT_TRUE(load(*a, site.url("/whoami?from=A")));
  ASSERT_TRUE(load(*b, site.url("/whoami?from=B")));
  EXPECT_EQ(text(*a, "cookie"), "\"session=A\"");
  EXPECT_EQ(text(*b, "cookie"), "\"session=B\"");
  // HttpOnly: the page's own scripts cannot read it.
  EXPECT_EQ(evaluate(a->browser->webView(), "document.cookie"), "\"\"");
}

TEST_F(BrowserGuiTest, AWrongProxyPasswordIsReportedOnce) {
  struct Case {
    test::ProxyProcess::Kind proxyKind;
    Kind kind;
  };
  for (const Case& c : {Case{test::ProxyProcess::Kind::tinyproxy, Kind::httpConnect},
                        Case{test::ProxyProcess::Kind::microsocks, Kind::socks5}}) {
    SCOPED_TRACE(toString(c.kind));
    test::ProxyProcess proxy(c.proxyKind, {.credentials = test::ProxyProcess::Credentials{"carol", "right"},
                                           .connectPorts = {site.port()}});
    auto store = credentials("proxy-credentials.v1.c", "carol", "wrong");
    auto account = open("a", AccountProxyConfiguration(c.kind, "127.0.0.1", proxy.port(),
                                                       AccountProxyCredentialReference::make("proxy-credentials.v1.c")),
                        &store);
    ASSERT_TRUE(load(*account, site.url("/")));
    ASSERT_TRUE(load(*account, site.url("/whoami")));
    EXPECT_EQ(account->proxyFailures, 1);
    EXPECT_EQ(site.requestsTo("/").size(), 0u);
    restartStores({});
  }
}

TEST_F(BrowserGuiTest, AppliedProxyCarriesTheNextLoad) {
  test::ProxyProcess first(test::ProxyProcess::Kind::tinyproxy, {.credentials = std::nullopt, .connectPorts = {site.port()}});
  test::ProxyProcess second(test::ProxyProcess::Kind::tinyproxy, {.credentials = std::nullopt, .connectPorts = {site.port()}});
  SingleAccountProxyCredentialStore none(*AccountProxyCredentialReference::make("unused-reference"), {});
  auto account = open("a", AccountProxyConfiguration(Kind::httpConnect, "127.0.0.1", first.port()), &none);
  ASSERT_TRUE(load(*account, site.url("/")));
  std::string tunnel = "CONNECT localhost:" + std::to_string(site.port());
  EXPECT_NE(first.output().find(tunnel), std::string::npos) << first.output();
  EXPECT_EQ(second.output().find(tunnel), std::string::npos);

  account->browser->applyProxyConfiguration(AccountProxyConfiguration(Kind::httpConnect, "127.0.0.1", second.port()), none);
  EXPECT_EQ(account->browser->proxyEgressEndpoint(), "127.0.0.1:" + std::to_string(second.port()));
  // The network process takes new proxy settings in its own time: a load that starts while it does
  // may end failed (the new proxy sees the connection closed before any request). Ask again.
  bool shown = false;
  for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
    ASSERT_TRUE(load(*account, site.url("/whoami")));
    shown = text(*account, "cookie") != "null";
  }
  ASSERT_TRUE(shown) << uri(*account);
  EXPECT_NE(second.output().find(tunnel), std::string::npos) << second.output();
  EXPECT_EQ(text(*account, "cookie"), "\"\"");

  account->browser->applyProxyConfiguration(AccountProxyConfiguration(Kind::direct), none);
  EXPECT_EQ(account->browser->effectiveProxyConfigurationCount(), 0);
  EXPECT_EQ(account->browser->proxyEgressEndpoint(), std::nullopt);
  // A record whose credential cannot be read changes nothing.
  EXPECT_THROW(account->browser->applyProxyConfiguration(
                   AccountProxyConfiguration(Kind::socks5, "127.0.0.1", 1080,
                                             AccountProxyCredentialReference::make("missing-reference")),
                   none),
               ProxyCredentialStoreError);
  EXPECT_EQ(account->browser->proxyEgressKind(), Kind::direct);
  EXPECT_EQ(account->browser->effectiveProxyConfigurationCount(), 0);
}

TEST_F(BrowserGuiTest, MainFrameLeavingTheOriginIsRefusedAndCountedWhileAForeignFrameLoads) {
  std::string foreign = other.url("/");
  struct Case {
    const char* name;
    std::string start;
    std::function<void(Account&)> trigger;
  };
  std::vector<Case> cases = {
      {"script jump", site.url("/jump?to=" + kit::percentEncode(foreign)), nullptr},
      {"blank link", site.url("/popup?to=" + kit::percentEncode(foreign)),
       [](Account& a) { evaluate(a.browser->webView(), "document.getElementById('popup').click(); true"); }},
      // The load starts on the trusted origin and the server sends it elsewhere.
      {"redirect", site.url("/"),
       [&](Account& a) { a.browser->navigate(site.url("/redirect?to=" + kit::percentEncode(foreign))); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto account = open("a");
    ASSERT_TRUE(load(*account, c.start));
    if (c.trigger) c.trigger(*account);
    ASSERT_TRUE(runUntil([&] { return account->browser->blockedNavigationCount() >= 1; }));
    runFor(300ms);
    EXPECT_EQ(account->browser->blockedNavigationCount(), 1);
    EXPECT_EQ(account->blockedHosts, std::vector<std::string>{"127.0.0.1"});
    // The document shown is still the trusted one.
    EXPECT_EQ(evaluate(account->browser->webView(), "location.origin"), "\"" + site.origin() + "\"");
    restartStores({});
  }

  auto account = open("a");
  ASSERT_TRUE(load(*account, site.url("/frame?src=" + kit::percentEncode(foreign))));
  ASSERT_TRUE(runUntil([&] { return !other.requestsTo("/").empty(); }));
  runFor(200ms);
  EXPECT_EQ(account->browser->blockedNavigationCount(), 0);
  EXPECT_EQ(uri(*account), site.url("/frame?src=" + kit::percentEncode(foreign)));
}

TEST_F(BrowserGuiTest, NavigateRefusesOtherOriginsAndTheOwnersVetoHoldsTheTopLevel) {
  auto account = open("a");
  for (const std::string& url : {"http://localhost:" + std::to_string(site.port()) + "/", other.url("/"),
                                 std::string("https://localhost:1/")}) {
    account->browser->navigate(url);
  }
  EXPECT_EQ(account->browser->blockedNavigationCount(), 3);
  EXPECT_EQ(account->browser->navigationRequestCount(), 0);
  EXPECT_EQ(account->blockedHosts, (std::vector<std::string>{"localhost", "127.0.0.1", "localhost"}));

  ASSERT_TRUE(load(*account, "https://LOCALHOST:" + std::to_string(site.port()) + "/Member/Exit"));
  EXPECT_EQ(account->browser->navigationRequestCount(), 1);
  EXPECT_TRUE(account->observations.empty());

  int vetoes = 0;
  account->browser->onTopLevelNavigationRequested = [&vetoes] {
    ++vetoes;
    return false;
  };
  account->browser->navigate(site.url("/whoami"));
  runUntil([&] { return vetoes > 0; });
  runFor(300ms);
  EXPECT_EQ(account->browser->blockedNavigationCount(), 3);  // a veto is not counted
  // The vetoed load is stopped as it starts (its request may already be out): the page stays.
  EXPECT_EQ(evaluate(account->browser->webView(), "location.pathname"), "\"/Member/Exit\"");
}

TEST_F(BrowserGuiTest, StopRemovesTheCaptureScriptForGood) {
  auto account = open("a");
  ASSERT_TRUE(load(*account, site.url("/")));
  EXPECT_EQ(evaluate(account->browser->webView(), "typeof window.__orvane28PassiveCaptureInstalled"), "\"boolean\"");
  account->browser->stop();
  account->browser->stop();
  EXPECT_FALSE(account->browser->captureUserScriptInstalled());
  EXPECT_EQ(account->browser->installedMessageHandlerCount(), 0);
  runUntil([&] { return evaluate(account->browser->webView(), "typeof window.__orvane28PassiveCaptureInstalled") == "\"undefined\""; });
  EXPECT_EQ(evaluate(account->browser->webView(), "typeof window.__orvane28PassiveCaptureInstalled"), "\"undefined\"");
  ASSERT_TRUE(account->browser->reload());
  runUntil([&] { return account->finished >= 2; });
  EXPECT_EQ(evaluate(account->browser->webView(), "typeof window.__orvane28PassiveCaptureInstalled"), "\"undefined\"");
}

TEST_F(BrowserGuiTest, WipeRemovesTheCookie) {
  auto account = open("a");
  ASSERT_TRUE(load(*account, site.url("/login?account=A")));
  ASSERT_TRUE(load(*account, site.url("/whoami")));
  EXPECT_EQ(text(*account, "cookie"), "\"session=A\"");

  std::optional<bool> wiped;
  asio::co_spawn(kit::mainthread::executor(), account->browser->removeOwnedWebsiteDataAndVerify(),
                 [&wiped](std::exception_ptr, bool result) { wiped = result; });
  ASSERT_TRUE(runUntil([&] { return wiped.has_value(); }));
  EXPECT_TRUE(*wiped);
  ASSERT_TRUE(load(*account, site.url("/whoami")));
  EXPECT_EQ(text(*account, "cookie"), "\"\"");
}

TEST_F(BrowserGuiTest, UpdatingTheHomeToAnotherOriginShowsAnEmptyDocumentThere) {
  auto account = open("a");
  ASSERT_TRUE(load(*account, site.url("/")));
  account->browser->updateTrustedHomeURL(site.url("/other/path"));
  EXPECT_TRUE(account->browser->captureUserScriptInstalled());
  for (const std::string& bad : {std::string("http://localhost/"), std::string("https://user:pw@localhost/"),
                                 std::string("https://:8443/")}) {
    EXPECT_THROW(account->browser->updateTrustedHomeURL(bad), WebSessionControllerError) << bad;
  }
  account->browser->updateTrustedHomeURL(other.url("/home"));
  EXPECT_FALSE(account->browser->captureUserScriptInstalled());
  EXPECT_EQ(account->browser->trustedOrigin(), *TrustedWebOrigin::fromUrl(other.origin()));
  ASSERT_TRUE(runUntil([&] { return uri(*account) == other.url("/home"); }));
  EXPECT_EQ(account->browser->blockedNavigationCount(), 0);
}

TEST_F(BrowserGuiTest, LoadTimeLimitStopsAHangingPage) {
  kit::VirtualClock virtualClock;
  clock = &virtualClock;
  site.on("/hang", [](const test::ReceivedRequest&) {
    auto route = test::FakeBettingSite::html("<p>late</p>");
    route.delay = 20s;
    return route;
  });
  auto account = open("a");
  account->browser->navigate(site.url("/hang"));
  ASSERT_TRUE(runUntil([&] { return !site.requestsTo("/hang").empty(); }));
  EXPECT_TRUE(webkit_web_view_is_loading(account->browser->webView()));
  runUntil([&] { return virtualClock.sleeperCount() > 0; });
  virtualClock.advance(59s);
  runFor(100ms);
  EXPECT_TRUE(webkit_web_view_is_loading(account->browser->webView()));
  virtualClock.advance(1s);
  ASSERT_TRUE(runUntil([&] { return account->finished > 0; }));
  EXPECT_FALSE(webkit_web_view_is_loading(account->browser->webView()));
}

TEST_F(BrowserGuiTest, ConstructionRefusesAnUntrustedHomeAndAnUnreadableCredential) {
  for (const char* home : {"http://localhost/", "https:///x", "https://localhost:0/"}) {
    EXPECT_THROW(open("a", AccountProxyConfiguration(Kind::direct), nullptr, home), WebSessionControllerError) << home;
  }
  SingleAccountProxyCredentialStore none(*AccountProxyCredentialReference::make("unused-reference"), {});
  try {
    open("a", AccountProxyConfiguration(Kind::socks5, "127.0.0.1", 1080, AccountProxyCredentialReference::make("absent-ref")),
         &none);
    ADD_FAILURE() << "no error";
  } catch (const ProxyCredentialStoreError& e) {
    EXPECT_EQ(e.errorCase(), AccountProxyCredentialStoreError::notFound);
  }
  EXPECT_THROW(open("a", AccountProxyConfiguration(Kind::socks5, "127.0.0.1", 0), &none), BrowserProfileError);
  auto fresh = open("a");
  EXPECT_EQ(fresh->browser->state(), HumanVerifiedCaptureState::awaitingHumanVerification);
  EXPECT_FALSE(fresh->browser->reload());
  EXPECT_FALSE(fresh->browser->goBack());
  EXPECT_EQ(fresh->browser->proxyEgressEndpoint(), std::nullopt);
}

}  // namespace
}  // namespace orv::browser

namespace orv::browser {
namespace {

TEST_F(BrowserGuiTest, TheProviderGivesTheRegistrysStoreAndRemovesItWithItsFolder) {
  PersistentAccountWebKitDataStoreProvider provider(root.path() / "web");
  auto identifier = AccountWebKitProfileIdentifier::make(foundation::UserID(userID), foundation::AccountID(kit::Uuid::random()));
  WebKitNetworkSession* store = provider.makeDataStore(identifier);
  EXPECT_EQ(provider.makeDataStore(identifier), store);
  auto folder = AccountWebKitDataStoreRegistry::folder(root.path() / "web", identifier);
  ASSERT_TRUE(std::filesystem::is_directory(folder / "data"));
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  EXPECT_EQ(AccountBrowserProfile::effectiveProxyConfigurationCount(store), 0);

  std::optional<std::string> outcome;
  asio::co_spawn(kit::mainthread::executor(), provider.removeDataStore(identifier, store),
                 [&outcome](std::exception_ptr error) { outcome = error ? "error" : "done"; });
  ASSERT_TRUE(runUntil([&] { return outcome.has_value(); }));
  EXPECT_EQ(*outcome, "done");
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(AccountWebKitDataStoreRegistry::shared().contains(identifier));
}

}  // namespace
}  // namespace orv::browser

namespace orv::browser {
namespace {

TEST_F(BrowserGuiTest, NavigationStateFollowsHistoryAndTheViewMovesBetweenContainers) {
  auto account = open("a");
  std::vector<AccountBrowserNavigationState> states;
  EXPECT_FALSE(account->browser->goBack());
  account->browser->onNavigationStateChange = [&states](const AccountBrowserNavigationState& s) { states.push_back(s); };
  ASSERT_TRUE(load(*account, site.url("/")));
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), (AccountBrowserNavigationState{false, false, true}));
  ASSERT_TRUE(load(*account, site.url("/whoami")));
  EXPECT_EQ(states.back(), (AccountBrowserNavigationState{true, false, true}));
  int finished = account->finished;
  EXPECT_TRUE(account->browser->goBack());
  ASSERT_TRUE(runUntil([&] { return account->finished > finished; }));
  EXPECT_EQ(states.back(), (AccountBrowserNavigationState{false, true, true}));
  EXPECT_EQ(account->browser->navigationRequestCount(), 2);

  auto* first = GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)));
  auto* second = GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)));
  account->browser->attach(first);
  EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(account->browser->webView())), first);
  account->browser->attach(second);
  EXPECT_EQ(gtk_widget_get_first_child(first), nullptr);
  EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(account->browser->webView())), second);
  account->browser->detachFromDisplay();
  EXPECT_EQ(gtk_widget_get_first_child(second), nullptr);
  g_object_unref(first);
  g_object_unref(second);
}

}  // namespace
}  // namespace orv::browser

namespace orv::browser {
namespace {

TEST_F(BrowserGuiTest, ASiteChallengeIsCancelledWithoutADialogOrAProxyReport) {
  site.on("/private", [](const test::ReceivedRequest&) {
    auto route = test::FakeBettingSite::html("<p id=\"state\">需要登录</p>", 401);
    route.headers.emplace_back("WWW-Authenticate", "Basic realm=\"site\"");
    return route;
  });
  auto account = open("a");
  ASSERT_TRUE(load(*account, site.url("/private")));
  runFor(200ms);
  EXPECT_EQ(account->proxyFailures, 0);
  EXPECT_EQ(site.requestsTo("/private").size(), 1u);  // no retry with a credential
}

}  // namespace
}  // namespace orv::browser
