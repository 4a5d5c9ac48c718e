#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <cstdlib>
#include <optional>

#include "UiGuiSupport.h"
#include "XTestPointer.h"
#include "executor/Orvane28ProductRulesText.h"
#include "strategy/V3EditableSettingsError.h"
#include "strategy/V3OddsDefaults.h"
#include "ui/SettingsControls.h"
#include "ui/SheetHost.h"
#include "ui/V3OddsSettings.h"
#include "ui/board/BoardControls.h"

namespace orv::ui {
namespace {

using executor::V3OddsSettingsConnection;
using executor::V3OddsSettingsSnapshot;

void oddsSettingsExpectMatchesGolden(Gtk::Widget& widget, const std::string& name) { testing::expectMatchesGolden(widget, name); }

// A settings store in memory: factory values, every save recorded, a board that can be made to fail.
struct OddsSettingsFakePort {
  V3OddsSettingsSnapshot stored = V3OddsSettingsSnapshot::defaults();
  std::vector<std::tuple<std::string, std::string, strategy::V3OddsBoard>> oddsSaves;
  std::vector<std::pair<std::string, strategy::V3Rebates>> rebateSaves;
  std::string failingBoard;

  V3OddsSettingsConnection connection() {
    V3OddsSettingsConnection c;
    c.isConnected = true;
    c.snapshot = [this]() -> asio::awaitable<V3OddsSettingsSnapshot> { co_return stored; };
    c.saveOdds = [this](std::string product, std::string board, strategy::V3OddsBoard values) -> asio::awaitable<void> {
      oddsSaves.emplace_back(product, board, values);
      if (board == failingBoard) throw strategy::V3EditableSettingsError(strategy::V3EditableSettingsError::Kind::unavailable);
      co_return;
    };
    c.saveRebates = [this](std::string product, strategy::V3Rebates values) -> asio::awaitable<void> {
      rebateSaves.emplace_back(product, values);
      co_return;
    };
    return c;
  }
};

struct OddsSettingsWindow : testing::GtkReady {
  Gtk::Window window;
  OddsSettingsFakePort port;
  V3OddsSettingsView* section = nullptr;
  OddsSettingsWindow() {
    section = Gtk::make_managed<V3OddsSettingsView>(port.connection());
    section->set_size_request(1280, 900);  // fixed, whatever the screen
    window.set_resizable(false);
    window.set_child(*section);
    window.present();
    testing::runUntil([this] { return window.get_mapped(); });
  }
};

TEST(OddsSettingsGui, SaveSendsTrimmedMainThenSingle) {
  OddsSettingsWindow fixture;
  auto& section = *fixture.section;
  ASSERT_TRUE(testing::runUntil([&] { return section.isReadyForValidation() && section.rebates().isReadyForValidation(); }));
  testing::settle();
  EXPECT_DOUBLE_EQ(section.framesForValidation().rebateWidth,
                   std::max(370.0, std::min(440.0, std::floor(section.get_width() * 0.27))));
  EXPECT_FALSE(section.hotField().get_visible());
  oddsSettingsExpectMatchesGolden(section, "odds-settings-section");

  section.lottery().pick(1);
  EXPECT_EQ(section.selectedProduct(), "orvane20");
  EXPECT_TRUE(section.hotField().get_visible());
  EXPECT_EQ(std::string(section.hotField().get_text()), "1.6");
  section.hotField().set_text(" 1.7 ");
  auto* big = section.panel().fieldForValidation("main", "大");
  ASSERT_NE(big, nullptr);
  big->set_text("2.05\n");
  testing::click(section.saveButton());
  ASSERT_TRUE(testing::runUntil([&] { return section.feedback().get_text() == "赔率已保存。"; }));
  ASSERT_EQ(fixture.port.oddsSaves.size(), 2u);
  const auto& [product, board, main] = fixture.port.oddsSaves[0];
  EXPECT_EQ(product, "orvane20");
  EXPECT_EQ(board, "main");
  EXPECT_EQ(main.size(), 43u);
  EXPECT_EQ(main.at("hot_two_face"), "1.7");
  EXPECT_EQ(main.at("大"), "2.05");
  EXPECT_EQ(std::get<1>(fixture.port.oddsSaves[1]), "single");
  EXPECT_EQ(std::get<2>(fixture.port.oddsSaves[1]).size(), 45u);
  EXPECT_TRUE(section.saveButton().isEnabled());

  // Edits survive switching back and forth; nothing is sent by switching.
  section.lottery().pick(0);
  EXPECT_FALSE(section.hotField().get_visible());
  section.lottery().pick(1);
  EXPECT_EQ(std::string(section.hotField().get_text()), "1.7");
  EXPECT_EQ(fixture.port.oddsSaves.size(), 2u);

  // Reset shows factory odds without sending.
  testing::click(section.resetButton());
  EXPECT_EQ(std::string(section.feedback().get_text()), "已恢复默认赔率，保存后生效。");
  EXPECT_EQ(std::string(section.hotField().get_text()), "1.6");
  EXPECT_EQ(fixture.port.oddsSaves.size(), 2u);

  // A failing main board stops the single board.
  fixture.port.failingBoard = "main";
  testing::click(section.saveButton());
  ASSERT_TRUE(testing::runUntil([&] { return section.feedback().get_text() == "当前用户的设置不可用，请重新登录。"; }));
  ASSERT_EQ(fixture.port.oddsSaves.size(), 3u);
  EXPECT_EQ(std::get<1>(fixture.port.oddsSaves[2]), "main");

  // An emptied field is refused before anything is sent.
  big->set_text("  ");
  testing::click(section.saveButton());
  EXPECT_EQ(std::string(section.feedback().get_text()), "赔率不完整，请填齐本盘全部赔率再保存。");
  EXPECT_EQ(fixture.port.oddsSaves.size(), 3u);
}

// A new user on 奥凡 2.0 types 1.95 into 和 and saves: the single-ball map goes out whole, the typed text
// in place of the stored one.
TEST(OddsSettingsGui, TypedOddsOfTheSingleBallBoardAreSavedWithTheOthers) {
  testing::GtkReady ready;
  OddsSettingsFakePort port;
  Gtk::Window window;
  auto* section = Gtk::make_managed<V3OddsSettingsView>(port.connection());
  section->set_size_request(1000, 680);  // the whole page on the screen, wherever the window goes
  window.set_resizable(false);
  window.set_child(*section);
  window.present();
  ASSERT_TRUE(testing::runUntil([&] { return window.get_mapped(); }));
  testing::XTestPointer::placeApart(window);
  ASSERT_TRUE(testing::runUntil([&] { return section->isReadyForValidation(); }));
  section->lottery().pick(1);
  testing::settle();
  auto* he = section->panel().fieldForValidation("single", "和");
  ASSERT_NE(he, nullptr);
  ASSERT_TRUE(he->get_sensitive());
  he->set_text("");
  ASSERT_TRUE(testing::XTestPointer::available(*he));
  testing::XTestPointer::Parking parking(window);
  bool clicked = false;
  for (int attempt = 0; attempt < 100 && !clicked; ++attempt) {
    clicked = testing::XTestPointer::click(*he, he->get_width() / 2.0, he->get_height() / 2.0) &&
              testing::runUntil([&] { return he->is_focus(); }, std::chrono::seconds(2));
  }
  ASSERT_TRUE(clicked);
  for (char c : std::string("1.95")) ASSERT_TRUE(testing::XTestPointer::key(*he, static_cast<unsigned char>(c)));
  ASSERT_TRUE(testing::runUntil([&] { return he->get_text() == "1.95"; }));
  testing::click(section->saveButton());
  ASSERT_TRUE(testing::runUntil([&] { return section->feedback().get_text() == "赔率已保存。"; }));
  ASSERT_EQ(port.oddsSaves.size(), 2u);
  const auto& [product, board, single] = port.oddsSaves[1];
  EXPECT_EQ(product, "orvane20");
  EXPECT_EQ(board, "single");
  auto expected = strategy::V3OddsDefaults::single("orvane20");
  ASSERT_EQ(expected.size(), 45u);
  expected["和"] = "1.95";
  EXPECT_EQ(single, expected);
}

TEST(OddsSettingsGui, RebateColumnChecksBeforeSendingAndSendsTrimmed) {
  OddsSettingsWindow fixture;
  auto& rebates = fixture.section->rebates();
  ASSERT_TRUE(testing::runUntil([&] { return rebates.isReadyForValidation(); }));
  ASSERT_EQ(rebates.rows().size(), 26u);
  rebates.rows()[0]->field(1).set_text("");
  testing::click(rebates.saveButton());
  EXPECT_EQ(std::string(rebates.feedback().get_text()), "退水格式不正确，请填齐全部 A/B/C/D 盘，数值须为 0–100%。");
  EXPECT_TRUE(fixture.port.rebateSaves.empty());

  rebates.rows()[0]->field(1).set_text(" 1.5 % ");
  testing::click(rebates.saveButton());
  ASSERT_TRUE(testing::runUntil([&] { return rebates.feedback().get_text() == "退水已保存。"; }));
  ASSERT_EQ(fixture.port.rebateSaves.size(), 1u);
  EXPECT_EQ(fixture.port.rebateSaves[0].first, "orvane_disk");
  EXPECT_EQ(fixture.port.rebateSaves[0].second.at("大小")[1], "1.5 %");

  testing::click(rebates.resetButton());
  EXPECT_EQ(std::string(rebates.feedback().get_text()), "已恢复默认退水，保存后生效。");
  EXPECT_EQ(rebates.rows()[0]->values()[1], "1.02%");
  EXPECT_EQ(fixture.port.rebateSaves.size(), 1u);
}

TEST(OddsSettingsGui, DisconnectedSectionStaysReadOnlyWithFactoryOdds) {
  OddsSettingsWindow fixture;
  auto* section = Gtk::make_managed<V3OddsSettingsView>();
  fixture.window.set_child(*section);
  testing::settle();
  EXPECT_FALSE(section->isReadyForValidation());
  EXPECT_FALSE(section->saveButton().isEnabled());
  EXPECT_FALSE(section->lottery().selectionEnabled());
  EXPECT_DOUBLE_EQ(section->panel().get_opacity(), 0.6);
  EXPECT_EQ(std::string(section->panel().fieldForValidation("main", "大")->get_text()),
            strategy::V3OddsDefaults::main("orvane_disk").at("大"));
  EXPECT_EQ(std::string(section->feedback().get_text()), "");
}

TEST(OddsSettingsGui, RulesSheetSwitchesTextAtAFixedSizeAndEndsOnConfirm) {
  OddsSettingsWindow fixture;
  ASSERT_TRUE(testing::runUntil([&] { return fixture.section->isReadyForValidation(); }));
  testing::click(fixture.section->rulesButton());
  auto& host = SheetHost::of(fixture.window);
  ASSERT_TRUE(host.hasAttachedSheet());
  auto* sheet = dynamic_cast<V3ProductRulesSheet*>(host.attachedSheet());
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->picker().selectedIndex(), 0);
  EXPECT_EQ(std::string(sheet->body().get_text()), executor::Orvane28ProductRulesText::orvaneDisk());
  testing::settle();
  oddsSettingsExpectMatchesGolden(*sheet, "product-rules-sheet");
  const int height = sheet->get_height();
  EXPECT_EQ(sheet->get_width(), 640);
  EXPECT_EQ(height, static_cast<int>(sheet->contentHeight()));
  sheet->picker().pick(1);
  EXPECT_EQ(std::string(sheet->body().get_text()), executor::Orvane28ProductRulesText::orvane20());
  testing::settle();
  EXPECT_EQ(sheet->get_height(), height);
  testing::click(sheet->confirmButton());
  testing::settle();
  EXPECT_FALSE(host.hasAttachedSheet());

  // Not attached: "知道了" does nothing.
  V3ProductRulesSheet loose("orvane20");
  EXPECT_EQ(loose.picker().selectedIndex(), 1);
  loose.dismiss();
}

}  // namespace
}  // namespace orv::ui
