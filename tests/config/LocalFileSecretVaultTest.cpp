#include "config/V3LocalFileSecretVault.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "StoreTestSupport.h"
#include "config/V3UserPasswordVerifier.h"
#include "kit/Text.h"
#include "support/FaultyFileSystem.h"
#include "support/MemorySecretItemStore.h"

namespace orv::test::config {
namespace {

using E = V3LocalConfigurationError;

constexpr const char* kEmptyDocument = R"({"platformPasswords":{},"proxySecrets":{},"rememberedPasswords":{},"userPasswords":{}})";

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void spill(const std::filesystem::path& path, const std::string& bytes, mode_t mode = 0600) {
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes; }
  ::chmod(path.c_str(), mode);
}

class FileSecretVaultTest : public ::testing::Test {
 protected:
  void SetUp() override { ::chmod(dir_.path().c_str(), 0700); }

  std::filesystem::path file() const { return dir_.path() / "local-secrets.v1.json"; }
  V3LocalFileSecretVault makeVault(std::int64_t iterations = 10'000) {
    return V3LocalFileSecretVault(file(), keys_, io_.get_executor(), {.iterations = iterations, .fileSystem = &fs_});
  }
  template <class T>
  T run(asio::awaitable<T> op) {
    return await(io_, std::move(op));
  }
  template <class T>
  std::optional<E> error(asio::awaitable<T> op) {
    return awaitError(io_, std::move(op));
  }

  TempDir dir_;
  FaultyFileSystem fs_;
  std::shared_ptr<MemorySecretItemStore> keys_ = std::make_shared<MemorySecretItemStore>();
  boost::asio::io_context io_;
};

TEST_F(FileSecretVaultTest, WithoutAFileReadsSeeAnEmptyDocument) {
  auto vault = makeVault();
  EXPECT_FALSE(run(vault.hasUserPassword(kUser)));
  EXPECT_EQ(error(vault.verifyUserPassword("pw", kUser)), E::authenticationFailed);
  EXPECT_EQ(run(vault.rememberedPassword(kUser)), std::nullopt);
  EXPECT_EQ(error(vault.readPlatformPassword(*V3SecretReference::make(kPlatformReference), kUser, kAccountA)),
            E::userScopeMismatch);
  run(vault.removeSecret(*V3SecretReference::make(kPlatformReference), V3SecretOwnerAccount{kUser, kAccountA}));
  EXPECT_FALSE(std::filesystem::exists(file()));
  run(vault.removeUserPassword(kUser));
  EXPECT_EQ(slurp(file()), kEmptyDocument);
  struct ::stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(makeVault(1).iterations(), 10'000);
  EXPECT_EQ(makeVault(5'000'000).iterations(), 2'000'000);
}

TEST_F(FileSecretVaultTest, PasswordsAreVerifiedNeverStored) {
  auto vault = makeVault();
  run(vault.enrollUserPassword("first", kUser));
  run(vault.enrollUserPassword("second", kUser));
  EXPECT_EQ(error(vault.verifyUserPassword("first", kUser)), E::authenticationFailed);
  EXPECT_EQ(error(vault.verifyUserPassword("second", kUser)), std::nullopt);
  EXPECT_EQ(error(vault.verifyUserPassword("second", kOtherUser)), E::authenticationFailed);
  run(vault.replaceUserPassword("", kUser));
  EXPECT_EQ(error(vault.verifyUserPassword("", kUser)), std::nullopt);
  EXPECT_EQ(slurp(file()).find("second"), std::string::npos);
  const auto verifier = kit::json::parse(slurp(file())).at("userPasswords").at(kUser.rawValue().upperString());
  EXPECT_EQ(verifier.at("iterations").asInt64(), 10'000);
  EXPECT_EQ(verifier.at("userID").asString(), kUser.rawValue().upperString());
  run(vault.removeUserPassword(kUser));
  EXPECT_FALSE(run(vault.hasUserPassword(kUser)));
}

// The readable secrets are sealed under a key held in the secret service and bound to their entry;
// none appears in the file, and staging never reuses a reference.
TEST_F(FileSecretVaultTest, ReadableSecretsAreSealedAndScoped) {
  auto vault = makeVault();
  const auto a = run(vault.stagePlatformPassword("canary-7f3a", kUser, kAccountA));
  const auto b = run(vault.stagePlatformPassword("canary-7f3a", kUser, kAccountA));
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rawValue().size(), 57u);
  EXPECT_EQ(a.rawValue(), kit::text::toLower(a.rawValue()));
  const auto p = run(vault.stageProxySecret(V3ProxySecret::make("proxy-user", "proxy-pass"), kUser, kProxyP));
  run(vault.saveRememberedPassword("remember-me", kUser));
  const std::string bytes = slurp(file());
  for (const char* secret : {"canary-7f3a", "proxy-pass", "remember-me"}) {
    EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  }
  EXPECT_FALSE(keys_->contains("canary-7f3a"));
  EXPECT_NE(kit::json::parse(bytes).at("platformPasswords").find(a.rawValue()), nullptr);

  EXPECT_EQ(run(vault.readPlatformPassword(a, kUser, kAccountA)), "canary-7f3a");
  EXPECT_EQ(run(vault.readProxySecret(p, kUser, kProxyP)), V3ProxySecret::make("proxy-user", "proxy-pass"));
  EXPECT_EQ(run(vault.rememberedPassword(kUser)), std::optional<std::string>("remember-me"));
  EXPECT_EQ(error(vault.readPlatformPassword(a, kOtherUser, kAccountA)), E::userScopeMismatch);
  EXPECT_EQ(error(vault.readPlatformPassword(a, kUser, kAccountB)), E::userScopeMismatch);
  EXPECT_EQ(error(vault.readProxySecret(p, kUser, kProxyQ)), E::userScopeMismatch);

  // Removal looks only in the owner's kind of entry; another owner's entry stays.
  const auto before = slurp(file());
  run(vault.removeSecret(p, V3SecretOwnerAccount{kUser, kAccountA}));
  EXPECT_EQ(slurp(file()), before);
  EXPECT_EQ(error(vault.removeSecret(a, V3SecretOwnerAccount{kOtherUser, kAccountA})), E::userScopeMismatch);
  run(vault.removeSecret(a, V3SecretOwnerAccount{kUser, kAccountA}));
  EXPECT_EQ(error(vault.readPlatformPassword(a, kUser, kAccountA)), E::userScopeMismatch);
  EXPECT_EQ(run(vault.readPlatformPassword(b, kUser, kAccountA)), "canary-7f3a");
  run(vault.removeRememberedPassword(kUser));
  EXPECT_EQ(run(vault.rememberedPassword(kUser)), std::nullopt);
}

// A sealed value moved into another entry, or a lost key, opens to nothing: only that value fails.
TEST_F(FileSecretVaultTest, SealedValuesDoNotTravel) {
  auto vault = makeVault();
  const auto a = run(vault.stagePlatformPassword("one", kUser, kAccountA));
  const auto b = run(vault.stagePlatformPassword("two", kUser, kAccountB));
  auto doc = kit::json::parse(slurp(file()));
  auto& platforms = *doc.find("platformPasswords");
  const auto sealedA = platforms.at(a.rawValue()).at("password");
  platforms.find(b.rawValue())->set("password", sealedA);
  spill(file(), kit::json::write(doc));
  EXPECT_EQ(error(vault.readPlatformPassword(b, kUser, kAccountB)), E::credentialUnavailable);
  EXPECT_EQ(run(vault.readPlatformPassword(a, kUser, kAccountA)), "one");

  keys_->setUnavailable(true);
  EXPECT_EQ(error(vault.readPlatformPassword(a, kUser, kAccountA)), E::credentialUnavailable);
  EXPECT_EQ(error(vault.stagePlatformPassword("three", kUser, kAccountC)), E::credentialUnavailable);
  EXPECT_EQ(error(vault.verifyUserPassword("x", kUser)), E::authenticationFailed) << "verifiers need no key";
}

TEST_F(FileSecretVaultTest, TheOlderPlainFormIsReadAndNeverWrittenAgain) {
  const std::string user = kUser.rawValue().upperString();
  spill(file(), R"({"userPasswords":{")" + user + R"(":"plain-pw"},"rememberedPasswords":{")" + user +
                    R"(":"plain-remember"},"proxySecrets":{},"platformPasswords":{")" + std::string(kPlatformReference) +
                    R"(":{"userID":")" + user + R"(","accountID":")" + kAccountA.rawValue().upperString() +
                    R"(","password":"plain-platform"}},"extra":1})");
  auto vault = makeVault();
  EXPECT_EQ(error(vault.verifyUserPassword("plain-pw", kUser)), std::nullopt);
  EXPECT_EQ(error(vault.verifyUserPassword("plain-p", kUser)), E::authenticationFailed);
  EXPECT_TRUE(run(vault.hasUserPassword(kUser)));
  run(vault.removeRememberedPassword(kOtherUser));  // any change rewrites the whole document
  const std::string bytes = slurp(file());
  for (const char* secret : {"plain-pw", "plain-remember", "plain-platform"}) {
    EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(error(vault.verifyUserPassword("plain-pw", kUser)), std::nullopt);
  EXPECT_EQ(run(vault.rememberedPassword(kUser)), std::optional<std::string>("plain-remember"));
  EXPECT_EQ(run(vault.readPlatformPassword(*V3SecretReference::make(kPlatformReference), kUser, kAccountA)),
            "plain-platform");
}

// A document that does not decode fails every operation with the decoder's own error and is never
// overwritten.
TEST_F(FileSecretVaultTest, AnUndecodableDocumentIsLeftAlone) {
  auto vault = makeVault();
  for (const std::string& bytes : {std::string(), std::string(R"({"userPasswords":{},"proxySecrets":{},"platformPasswords":{}})"),
                                  std::string(R"({"userPasswords":{"A":1},"rememberedPasswords":{},"proxySecrets":{},"platformPasswords":{}})")}) {
    spill(file(), bytes);
    EXPECT_THROW(run(vault.hasUserPassword(kUser)), kit::json::Error);
    EXPECT_THROW(run(vault.enrollUserPassword("pw", kUser)), kit::json::Error);
    EXPECT_THROW(run(vault.removeUserPassword(kUser)), kit::json::Error);
    EXPECT_EQ(slurp(file()), bytes);
  }
}

TEST_F(FileSecretVaultTest, FilesAndFoldersThatAreNotTheUsersAloneAreRefused) {
  auto vault = makeVault();
  run(vault.enrollUserPassword("pw", kUser));
  const std::string valid = slurp(file());
  const auto other = dir_.path() / "other";
  const struct {
    const char* name;
    std::function<void()> arrange;
  } cases[] = {
      {"mode 0644", [&] { ::chmod(file().c_str(), 0644); }},
      {"owned by nobody", [&] { ASSERT_EQ(::chown(file().c_str(), 65534, 65534), 0); }},
      {"a second link", [&] { ASSERT_EQ(::link(file().c_str(), other.c_str()), 0); }},
      {"a symbolic link", [&] {
         std::filesystem::rename(file(), other);
         ASSERT_EQ(::symlink("other", file().c_str()), 0);
       }},
      {"an access ACL", [&] { fs_.reportExtendedAcl(true); }},
  };
  for (const auto& c : cases) {
    spill(file(), valid);
    c.arrange();
    EXPECT_EQ(error(vault.hasUserPassword(kUser)), E::credentialUnavailable) << c.name;
    EXPECT_EQ(error(vault.enrollUserPassword("new", kUser)), E::credentialUnavailable) << c.name;
    EXPECT_EQ(slurp(file()), valid) << c.name;
    fs_.reportExtendedAcl(false);
    std::filesystem::remove(file());
    std::filesystem::remove(other);
    spill(file(), valid);
  }
  // The folder is tested by writes only.
  ::chmod(dir_.path().c_str(), 0750);
  EXPECT_TRUE(run(vault.hasUserPassword(kUser)));
  EXPECT_EQ(error(vault.enrollUserPassword("new", kUser)), E::credentialUnavailable);
  ::chmod(dir_.path().c_str(), 0700);

  // Larger than 64 MiB: refused, not read.
  ASSERT_EQ(::truncate(file().c_str(), static_cast<off_t>(V3LocalFileSecretVault::kMaximumFileSize + 1)), 0);
  EXPECT_EQ(error(vault.hasUserPassword(kUser)), E::credentialUnavailable);
  EXPECT_EQ(std::filesystem::file_size(file()), V3LocalFileSecretVault::kMaximumFileSize + 1);
}

TEST_F(FileSecretVaultTest, AFailedWriteLeavesThePreviousDocumentAndNoTemporary) {
  auto vault = makeVault();
  run(vault.enrollUserPassword("pw", kUser));
  const std::string before = slurp(file());
  for (const auto op : {kit::FileOp::renameAt, kit::FileOp::write, kit::FileOp::fsync}) {
    fs_.fail(op, EIO);
    EXPECT_EQ(error(vault.enrollUserPassword("new", kUser)), E::persistenceFailed) << kit::toString(op);
    EXPECT_EQ(slurp(file()), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1) << kit::toString(op);
  }
  // The folder's flush comes after the rename: the new document is in place.
  fs_.fail(kit::FileOp::fsync, EIO, 1);
  EXPECT_EQ(error(vault.enrollUserPassword("new", kUser)), E::persistenceFailed);
  EXPECT_EQ(error(vault.verifyUserPassword("new", kUser)), std::nullopt);
}

}  // namespace
}  // namespace orv::test::config
