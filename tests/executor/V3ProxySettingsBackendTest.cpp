#include "executor/V3ProxySettingsBackend.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "executor/ExecutorTestSupport.h"
#include "support/FakeProxySettingsBackend.h"

namespace orv::executor {
namespace {

using orv::test::FakeProxySettingsBackend;
using orv::test::executor::failureOf;
using orv::test::executor::runAlone;
using Outcome = V3ProxyConnectivityDisplayOutcome;

V3ProxyNodeSnapshot proxyNodeSample() {
  return V3ProxyNodeSnapshot::make(*kit::Uuid::parse("11111111-2222-3333-4444-555555555555"), "香港", "SOCKS5",
                                   "10.0.0.1", "1080", "alice", true, false, std::nullopt, false);
}

TEST(V3ProxySettingsBackendTest, MakeTakesCredentialMissingLastAndEqualityCoversEveryField) {
  auto node = V3ProxyNodeSnapshot::make(kit::Uuid(), "n", "HTTP", "h", "8080", "u", true, false, "12ms", true);
  EXPECT_TRUE(node.hasCredential);
  EXPECT_FALSE(node.isHistoryDedicated);
  EXPECT_EQ(node.checkedText, "12ms");
  EXPECT_TRUE(node.credentialMissing);

  const auto base = proxyNodeSample();
  EXPECT_EQ(base, proxyNodeSample());
  std::vector<std::function<void(V3ProxyNodeSnapshot&)>> changes = {
      [](auto& s) { s.id = kit::Uuid::random(); },   [](auto& s) { s.name = "东京"; },
      [](auto& s) { s.kind = "HTTP"; },               [](auto& s) { s.host = "10.0.0.2"; },
      [](auto& s) { s.port = "1081"; },               [](auto& s) { s.username = ""; },
      [](auto& s) { s.hasCredential = false; },       [](auto& s) { s.credentialMissing = true; },
      [](auto& s) { s.isHistoryDedicated = true; },  [](auto& s) { s.checkedText = "连接失败"; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    auto changed = base;
    changes[i](changed);
    EXPECT_NE(changed, base) << "field " << i;
  }
}

TEST(V3ProxySettingsBackendTest, OutcomesCompareByCaseAndMilliseconds) {
  EXPECT_NE(Outcome::connected(0), Outcome::connected(1));
  EXPECT_EQ(Outcome::connected(-3), Outcome::connected(-3));
  EXPECT_EQ(Outcome::connected(7).milliseconds(), 7);
  EXPECT_EQ(Outcome::resultNotSaved(), Outcome::resultNotSaved());
  EXPECT_NE(Outcome::failed(), Outcome::timedOut());
  EXPECT_NE(Outcome::failed(), Outcome::connected(0));
  EXPECT_FALSE(Outcome::timedOut().milliseconds().has_value());
}

TEST(V3ProxySettingsBackendTest, ErrorsCarryTheirReasonTextsAndHashByPosition) {
  using E = V3ProxySettingsBackendError;
  struct Row {
    E error;
    const char* reason;
  };
  const Row rows[] = {
      {E::invalidInput, "端口必须是 1\xEF\xBD\x9E" "65535 的数字，地址不能为空、不能含 @；请检查后重试。"},
      {E::duplicateName, "已经有同名的代理节点，请换一个名称。"},
      {E::notFound, "这个代理节点已不存在，请刷新后重试。"},
      {E::persistenceFailed, "写入本地配置失败，请稍后重试。"},
  };
  std::unordered_set<E> seen;
  int position = 0;
  for (const auto& row : rows) {
    EXPECT_EQ(userFacingReason(row.error), row.reason);
    EXPECT_EQ(static_cast<int>(row.error), position++);
    EXPECT_EQ(std::hash<E>{}(row.error), std::hash<int>{}(static_cast<int>(row.error)));
    V3ProxySettingsBackendException thrown(row.error);
    EXPECT_EQ(thrown.message(), row.reason);
    EXPECT_EQ(thrown.error(), row.error);
    seen.insert(row.error);
  }
  EXPECT_EQ(seen.size(), 4u);
}

TEST(V3ProxySettingsBackendTest, DefaultReplacingUpdateRefusesOrForwardsToThePlainUpdate) {
  FakeProxySettingsBackend backend;
  backend.useDefaultReplacingUpdate = true;
  V3ProxySettingsBackend& port = backend;
  const auto id = kit::Uuid::random();

  auto refused = failureOf<V3ProxySettingsBackendException>(
      port.updateProxy(id, "n", "HTTP", "h", "80", "u", "p", false, true));
  EXPECT_EQ(refused.error(), V3ProxySettingsBackendError::persistenceFailed);
  EXPECT_TRUE(backend.script.calls().empty());

  runAlone(port.updateProxy(id, "n", "SOCKS5", "h", "1080", "u", "", true, false));
  auto calls = backend.script.callsOf("updateProxy");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, id);
  EXPECT_EQ(calls[0].texts, (std::vector<std::string>{"n", "SOCKS5", "h", "1080", "u", ""}));
  EXPECT_EQ(calls[0].flags, std::vector<bool>{true});
  EXPECT_EQ(backend.script.calls().size(), 1u);

  backend.script.failWith("updateProxy", V3ProxySettingsBackendException(V3ProxySettingsBackendError::duplicateName));
  auto passed = failureOf<V3ProxySettingsBackendException>(
      port.updateProxy(id, "n", "HTTP", "h", "80", "u", "p", false, false));
  EXPECT_EQ(passed.error(), V3ProxySettingsBackendError::duplicateName);
  EXPECT_EQ(backend.script.count("updateProxy"), 2u);
}

TEST(V3ProxySettingsBackendTest, FakeHoldsAnswersUntilReleased) {
  FakeProxySettingsBackend backend;
  const auto id = kit::Uuid::random();
  backend.outcomes.emplace(id, Outcome::connected(42));
  backend.script.hold("testConnectivity");
  boost::asio::io_context io;
  std::optional<Outcome> answer;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { answer = co_await backend.testConnectivity(id); },
                 asio::detached);
  io.run_for(std::chrono::milliseconds(20));
  io.restart();
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(backend.script.waiting("testConnectivity"), 1u);
  backend.script.release("testConnectivity");
  io.run();
  EXPECT_EQ(answer, Outcome::connected(42));
  EXPECT_EQ(runAlone(backend.testConnectivity(kit::Uuid::random())), Outcome::failed());
}

}  // namespace
}  // namespace orv::executor
