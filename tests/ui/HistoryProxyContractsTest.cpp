#include <gtest/gtest.h>

#include <unordered_set>

#include "ui/V3HistoryProxyBackend.h"

namespace orv::ui {
namespace {

TEST(HistoryProxyContracts, ErrorsCarryTheirMessagesExactly) {
  using E = V3HistoryProxyBackendError;
  const std::pair<E, const char*> table[] = {
      {E::invalidInput, "端口必须是 1～65535 的数字，名称、地址不能为空；请检查后重试。"},
      {E::duplicateName, "已经有同名的代理节点，请换一个名称。"},
      {E::notFound, "这个代理节点已不存在，请刷新后重试。"},
      {E::persistenceFailed, "写入本地配置失败，请稍后重试。"},
  };
  std::unordered_set<E> seen;
  for (const auto& [error, text] : table) {
    EXPECT_EQ(userFacingReason(error), text);
    const V3HistoryProxyBackendException thrown(error);
    EXPECT_EQ(thrown.error(), error);
    EXPECT_EQ(thrown.message(), text);
    EXPECT_EQ(std::hash<E>{}(error), static_cast<std::size_t>(error));
    seen.insert(error);
  }
  EXPECT_EQ(seen.size(), 4u);
}

TEST(HistoryProxyContracts, OutcomesCompareByCaseAndPayload) {
  using O = V3HistoryProxyTestOutcome;
  EXPECT_EQ(O::failed("超时"), O::failed("超时"));
  EXPECT_NE(O::failed("超时"), O::failed("拒绝"));
  EXPECT_NE(O::connected(5), O::connected(6));
  EXPECT_NE(O::connected(5), O::failed("5ms"));
  V3HistoryProxyNodeSnapshot a{kit::Uuid(), "A", "HTTP", "h", "1", "u", true};
  auto b = a;
  EXPECT_EQ(a, b);
  b.hasCredential = false;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace orv::ui
