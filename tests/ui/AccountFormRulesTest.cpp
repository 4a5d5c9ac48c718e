#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/V3LocalConfigurationError.h"
#include "ui/V3AccountFormView.h"

namespace orv::ui {
namespace {

using config::V3LocalConfigurationError;
using config::V3LocalConfigurationException;

TEST(AccountFormRules, ValidityOfNameShareAndShownCloseBefore) {
  struct Case {
    std::string name;
    std::string share;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"甲号", "0.5", true},
      {"甲号", "10", true},
      {"甲号", " 5 ", true},
      {"甲号", "\t5\u3000", true},
      {"甲号", "10.00", true},
      {"甲号", ".5", true},
      {"甲号", "0.49", false},
      {"甲号", "0.4999999999999999999999999999999", false},  // no double rounding
      {"甲号", "10.01", false},
      {"甲号", "10.000000000000000000000000000001", false},
      {"甲号", "", false},
      {"甲号", "abc", false},
      {"甲号", "5\n", false},  // line breaks are not trimmed
      {"", "5", false},
      {" \t\u3000 ", "5", false},
      {"\n", "5", true},  // a line break is content
  };
  for (const auto& c : cases) {
    EXPECT_EQ(v3AccountFormInputIsValid(c.name, c.share, std::nullopt), c.valid) << c.name << "|" << c.share;
  }
  // The close-before row hidden (nullopt above): any text passes; shown: whole numbers 1 to 209.
  struct Shown {
    std::string text;
    bool valid;
  };
  for (const auto& s : std::vector<Shown>{{"0", false},
                                          {"210", false},
                                          {"1.5", false},
                                          {"", false},
                                          {"x", false},
                                          {"-1", false},
                                          {"99999999999999999999999999999999999999999", false},
                                          {"1", true},
                                          {"209", true},
                                          {" 30 ", true}}) {
    EXPECT_EQ(v3AccountFormInputIsValid("甲号", "5", s.text), s.valid) << s.text;
  }
}

executor::V3AccountInfoSnapshot accountFormRulesExisting() {
  return executor::V3AccountInfoSnapshot::make(*kit::Uuid::parse("11111111-2222-4333-8444-555555555555"), "乙号",
                                               true, "8", "盘口赔率", "提交前核对", "节点A", "https://x.test",
                                               "b002", false, "新期准备", "30", "2000", "四舍五入", 7,
                                               std::nullopt);
}

std::vector<executor::V3ProxyNodeSnapshot> accountFormRulesNodes() {
  return {executor::V3ProxyNodeSnapshot::make(*kit::Uuid::parse("AAAAAAAA-0000-4000-8000-000000000001"), "节点A",
                                              "HTTP", "h", "1", "", false, false, std::nullopt, false),
          executor::V3ProxyNodeSnapshot::make(*kit::Uuid::parse("AAAAAAAA-0000-4000-8000-000000000002"), "节点B",
                                              "SOCKS5", "h", "2", "", false, false, std::nullopt, false)};
}

TEST(AccountFormRules, NewAccountCommandHasTheSixDefaultsAndTrimsLoginFields) {
  V3AccountFormInput input;
  input.name = " 甲号 ";
  input.share = " 5 ";
  input.loginURL = " \nhttps://h:8443/login\r\n\t";
  input.loginAccount = "\u3000a001\n";
  input.password = " pw ";
  input.proxyPosition = 2;
  input.showInSidebar = false;
  const auto draftID = kit::Uuid::random();
  const auto nodes = accountFormRulesNodes();
  const auto command = v3AccountFormCommand(input, std::nullopt, draftID, nodes);
  EXPECT_EQ(command.id, draftID);
  EXPECT_FALSE(command.expectedRevision.has_value());
  EXPECT_EQ(command.name, " 甲号 ");
  EXPECT_EQ(command.settings.share, " 5 ");
  EXPECT_EQ(command.settings.loginURL, "https://h:8443/login");
  EXPECT_EQ(command.settings.loginAccount, "a001");
  EXPECT_EQ(command.passwordUpdate, std::optional<std::string>(" pw "));
  EXPECT_EQ(command.proxyID, nodes[1].id);
  EXPECT_FALSE(command.settings.showInSidebar);
  EXPECT_EQ(command.settings.oddsSource, "预设赔率");
  EXPECT_EQ(command.settings.oddsCheck, "不进行核对");
  EXPECT_EQ(command.settings.preparation, "封盘准备");
  EXPECT_EQ(command.settings.closeBeforeSeconds, "");
  EXPECT_EQ(command.settings.minimumActualQuota, "1000");
  EXPECT_EQ(command.settings.rounding, "向上去整");

  // Eight bullets typed for a new account are a password like any other; an empty one is none.
  input.password = kV3SavedPasswordMask;
  EXPECT_EQ(v3AccountFormCommand(input, std::nullopt, draftID, nodes).passwordUpdate,
            std::optional<std::string>(kV3SavedPasswordMask));
  input.password = "";
  EXPECT_FALSE(v3AccountFormCommand(input, std::nullopt, draftID, nodes).passwordUpdate.has_value());
  input.proxyPosition = 0;
  EXPECT_FALSE(v3AccountFormCommand(input, std::nullopt, draftID, nodes).proxyID.has_value());
}

TEST(AccountFormRules, ExistingAccountKeepsItsSettingsAndTheMaskSendsNoPassword) {
  const auto existing = accountFormRulesExisting();
  V3AccountFormInput input;
  input.name = "乙号";
  input.share = "8";
  input.loginAccount = "b002";
  input.password = kV3SavedPasswordMask;
  input.proxyPosition = 1;
  const auto nodes = accountFormRulesNodes();
  const auto command = v3AccountFormCommand(input, existing, kit::Uuid::random(), nodes);
  EXPECT_EQ(command.id, existing.id);
  EXPECT_EQ(command.expectedRevision, std::optional<std::uint64_t>(7));
  EXPECT_FALSE(command.passwordUpdate.has_value());
  EXPECT_EQ(command.settings.oddsSource, "盘口赔率");
  EXPECT_EQ(command.settings.oddsCheck, "提交前核对");
  EXPECT_EQ(command.settings.preparation, "新期准备");
  EXPECT_EQ(command.settings.closeBeforeSeconds, "30");
  EXPECT_EQ(command.settings.minimumActualQuota, "2000");
  EXPECT_EQ(command.settings.rounding, "四舍五入");
  EXPECT_EQ(command.proxyID, nodes[0].id);
  input.password = "new-secret";
  EXPECT_EQ(v3AccountFormCommand(input, existing, kit::Uuid::random(), nodes).passwordUpdate,
            std::optional<std::string>("new-secret"));
}

TEST(AccountFormRules, RefusalsNameTheirCase) {
  auto errorOf = [](const V3AccountFormInput& input, std::size_t nodeCount) -> std::optional<V3LocalConfigurationError> {
    auto nodes = accountFormRulesNodes();
    nodes.resize(nodeCount);
    try {
      (void)v3AccountFormCommand(input, std::nullopt, kit::Uuid::random(), nodes);
      return std::nullopt;
    } catch (const V3LocalConfigurationException& e) {
      return e.error();
    }
  };
  V3AccountFormInput input;
  input.name = "甲号";
  input.share = "5";
  input.proxyPosition = 2;
  EXPECT_EQ(errorOf(input, 2), std::nullopt);  // the last node
  EXPECT_EQ(errorOf(input, 1), V3LocalConfigurationError::proxyNotFound);  // the extra entry after the nodes
  input.proxyPosition = -1;
  EXPECT_EQ(errorOf(input, 2), V3LocalConfigurationError::proxyNotFound);
  input.share = "11";
  EXPECT_EQ(errorOf(input, 2), V3LocalConfigurationError::invalidValue);  // validity first
  EXPECT_EQ(std::string(config::message(V3LocalConfigurationError::proxyNotFound)),
            "选择的代理不存在，请重新选择代理或直连");
}

}  // namespace
}  // namespace orv::ui
