#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ExecutorHubDialog.h"
#include "app/ExecutorProgram.h"
#include "executor/ExecutorRoot.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSettings.h"
#include "kit/Service.h"
#include "kit/SettingsStore.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"
#include "ui/SheetHost.h"
#include "ui/UiGuiSupport.h"
#include "ui/V3Dialog.h"

namespace orv::app {
namespace {


bool hubFormLabelIn(GtkWidget* widget, const std::string& text) {
  if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget) && text == gtk_label_get_text(GTK_LABEL(widget))) return true;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
    if (hubFormLabelIn(child, text)) return true;
  }
  return false;
}

// A shown window holding a label with exactly `text` (read through GTK itself: no wrappers are made
// for GTK's own widgets).
bool hubFormWindowShows(const std::string& text) {
  GList* windows = gtk_window_list_toplevels();
  bool found = false;
  for (GList* item = windows; item && !found; item = item->next) {
    auto* widget = GTK_WIDGET(item->data);
    found = gtk_widget_get_visible(widget) && hubFormLabelIn(widget, text);
  }
  g_list_free(windows);
  return found;
}

// The form's two fields, in order (the form holds them directly).
std::vector<Gtk::Entry*> hubFormEntries(ui::V3Dialog& dialog) {
  std::vector<Gtk::Entry*> entries;
  for (auto* child = dialog.accessoryView()->get_first_child(); child; child = child->get_next_sibling()) {
    if (auto* entry = dynamic_cast<Gtk::Entry*>(child)) entries.push_back(entry);
  }
  return entries;
}

// The address form over the program's own root (no server directory installed, nobody signed in).
class ExecutorHubFormGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::testing::initializeGtkOnce();
    hub::useHubSettings(std::make_shared<kit::SettingsStore>());
    root = executor::ExecutorRoot::create(programRootOptions(temp.path() / "support", service.blockingExecutor()));
    hub::HubServerDirectory::setShared(std::nullopt);
  }
  void TearDown() override {
    // A dialog's window must have finished hiding before the dialog goes (see ExecutorHubDialog.cpp).
    test::runFor(std::chrono::milliseconds(1500));
    hub::useHubSettings(nullptr);
  }
  std::string endpointFile() const {
    std::ifstream in(root->dataRoot() / "hub-endpoint.json");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  test::TempDir temp;
  kit::Service service;
  std::shared_ptr<executor::ExecutorRoot> root;
};

TEST_F(ExecutorHubFormGuiTest, APortOutOfRangeIsNotSavedAndSaysSo) {
  const auto before = endpointFile();
  auto dialog = ExecutorHubDialog::present(root, nullptr);
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(test::runUntil([&] { return dialog->modalWindow() && dialog->modalWindow()->get_visible(); }));
  EXPECT_EQ(dialog->messageText(), "中转站设置");
  EXPECT_EQ(dialog->informativeText(), "登录后自动使用当前用户名和密码对接，无需另填主体口令。");
  ASSERT_EQ(dialog->buttons().size(), 2u);
  EXPECT_EQ(dialog->buttons()[0]->title(), "保存");
  EXPECT_EQ(dialog->buttons()[1]->title(), "取消");
  const auto entries = hubFormEntries(*dialog);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]->get_text(), "127.0.0.1");
  EXPECT_EQ(entries[1]->get_text(), "28290");
  entries[0]->set_text("10.1.2.3");
  entries[1]->set_text("70000");
  dialog->confirm();
  EXPECT_TRUE(test::runUntil([] { return hubFormWindowShows("设置未保存，请先点「调度停止」并检查地址"); }));
  EXPECT_EQ(endpointFile(), before);
}

TEST_F(ExecutorHubFormGuiTest, SavedAsASheetOfTheWindowOrCancelled) {
  Gtk::Window window;
  window.set_default_size(600, 400);
  window.present();
  auto dialog = ExecutorHubDialog::present(root, &window);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->modalWindow(), nullptr);
  EXPECT_TRUE(ui::SheetHost::of(window).hasAttachedSheet());
  auto entries = hubFormEntries(*dialog);
  ASSERT_EQ(entries.size(), 2u);
  entries[0]->set_text("hub.example");
  dialog->cancel();  // "取消": nothing is saved
  ASSERT_TRUE(test::runUntil([&] { return !ui::SheetHost::of(window).hasAttachedSheet(); }));
  test::runFor(std::chrono::milliseconds(50));
  EXPECT_EQ(root->hubEndpoint(), (executor::ExecutorRoot::Endpoint{"127.0.0.1", 28290}));

  dialog = ExecutorHubDialog::present(root, &window);
  entries = hubFormEntries(*dialog);
  entries[0]->set_text("hub.example");
  entries[1]->set_text("28291");
  dialog->confirm();
  EXPECT_TRUE(test::runUntil([&] { return root->hubEndpoint() == executor::ExecutorRoot::Endpoint{"hub.example", 28291}; }));
  test::runFor(std::chrono::milliseconds(50));
  EXPECT_FALSE(ui::SheetHost::of(window).hasAttachedSheet()) << "a saved address shows nothing";

  // A refused one: the message comes as a sheet of the same window.
  dialog = ExecutorHubDialog::present(root, &window);
  hubFormEntries(*dialog)[1]->set_text("");
  dialog->confirm();
  EXPECT_TRUE(test::runUntil([&] {
    auto* sheet = ui::SheetHost::of(window).attachedSheet();
    return sheet && hubFormLabelIn(sheet->gobj(), "设置未保存，请先点「调度停止」并检查地址");
  }));
  EXPECT_EQ(root->hubEndpoint(), (executor::ExecutorRoot::Endpoint{"hub.example", 28291}));
}

// With a server directory that lists servers, the pairing dialog opens instead of the form.
TEST_F(ExecutorHubFormGuiTest, ADirectoryWithServersOpensThePairingDialog) {
  hub::HubServerDirectory directory;
  directory.servers.push_back(hub::HubServerAddress{std::string("main"), "hub.example", 28290, std::nullopt});
  hub::HubServerDirectory::setShared(directory);
  EXPECT_EQ(ExecutorHubDialog::present(root, nullptr), nullptr);
  EXPECT_TRUE(test::runUntil([] { return hubFormWindowShows("中转配对"); }));
  EXPECT_FALSE(hubFormWindowShows("中转站设置"));
  hub::HubServerDirectory::setShared(std::nullopt);
}

}  // namespace
}  // namespace orv::app
