#include "browser/AccountWebKitProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "AccountWebSessionTestSupport.h"
#include "browser/AccountWebKitDataStore.h"
#include "browser/AccountWebKitPlatformReadPort.h"
#include "browser/AccountWebSessionAuthority.h"
#include "foundation/AccountPlatformReadFailure.h"
#include "kit/MainThread.h"
#include "kit/VirtualClock.h"
#include "support/FakeBettingSite.h"
#include "support/MainLoopTasks.h"
#include "support/TempDir.h"

namespace orv::browser {
namespace {

using foundation::AccountPlatformReadError;
using foundation::AccountPlatformReadFailure;
using namespace std::chrono_literals;

// One account's profile on the fake site's page, with a read port of a live session.
struct ProfileBench {
  explicit ProfileBench(const std::string& path = "/bet") {
    testing::initializeGtkOnce();
    page = site.url(path);
    store = provider.makeDataStore(identifier);
    profile = AccountWebKitProfile::create(identity.userID, identity.accountID, identifier, store,
                                           AccountPlatformReadPageContract::make(page, 2000), scripts, events, clock);
    authority->activate(identity);
    port = AccountWebKitPlatformReadPort::make(kit::mainthread::executor(), identity, profile, authority, events);
  }
  ~ProfileBench() {
    auto destroyed = test::spawnOnMain(test::finished(profile->destroy()));
    (void)testing::runUntil([&] { return destroyed->done; });
    AccountWebKitDataStoreRegistry::shared().drop(identifier);
  }

  std::shared_ptr<test::MainOutcome<foundation::AccountFactsEnvelope>> startRead(
      std::optional<foundation::AccountFactsRequest> request = std::nullopt) {
    return test::spawnOnMain(port->read(request.value_or(testing::displayRequest(identity))));
  }
  // The read's failure code, or "succeeded".
  static std::string verdict(test::MainOutcome<foundation::AccountFactsEnvelope>& outcome) {
    try {
      (void)test::takeOutcome(outcome);
      return "succeeded";
    } catch (const AccountPlatformReadError& error) {
      return error.code();
    }
  }
  bool sawEvent(const std::string& code) const { return events->count(code) > 0; }

  test::TempDir root;
  test::FakeBettingSite site{"localhost"};
  test::FakeBettingSite other{"127.0.0.1"};
  testing::TrustedTestSites trusted{{&site, &other}};
  kit::VirtualClock clock;
  PersistentAccountWebKitDataStoreProvider provider{root.path()};
  kit::Uuid identifier = kit::Uuid::random();
  WebKitNetworkSession* store = nullptr;
  std::string page;
  foundation::AccountSessionIdentity identity{foundation::UserID(kit::Uuid::random()),
                                              foundation::AccountID(kit::Uuid::random()), 1,
                                              foundation::SessionInstanceID(kit::Uuid::random())};
  std::shared_ptr<testing::ScriptedReadProvider> scripts = std::make_shared<testing::ScriptedReadProvider>();
  std::shared_ptr<testing::RecordedEvents> events = std::make_shared<testing::RecordedEvents>();
  std::shared_ptr<AccountWebSessionAuthority> authority = std::make_shared<AccountWebSessionAuthority>();
  std::shared_ptr<AccountWebKitProfile> profile;
  std::shared_ptr<foundation::AccountPlatformReadPort> port;
};

TEST(AccountWebKitProfileGui, ReadsTheAccountsFactsFromItsPage) {
  ProfileBench bench;
  // Not on the fixed page yet: refused, and the request id is spent for good.
  auto early = foundation::AccountFactsRequest(testing::displayRequest(bench.identity));
  auto refused = bench.startRead(early);
  ASSERT_TRUE(testing::runUntil([&] { return refused->done; }));
  EXPECT_EQ(ProfileBench::verdict(*refused), "unavailable");

  testing::loadPage(bench.profile->webView(), bench.page);
  auto again = bench.startRead(early);
  ASSERT_TRUE(testing::runUntil([&] { return again->done; }));
  EXPECT_EQ(ProfileBench::verdict(*again), "unavailable");

  auto read = bench.startRead();
  ASSERT_TRUE(testing::runUntil([&] { return read->done; }));
  const foundation::AccountFactsEnvelope envelope = test::takeOutcome(*read);
  EXPECT_EQ(envelope.identity, bench.identity);
  EXPECT_EQ(envelope.facts.memberAccount, "member01");
  EXPECT_EQ(envelope.facts.platformQuota, foundation::DecimalAmount(*kit::Decimal::parse("1000.50")));
  EXPECT_EQ(envelope.facts.products.size(), 2u);
  EXPECT_EQ(bench.scripts->last->messageHandlerName,
            AccountWebKitProfile::messageHandlerName(envelope.requestID));
  EXPECT_EQ(bench.scripts->last->messageHandlerName.size(), 54u);
  // The two refusals came from the profile, so each read recorded its start and its end.
  EXPECT_EQ(bench.events->codes(),
            (std::vector<std::string>{"platform_read_started", "platform_read_failed:unavailable", "platform_read_started",
                                      "platform_read_failed:unavailable", "platform_read_started",
                                      "platform_read_succeeded"}));
  EXPECT_FALSE(bench.profile->isReading());
}

TEST(AccountWebKitProfileGui, RefusesAnswersFromOutsideTheReadsOwnMainFrameAndWaitsOut) {
  struct Case {
    const char* name;
    std::string path;
    // The read script (it may post from where the case says), and a step of the test while the read waits.
    std::function<std::string(const AccountPlatformReadScriptArguments&)> script;
    std::function<void(ProfileBench&)> meanwhile;
  };
  const std::vector<Case> cases = {
      {"a subframe of the fixed page", "/frame?src=%2Fbet",
       [](const AccountPlatformReadScriptArguments& a) {
         return "const inner = document.getElementById('inner').contentWindow;\n"
                "inner.webkit.messageHandlers[\"" + a.messageHandlerName + "\"].postMessage(JSON.stringify(" +
                testing::messageLiteral(a) + "));";
       },
       nullptr},
      {"the page after it left the fixed address", "/bet",
       [](const AccountPlatformReadScriptArguments& a) {
         return "history.pushState({}, '', '/elsewhere');\n"
                "setTimeout(() => { " + testing::postingScript(a) + " }, 200);";
       },
       nullptr},
      {"another origin in the read's world", "/bet",
       [](const AccountPlatformReadScriptArguments&) { return std::string("void 0;"); },
       [](ProfileBench& bench) {
         testing::loadPage(bench.profile->webView(), bench.other.url("/bet"));
         const std::string post = "window.webkit.messageHandlers[\"" + bench.scripts->last->messageHandlerName +
                                  "\"].postMessage(JSON.stringify(" + testing::messageLiteral(*bench.scripts->last) +
                                  ")); 'posted'";
         struct Box {
           bool done = false;
         } box;
         webkit_web_view_evaluate_javascript(
             bench.profile->webView(), post.c_str(), -1, AccountWebKitProfile::kScriptWorld, nullptr, nullptr,
             [](GObject* source, GAsyncResult* result, gpointer data) {
               JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
               if (value != nullptr) g_object_unref(value);
               static_cast<Box*>(data)->done = true;
             },
             &box);
         ASSERT_TRUE(testing::runUntil([&] { return box.done; }));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileBench bench(c.path);
    testing::loadPage(bench.profile->webView(), bench.page);
    if (c.path.starts_with("/frame")) {
      ASSERT_TRUE(testing::runUntil([&] {
        return testing::evaluate(bench.profile->webView(),
                                 "document.getElementById('inner').contentDocument.readyState") == "\"complete\"";
      }));
    }
    bench.scripts->make = c.script;
    auto read = bench.startRead();
    ASSERT_TRUE(testing::runUntil([&] { return bench.scripts->last.has_value(); }));
    if (c.meanwhile) c.meanwhile(bench);
    ASSERT_TRUE(testing::runUntil([&] { return bench.sawEvent("bridge_message_rejected:bridge_context_rejected"); }));
    EXPECT_FALSE(read->done);
    bench.clock.advance(2000ms);
    ASSERT_TRUE(testing::runUntil([&] { return read->done; }));
    EXPECT_EQ(ProfileBench::verdict(*read), "timeout");
    EXPECT_EQ(bench.events->count("platform_read_failed:timeout"), 1u);
  }
}

TEST(AccountWebKitProfileGui, TheSitesOwnScriptsCanNeitherSeeNorForgeTheAnswer) {
  ProfileBench bench("/hostile");
  testing::loadPage(bench.profile->webView(), bench.page);
  // A script that answers only when the test lets it, so that the page can try its luck meanwhile.
  bench.scripts->make = [](const AccountPlatformReadScriptArguments& a) {
    return "const answer = () => { " + testing::postingScript(a) + " };\n"
           "const wait = setInterval(() => { if (document.title === 'go') { clearInterval(wait); answer(); } }, 20);";
  };
  auto read = bench.startRead();
  ASSERT_TRUE(testing::runUntil([&] { return bench.scripts->last.has_value(); }));
  const std::string name = bench.scripts->last->messageHandlerName;
  EXPECT_EQ(testing::evaluate(bench.profile->webView(),
                              "typeof (window.webkit && window.webkit.messageHandlers[\"" + name + "\"])"),
            "\"undefined\"");
  EXPECT_EQ(testing::evaluate(bench.profile->webView(),
                              "try { window.webkit.messageHandlers[\"" + name + "\"].postMessage('{}'); 'posted' } "
                              "catch (e) { 'refused' }"),
            "\"refused\"");
  testing::evaluate(bench.profile->webView(), "document.title = 'go'; true");
  ASSERT_TRUE(testing::runUntil([&] { return read->done; }));
  EXPECT_EQ(ProfileBench::verdict(*read), "succeeded");
  EXPECT_EQ(bench.events->count("bridge_message_rejected:bridge_context_rejected"), 0u);
  // The page's own spies (its JSON.parse, fetch and XMLHttpRequest) saw nothing of the read.
  EXPECT_EQ(testing::evaluate(bench.profile->webView(), "JSON.stringify(window.__hostileSeen)"), "\"[]\"");
}

TEST(AccountWebKitProfileGui, AnAnswerToAnotherRequestIsSkippedAndOneForAnotherPeriodEndsTheRead) {
  ProfileBench bench;
  testing::loadPage(bench.profile->webView(), bench.page);
  // First an answer naming another request (kept waiting), then the right one.
  bench.scripts->make = [](const AccountPlatformReadScriptArguments& a) {
    AccountPlatformReadScriptArguments other = a;
    other.requestID = foundation::RequestID(kit::Uuid::random());
    return testing::postingScript(other) + "\n" + testing::postingScript(a);
  };
  auto read = bench.startRead();
  ASSERT_TRUE(testing::runUntil([&] { return read->done; }));
  EXPECT_EQ(ProfileBench::verdict(*read), "succeeded");
  ASSERT_TRUE(testing::runUntil([&] { return bench.sawEvent("bridge_message_rejected:bridge_request_rejected"); }));
  const auto rejected = bench.events->all();
  const auto requestRejection = std::find_if(rejected.begin(), rejected.end(), [](const AccountWebSessionEvent& e) {
    return e.reasonCode == "bridge_request_rejected";
  });
  ASSERT_NE(requestRejection, rejected.end());
  EXPECT_EQ(requestRejection->requestID, bench.scripts->last->requestID);  // the pending read's, not the stranger's

  // A display read expects no period: an answer naming one ends it as unavailable.
  bench.scripts->make = [](const AccountPlatformReadScriptArguments& a) {
    AccountPlatformReadScriptArguments withPeriod = a;
    withPeriod.targetPeriod = foundation::PeriodID::make("3281234");
    return testing::postingScript(withPeriod);
  };
  auto wrongPeriod = bench.startRead();
  ASSERT_TRUE(testing::runUntil([&] { return wrongPeriod->done; }));
  EXPECT_EQ(ProfileBench::verdict(*wrongPeriod), "unavailable");
  ASSERT_TRUE(testing::runUntil([&] { return bench.sawEvent("bridge_message_rejected:bridge_schema_rejected"); }));
}

TEST(AccountWebKitProfileGui, CancellingEndsOnlyTheReadOfThatRequestAndSession) {
  ProfileBench bench;
  testing::loadPage(bench.profile->webView(), bench.page);
  bench.scripts->make = [](const AccountPlatformReadScriptArguments&) { return std::string("void 0;"); };
  const foundation::AccountFactsRequest request = testing::displayRequest(bench.identity);
  auto read = bench.startRead(request);
  ASSERT_TRUE(testing::runUntil([&] { return bench.profile->isReading(); }));

  // Another generation's identity, or another request, cancels nothing.
  foundation::AccountSessionIdentity older = bench.identity;
  older.generation = 2;
  bench.profile->cancel(request.requestID, older);
  auto otherRequest = test::spawnOnMain(test::finished(bench.port->cancel(foundation::RequestID(kit::Uuid::random()))));
  ASSERT_TRUE(testing::runUntil([&] { return otherRequest->done; }));
  testing::runFor(50ms);
  EXPECT_FALSE(read->done);

  auto cancelled = test::spawnOnMain(test::finished(bench.port->cancel(request.requestID)));
  ASSERT_TRUE(testing::runUntil([&] { return read->done && cancelled->done; }));
  EXPECT_EQ(ProfileBench::verdict(*read), "cancelled");
  EXPECT_EQ(bench.events->codes(), (std::vector<std::string>{"platform_read_started", "platform_read_failed:cancelled"}));
  // The request id is spent even so.
  auto again = bench.startRead(request);
  ASSERT_TRUE(testing::runUntil([&] { return again->done; }));
  EXPECT_EQ(ProfileBench::verdict(*again), "unavailable");
}

TEST(AccountWebKitProfileGui, DestroyingTheProfileEndsItsReadAsSessionChanged) {
  ProfileBench bench;
  testing::loadPage(bench.profile->webView(), bench.page);
  bench.scripts->make = [](const AccountPlatformReadScriptArguments&) { return std::string("void 0;"); };
  auto read = bench.startRead();
  ASSERT_TRUE(testing::runUntil([&] { return bench.profile->isReading(); }));
  auto destroyed = test::spawnOnMain(test::finished(bench.profile->destroy()));
  ASSERT_TRUE(testing::runUntil([&] { return read->done && destroyed->done; }));
  EXPECT_EQ(ProfileBench::verdict(*read), "session_changed");
  EXPECT_EQ(bench.profile->webView(), nullptr);
  // A second destroy returns at once; later reads hear the same.
  auto twice = test::spawnOnMain(test::finished(bench.profile->destroy()));
  ASSERT_TRUE(testing::runUntil([&] { return twice->done; }));
  auto later = bench.startRead();
  ASSERT_TRUE(testing::runUntil([&] { return later->done; }));
  EXPECT_EQ(ProfileBench::verdict(*later), "session_changed");
  EXPECT_EQ(bench.events->codes(), (std::vector<std::string>{"platform_read_started", "platform_read_failed:session_changed",
                                                             "platform_read_started", "platform_read_failed:session_changed"}));
}

}  // namespace
}  // namespace orv::browser
