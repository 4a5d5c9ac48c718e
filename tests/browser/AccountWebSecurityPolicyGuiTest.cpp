#include "browser/AccountWebSecurityPolicy.h"

#include <gtest/gtest.h>

#include "WebKitTestSupport.h"
#include "browser/AccountBrowserProfile.h"
#include "browser/AccountWebKitDataStore.h"
#include "kit/Url.h"
#include "support/FakeBettingSite.h"
#include "support/LocalPorts.h"
#include "support/TempDir.h"

namespace orv::browser {
namespace {

using namespace std::chrono_literals;

TEST(AccountWebSecurityPolicyGui, ReportsNavigationsAndLoadsNewWindowsInPlace) {
  testing::initializeGtkOnce();
  test::TempDir root;
  test::FakeBettingSite site{"localhost"};
  test::FakeBettingSite other{"127.0.0.1"};
  testing::TrustedTestSites trusted{{&site, &other}};
  auto identifier = kit::Uuid::random();
  WebKitNetworkSession* session = AccountWebKitDataStoreRegistry::shared().session(root.path(), identifier);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, "user-content-manager",
                                            content, nullptr));
  g_object_ref_sink(view);

  std::vector<AccountWebNavigationEvent> events;
  std::vector<AccountWebNavigationTraceEvent> traces;
  {
    AccountWebSecurityPolicy policy({*TrustedWebOrigin::fromUrl(site.origin())},
                                    [&events](const AccountWebNavigationEvent& e) { events.push_back(e); },
                                    [&traces](const AccountWebNavigationTraceEvent& t) { traces.push_back(t); });
    policy.install(view);
    EXPECT_TRUE(policy.isTrustedBridgeOrigin(TrustedWebOrigin::fromUrl(site.url("/x"))));

    std::string start = site.url("/popup?to=" + kit::percentEncode(other.url("/")));
    webkit_web_view_load_uri(view, start.c_str());
    ASSERT_TRUE(testing::runUntil([&] { return !events.empty() && events.back().kind == AccountWebNavigationEvent::Kind::finished; }));
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, AccountWebNavigationEvent::Kind::started);
    EXPECT_EQ(events[1], (AccountWebNavigationEvent{AccountWebNavigationEvent::Kind::committed, start, 0}));
    EXPECT_EQ(traces.front(), (AccountWebNavigationTraceEvent{AccountWebNavigationTraceEvent::Kind::started, start, 0}));

    testing::evaluate(view, "document.getElementById('popup').click(); true");
    ASSERT_TRUE(testing::runUntil([&] {
      const char* uri = webkit_web_view_get_uri(view);
      return uri != nullptr && std::string(uri) == other.url("/") && events.back().kind == AccountWebNavigationEvent::Kind::finished;
    }));

    events.clear();
    traces.clear();
    std::string refused = "https://127.0.0.1:" + std::to_string(test::unusedLocalPort()) + "/";
    webkit_web_view_load_uri(view, refused.c_str());
    ASSERT_TRUE(testing::runUntil([&] {
      return std::any_of(events.begin(), events.end(), [](const auto& e) { return e.kind == AccountWebNavigationEvent::Kind::failed; });
    }));
    auto failed = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.kind == AccountWebNavigationEvent::Kind::failed; });
    auto tracedFailure = std::find_if(traces.begin(), traces.end(), [](const auto& t) { return t.kind == AccountWebNavigationTraceEvent::Kind::failed; });
    ASSERT_NE(failed, events.end());
    ASSERT_NE(tracedFailure, traces.end());
    EXPECT_EQ(failed->errorCode, tracedFailure->errorCode);
  }
  g_object_unref(view);
  g_object_unref(content);
  AccountWebKitDataStoreRegistry::shared().drop(identifier);
}

}  // namespace
}  // namespace orv::browser
