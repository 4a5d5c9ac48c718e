#include "ui/V3Dialog.h"

#include <gtest/gtest.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <boost/asio/detached.hpp>

#include <optional>
#include <tuple>

#include "UiGuiSupport.h"
#include "kit/MainThread.h"
#include "ui/SheetHost.h"

namespace orv::ui {
namespace {

using testing::pressKey;

struct DialogWindow : testing::GtkReady {
  Gtk::Window window;
  Gtk::Label content{"主窗口"};
  SheetHost* host = nullptr;
  DialogWindow() {
    window.set_default_size(640, 420);
    window.set_child(content);
    host = &SheetHost::of(window);
    window.present();
    testing::runUntil([this] { return window.get_mapped(); });
  }
};

TEST(V3DialogGui, SheetAnswersEscapeAndReturnAndLeavesTheRegistryEmpty) {
  DialogWindow fixture;
  std::optional<int> answer;
  {
    auto dialog = V3Dialog::create();
    dialog->setMessageText("删除这个账号？");
    dialog->setInformativeText("删除后不能恢复。");
    dialog->addButton("确定");
    dialog->addButton("取消");
    dialog->beginSheetModal(*fixture.host, [&](int code) { answer = code; });
  }  // the caller drops its reference: the open sheet keeps itself alive
  EXPECT_EQ(V3Dialog::activeCount(), 1u);
  ASSERT_TRUE(fixture.host->hasAttachedSheet());
  testing::settle();
  // 取消 sits left of 确定.
  auto* card = fixture.host->attachedSheet();
  ASSERT_NE(card, nullptr);
  std::vector<V3DialogButton*> row;
  std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
    if (auto* button = dynamic_cast<V3DialogButton*>(&widget)) row.push_back(button);
    for (auto* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) collect(*child);
  };
  collect(*card);
  ASSERT_EQ(row.size(), 2u);
  EXPECT_EQ(row[0]->title(), "取消");
  EXPECT_EQ(row[1]->title(), "确定");
  double cancelX = 0, confirmX = 0, y = 0;
  ASSERT_TRUE(row[0]->translate_coordinates(*card, 0, 0, cancelX, y));
  ASSERT_TRUE(row[1]->translate_coordinates(*card, 0, 0, confirmX, y));
  EXPECT_LT(cancelX, confirmX);
  // No control has the focus at first.
  EXPECT_EQ(fixture.window.get_focus(), nullptr);
  // With Control held Escape is not the dialog's.
  EXPECT_FALSE(pressKey(fixture.window, GDK_KEY_Escape, GDK_CONTROL_MASK));
  EXPECT_FALSE(answer);
  EXPECT_TRUE(pressKey(fixture.window, GDK_KEY_Escape));
  EXPECT_EQ(answer, 1001);
  EXPECT_FALSE(fixture.host->hasAttachedSheet());
  EXPECT_EQ(V3Dialog::activeCount(), 0u);

  answer.reset();
  auto again = V3Dialog::create();
  again->setMessageText("保存？");
  again->addButton("确定");
  again->addButton("取消");
  again->beginSheetModal(*fixture.host, [&](int code) { answer = code; });
  EXPECT_TRUE(pressKey(fixture.window, GDK_KEY_KP_Enter));
  EXPECT_EQ(answer, 1000);
  EXPECT_EQ(V3Dialog::activeCount(), 0u);
}

TEST(V3DialogGui, KeysFollowTheButtonTitles) {
  DialogWindow fixture;
  std::optional<int> answer;
  auto show = [&](std::vector<std::string> titles) {
    auto dialog = V3Dialog::create();
    dialog->setMessageText("提示");
    for (const auto& title : titles) dialog->addButton(title);
    dialog->beginSheetModal(*fixture.host, [&](int code) { answer = code; });
    return dialog;
  };
  // No buttons: one "知道了" answers both keys.
  answer.reset();
  auto plain = show({});
  ASSERT_EQ(plain->buttons().size(), 1u);
  EXPECT_EQ(plain->buttons()[0]->title(), "知道了");
  pressKey(fixture.window, GDK_KEY_Escape);
  EXPECT_EQ(answer, 1000);
  // A first button titled 取消 carries Escape, and Return does nothing.
  answer.reset();
  auto cancelFirst = show({"取消", "继续"});
  EXPECT_TRUE(pressKey(fixture.window, GDK_KEY_Return));
  EXPECT_FALSE(answer);
  pressKey(fixture.window, GDK_KEY_Escape);
  EXPECT_EQ(answer, 1000);
  // Two buttons without 取消: Escape leaves the dialog open; a click on the second answers 1001.
  answer.reset();
  auto twoPlain = show({"确定", "稍后"});
  pressKey(fixture.window, GDK_KEY_Escape);
  EXPECT_FALSE(answer);
  EXPECT_TRUE(fixture.host->hasAttachedSheet());
  // A detail set on the open dialog shows at once and grows the card.
  int before = twoPlain->card().get_height();
  twoPlain->setInformativeText("第二行说明文字。");
  testing::settle();
  EXPECT_GT(twoPlain->card().get_height(), before);
  twoPlain->buttons()[0]->setEnabled(false);
  pressKey(fixture.window, GDK_KEY_Return);
  EXPECT_FALSE(answer);
  testing::click(*twoPlain->buttons()[1]);
  EXPECT_EQ(answer, 1001);
  // The host ends a sheet with a code of its own.
  answer.reset();
  auto ended = show({"确定", "取消"});
  fixture.host->endSheet(ended->card(), 1001);
  EXPECT_EQ(answer, 1001);
  EXPECT_EQ(V3Dialog::activeCount(), 0u);
}

TEST(V3DialogGui, TabWalksTheEnabledControlsAndWraps) {
  DialogWindow fixture;
  auto dialog = V3Dialog::create();
  dialog->setMessageText("线路");
  Gtk::Box accessory{Gtk::Orientation::VERTICAL};
  Gtk::Entry name;
  Gtk::Entry hidden;
  hidden.set_visible(false);
  Gtk::Entry locked;
  locked.set_sensitive(false);
  accessory.append(name);
  accessory.append(hidden);
  accessory.append(locked);
  dialog->setAccessoryView(&accessory);
  dialog->addButton("确定");
  dialog->addButton("取消");
  dialog->beginSheetModal(*fixture.host, {});
  testing::settle();
  auto focusIs = [&](Gtk::Widget& widget) {
    auto* focus = fixture.window.get_focus();
    return focus != nullptr && (focus == &widget || focus->is_ancestor(widget));
  };
  EXPECT_FLOAT_EQ(name.get_alignment(), 0.5f);  // the accessory's inputs are centred
  // The card's controls in order: the entry, then 取消 (left), then 确定.
  pressKey(fixture.window, GDK_KEY_Tab);
  EXPECT_TRUE(focusIs(name));
  pressKey(fixture.window, GDK_KEY_Tab);
  EXPECT_TRUE(focusIs(*dialog->buttons()[1]));
  pressKey(fixture.window, GDK_KEY_Tab);
  EXPECT_TRUE(focusIs(*dialog->buttons()[0]));
  pressKey(fixture.window, GDK_KEY_Tab);
  EXPECT_TRUE(focusIs(name));
  pressKey(fixture.window, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
  EXPECT_TRUE(focusIs(*dialog->buttons()[0]));
  fixture.host->endSheet(1000);
}

TEST(V3DialogGui, AppModalAnswerIsAwaitedWithoutANestedLoop) {
  DialogWindow fixture;
  fixture.window.set_name("split-main-window");
  auto dialog = V3Dialog::create();
  dialog->setMessageText("退出程序？");
  dialog->setInformativeText("当前没有进行中的任务。");
  dialog->addButton("退出");
  dialog->addButton("取消");
  std::optional<int> answer;
  asio::co_spawn(kit::mainthread::executor(), [dialog, &answer]() -> asio::awaitable<void> {
    answer = co_await dialog->runModal();
  }, asio::detached);
  ASSERT_TRUE(testing::runUntil([&] { return dialog->modalWindow() != nullptr && dialog->modalWindow()->get_mapped(); }));
  auto* modal = dialog->modalWindow();
  EXPECT_TRUE(modal->get_modal());
  EXPECT_FALSE(modal->get_decorated());
  EXPECT_EQ(modal->get_transient_for(), &fixture.window);
  EXPECT_EQ(V3Dialog::activeCount(), 0u);  // the caller holds an app-modal dialog
  EXPECT_TRUE(pressKey(*modal, GDK_KEY_Return));
  ASSERT_TRUE(testing::runUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, 1000);
  EXPECT_FALSE(modal->get_visible());
  // Shown again, the prepared card is reused; Escape answers 取消.
  answer.reset();
  asio::co_spawn(kit::mainthread::executor(), [dialog, &answer]() -> asio::awaitable<void> {
    answer = co_await dialog->runModal();
  }, asio::detached);
  ASSERT_TRUE(testing::runUntil([&] { return modal->get_mapped(); }));
  pressKey(*modal, GDK_KEY_Escape);
  ASSERT_TRUE(testing::runUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, 1001);
}

// Application-modal dialogs one after the other, each held only by its completion (as the program's
// callers hold them) and so gone once it has answered, inside its own key handler.
TEST(V3DialogGui, AppModalDialogsInARowEachGoneOnceAnswered) {
  DialogWindow fixture;
  fixture.window.set_name("split-main-window");
  for (const auto& [heading, key, expected] :
       {std::tuple{"第一个", GDK_KEY_Return, 1000}, std::tuple{"第二个", GDK_KEY_Escape, 1001},
        std::tuple{"第三个", GDK_KEY_Return, 1000}}) {
    SCOPED_TRACE(heading);
    std::optional<int> answer;
    std::weak_ptr<V3Dialog> weak;
    {
      auto dialog = V3Dialog::create();
      dialog->setMessageText(heading);
      dialog->addButton("确认");
      dialog->addButton("取消");
      weak = dialog;
      dialog->presentModal([dialog, &answer](int code) { answer = code; });
    }
    Gtk::Window* modal = nullptr;
    ASSERT_TRUE(testing::runUntil([&] {
      auto dialog = weak.lock();
      modal = dialog ? dialog->modalWindow() : nullptr;
      return modal != nullptr && modal->get_mapped();
    }));
    EXPECT_EQ(modal->get_transient_for(), &fixture.window);
    EXPECT_TRUE(pressKey(*modal, key));
    EXPECT_EQ(answer, expected);
    EXPECT_TRUE(weak.expired());
    testing::settle();
  }
}

TEST(V3DialogGui, AppModalWithoutAnyWindowStandsAlone) {
  testing::initializeGtkOnce();
  auto dialog = V3Dialog::create();
  dialog->setMessageText("调度机启动失败");
  std::optional<int> answer;
  dialog->presentModal([&](int code) { answer = code; });
  ASSERT_NE(dialog->modalWindow(), nullptr);
  EXPECT_EQ(dialog->modalWindow()->get_transient_for(), nullptr);
  ASSERT_TRUE(testing::runUntil([&] { return dialog->modalWindow()->get_mapped(); }));
  EXPECT_TRUE(pressKey(*dialog->modalWindow(), GDK_KEY_Escape));  // a lone "知道了" answers Escape
  EXPECT_EQ(answer, 1000);
}

}  // namespace
}  // namespace orv::ui
