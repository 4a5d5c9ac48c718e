// The run confirmations as a user meets them: the start dialog's captions for the scheduler machine and
// for a distributor, the keys of every dialog (Return never abandons a period), the answers delivered
// once, dialogs asked over an open sheet, and the application-modal form without a window.

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <boost/asio/detached.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UiGuiSupport.h"
#include "kit/MainThread.h"
#include "ui/SheetHost.h"
#include "ui/V3Dialog.h"
#include "ui/V3DistributionConfirmDialogs.h"

namespace orv::ui {
namespace {

namespace confirm = V3DistributionConfirmDialogs;
using testing::pressKey;

// Makes an application of that identifier (none: no application) the default one while it lives.
struct ConfirmDefaultApplication {
  GApplication* application = nullptr;
  explicit ConfirmDefaultApplication(const char* identifier) {
    if (identifier == nullptr) return;
    application = g_application_new(identifier, G_APPLICATION_NON_UNIQUE);
    g_application_set_default(application);
  }
  ~ConfirmDefaultApplication() {
    if (application == nullptr) return;
    g_application_set_default(nullptr);
    g_object_unref(application);
  }
};

struct ConfirmWindow : testing::GtkReady {
  Gtk::Window window;
  Gtk::Label content{"主窗口"};
  SheetHost* sheets = nullptr;
  // Answered dialogs stay alive to the end (see the quit confirmation test of the stand-ins).
  std::vector<std::shared_ptr<V3Dialog>> answered;

  ConfirmWindow() {
    window.set_default_size(600, 400);
    window.set_child(content);
    sheets = &SheetHost::of(window);
    window.present();
    testing::runUntil([this] { return window.get_mapped(); });
    testing::settle();
  }
  ~ConfirmWindow() {
    while (sheets->hasAttachedSheet()) sheets->endSheet(0);
  }
  // The dialog now on top of the window's sheets, if it is the confirmation just asked.
  std::shared_ptr<V3Dialog> topDialog() {
    std::shared_ptr<V3Dialog> dialog;
    const bool shown = testing::runUntil([&] {
      dialog = confirm::currentForValidation();
      return dialog != nullptr && sheets->attachedSheet() == &dialog->card();
    });
    if (!shown) return nullptr;
    answered.push_back(dialog);
    return dialog;
  }
};

void pressButton(V3Dialog& dialog, const std::string& title) {
  for (auto* button : dialog.buttons()) {
    if (button->title() == title) {
      button->performClick();
      return;
    }
  }
  ADD_FAILURE() << "no button " << title;
}

std::vector<std::string> titlesOf(const V3Dialog& dialog) {
  std::vector<std::string> titles;
  for (auto* button : dialog.buttons()) titles.push_back(button->title());
  return titles;
}

TEST(V3DistributionConfirmDialogsGui, StartCaptionsFollowTheApplication) {
  ConfirmWindow fixture;
  struct Case {
    const char* identifier;
    std::size_t count;
    const char* heading;
    const char* detail;
  };
  const Case cases[] = {
      {"com.velk.orvane28.split.quorvel", 7, "开始调度", "接收中转站指定账号的计划并执行。"},
      {"com.velk.orvane28.split.quorvel", 0, "开始调度", "接收中转站指定账号的计划并执行。"},
      {"com.velk.orvane28.split.other", 3, "开始分销", "使用 3 个账号分销。"},
      {nullptr, 0, "开始分销", "使用 0 个账号分销。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.identifier == nullptr ? "no application" : c.identifier);
    ConfirmDefaultApplication application(c.identifier);
    int confirmed = 0;
    confirm::confirmStart(c.count, &fixture.window, [&] { ++confirmed; });
    auto dialog = fixture.topDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->messageText(), c.heading);
    EXPECT_EQ(dialog->informativeText(), c.detail);
    EXPECT_EQ(titlesOf(*dialog), (std::vector<std::string>{"确认", "取消"}));
    // Return chooses 确认; a second press after the answer calls nothing again.
    EXPECT_TRUE(pressKey(fixture.window, GDK_KEY_Return));
    EXPECT_FALSE(fixture.sheets->hasAttachedSheet());
    pressKey(fixture.window, GDK_KEY_Return);
    dialog->buttons().front()->performClick();
    testing::settle();
    EXPECT_EQ(confirmed, 1);
  }
  EXPECT_EQ(confirm::stopDecision(false), confirm::StopDecision::stopImmediately);
  EXPECT_EQ(confirm::stopDecision(true), confirm::StopDecision::askUser);
}

// One confirmation asked over the window: its answer, read as "the first button was chosen". The
// callback forms start at false and turn true when confirmed (a second call would empty the answer);
// the awaited forms start empty and get their answer once.
struct Asked {
  const char* name;
  const char* heading;
  const char* detail;
  std::vector<std::string> buttons;
  // Asks over `window` (none: application-modal); `answer` receives whether the first button ended it.
  std::function<void(Gtk::Window*, std::optional<bool>& answer)> ask;
};

std::vector<Asked> askedConfirmations() {
  auto awaited = [](std::function<asio::awaitable<bool>(Gtk::Window*)> form) {
    return [form](Gtk::Window* window, std::optional<bool>& answer) {
      asio::co_spawn(kit::mainthread::executor(),
                     [form, window, &answer]() -> asio::awaitable<void> { answer = co_await form(window); },
                     asio::detached);
    };
  };
  return {
      {"start", "开始调度", "接收中转站指定账号的计划并执行。", {"确认", "取消"},
       [](Gtk::Window* window, std::optional<bool>& answer) {
         answer = false;
         confirm::confirmStart(2, window, [&answer] { answer = *answer ? std::optional<bool>() : true; });
       }},
      {"stop", "当前任务未完成，是否停止？", "", {"停止", "取消"},
       awaited([](Gtk::Window* window) { return confirm::confirmStoppingUnfinishedWork(window); })},
      {"exit", "确认退出软件？", "退出后将停止本端运行并断开连接。", {"确认退出", "取消"},
       awaited([](Gtk::Window* window) { return confirm::confirmExitingApplication(false, window); })},
      {"abandon", "确认封盘放弃？", "账号A 第 3485679 期未完成的明细将记为本期放弃，不再提交；此操作不能撤销。",
       {"封盘放弃", "取消"},
       [](Gtk::Window* window, std::optional<bool>& answer) {
         answer = false;
         confirm::confirmAbandonPeriod("账号A", "3485679", window,
                                       [&answer] { answer = *answer ? std::optional<bool>() : true; });
       }},
  };
}

TEST(V3DistributionConfirmDialogsGui, KeysAndAnswersOverAWindowAndOverAnOpenSheet) {
  ConfirmWindow fixture;
  ConfirmDefaultApplication application("com.velk.orvane28.split.quorvel");
  for (bool overSheet : {false, true}) {
    // A sheet the user already has open: the confirmation shows on top of it and leaves it open.
    std::shared_ptr<V3Dialog> open;
    if (overSheet) {
      open = V3Dialog::create();
      open->setMessageText("已打开的面板");
      open->addButton("关闭");
      open->beginSheetModal(*fixture.sheets);
    }
    for (const auto& asked : askedConfirmations()) {
      const bool callbackForm = asked.buttons.front() == "确认" || asked.buttons.front() == "封盘放弃";
      for (const char* how : {"Return", "Escape", "取消", "first"}) {
        SCOPED_TRACE(std::string(asked.name) + " " + how + (overSheet ? " over a sheet" : ""));
        std::optional<bool> answer;
        asked.ask(&fixture.window, answer);
        auto dialog = fixture.topDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->messageText(), asked.heading);
        EXPECT_EQ(dialog->informativeText(), asked.detail);
        EXPECT_EQ(titlesOf(*dialog), asked.buttons);
        const std::string choice = how;
        const bool abandonByReturn = asked.buttons.front() == "封盘放弃" && choice == "Return";
        if (choice == "Return") {
          EXPECT_TRUE(pressKey(fixture.window, GDK_KEY_Return));
          // The abandon dialog takes keypad Enter too and still chooses nothing (elsewhere the first
          // Return has already answered).
          if (abandonByReturn) EXPECT_TRUE(pressKey(fixture.window, GDK_KEY_KP_Enter));
        } else if (choice == "Escape") {
          EXPECT_TRUE(pressKey(fixture.window, GDK_KEY_Escape));
        } else {
          pressButton(*dialog, choice == "first" ? asked.buttons.front() : "取消");
        }
        if (abandonByReturn) {
          // Return and Enter abandon nothing: the dialog stays open until a click.
          testing::settle();
          EXPECT_EQ(fixture.sheets->attachedSheet(), &dialog->card());
          EXPECT_EQ(answer, false);
          pressButton(*dialog, "取消");
        }
        ASSERT_TRUE(testing::runUntil([&] { return callbackForm || answer.has_value(); }));
        testing::settle();
        const bool chosen = choice == "first" || (choice == "Return" && !abandonByReturn);
        EXPECT_EQ(answer, std::optional<bool>(chosen));
        if (overSheet) {
          EXPECT_EQ(fixture.sheets->attachedSheet(), &open->card());
        } else {
          EXPECT_FALSE(fixture.sheets->hasAttachedSheet());
        }
      }
    }
    if (open) pressButton(*open, "关闭");
    EXPECT_FALSE(fixture.sheets->hasAttachedSheet());
  }
}

TEST(V3DistributionConfirmDialogsGui, WithoutAWindowEachRunsApplicationModal) {
  ConfirmWindow fixture;
  ConfirmDefaultApplication application("com.velk.orvane28.split.quorvel");
  for (const auto& asked : askedConfirmations()) {
    SCOPED_TRACE(asked.name);
    const bool callbackForm = asked.buttons.front() == "确认" || asked.buttons.front() == "封盘放弃";
    std::optional<bool> answer;
    asked.ask(nullptr, answer);
    std::shared_ptr<V3Dialog> dialog;
    ASSERT_TRUE(testing::runUntil([&] {
      dialog = confirm::currentForValidation();
      return dialog != nullptr && dialog->messageText() == asked.heading && dialog->modalWindow() != nullptr &&
             dialog->modalWindow()->get_mapped();
    }));
    fixture.answered.push_back(dialog);
    EXPECT_FALSE(fixture.sheets->hasAttachedSheet());
    pressKey(*dialog->modalWindow(), GDK_KEY_Return);
    if (asked.buttons.front() == "封盘放弃") {
      // Return does not abandon here either; the click does.
      testing::settle();
      EXPECT_EQ(answer, false);
      ASSERT_NE(dialog->modalWindow(), nullptr);
      EXPECT_TRUE(dialog->modalWindow()->get_visible());
      pressButton(*dialog, "封盘放弃");
    }
    ASSERT_TRUE(testing::runUntil([&] { return callbackForm ? answer == true : answer.has_value(); }));
    EXPECT_EQ(answer, std::optional<bool>(true));
  }
}

}  // namespace
}  // namespace orv::ui
