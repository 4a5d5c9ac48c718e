// Hub sessions over a real desktop secret service (gnome-keyring on a private session bus).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "hub/HubSession.h"
#include "kit/SecretItemStore.h"
#include "support/SecretServiceSession.h"
#include "support/TempDir.h"

namespace orv::hub {
namespace {

TEST(HubSessionNetTest, TokenRoundTripsThroughTheKeyring) {
  test::SecretServiceSession session;
  test::TempDir root;
  const std::string verdict = session.runInChild([&root]() -> std::string {
    auto secrets = kit::makeSecretServiceItemStore("org.orvane28.test.hubsession");
    HubSession s;
    s.userID = "5D1E0C8A-3B7F-4E2A-9C61-0F2B3A4D5E6F";
    s.username = "amy";
    s.displayName = "Amy";
    s.role = "admin";
    s.status = "active";
    s.token = "keyring-token-42";
    s.expiresAt = 1900000000.5;
    s.hasPassword = true;
    s.save(root.path(), *secrets);
    std::ifstream in(root.path() / HubSession::fileName);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find("keyring-token-42") != std::string::npos) return "the token is in the file";
    // A second store object reads what the first wrote.
    auto again = kit::makeSecretServiceItemStore("org.orvane28.test.hubsession");
    auto loaded = HubSession::load(root.path(), "AMY", *again);
    if (!loaded || !(*loaded == s)) return "the saved session did not come back whole";
    HubSession::clear(root.path(), "amy", *again);
    if (again->copy(HubSession::tokenService, s.userID)) return "clear left the token item";
    return "";
  });
  EXPECT_EQ(verdict, "");
}

}  // namespace
}  // namespace orv::hub
