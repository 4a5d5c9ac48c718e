#include "scheduler/SchedulerError.h"

#include <gtest/gtest.h>

namespace orv::scheduler {
namespace {

TEST(SchedulerError, EveryCaseHasItsOwnNonEmptyText) {
  using K = SchedulerError::Kind;
  const K kinds[] = {K::accountMustBeDisabled, K::invalidCommand, K::storage,   K::expired, K::wrongGroup,
                     K::accountUnavailable,    K::alreadySent,    K::duplicate, K::busy};
  for (K kind : kinds) {
    SchedulerError error(kind);
    EXPECT_EQ(error.code(), SchedulerError::codeOf(kind));
    EXPECT_FALSE(error.errorDescription().empty());
    EXPECT_EQ(error, SchedulerError(kind));
  }
  EXPECT_EQ(SchedulerError(K::busy).errorDescription(), "该账号正在提交，请等待结果。");
  EXPECT_EQ(SchedulerError(K::alreadySent).errorDescription(),
            "已进入发送边界，不能重新提交；请使用平台验证或确认成功。");
  EXPECT_FALSE(SchedulerError(K::busy) == SchedulerError(K::storage));
}

}  // namespace
}  // namespace orv::scheduler
