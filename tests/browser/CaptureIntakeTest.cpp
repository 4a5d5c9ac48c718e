#include <gtest/gtest.h>

#include "browser/HumanVerifiedCaptureBrowser.h"

namespace orv::browser {
namespace {

const auto kOrigin = *TrustedWebOrigin::fromUrl("https://site.test");
const auto kAccount = foundation::AccountInstanceID::validating("acct-000000000001");

struct Post {
  std::string href = "https://site.test/bet";
  std::string account = "\"acct-000000000001\"";
  std::string generation = "3";
  std::string type = "\"capture_observation\"";
  std::string payload = R"({"origin":"https://site.test","endpoint":"logout","path":"/Member/Logout","statusCode":200})";

  std::string json() const {
    kit::json::Value post = kit::json::Value::object();
    post.set("href", kit::json::Value(href));
    post.set("message", kit::json::Value(R"({"schema":"orvane-assistant.browser","version":1,"accountInstanceID":)" +
                                         account + R"(,"generation":)" + generation + R"(,"type":)" + type +
                                         R"(,"payload":)" + payload + "}"));
    return kit::json::write(post);
  }
};

std::optional<SanitizedObservation> read(const Post& post) {
  return HumanVerifiedCaptureBrowser::readRelayedCaptureMessage(post.json(), kOrigin, kAccount, 3, kit::Instant{0});
}

Post with(std::function<void(Post&)> edit) {
  Post p;
  edit(p);
  return p;
}

TEST(CaptureIntakeTest, ChecksInOrder) {
  const auto accepted = read(Post{});
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->endpoint, "logout");
  EXPECT_EQ(accepted->statusCode, 200);
  EXPECT_EQ(accepted->targetKeys, std::vector<std::string>{"shared:logout"});
  EXPECT_TRUE(read(with([](Post& p) { p.href = "https://site.test/frame/inner"; })));
  EXPECT_TRUE(read(with([](Post& p) { p.generation = "3.7"; })));

  const Post dropped[] = {
      with([](Post& p) { p.href = "https://site.test:8443/bet"; }),
      with([](Post& p) { p.href = "http://site.test/bet"; }),
      with([](Post& p) { p.href = "https://other.test/bet"; }),
      with([](Post& p) { p.account = "\"acct-000000000002\""; }),
      with([](Post& p) { p.generation = "\"3\""; }),
      with([](Post& p) { p.generation = "4"; }),
      with([](Post& p) { p.type = "\"capture_ready\""; }),
      with([](Post& p) { p.payload = R"({"origin":"https://site.test:443","endpoint":"logout","path":"/x"})"; }),
      with([](Post& p) { p.payload = R"({"origin":"https://site.test","endpoint":"takeTicket","path":"/x"})"; }),
      with([](Post& p) { p.payload = R"({"origin":"https://site.test","path":"/x"})"; }),
      with([](Post& p) { p.payload = R"({"origin":"https://site.test","endpoint":"logout"})"; }),
      with([](Post& p) { p.payload = "[]"; }),
  };
  for (const auto& post : dropped) EXPECT_FALSE(read(post)) << post.json();
  EXPECT_FALSE(HumanVerifiedCaptureBrowser::readRelayedCaptureMessage("not json", kOrigin, kAccount, 3, kit::Instant{0}));
}

TEST(CaptureIntakeTest, StatusAndDiagnosticAreReadStrictly) {
  const auto nullStatus = read(with([](Post& p) {
    p.payload = R"({"origin":"https://site.test","endpoint":"somethingNew","path":"/x","statusCode":null,
                   "submissionDiagnostic":"response_final_odds_missing","fields":{"balance":"1"}})";
  }));
  ASSERT_TRUE(nullStatus);
  EXPECT_FALSE(nullStatus->statusCode);
  EXPECT_FALSE(nullStatus->submissionDiagnostic);
  EXPECT_EQ(nullStatus->targetKeys, std::vector<std::string>{"shared:credit"});
  EXPECT_EQ(nullStatus->publicValues.at("credit"), "1");
  const auto complete = read(with([](Post& p) {
    p.payload = R"({"origin":"https://site.test","endpoint":"confirmBet","path":"/x","submissionDiagnostic":"complete"})";
  }));
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->submissionDiagnostic, "complete");
}

}  // namespace
}  // namespace orv::browser
