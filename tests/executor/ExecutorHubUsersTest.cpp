#include <gtest/gtest.h>

#include <string>

#include "executor/ExecutorHubUsers.h"

namespace orv::executor {
namespace {

hub::HubMessage hubUsersReply(std::string type, hub::JSONObject data) {
  return hub::HubMessage(std::move(type), std::nullopt, std::move(data));
}

TEST(PasswordReplyTest, OnlyAnOkTrueAnswerToTheRequestConfirms) {
  const std::string id = "0A1B2C3D-0000-4000-8000-00000000ABCD";
  struct Case {
    hub::HubMessage message;
    bool confirms;
  };
  const Case cases[] = {
      {hubUsersReply("password_changed", {{"request_id", id}, {"ok", true}}), true},
      {hubUsersReply("password_changed", {{"request_id", id}, {"ok", false}}), false},
      {hubUsersReply("password_changed", {{"request_id", id}, {"ok", "true"}}), false},
      {hubUsersReply("password_changed", {{"request_id", id}, {"ok", 1}}), false},
      {hubUsersReply("password_changed", {{"request_id", "other"}, {"ok", true}}), false},
      {hubUsersReply("password_changed", {{"ok", true}}), false},
      {hubUsersReply("password_changed", {{"request_id", id}}), false},
      {hubUsersReply("registered", {{"request_id", id}, {"ok", true}}), false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(PasswordReply::confirms(cases[i].message, id), cases[i].confirms) << "case " << i;
  }
  EXPECT_EQ(ExecutorHubUserError().message(),
            "中转站密码更新未确认，本地密码未修改。请确认中转站已更新并在线，再用相同的原密码和新密码重试。");
}

}  // namespace
}  // namespace orv::executor
