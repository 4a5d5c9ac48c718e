#include "platform/V3AccountWebKitDataStoreCleaner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orv::platform {
namespace {

using Kind = V3AccountWebKitDataStoreCleaner::Launch::Kind;

TEST(CleanerLaunchTest, OnlyTheLeadingOptionWithTwoUuidsCleans) {
  const std::string option(V3AccountWebKitDataStoreCleaner::helperArgument);
  const std::string user = "6b29fc40-CA47-1067-b31d-00dd010662da";  // any letter case
  const std::string account = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";
  struct Row {
    std::vector<std::string> arguments;
    Kind kind;
  };
  for (const Row& row : std::vector<Row>{
           {{"orv"}, Kind::ordinary},
           {{}, Kind::ordinary},
           {{"orv", "--data-root", "/x"}, Kind::ordinary},
           {{"orv", "--data-root", option, user, account}, Kind::ordinary},
           {{"orv", option + "=1", user, account}, Kind::ordinary},
           {{"orv", option}, Kind::usageError},
           {{"orv", option, user}, Kind::usageError},
           {{"orv", option, user, account, "extra"}, Kind::usageError},
           {{"orv", option, user, "not-a-uuid"}, Kind::usageError},
           {{"orv", option, "{" + user + "}", account}, Kind::usageError},
           {{"orv", option, user, account + " "}, Kind::usageError},
           {{"orv", option, user, account}, Kind::clean},
       }) {
    const auto launch = V3AccountWebKitDataStoreCleaner::parseLaunch(row.arguments);
    EXPECT_EQ(launch.kind, row.kind) << row.arguments.size() << " " << (row.arguments.size() > 1 ? row.arguments[1] : "");
  }
  const auto launch = V3AccountWebKitDataStoreCleaner::parseLaunch(std::vector<std::string>{"orv", option, user, account});
  EXPECT_EQ(launch.userID.upperString(), "6B29FC40-CA47-1067-B31D-00DD010662DA");
  EXPECT_EQ(launch.accountID.upperString(), account);
}

}  // namespace
}  // namespace orv::platform
