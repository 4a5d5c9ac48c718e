// The low-quota sheets on a real window titled "调度机", on a virtual clock: the accounts listed by
// name in one warning sheet with "知道了", a sheet that waits for another sheet to close and for a
// minimised window, and the presenter handed to the root.

#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ChromeGuiSupport.h"
#include "app/LowQuotaDisabledSheet.h"
#include "kit/Decimal.h"
#include "kit/VirtualClock.h"
#include "ui/SheetHost.h"
#include "ui/V3Dialog.h"

namespace orv::app {
namespace {

using namespace std::chrono_literals;
using chrometest::waitFor;

browser::V3LowQuotaNotice quotaNotice(const std::string& name, const char* actual) {
  return browser::V3LowQuotaNotice{kit::Uuid::random(), name, *kit::Decimal::parse(actual),
                                   *kit::Decimal::parse("500")};
}

void collectSheetLabels(Gtk::Widget& widget, std::vector<std::string>& texts) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label != nullptr && label->get_visible()) {
    texts.push_back(label->get_text());
  }
  if (auto* button = dynamic_cast<ui::V3DialogButton*>(&widget); button != nullptr && button->get_visible()) {
    texts.push_back("[" + button->title() + "]");
  }
  for (auto* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    collectSheetLabels(*child, texts);
  }
}

std::vector<std::string> sheetTexts(Gtk::Window& window) {
  std::vector<std::string> texts;
  auto* host = ui::SheetHost::find(window);
  if (host == nullptr || host->attachedSheet() == nullptr) return texts;
  collectSheetLabels(*host->attachedSheet(), texts);
  return texts;
}

bool sheetContains(const std::vector<std::string>& texts, const std::string& text) {
  for (const auto& t : texts) {
    if (t == text) return true;
  }
  return false;
}

struct LowQuotaSheetGui : ::testing::Test, ui::testing::GtkReady {
  LowQuotaSheetGui() {
    ui::testing::initializeGtkOnce();
    window.set_title("调度机");
    window.set_child(content);
    window.set_default_size(900, 600);
  }
  ~LowQuotaSheetGui() override {
    window.unset_child();
    window.destroy();
  }

  Gtk::Window window;
  Gtk::Label content{"主页"};
  kit::VirtualClock clock;
  LowQuotaDisabledSheet sheet{clock, [this]() -> Gtk::Window* { return window.get_visible() ? &window : nullptr; }};
  bool signedIn = true;
  std::vector<std::string> logLines;

  void enqueue(std::vector<browser::V3LowQuotaNotice> notices) {
    sheet.enqueue(std::move(notices), [this] { return signedIn; },
                  [this](std::string_view line) { logLines.emplace_back(line); });
  }
  // Moves the clock on a second at a time, letting the waiting task take each look before the next.
  void tickSeconds(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      waitFor([&] { return clock.sleeperCount() > 0 || !sheet.queue().isWaiting(); }, 10s);
      if (!sheet.queue().isWaiting()) return;
      clock.advance(1s);
    }
    waitFor([&] { return clock.sleeperCount() > 0 || !sheet.queue().isWaiting(); }, 10s);
  }
  bool sheetUp() {
    auto* host = ui::SheetHost::find(window);
    return host != nullptr && host->hasAttachedSheet();
  }
};

TEST_F(LowQuotaSheetGui, OneSheetListsTheAccountsByNameAndTheNextWaitsForIt) {
  window.present();
  ASSERT_TRUE(waitFor([&] { return window.get_mapped(); }));
  enqueue({quotaNotice("B账号", "120"), quotaNotice("A账号", "80.5")});
  ASSERT_TRUE(waitFor([&] { return sheetUp(); }, 10s));
  const auto texts = sheetTexts(window);
  EXPECT_TRUE(sheetContains(texts, "账号额度不足，已自动停用"));
  EXPECT_TRUE(sheetContains(texts, "A账号：实际额度 80.5，低于最低实际额度 500，已自动停用。\n"
                              "B账号：实际额度 120，低于最低实际额度 500，已自动停用。\n\n"
                              "其他账号继续分销。额度补足后，请在账号卡上点「启用」恢复参与。"))
      << ::testing::PrintToString(texts);
  EXPECT_TRUE(sheetContains(texts, "[知道了]"));
  ui::testing::screenshot(window, (std::filesystem::temp_directory_path() / "orv-app-low-quota-sheet.png").string());

  // A newer notice during the sheet: a second sheet once the first is dismissed.
  enqueue({quotaNotice("C账号", "1")});
  clock.advance(3s);
  chrometest::settleFor(60ms);
  EXPECT_FALSE(sheetContains(sheetTexts(window), "C账号：实际额度 1，低于最低实际额度 500，已自动停用。\n\n"
                                            "其他账号继续分销。额度补足后，请在账号卡上点「启用」恢复参与。"));
  ui::SheetHost::find(window)->endSheet(1000);
  ASSERT_TRUE(waitFor([&] {
    return sheetContains(sheetTexts(window), "C账号：实际额度 1，低于最低实际额度 500，已自动停用。\n\n"
                                        "其他账号继续分销。额度补足后，请在账号卡上点「启用」恢复参与。");
  }, 10s));
  ui::SheetHost::find(window)->endSheet(1000);
  ASSERT_TRUE(waitFor([&] { return !sheetUp(); }, 10s));
  EXPECT_FALSE(sheet.queue().isShowing());
  EXPECT_TRUE(logLines.empty());
}

TEST_F(LowQuotaSheetGui, WaitsForAnotherSheetAndForAHiddenWindow) {
  window.present();
  ASSERT_TRUE(waitFor([&] { return window.get_mapped(); }));
  // A confirmation is open: the low-quota sheet waits for it.
  auto confirmation = ui::V3Dialog::create();
  confirmation->setMessageText("确认退出登录？");
  confirmation->addButton("确认");
  confirmation->addButton("取消");
  int answer = 0;
  confirmation->beginSheetModal(ui::SheetHost::of(window), [&](int code) { answer = code; });
  enqueue({quotaNotice("A账号", "1")});
  tickSeconds(5);
  EXPECT_TRUE(sheetContains(sheetTexts(window), "确认退出登录？"));
  EXPECT_TRUE(sheet.queue().isWaiting());
  confirmation->cancel();
  ASSERT_TRUE(waitFor([&] { return answer == 1001 && !sheetUp(); }, 10s));
  tickSeconds(1);
  ASSERT_TRUE(waitFor([&] { return sheetContains(sheetTexts(window), "账号额度不足，已自动停用"); }, 10s));
  ui::SheetHost::find(window)->endSheet(1000);
  ASSERT_TRUE(waitFor([&] { return !sheetUp(); }, 10s));

  // Hidden for three minutes: shown within a second of coming back.
  window.set_visible(false);
  enqueue({quotaNotice("B账号", "2")});
  tickSeconds(180);
  EXPECT_FALSE(sheetUp());
  EXPECT_TRUE(sheet.queue().isWaiting());
  window.present();
  // Visible again once the X server has mapped it (until then GDK reports it minimised; the report of
  // the earlier unmap may still come in first, so the state is read again after a pause).
  ASSERT_TRUE(waitFor([&] { return window.get_mapped() && LowQuotaDisabledSheet::isFree(window); }));
  chrometest::settleFor(200ms);
  ASSERT_TRUE(waitFor([&] { return LowQuotaDisabledSheet::isFree(window); }));
  tickSeconds(1);
  ASSERT_TRUE(waitFor([&] { return sheetContains(sheetTexts(window), "账号额度不足，已自动停用"); }, 10s))
      << sheet.queue().isWaiting() << sheet.queue().isShowing() << sheet.queue().pendingCount() << " sleepers "
      << clock.sleeperCount() << " visible " << window.get_visible() << " free " << LowQuotaDisabledSheet::isFree(window);
  ui::SheetHost::find(window)->endSheet(1000);
  ASSERT_TRUE(waitFor([&] { return !sheetUp(); }, 10s));

  // Hidden for good: dropped after five minutes, with a log line; signed out: nothing at all.
  window.set_visible(false);
  enqueue({quotaNotice("C账号", "3")});
  tickSeconds(299);
  EXPECT_TRUE(sheet.queue().isWaiting());
  EXPECT_TRUE(logLines.empty());
  tickSeconds(1);
  ASSERT_TRUE(waitFor([&] { return !sheet.queue().isWaiting(); }, 10s));
  EXPECT_EQ(logLines, (std::vector<std::string>{std::string(LowQuotaSheetQueue::kDroppedLogPrefix) +
                                                "C账号：实际额度 3，低于最低实际额度 500，已自动停用。"}));
  window.present();
  signedIn = false;
  enqueue({quotaNotice("D账号", "4")});
  clock.advance(2s);
  chrometest::settleFor(100ms);
  EXPECT_FALSE(sheetUp());
  EXPECT_FALSE(sheet.queue().isWaiting());
}

}  // namespace
}  // namespace orv::app
