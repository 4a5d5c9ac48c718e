// The submission history page alone, under a test host that builds plain sections and records the
// paging and clearing requests: what a page shows, when it is rebuilt, the buttons' states, the clear
// confirmation, the edge-to-edge form and the footer handed to the host.

#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "UiGuiSupport.h"
#include "XTestPointer.h"
#include "ui/SettingsViews.h"
#include "ui/SheetHost.h"
#include "ui/V3Dialog.h"
#include "ui/distribution/V3DistributionHistoryView.h"

namespace orv::ui {
namespace {

using History = V3DistributionHistoryView;
using executor::DistributionHistoryPageDirection;
using testing::XTestPointer;

executor::V3DistributionHistoryEntry historyEntry(const std::string& period, const std::string& account) {
  return {period, "2026-12-18 04:00:00", account, "大 @ 2.051", "100", "0", "已提交", "回执齐全"};
}

History::Account historyAccount(const std::string& name, const char* period) {
  return History::Account::make(foundation::AccountID(kit::Uuid::random()), name, *foundation::PeriodID::make(period),
                                "100", "0", "已提交", "回执齐全", false, false, {}, {});
}

// Five entries over two periods, two archived sections, an older page behind it.
History::Page historyPage() {
  History::Page page;
  page.entries = {historyEntry("3485679", "甲"), historyEntry("3485679", "乙"), historyEntry("3485679", "甲"),
                  historyEntry("3485678", "甲"), historyEntry("3485678", "乙")};
  page.accounts = {historyAccount("甲", "3485679"), historyAccount("乙", "3485679")};
  page.hasNext = true;
  return page;
}

std::vector<Gtk::Widget*> historyChildren(Gtk::Widget& parent) {
  std::vector<Gtk::Widget*> children;
  for (auto* child = parent.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    children.push_back(child);
  }
  return children;
}

// A window with the view and a host that records what the view asks of it.
struct HistoryHost : testing::GtkReady {
  Gtk::Window window;
  History* view = Gtk::make_managed<History>();
  std::vector<std::string> built;
  std::vector<DistributionHistoryPageDirection> pages;
  int clears = 0;

  HistoryHost() {
    view->makeAccountSection = [this](const History::Account& account) -> Gtk::Widget* {
      built.push_back(account.accountName);
      return Gtk::make_managed<Gtk::Label>(account.accountName);
    };
    view->onPage = [this](DistributionHistoryPageDirection direction) { pages.push_back(direction); };
    window.set_default_size(1050, 600);
    window.set_child(*view);
    XTestPointer::placeApart(window);
    window.present();
    EXPECT_TRUE(testing::runUntil([&] { return window.get_mapped(); }));
  }
  ~HistoryHost() {
    auto& sheets = SheetHost::of(window);
    while (sheets.hasAttachedSheet()) sheets.endSheet(0);
  }

  // The one group of sections on the page, or none.
  Gtk::Widget* group() {
    auto children = historyChildren(view->stackForValidation());
    return children.empty() ? nullptr : children.front();
  }

  bool realClick(Gtk::Widget& button) {
    testing::settle();
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (XTestPointer::click(button, button.get_width() / 2.0, button.get_height() / 2.0)) return true;
      testing::runFor(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::shared_ptr<V3Dialog> openClearDialog() {
    if (!realClick(view->clearButtonForValidation())) return nullptr;
    if (!testing::runUntil([&] { return SheetHost::of(window).hasAttachedSheet(); })) return nullptr;
    return view->clearDialogForValidation();
  }
};

void historyChoose(V3Dialog& dialog, const std::string& title) {
  for (auto* button : dialog.buttons()) {
    if (button->title() == title) {
      button->performClick();
      return;
    }
  }
  ADD_FAILURE() << "no button " << title;
}

TEST(V3DistributionHistoryViewGui, APageShowsItsSectionsCountsAndButtons) {
  HistoryHost host;
  auto& view = *host.view;
  // Nothing given yet.
  EXPECT_TRUE(view.emptyLabelForValidation().get_visible());
  EXPECT_EQ(view.summaryForValidation(), "共 0 期");
  EXPECT_FALSE(view.previousButtonForValidation().isEnabled());
  EXPECT_FALSE(view.nextButtonForValidation().isEnabled());
  EXPECT_FALSE(view.clearButtonForValidation().isEnabled());

  // The first page is built even when empty.
  view.applySnapshot(History::Page{}, false, std::nullopt);
  EXPECT_EQ(view.rebuildCountForValidation(), 1);
  EXPECT_EQ(view.summaryForValidation(), "暂无提交历史");
  EXPECT_EQ(view.periodCount(), 0);
  EXPECT_EQ(host.group(), nullptr);

  const auto page = historyPage();
  view.applySnapshot(page, false, std::nullopt);
  EXPECT_EQ(view.rebuildCountForValidation(), 2);
  EXPECT_EQ(view.periodCount(), 2);
  EXPECT_FALSE(view.emptyLabelForValidation().get_visible());
  EXPECT_EQ(view.summaryForValidation(), "期号 3485679 · 5 条 · 第 1 页");
  EXPECT_FALSE(view.summaryIsDangerForValidation());
  EXPECT_EQ(host.built, (std::vector<std::string>{"甲", "乙"}));
  // One card: two sections with a hairline between them.
  auto* card = dynamic_cast<V3SettingsCard*>(host.group());
  ASSERT_NE(card, nullptr);
  const auto members = historyChildren(*card);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_NE(dynamic_cast<V3SettingsHairline*>(members[1]), nullptr);
  EXPECT_FALSE(view.previousButtonForValidation().isEnabled());
  EXPECT_TRUE(view.nextButtonForValidation().isEnabled());
  // No clear until the host can clear; then at once.
  EXPECT_FALSE(view.clearButtonForValidation().isEnabled());
  view.setOnClear([&host] { ++host.clears; });
  EXPECT_TRUE(view.clearButtonForValidation().isEnabled());

  // The same page again: buttons and summary follow, the sections stay.
  auto older = page;
  older.hasPrevious = true;
  older.pageIndex = 2;
  view.applySnapshot(older, true, std::nullopt);
  EXPECT_EQ(view.rebuildCountForValidation(), 2);
  EXPECT_EQ(view.summaryForValidation(), "期号 3485679 · 5 条 · 第 2 页");
  for (auto* button : {&view.previousButtonForValidation(), &view.nextButtonForValidation(),
                       &view.clearButtonForValidation()}) {
    EXPECT_FALSE(button->isEnabled()) << button->title();
  }
  view.applySnapshot(older, false, std::string("操作失败：历史不可用"));
  EXPECT_EQ(view.summaryForValidation(), "操作失败：历史不可用");
  EXPECT_TRUE(view.summaryIsDangerForValidation());
  EXPECT_TRUE(view.previousButtonForValidation().isEnabled());
  EXPECT_EQ(view.rebuildCountForValidation(), 2);

  // Changed totals alone rebuild the page.
  auto totalled = older;
  totalled.totals = {executor::DistributionManagementTotalsSnapshot{*foundation::PeriodID::make("3485679"),
                                                                    std::nullopt, kit::Decimal(100), kit::Decimal(0)}};
  view.applySnapshot(totalled, false, std::nullopt);
  EXPECT_EQ(view.rebuildCountForValidation(), 3);

  // Edge to edge: the same page rebuilt borderless, no insets, scrollers always shown.
  view.setUsesEdgeToEdgeTable(true);
  EXPECT_EQ(view.rebuildCountForValidation(), 4);
  EXPECT_EQ(view.summaryForValidation(), "共 2 期 · 5 条");
  EXPECT_EQ(dynamic_cast<V3SettingsCard*>(host.group()), nullptr);
  ASSERT_NE(host.group(), nullptr);
  EXPECT_EQ(historyChildren(*host.group()).size(), 3u);
  EXPECT_EQ(view.stackForValidation().get_margin_start(), 0);
  EXPECT_FALSE(view.scrollForValidation().get_overlay_scrolling());
  view.setUsesEdgeToEdgeTable(false);
  EXPECT_NE(dynamic_cast<V3SettingsCard*>(host.group()), nullptr);
  EXPECT_EQ(view.stackForValidation().get_margin_start(), 16);

  // Without a section builder the counts still follow the entries.
  view.makeAccountSection = nullptr;
  History::Page single;
  single.entries = {historyEntry("1", "甲")};
  view.applySnapshot(single, false, std::nullopt);
  EXPECT_EQ(view.periodCount(), 1);
  EXPECT_EQ(host.group(), nullptr);
}

TEST(V3DistributionHistoryViewGui, PagingAndClearingGoThroughTheHost) {
  HistoryHost host;
  auto& view = *host.view;
  auto page = historyPage();
  page.hasPrevious = true;
  view.setOnClear([&host] { ++host.clears; });
  view.applySnapshot(page, false, std::nullopt);

  ASSERT_TRUE(host.realClick(view.nextButtonForValidation()));
  ASSERT_TRUE(host.realClick(view.previousButtonForValidation()));
  EXPECT_EQ(host.pages,
            (std::vector<DistributionHistoryPageDirection>{DistributionHistoryPageDirection::next,
                                                           DistributionHistoryPageDirection::previous}));

  // 取消 clears nothing; 清除历史 asks the host once; the view itself changes nothing.
  auto dialog = host.openClearDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->messageText(), "确定清除全部提交历史？");
  EXPECT_EQ(dialog->informativeText(), "清除后全部已归档提交记录（包括其他页）将从历史中移除；不影响账号和当前期的处理。");
  historyChoose(*dialog, "取消");
  ASSERT_TRUE(testing::runUntil([&] { return !SheetHost::of(host.window).hasAttachedSheet(); }));
  EXPECT_EQ(host.clears, 0);
  dialog = host.openClearDialog();
  ASSERT_NE(dialog, nullptr);
  historyChoose(*dialog, "清除历史");
  ASSERT_TRUE(testing::runUntil([&] { return !SheetHost::of(host.window).hasAttachedSheet(); }));
  EXPECT_EQ(host.clears, 1);
  EXPECT_EQ(view.periodCount(), 2);

  // The view gone before the answer: nothing is cleared.
  dialog = host.openClearDialog();
  ASSERT_NE(dialog, nullptr);
  bool gone = false;
  g_object_weak_ref(
      G_OBJECT(view.gobj()), [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }, &gone);
  SheetHost::of(host.window).setContent(nullptr);
  ASSERT_TRUE(testing::runUntil([&] { return gone; }));
  testing::settle();
  historyChoose(*dialog, "清除历史");
  ASSERT_TRUE(testing::runUntil([&] { return !SheetHost::of(host.window).hasAttachedSheet(); }));
  EXPECT_EQ(host.clears, 1);

  // Without a window no dialog shows.
  History alone;
  int cleared = 0;
  alone.setOnClear([&cleared] { ++cleared; });
  alone.applySnapshot(historyPage(), false, std::nullopt);
  alone.confirmClear();
  EXPECT_EQ(alone.clearDialogForValidation(), nullptr);
  EXPECT_EQ(cleared, 0);
}

TEST(V3DistributionHistoryViewGui, TheFooterButtonsMoveToTheHostsBar) {
  HistoryHost host;
  auto& view = *host.view;
  view.setOnClear([&host] { ++host.clears; });
  view.setUsesEdgeToEdgeTable(true);
  Gtk::Box holder;  // owns what detaching hands out
  Gtk::Widget* row = view.detachFooter();
  ASSERT_NE(row, nullptr);
  holder.append(*row);
  EXPECT_EQ(view.footerForValidation(), nullptr);
  const auto buttons = historyChildren(*row);
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_EQ(buttons[0], &view.previousButtonForValidation());
  EXPECT_EQ(buttons[1], &view.nextButtonForValidation());
  EXPECT_EQ(buttons[2], &view.clearButtonForValidation());
  // Only the scrolling page is left in the view.
  EXPECT_EQ(historyChildren(view).size(), 1u);

  // The host's bar below the page: the buttons still follow the snapshots and still act.
  Gtk::Box column(Gtk::Orientation::VERTICAL);
  host.window.unset_child();
  host.view = Gtk::make_managed<History>();
  host.window.set_child(column);
  History& docked = *host.view;
  docked.onPage = [&host](DistributionHistoryPageDirection direction) { host.pages.push_back(direction); };
  docked.setUsesEdgeToEdgeTable(true);
  Gtk::Widget* bar = docked.detachFooter();
  column.append(docked);
  column.append(*bar);
  testing::settle();
  docked.applySnapshot(historyPage(), false, std::nullopt);
  EXPECT_TRUE(docked.nextButtonForValidation().isEnabled());
  ASSERT_TRUE(host.realClick(docked.nextButtonForValidation()));
  EXPECT_EQ(host.pages, (std::vector<DistributionHistoryPageDirection>{DistributionHistoryPageDirection::next}));
  docked.applySnapshot(historyPage(), true, std::nullopt);
  EXPECT_FALSE(docked.nextButtonForValidation().isEnabled());
  // A second detach hands out nothing more.
  Gtk::Widget* again = docked.detachFooter();
  ASSERT_NE(again, nullptr);
  holder.append(*again);
  EXPECT_TRUE(historyChildren(*again).empty());
  column.remove(docked);
  column.remove(*bar);
  host.window.unset_child();
}

}  // namespace
}  // namespace orv::ui
