#include "kit/DataRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "kit/Error.h"

namespace orv::kit {
namespace {

using Args = std::vector<std::string>;

TEST(DataRootTest, ChoosesArgumentThenXdgThenHome) {
  struct Case {
    const char* name;
    Args arguments;
    Environment environment;
    std::filesystem::path expected;
  };
  const Environment both{{"XDG_DATA_HOME", "/xdg/data"}, {"HOME", "/home/u"}};
  const std::vector<Case> cases = {
      {"argument wins over the environment", {"--data-root", "/srv/orv"}, both, "/srv/orv"},
      {"equals form, trailing separator dropped", {"--data-root=/srv/orv/"}, both, "/srv/orv"},
      {"among other arguments", {"--ui-check", "--data-root", "/d", "--validate-startup"}, both, "/d"},
      {"the last one wins", {"--data-root", "/one", "--data-root", "/two"}, both, "/two"},
      {"dot steps removed", {"--data-root", "/a/./b/../c"}, both, "/a/c"},
      {"XDG_DATA_HOME", {}, both, "/xdg/data"},
      {"relative XDG_DATA_HOME is ignored",
       {},
       {{"XDG_DATA_HOME", "xdg"}, {"HOME", "/home/u"}},
       "/home/u/.local/share"},
      {"empty XDG_DATA_HOME is ignored",
       {},
       {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
       "/home/u/.local/share"},
      {"HOME only", {}, {{"HOME", "/home/u/"}}, "/home/u/.local/share"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dataRoot(c.arguments, c.environment), c.expected) << c.name;
  }
}

TEST(DataRootTest, RelativeArgumentIsMadeAbsolute) {
  EXPECT_EQ(dataRoot(Args{"--data-root", "state"}, {}), std::filesystem::current_path() / "state");
}

TEST(DataRootTest, RefusesMissingPathAndMissingHome) {
  struct Case {
    Args arguments;
    Environment environment;
    const char* code;
  };
  const Environment home{{"HOME", "/home/u"}};
  const std::vector<Case> cases = {
      {{"--data-root"}, home, "data_root_missing_path"},
      {{"--data-root", ""}, home, "data_root_missing_path"},
      {{"--data-root", "--ui-check"}, home, "data_root_missing_path"},
      {{"--data-root="}, home, "data_root_missing_path"},
      {{}, {}, "data_root_unavailable"},
      {{}, {{"HOME", "relative/home"}}, "data_root_unavailable"},
      {{}, {{"HOME", ""}, {"XDG_DATA_HOME", "x"}}, "data_root_unavailable"},
  };
  for (const Case& c : cases) {
    try {
      dataRoot(c.arguments, c.environment);
      ADD_FAILURE() << "no error for case with code " << c.code;
    } catch (const Error& error) {
      EXPECT_EQ(error.code(), c.code);
    }
  }
}

TEST(DataRootTest, ProcessEnvironmentIsACopy) {
  const Environment environment = processEnvironment();
  const char* path = std::getenv("PATH");
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(environment.at("PATH"), path);
}

}  // namespace
}  // namespace orv::kit
