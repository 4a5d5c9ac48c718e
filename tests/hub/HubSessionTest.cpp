// Saved hub sessions: the record's JSON and derived values, the two session files in a data root,
// and the tokens kept in the secret store instead of the files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "hub/HubSession.h"
#include "kit/Json.h"
#include "kit/VirtualClock.h"
#include "support/MemorySecretItemStore.h"
#include "support/TempDir.h"

namespace orv::hub {
namespace {

HubSession makeSession(std::string userID, std::string username, std::string token = "tok-1") {
  HubSession s;
  s.userID = std::move(userID);
  s.username = std::move(username);
  s.displayName = "显示名";
  s.role = "member";
  s.status = "active";
  s.token = std::move(token);
  s.expiresAt = 1735693200.25;
  return s;
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

unsigned modeOf(const std::filesystem::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

class HubSessionTest : public ::testing::Test {
 protected:
  std::filesystem::path current() const { return dir.path() / HubSession::fileName; }
  std::filesystem::path all() const { return dir.path() / HubSession::allFileName; }
  test::TempDir dir;
  test::MemorySecretItemStore secrets;
};

TEST(HubSessionRecordTest, ValidityRolesAndUuid) {
  kit::VirtualClock clock;
  HubSession s = makeSession("0F4C2D7E-8A51-4C3B-9D2E-6A1B7C8D9E0F", "amy");
  const double now = clock.now().secondsSince1970;
  s.expiresAt = now + 60;
  EXPECT_FALSE(s.isValid(clock));
  s.expiresAt = now + 61;
  EXPECT_TRUE(s.isValid(clock));

  const struct {
    const char* role;
    bool admin;
    bool owner;
  } roles[] = {{"admin", true, false}, {"owner", true, true}, {"Admin", false, false},
               {"OWNER", false, false}, {"member", false, false}, {"", false, false}};
  for (const auto& row : roles) {
    s.role = row.role;
    EXPECT_EQ(s.isAdmin(), row.admin) << row.role;
    EXPECT_EQ(s.isOwner(), row.owner) << row.role;
  }
  EXPECT_TRUE(s.userUUID().has_value());
  s.userID = "user-7";
  EXPECT_FALSE(s.userUUID().has_value());
}

TEST(HubSessionRecordTest, JsonFormRoundTripsAndRefusesIncompleteRecords) {
  HubSession s = makeSession("u1", "amy");
  const std::string text = kit::json::write(toJson(s));
  EXPECT_EQ(text.find("has_password"), std::string::npos);  // unknown stays unwritten
  EXPECT_NE(text.find("\"expires_at\":1735693200.25"), std::string::npos) << text;
  EXPECT_EQ(kit::json::decode<HubSession>(kit::json::parse(text)), s);

  s.hasPassword = false;
  s.expiresAt = 0.1 + 0.2;  // needs 17 digits to read back the same
  auto back = kit::json::decode<HubSession>(kit::json::parse(kit::json::write(toJson(s))));
  EXPECT_EQ(back, s);
  EXPECT_EQ(back.hasPassword, std::optional<bool>(false));

  // An integer expiry is accepted; null has_password is absent.
  auto integer = kit::json::decode<HubSession>(kit::json::parse(
      R"({"user_id":"u","username":"n","display_name":"d","role":"r","status":"s","token":"t","expires_at":17,"has_password":null})"));
  EXPECT_EQ(integer.expiresAt, 17.0);
  EXPECT_FALSE(integer.hasPassword.has_value());

  const char* broken[] = {
      R"({"username":"n","display_name":"d","role":"r","status":"s","token":"t","expires_at":1})",
      R"({"user_id":"u","username":"n","display_name":"d","role":"r","status":"s","expires_at":1})",
      R"({"user_id":"u","username":"n","display_name":"d","role":"r","status":"s","token":"t","expires_at":"1"})",
      R"({"user_id":"u","username":"n","display_name":"d","role":"r","status":1,"token":"t","expires_at":1})",
      R"({"user_id":"u","username":"n","display_name":"d","role":"r","status":"s","token":"t","expires_at":1,"has_password":"yes"})",
      R"([])",
  };
  for (const char* text : broken) {
    EXPECT_THROW(kit::json::decode<HubSession>(kit::json::parse(text)), kit::json::Error) << text;
  }
}

// The token goes to the store before the files, which carry "token":"" and mode 0600.
TEST_F(HubSessionTest, SaveKeepsTokensOutOfTheFiles) {
  makeSession("u1", "amy", "secret-token-1").save(dir.path(), secrets);
  EXPECT_EQ(readText(current()).find("secret-token-1"), std::string::npos);
  EXPECT_EQ(readText(all()).find("secret-token-1"), std::string::npos);
  EXPECT_NE(readText(current()).find("\"token\":\"\""), std::string::npos);
  EXPECT_EQ(modeOf(current()), 0600u);
  EXPECT_EQ(modeOf(all()), 0600u);
  EXPECT_EQ(secrets.copy(HubSession::tokenService, "u1"), std::optional<std::string>("secret-token-1"));
  EXPECT_EQ(HubSession::load(dir.path(), secrets), makeSession("u1", "amy", "secret-token-1"));

  // Without its token anywhere a record counts as absent.
  secrets.remove(HubSession::tokenService, "u1");
  EXPECT_FALSE(HubSession::load(dir.path(), secrets));
  EXPECT_TRUE(HubSession::loadAll(dir.path(), secrets).empty());
}

TEST_F(HubSessionTest, AStoreFailureLeavesBothFilesAsTheyWere) {
  makeSession("u1", "amy").save(dir.path(), secrets);
  const std::string before = readText(current());
  secrets.setUnavailable(true);
  EXPECT_THROW(makeSession("u2", "bob").save(dir.path(), secrets), kit::SecretItemError);
  EXPECT_EQ(readText(current()), before);
  EXPECT_EQ(readText(all()).find("bob"), std::string::npos);
}

TEST_F(HubSessionTest, NamesMatchIgnoringCaseButClearNeedsTheExactName) {
  makeSession("u1", "amy").save(dir.path(), secrets);
  auto found = HubSession::load(dir.path(), "AMY", secrets);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->username, "amy");
  // Unicode folding, not ASCII only.
  makeSession("u3", "straße").save(dir.path(), secrets);
  EXPECT_EQ(HubSession::load(dir.path(), "STRASSE", secrets)->userID, "u3");

  HubSession::clear(dir.path(), "AMY", secrets);
  EXPECT_TRUE(HubSession::load(dir.path(), "amy", secrets));
  HubSession::clear(dir.path(), "straße", secrets);  // the current user: the current file goes too
  EXPECT_FALSE(HubSession::load(dir.path(), secrets));
  EXPECT_FALSE(HubSession::load(dir.path(), "straße", secrets));
  EXPECT_FALSE(secrets.copy(HubSession::tokenService, "u3"));
  EXPECT_TRUE(secrets.copy(HubSession::tokenService, "u1"));
}

TEST_F(HubSessionTest, OfSeveralCaseInsensitiveMatchesTheExactOneWinsElseTheFirst) {
  HubSession upper = makeSession("u1", "Amy", "t1");
  HubSession lower = makeSession("u2", "amy", "t2");
  HubSession shout = makeSession("u3", "AMY", "t3");
  upper.save(dir.path(), secrets);
  lower.save(dir.path(), secrets);
  shout.save(dir.path(), secrets);
  EXPECT_EQ(HubSession::loadAll(dir.path(), secrets).size(), 3u);
  EXPECT_EQ(HubSession::load(dir.path(), "amy", secrets)->userID, "u2");
  EXPECT_EQ(HubSession::load(dir.path(), "AMY", secrets)->userID, "u3");
  EXPECT_EQ(HubSession::load(dir.path(), "aMy", secrets)->userID, "u1");
}

TEST_F(HubSessionTest, SecondUserBecomesCurrentAndTheFirstStaysSaved) {
  makeSession("u1", "amy", "t1").save(dir.path(), secrets);
  makeSession("u2", "bob", "t2").save(dir.path(), secrets);
  EXPECT_EQ(HubSession::load(dir.path(), secrets)->username, "bob");
  EXPECT_EQ(HubSession::load(dir.path(), "amy", secrets)->token, "t1");

  // After clearing the current session the map still answers, token included.
  HubSession::clear(dir.path(), secrets);
  EXPECT_FALSE(std::filesystem::exists(current()));
  EXPECT_EQ(HubSession::load(dir.path(), "bob", secrets)->token, "t2");
}

TEST_F(HubSessionTest, UnreadableMapsReadAsEmpty) {
  const std::string good =
      R"({"user_id":"u1","username":"amy","display_name":"d","role":"r","status":"s","token":"","expires_at":1})";
  const std::string noToken =
      R"({"user_id":"u2","username":"bob","display_name":"d","role":"r","status":"s","expires_at":1})";
  secrets.add(HubSession::tokenService, "u1", "t1");
  const std::string maps[] = {
      "{\"amy\":" + good + ",\"bob\":" + noToken + "}",
      "[" + good + "]",
      "{\"amy\":" + good + ",\"amy\":" + good + "}",  // a repeated name
      "not json",
      std::string(HubSession::kMaxFileBytes + 1, ' '),  // too large to read
  };
  for (const auto& map : maps) {
    writeText(all(), map);
    EXPECT_TRUE(HubSession::loadAll(dir.path(), secrets).empty()) << map.substr(0, 60);
  }
  writeText(all(), "{\"amy\":" + good + "}");
  EXPECT_EQ(HubSession::loadAll(dir.path(), secrets).at("amy").token, "t1");

  // The next save over an unreadable map keeps only the saved user.
  writeText(all(), "[" + good + "]");
  makeSession("u2", "bob").save(dir.path(), secrets);
  auto map = HubSession::loadAll(dir.path(), secrets);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_TRUE(map.contains("bob"));
}

TEST_F(HubSessionTest, ClearByNameWithoutAMapWritesAnEmptyOne) {
  HubSession::clear(dir.path(), "nobody", secrets);
  EXPECT_EQ(readText(all()), "{}");
  EXPECT_EQ(modeOf(all()), 0600u);
}

// Tokens written into the files by an older build are used, then moved out at the next rewrite.
TEST_F(HubSessionTest, FileTokensAreUsedThenMovedIntoTheStore) {
  writeText(current(),
            R"({"user_id":"u1","username":"amy","display_name":"d","role":"r","status":"s","token":"old-1","expires_at":5})");
  writeText(all(),
            R"({"amy":{"user_id":"u1","username":"amy","display_name":"d","role":"r","status":"s","token":"old-1","expires_at":5},)"
            R"("cat":{"user_id":"u9","username":"cat","display_name":"d","role":"r","status":"s","token":"old-9","expires_at":5}})");
  EXPECT_EQ(HubSession::load(dir.path(), secrets)->token, "old-1");
  EXPECT_EQ(HubSession::load(dir.path(), "cat", secrets)->token, "old-9");

  makeSession("u2", "bob", "new-2").save(dir.path(), secrets);
  for (const auto& path : {current(), all()}) {
    EXPECT_EQ(readText(path).find("old-"), std::string::npos) << path;
    EXPECT_EQ(readText(path).find("new-2"), std::string::npos) << path;
  }
  EXPECT_EQ(secrets.copy(HubSession::tokenService, "u9"), std::optional<std::string>("old-9"));
  EXPECT_EQ(HubSession::load(dir.path(), "cat", secrets)->token, "old-9");
  EXPECT_EQ(HubSession::load(dir.path(), "amy", secrets)->token, "old-1");
}

TEST_F(HubSessionTest, MissingRootFailsTheFirstWrite) {
  test::TempDir other;
  const auto missing = other.path() / "absent";
  EXPECT_THROW(makeSession("u1", "amy").save(missing, secrets), kit::FileError);
  EXPECT_FALSE(HubSession::load(missing, secrets));
  HubSession::clear(missing, "amy", secrets);  // reports nothing
}

}  // namespace
}  // namespace orv::hub
