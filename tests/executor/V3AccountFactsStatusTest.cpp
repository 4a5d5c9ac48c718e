#include "executor/V3AccountFactsStatus.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "config/V3LocalConfigurationError.h"
#include "distribution/AccountFactsFixtures.h"

namespace orv::executor {
namespace {

using distribution::AccountConnectionState;
using foundation::AccountFactsRequestPhase;

distribution::AccountDistributionSnapshot factsSnapshotWith(AccountConnectionState connection,
                                                            std::optional<AccountFactsRequestPhase> phase) {
  namespace ff = distribution::facts_fixtures;
  auto snapshot = ff::onlineSnapshot(ff::session(1));
  snapshot.connection = connection;
  if (phase) {
    snapshot.initialDisplayRequest = foundation::AccountFactsRequestState{
        ff::displayRequest(ff::requestNumber(1), ff::session(1), ff::at(0)), *phase, std::nullopt};
  }
  return snapshot;
}

TEST(V3AccountFactsStatusTest, FailureReasonFirstMatchingRowDecides) {
  struct Row {
    std::optional<AccountConnectionState> connection;  // none: no snapshot
    std::optional<AccountFactsRequestPhase> phase;
    std::string reason;
  };
  const auto online = AccountConnectionState::online;
  const Row rows[] = {
      {std::nullopt, std::nullopt, "无快照"},
      {AccountConnectionState::disconnected, AccountFactsRequestPhase::failed("x"), "未在线"},
      {online, std::nullopt, "未启动"},
      {online, AccountFactsRequestPhase::inFlight(), "进行中"},
      {online, AccountFactsRequestPhase::succeeded(), "展示数据未生效"},
      {online, AccountFactsRequestPhase::cancelled(), "被取消"},
      {online, AccountFactsRequestPhase::timedOut(), "超时"},
      {online, AccountFactsRequestPhase::superseded(), "被替换"},
      {online, AccountFactsRequestPhase::failed("readerFailed"), "失败 readerFailed"},
  };
  for (const auto& row : rows) {
    if (!row.connection) {
      EXPECT_EQ(factsFailureReason(nullptr), row.reason);
      continue;
    }
    auto snapshot = factsSnapshotWith(*row.connection, row.phase);
    EXPECT_EQ(factsFailureReason(&snapshot), row.reason);
  }
}

TEST(V3AccountFactsStatusTest, StatusTextFollowsTheDecisionTable) {
  struct Row {
    std::optional<AccountConnectionState> connection;
    bool facts;
    std::optional<bool> retrying;  // none: no supervisor registered
    std::optional<AccountFactsRequestPhase> phase;
    std::optional<std::string> text;
  };
  const auto online = AccountConnectionState::online;
  const auto timedOut = AccountFactsRequestPhase::timedOut();
  const Row rows[] = {
      {std::nullopt, false, true, timedOut, std::nullopt},
      {AccountConnectionState::loggedOut, false, true, AccountFactsRequestPhase::failed("x"), std::nullopt},
      {online, true, true, timedOut, std::nullopt},
      {online, false, true, AccountFactsRequestPhase::inFlight(), "同步失败，重试中"},
      {online, false, std::nullopt, std::nullopt, "取数中…"},
      {online, false, false, AccountFactsRequestPhase::inFlight(), "取数中…"},
      {online, false, std::nullopt, AccountFactsRequestPhase::succeeded(), "取数中…"},
      {online, false, std::nullopt, timedOut, "同步失败"},
      {online, false, std::nullopt, AccountFactsRequestPhase::failed("x"), "同步失败"},
      {online, false, false, timedOut, "同步失败，重试中"},
      {online, false, false, AccountFactsRequestPhase::superseded(), "同步失败，重试中"},
  };
  int index = 0;
  for (const auto& row : rows) {
    if (!row.connection) {
      EXPECT_EQ(factsStatusText(nullptr, row.facts, row.retrying), row.text) << index++;
      continue;
    }
    auto snapshot = factsSnapshotWith(*row.connection, row.phase);
    EXPECT_EQ(factsStatusText(&snapshot, row.facts, row.retrying), row.text) << index++;
  }
}

struct FactsLongFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

TEST(V3AccountFactsStatusTest, ErrorReasonIsBareTypeNameAndSixtyCharacters) {
  std::string eighty;
  for (int i = 0; i < 40; ++i) eighty += "错e";
  auto reason = factsErrorReason(FactsLongFailure(eighty));
  std::string sixty;
  for (int i = 0; i < 30; ++i) sixty += "错e";
  EXPECT_EQ(reason, "FactsLongFailure." + sixty);
  EXPECT_EQ(factsErrorReason(std::runtime_error("short")), "runtime_error.short");
  EXPECT_EQ(factsErrorReason(std::make_exception_ptr(
                config::V3LocalConfigurationException(config::V3LocalConfigurationError::accountNotFound))),
            "V3LocalConfigurationException.account_not_found: 找不到这个账号，可能已被删除");
}

}  // namespace
}  // namespace orv::executor
