#include "distributor/DistributorWireError.h"

#include <gtest/gtest.h>

namespace orv::distributor {
namespace {

TEST(DistributorWireError, EveryCaseDescribesItselfInTheUsersWords) {
  struct Row {
    DistributorWireError error;
    const char* code;
    const char* text;
  };
  const Row rows[] = {
      {DistributorWireError::invalid("plan_id"), "invalid", "消息字段无效：plan_id"},
      {DistributorWireError::wrongSource(), "wrongSource", "消息不属于当前主体、期号或已配对的程序。"},
      {DistributorWireError::expired(), "expired", "额度回包已超过本次取数时限。"},
      {DistributorWireError::unavailable(), "unavailable", "策略机、分销机和调度机尚未全部握手在线。"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.error.code(), row.code);
    EXPECT_EQ(row.error.errorDescription(), row.text);
  }
  EXPECT_EQ(DistributorWireError::invalid("a"), DistributorWireError::invalid("a"));
  EXPECT_FALSE(DistributorWireError::invalid("a") == DistributorWireError::invalid("b"));
}

}  // namespace
}  // namespace orv::distributor
