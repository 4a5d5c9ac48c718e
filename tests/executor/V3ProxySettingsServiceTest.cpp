#include <gtest/gtest.h>

#include <limits>

#include "executor/V3ProxySettingsFixture.h"
#include "kit/Channel.h"

namespace orv::executor {
namespace {

using namespace std::chrono_literals;
using test::proxysvc::kProxyUser;
using ProxyFix = test::proxysvc::ProxySettingsFixture;
using ProxyErr = V3ProxySettingsBackendError;
using ProxyOutcome = V3ProxyConnectivityDisplayOutcome;

TEST(ProxySettingsServiceTest, CreationNormalisesKindPortAndHostAndRefusesBadInput) {
  ProxyFix f;
  const struct {
    const char* kind;
    const char* listed;
  } kinds[] = {{"socks5", "SOCKS5"}, {"HTTP", "HTTP"}, {"socks", "HTTP"}, {" SOCKS5", "HTTP"}};
  int n = 0;
  for (const auto& k : kinds) {
    const std::string name = "节点" + std::to_string(n++);
    f.run(f.service()->createProxy(name, k.kind, " EXAMPLE.Org ", " 8080 ", "", "", false));
    const auto list = f.run(f.service()->listProxies());
    ASSERT_EQ(list.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(list.back().kind, k.listed) << k.kind;
    EXPECT_EQ(list.back().host, "example.org");
    EXPECT_EQ(list.back().port, "8080");
    EXPECT_EQ(list.back().name, name);
    EXPECT_FALSE(list.back().hasCredential);
    EXPECT_FALSE(list.back().credentialMissing);
  }
  EXPECT_EQ(f.calls, std::vector<std::string>(4, "catalog"));
  f.calls.clear();
  for (const char* port : {"8a", "", "65536", "+80", "0"}) {
    EXPECT_EQ(f.errorOf(f.service()->createProxy("新", "HTTP", "h", port, "", "", false)), ProxyErr::invalidInput)
        << port;
  }
  EXPECT_EQ(f.errorOf(f.service()->createProxy("新", "HTTP", "user@host", "80", "", "", false)), ProxyErr::invalidInput);
  EXPECT_EQ(f.errorOf(f.service()->createProxy("  ", "HTTP", "h", "80", "", "", false)), ProxyErr::invalidInput);
  EXPECT_EQ(f.errorOf(f.service()->createProxy("新", "HTTP", "h", "80", std::string(1025, 'u'), "p", false)),
            ProxyErr::invalidInput);
  EXPECT_EQ(f.run(f.store->proxies(kProxyUser)).size(), 4u);
  EXPECT_TRUE(f.calls.empty());
}

TEST(ProxySettingsServiceTest, DuplicateNamesByCaseOrSpacesAcrossAllNodes) {
  ProxyFix f;
  const auto node = f.create("Node A");
  f.create("History", "", "", true);
  for (const char* name : {"node a", " Node A ", "HISTORY"}) {
    EXPECT_EQ(f.errorOf(f.service()->createProxy(name, "HTTP", "h", "80", "", "", false)), ProxyErr::duplicateName)
        << name;
  }
  // A rename to its own name in other case is allowed; to another node's name it is not.
  f.run(f.service()->updateProxy(node.proxyID, "NODE A", "HTTP", "h", "80", "", "", false));
  EXPECT_EQ(f.stored(node.proxyID).displayName, "NODE A");
  EXPECT_EQ(f.errorOf(f.service()->updateProxy(node.proxyID, "history", "HTTP", "h", "80", "", "", false)),
            ProxyErr::duplicateName);
}

TEST(ProxySettingsServiceTest, EditsRaiseTheRevisionClearTheCheckAndMapWriteRefusals) {
  for (const bool withLifecycle : {false, true}) {
    ProxyFix f;
    if (withLifecycle) f.useLifecycle();
    const auto node = f.create("节点A", "u", "p");
    f.run(f.store->saveProxyCheck(kProxyUser, node.proxyID, 1, "12ms"));
    f.run(f.service()->updateProxy(node.proxyID, "节点A", "socks5", "127.0.0.1", "1081", "u", "", false));
    auto record = f.stored(node.proxyID);
    EXPECT_EQ(record.revision, 2u);
    EXPECT_EQ(record.port, 1081);
    EXPECT_FALSE(record.checkedText);
    EXPECT_EQ(f.secretOf(node.proxyID)->password(), "p");
    EXPECT_EQ(f.calls.back(), "changed " + node.proxyID.upperString());
    // Port 0 and a host with "@" pass the input rules and are refused by the write.
    for (const auto& [host, port] : {std::pair{"127.0.0.1", "0"}, std::pair{"a@b", "80"}}) {
      EXPECT_EQ(f.errorOf(f.service()->updateProxy(node.proxyID, "节点A", "HTTP", host, port, "u", "", false)),
                ProxyErr::persistenceFailed);
    }
    EXPECT_EQ(f.errorOf(f.service()->updateProxy(node.proxyID, "节点A", "HTTP", "h", "8a", "u", "", false)),
              ProxyErr::invalidInput);
    EXPECT_EQ(f.stored(node.proxyID).revision, 2u);
    f.calls.clear();
    EXPECT_EQ(f.errorOf(f.service()->updateProxy(kit::Uuid::random(), "x", "HTTP", "h", "80", "", "", false)),
              ProxyErr::notFound);
    EXPECT_TRUE(f.calls.empty());
  }
}

TEST(ProxySettingsServiceTest, TheCredentialsOfAnEdit) {
  const struct {
    const char* storedUser;
    const char* storedPassword;
    bool unreadable;
    const char* user;
    const char* password;
    std::optional<ProxyErr> error;
    std::optional<std::pair<std::string, std::string>> after;  // none: no credential
  } rows[] = {
      {"", "", false, "", "", {}, {}},
      {"", "", false, "nu", "", {}, std::pair{"nu", ""}},
      {"u", "p", false, "", "", {}, std::pair{"", "p"}},
      {"u", "", false, "", "", {}, {}},
      {"u", "p", false, "u2", "p2", {}, std::pair{"u2", "p2"}},
      {"u", "p", true, "u3", "p3", {}, std::pair{"u3", "p3"}},
      {"u", "p", true, "u3", "", ProxyErr::persistenceFailed, {}},
  };
  for (const auto& row : rows) {
    ProxyFix f;
    const auto node = f.create("节点", row.storedUser, row.storedPassword);
    if (row.unreadable) f.loseSecret(node.proxyID);
    const auto error =
        f.errorOf(f.service()->updateProxy(node.proxyID, "节点", "HTTP", "h", "80", row.user, row.password, false));
    const std::string label = std::string(row.storedUser) + "/" + row.storedPassword + " -> " + row.user + "/" +
                              row.password;
    EXPECT_EQ(error, row.error) << label;
    if (row.error) {
      EXPECT_EQ(f.stored(node.proxyID).revision, 1u) << label;
      continue;
    }
    const auto secret = f.secretOf(node.proxyID);
    EXPECT_EQ(secret.has_value(), row.after.has_value()) << label;
    if (secret && row.after) {
      EXPECT_EQ(secret->username(), row.after->first) << label;
      EXPECT_EQ(secret->password(), row.after->second) << label;
    }
  }
  // The same pair typed again writes no new secret.
  ProxyFix f;
  const auto node = f.create("节点", "u", "p");
  f.run(f.service()->updateProxy(node.proxyID, "节点", "HTTP", "h", "80", "u", "p", false));
  EXPECT_EQ(f.stored(node.proxyID).credentialReference, node.credentialReference);
}

TEST(ProxySettingsServiceTest, ReplacingAMissingCredential) {
  ProxyFix f;
  const auto node = f.create("节点", "u", "p");
  EXPECT_EQ(f.errorOf(f.service()->updateProxy(node.proxyID, "节点", "HTTP", "h", "80", "", "", false, true)),
            ProxyErr::persistenceFailed);
  EXPECT_EQ(f.stored(node.proxyID).revision, 1u);
  EXPECT_EQ(f.secretOf(node.proxyID)->password(), "p");

  f.loseSecret(node.proxyID);
  auto list = f.run(f.service()->listProxies());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].hasCredential);
  EXPECT_TRUE(list[0].credentialMissing);
  EXPECT_EQ(list[0].username, "");
  f.run(f.service()->updateProxy(node.proxyID, "节点", "HTTP", "h", "80", "n", "q", false, true));
  EXPECT_EQ(f.secretOf(node.proxyID)->username(), "n");
  f.loseSecret(node.proxyID);
  f.run(f.service()->updateProxy(node.proxyID, "节点", "HTTP", "h", "80", "", "", false, true));
  EXPECT_FALSE(f.stored(node.proxyID).credentialReference);

}

TEST(ProxySettingsServiceTest, ARefusedChangeIsRolledBack) {
  for (const bool withLifecycle : {false, true}) {
    ProxyFix f;
    if (withLifecycle) f.useLifecycle();
    const auto node = f.create("节点", "u", "p");
    const auto id = node.proxyID.upperString();
    // Refused once: the previous record and secret at found revision + 1, no failure callback.
    f.changeFailures = 1;
    f.calls.clear();
    EXPECT_EQ(f.errorOf(f.service()->updateProxy(node.proxyID, "新名", "HTTP", "h", "81", "u2", "p2", false)),
              ProxyErr::persistenceFailed);
    auto record = f.stored(node.proxyID);
    EXPECT_EQ(record.revision, 3u);
    EXPECT_EQ(record.displayName, "节点");
    EXPECT_EQ(record.port, 1080);
    EXPECT_EQ(f.secretOf(node.proxyID)->password(), "p");
    EXPECT_EQ(f.calls, (std::vector<std::string>{"changed " + id, "changed " + id}));
    // Refused twice: the forced write, and the failure callback once.
    f.changeFailures = 2;
    f.calls.clear();
    EXPECT_EQ(f.errorOf(f.service()->updateProxy(node.proxyID, "新名", "HTTP", "h", "81", "u2", "p2", false)),
              ProxyErr::persistenceFailed);
    EXPECT_EQ(f.calls, (std::vector<std::string>{"changed " + id, "changed " + id, "failed " + id}));
    EXPECT_EQ(f.stored(node.proxyID).displayName, "节点");
  }
}

TEST(ProxySettingsServiceTest, ARefusedChangeOfAHistoryNodeKeepsTheCallbacksErrorAndWritesNothingBack) {
  ProxyFix f;
  const auto node = f.create("采集", "", "", true);
  f.changeFailures = 1;
  EXPECT_THROW(f.run(f.service()->updateProxy(node.proxyID, "采集2", "HTTP", "h", "81", "", "", true)),
               std::runtime_error);
  EXPECT_EQ(f.stored(node.proxyID).displayName, "采集2");
  EXPECT_EQ(f.stored(node.proxyID).revision, 2u);
}

TEST(ProxySettingsServiceTest, AConcurrentEditIsAnnouncedBeforeTheError) {
  ProxyFix f;
  const auto node = f.create("节点", "u", "p");
  f.calls.clear();
  // Held at the vault between look-up and write: another writer edits the node meanwhile.
  // The first read is the previous secret; the second (the credential decision) lets the other write in.
  int reads = 0;
  f.vault->beforeProxyRead = [&f, &node, &reads]() -> asio::awaitable<void> {
    ++reads;
    f.vault->beforeProxyRead = [&f, &node, &reads]() -> asio::awaitable<void> {
      ++reads;
      auto current = co_await f.store->proxy(kProxyUser, node.proxyID);
      auto changed = *current;
      changed.displayName = "别人";
      changed.revision += 1;
      co_await f.configService->updateProxy(changed, current->revision, std::nullopt);
      f.calls.push_back("other writer");
    };
    co_return;
  };
  EXPECT_EQ(f.errorOf(f.service()->updateProxy(node.proxyID, "我的", "HTTP", "h", "81", "u", "", false)),
            ProxyErr::persistenceFailed);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(f.calls, (std::vector<std::string>{"other writer", "changed " + node.proxyID.upperString()}));
  EXPECT_EQ(f.stored(node.proxyID).displayName, "别人");
}

TEST(ProxySettingsServiceTest, Deletion) {
  ProxyFix f;
  const auto unknown = kit::Uuid::random();
  EXPECT_EQ(f.errorOf(f.service()->deleteProxy(unknown)), ProxyErr::persistenceFailed);
  EXPECT_EQ(f.calls, (std::vector<std::string>{"removed " + unknown.upperString()}));

  const auto node = f.create("节点", "u", "p");
  f.calls.clear();
  f.files.fail(kit::FileOp::fsync, EIO, 0, true);
  EXPECT_EQ(f.errorOf(f.service()->deleteProxy(node.proxyID)), ProxyErr::persistenceFailed);
  EXPECT_EQ(f.calls, (std::vector<std::string>{"catalog"}));
}

TEST(ProxySettingsServiceTest, DeletionWithTheLifecycleCoordinator) {
  ProxyFix f;
  f.useLifecycle();
  const auto node = f.create("节点", "u", "p");
  f.calls.clear();
  f.run(f.service()->deleteProxy(node.proxyID));
  EXPECT_EQ(f.calls, (std::vector<std::string>{"removed " + node.proxyID.upperString()}));
  EXPECT_TRUE(f.run(f.store->proxies(kProxyUser)).empty());
}

TEST(ProxySettingsServiceTest, ProbesOnTheVirtualClockAndTheStoredTexts) {
  ProxyFix f;
  const auto node = f.create("节点");
  EXPECT_EQ(f.run(f.service()->testConnectivity(kit::Uuid::random())), ProxyOutcome::failed());

  f.probes.tcpConnector = [](std::string, std::uint16_t, std::shared_ptr<V3ProxyTCPAbandon>) -> asio::awaitable<void> {
    throw std::runtime_error("refused");
    co_return;
  };
  EXPECT_EQ(f.run(f.service()->testConnectivity(node.proxyID)), ProxyOutcome::failed());
  EXPECT_EQ(f.stored(node.proxyID).checkedText, "连接失败");

  // A connect that never completes: timed out at 3 s.
  auto gate = std::make_shared<kit::Channel<int>>();
  f.probes.tcpConnector = [gate](std::string, std::uint16_t,
                                  std::shared_ptr<V3ProxyTCPAbandon> abandon) -> asio::awaitable<void> {
    *abandon = [gate] { gate->close(); };
    co_await gate->receive();
  };
  auto service = f.service();
  auto outcome = f.startTest(*service, node.proxyID);
  f.clock.runUntilIdle();
  f.clock.advance(2999ms);
  EXPECT_FALSE(outcome->done);
  f.clock.advance(1ms);
  while (!outcome->done && f.io.run_one() > 0) {
  }
  ASSERT_TRUE(outcome->done);
  EXPECT_EQ(**outcome->value, ProxyOutcome::timedOut());
  EXPECT_EQ(f.stored(node.proxyID).checkedText, "检测超时");
  EXPECT_EQ(f.stored(node.proxyID).revision, 1u);

  // An edit during a held probe: the result is not saved and the record is the edit's.
  auto held = std::make_shared<kit::Channel<int>>();
  f.probes.tcpConnector = [held](std::string, std::uint16_t, std::shared_ptr<V3ProxyTCPAbandon>) -> asio::awaitable<void> {
    co_await held->receive();
  };
  service = f.service();
  outcome = f.startTest(*service, node.proxyID);
  f.clock.runUntilIdle();
  f.run(f.service()->updateProxy(node.proxyID, "节点", "HTTP", "127.0.0.1", "1080", "", "", false));
  held->trySend(1);
  f.clock.runUntilIdle();
  while (!outcome->done && f.io.run_one() > 0) {
  }
  ASSERT_TRUE(outcome->done);
  EXPECT_EQ(**outcome->value, ProxyOutcome::resultNotSaved());
  EXPECT_FALSE(f.stored(node.proxyID).checkedText);
  EXPECT_EQ(f.stored(node.proxyID).revision, 2u);
}

TEST(ProxySettingsServiceTest, ConnectivityOverrides) {
  ProxyFix f;
  const auto node = f.create("节点");
  std::vector<std::uint64_t> seen;
  std::optional<ProxyOutcome> answer;
  f.connectivityOverride = [&](config::V3LocalProxyRecord record) -> asio::awaitable<std::optional<ProxyOutcome>> {
    seen.push_back(record.revision);
    co_return answer;
  };
  // Nothing: the built-in probe (a connector that connects at once).
  EXPECT_EQ(f.run(f.service()->testConnectivity(node.proxyID)), ProxyOutcome::connected(0));
  EXPECT_EQ(f.stored(node.proxyID).checkedText, "0ms");
  answer = ProxyOutcome::resultNotSaved();
  EXPECT_EQ(f.run(f.service()->testConnectivity(node.proxyID)), ProxyOutcome::resultNotSaved());
  EXPECT_EQ(f.stored(node.proxyID).checkedText, "0ms");
  answer = ProxyOutcome::connected(37);
  EXPECT_EQ(f.run(f.service()->testConnectivity(node.proxyID)), ProxyOutcome::connected(37));
  EXPECT_EQ(f.stored(node.proxyID).checkedText, "37ms");
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 1, 1}));
}

TEST(ProxySettingsServiceTest, ACanaryPasswordReachesOnlyTheVault) {
  ProxyFix f;
  testing::internal::CaptureStderr();
  const auto node = f.create("节点", "canary-user", "canary-7f3a-pass");
  f.changeFailures = 2;
  (void)f.errorOf(f.service()->updateProxy(node.proxyID, "节点", "HTTP", "h", "80", "x", "canary-9b1c-pass", false));
  const auto list = f.run(f.service()->listProxies());
  f.run(f.service()->testConnectivity(node.proxyID));
  const std::string err = testing::internal::GetCapturedStderr();
  for (const char* canary : {"canary-7f3a-pass", "canary-9b1c-pass"}) {
    EXPECT_EQ(f.configurationText().find(canary), std::string::npos) << canary;
    EXPECT_EQ(err.find(canary), std::string::npos) << canary;
    EXPECT_EQ(f.vaultText().find(canary), std::string::npos) << canary;  // sealed even there
  }
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].username, "canary-user");
}

}  // namespace
}  // namespace orv::executor
