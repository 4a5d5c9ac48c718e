#include <gtest/gtest.h>
#include <gtkmm/label.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <cstdlib>
#include <optional>

#include "UiGuiSupport.h"
#include "kit/Clock.h"
#include "kit/MainThread.h"
#include "ui/SettingsControls.h"
#include "ui/SheetHost.h"
#include "ui/V3Dialog.h"
#include "ui/V3OddsCheckPromptCenter.h"
#include "ui/V3OddsDecisionTable.h"

namespace orv::ui {
namespace {

using executor::V3OddsCheckOutcome;
using executor::V3OddsCheckPrompt;
using Decision = V3OddsCheckPrompt::Decision;

void oddsGuiExpectMatchesGolden(Gtk::Widget& widget, const std::string& name) { testing::expectMatchesGolden(widget, name); }

V3OddsCheckPrompt oddsGuiPrompt(bool isPre, int promptNumber) {
  V3OddsCheckPrompt p;
  p.accountID = kit::Uuid();
  p.accountName = "账号甲";
  p.strategyName = "稳健";
  p.period = "3300012";
  p.isPre = isPre;
  p.promptNumber = promptNumber;
  auto d = [](const char* t) { return kit::Decimal::fromText(t); };
  p.items = {{"orvane20|大", "大", d("2.00"), d("1.95"), "100"},
             {"orvane20|小", "小", d("2.00"), d("2.00"), "100"},
             {"orvane20|单", "单", d("2.00"), std::nullopt, "50"},
             {"orvane20|双", "双", d("1.98"), d("1.90"), "50"}};
  p.history = {{"3300010", {{"orvane20|大", {d("2.00"), d("1.96")}}}},
               {"3300011", {{"orvane20|大", {d("2.00"), d("1.97")}}, {"orvane20|双", {d("1.98"), std::nullopt}}}}};
  return p;
}

std::vector<Gtk::Widget*> oddsGuiFind(Gtk::Widget& root, const std::function<bool(Gtk::Widget&)>& match) {
  std::vector<Gtk::Widget*> found;
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
    if (match(w)) found.push_back(&w);
    for (auto* c = w.get_first_child(); c != nullptr; c = c->get_next_sibling()) walk(*c);
  };
  walk(root);
  return found;
}

struct OddsPromptWindow : testing::GtkReady {
  Gtk::Window window;
  Gtk::Label content{"主窗口"};
  V3OddsCheckPromptCenter center{kit::SystemClock::instance(), [this](const std::string& t) { voices.push_back(t); },
                                 [this](std::string_view m) { logs.emplace_back(m); }};
  std::vector<std::string> voices;
  std::vector<std::string> logs;
  std::optional<V3OddsCheckOutcome> outcome;

  OddsPromptWindow() {
    window.set_title("奥凡28 · 调度机");
    window.set_default_size(900, 520);
    window.set_child(content);
  }
  void showWindow() {
    window.present();
    testing::runUntil([this] { return window.get_mapped(); });
  }
  void ask(V3OddsCheckPrompt prompt) {
    asio::co_spawn(
        kit::mainthread::executor(),
        [this, prompt]() -> asio::awaitable<void> { outcome = co_await center.requestDecision(prompt); },
        asio::detached);
  }
  V3DialogButton* button(const std::string& title) {
    auto* card = SheetHost::of(window).attachedSheet();
    if (card == nullptr) return nullptr;
    auto found = oddsGuiFind(*card, [&](Gtk::Widget& w) {
      auto* b = dynamic_cast<V3DialogButton*>(&w);
      return b != nullptr && b->title() == title;
    });
    return found.empty() ? nullptr : static_cast<V3DialogButton*>(found.front());
  }
};

TEST(OddsPromptGui, PreSubmitSheetWithThreePeriodsTakesTheTickedRows) {
  OddsPromptWindow fixture;
  fixture.ask(oddsGuiPrompt(true, 3));
  // No window on screen yet: the prompt waits and is announced.
  testing::runFor(std::chrono::milliseconds(400));
  EXPECT_FALSE(fixture.center.activeDialogForValidation());
  ASSERT_FALSE(fixture.voices.empty());
  EXPECT_EQ(fixture.voices.front(), "账号 账 号 甲 赔率核对待处理");
  // The application hands over its main window, still hidden: the centre brings it up itself.
  fixture.center.hostWindowProvider = [&] { return &fixture.window; };
  ASSERT_TRUE(testing::runUntil([&] { return fixture.center.activeDialogForValidation() != nullptr; }));
  auto dialog = fixture.center.activeDialogForValidation();
  EXPECT_EQ(dialog->messageText(), "账号甲 提交前核对");
  EXPECT_EQ(dialog->informativeText(), "计划 稳健");
  auto* table = fixture.center.activeTableForValidation();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->consecutiveHistoryCount(), 3);
  testing::settle();
  EXPECT_EQ(table->get_width(), 775);
  EXPECT_EQ(table->get_height(), 168);
  ASSERT_NE(fixture.button("继续提交(清零统计)"), nullptr);
  ASSERT_NE(fixture.button("提交停用"), nullptr);
  oddsGuiExpectMatchesGolden(*table, "odds-decision-table");

  testing::runFor(std::chrono::milliseconds(700));
  auto* box = table->checkboxForValidation("orvane20|小");
  ASSERT_NE(box, nullptr);
  testing::click(*box);
  EXPECT_EQ(box->state(), V3DialogCheckbox::State::off);
  testing::click(*fixture.button("继续提交(清零统计)"));
  ASSERT_TRUE(testing::runUntil([&] { return fixture.outcome.has_value(); }));
  EXPECT_EQ(*fixture.outcome,
            (V3OddsCheckOutcome{Decision::continuePlan, {"orvane20|单", "orvane20|双", "orvane20|大"}, false}));
  EXPECT_FALSE(SheetHost::of(fixture.window).hasAttachedSheet());
}

TEST(OddsPromptGui, DisableButtonsAndAnotherSheetFirst) {
  OddsPromptWindow fixture;
  fixture.center.hostWindowProvider = [&] { return &fixture.window; };
  fixture.showWindow();
  // Another sheet is up: the prompt waits for it.
  auto other = V3Dialog::create();
  other->setMessageText("别的提示");
  other->addButton("知道了");
  other->beginSheetModal(SheetHost::of(fixture.window));
  fixture.ask(oddsGuiPrompt(true, 1));
  testing::runFor(std::chrono::milliseconds(500));
  EXPECT_FALSE(fixture.center.activeDialogForValidation());
  other->cancel();
  ASSERT_TRUE(testing::runUntil([&] { return fixture.center.activeDialogForValidation() != nullptr; }));
  EXPECT_EQ(fixture.center.activeTableForValidation()->consecutiveHistoryCount(), 1);
  ASSERT_NE(fixture.button("继续提交"), nullptr);
  testing::runFor(std::chrono::milliseconds(400));
  testing::click(*fixture.button("提交停用"));
  ASSERT_TRUE(testing::runUntil([&] { return fixture.outcome.has_value(); }));
  EXPECT_EQ(fixture.outcome->decision, Decision::submitThenDisable);
  EXPECT_EQ(fixture.outcome->selectedItemKeys.size(), 4u);

  fixture.outcome.reset();
  auto post = oddsGuiPrompt(false, 2);
  post.isUnknown = true;
  fixture.ask(post);
  ASSERT_TRUE(testing::runUntil([&] { return fixture.center.activeDialogForValidation() != nullptr; }));
  EXPECT_EQ(fixture.center.activeDialogForValidation()->informativeText(),
            "计划 稳健｜3300012｜当前赔率证据未取得，未计入偏差次数。");
  EXPECT_EQ(fixture.center.activeTableForValidation()->consecutiveHistoryCount(), 0);
  // Escape does not dismiss a prompt.
  fixture.center.activeDialogForValidation()->cancel();
  testing::runFor(std::chrono::milliseconds(400));
  ASSERT_NE(fixture.button("停用账号"), nullptr);
  testing::click(*fixture.button("停用账号"));
  ASSERT_TRUE(testing::runUntil([&] { return fixture.outcome.has_value(); }));
  EXPECT_EQ(fixture.outcome->decision, Decision::disableAccount);
  EXPECT_FALSE(fixture.outcome->automatic);
}

TEST(OddsPromptGui, CancelClosesTheShownSheetAndTheDisableFailureNoticeShows) {
  OddsPromptWindow fixture;
  fixture.center.hostWindowProvider = [&] { return &fixture.window; };
  fixture.showWindow();
  fixture.ask(oddsGuiPrompt(false, 1));
  ASSERT_TRUE(testing::runUntil([&] { return fixture.center.activeDialogForValidation() != nullptr; }));
  auto port = fixture.center.port();
  asio::co_spawn(kit::mainthread::executor(), port.cancelPrompts({kit::Uuid()}), asio::detached);
  ASSERT_TRUE(testing::runUntil([&] { return fixture.outcome.has_value(); }));
  EXPECT_EQ(*fixture.outcome, (V3OddsCheckOutcome{Decision::continuePlan, {}, true}));
  ASSERT_TRUE(testing::runUntil([&] { return !SheetHost::of(fixture.window).hasAttachedSheet(); }));

  fixture.center.reportAccountDisableFailure("账号甲");
  ASSERT_TRUE(SheetHost::of(fixture.window).hasAttachedSheet());
  auto labels = oddsGuiFind(*SheetHost::of(fixture.window).attachedSheet(), [](Gtk::Widget& w) {
    auto* l = dynamic_cast<Gtk::Label*>(&w);
    return l != nullptr && l->get_text() == "账号甲 未能停用，请重试。";
  });
  EXPECT_EQ(labels.size(), 1u);
  SheetHost::of(fixture.window).endSheet(0);
  testing::settle();
}

TEST(OddsPromptGui, ReleasedCentreAnswersWaitingAndLaterRequestsThroughItsPort) {
  testing::initializeGtkOnce();
  auto center = std::make_unique<V3OddsCheckPromptCenter>(kit::SystemClock::instance(), [](const std::string&) {},
                                                          [](std::string_view) {});
  auto port = center->port();
  std::vector<V3OddsCheckOutcome> outcomes;
  auto ask = [&](V3OddsCheckPrompt prompt) {
    asio::co_spawn(
        kit::mainthread::executor(),
        [&outcomes, port, prompt]() -> asio::awaitable<void> { outcomes.push_back(co_await port.requestDecision(prompt)); },
        asio::detached);
  };
  ask(oddsGuiPrompt(true, 1));  // no window anywhere: it waits
  testing::runFor(std::chrono::milliseconds(400));
  EXPECT_TRUE(outcomes.empty());
  center.reset();
  ASSERT_TRUE(testing::runUntil([&] { return outcomes.size() == 1; }));
  EXPECT_EQ(outcomes[0], (V3OddsCheckOutcome{Decision::stopPeriod, {}, true}));
  ask(oddsGuiPrompt(false, 1));
  ASSERT_TRUE(testing::runUntil([&] { return outcomes.size() == 2; }));
  EXPECT_EQ(outcomes[1], (V3OddsCheckOutcome{Decision::continuePlan, {}, true}));
}

}  // namespace
}  // namespace orv::ui
