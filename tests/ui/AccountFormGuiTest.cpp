#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UiGuiSupport.h"
#include "XTestPointer.h"
#include "config/V3LocalConfigurationError.h"
#include "kit/MainThread.h"
#include "kit/Task.h"
#include "kit/VirtualClock.h"
#include "support/FakeAccountSettingsBackend.h"
#include "ui/SheetHost.h"
#include "ui/V3AccountFormBinding.h"
#include "ui/V3AccountFormView.h"
#include "ui/V3AccountSettingsView.h"
#include "ui/V3Dialog.h"

namespace orv::ui {
namespace {

using namespace std::chrono_literals;
using testing::XTestPointer;

// --- Helpers ---------------------------------------------------------------------------------------

// Runs what is ready on the main loop (posted wake-ups of the virtual clock, task steps) until idle.
void accountFormPump() {
  for (int i = 0; i < 10000 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

// One keystroke at the end of the input, through its editor (the change the user makes), and the main
// loop's turn that follows it.
void accountFormKey(V3SettingsInput& input, const std::string& character) {
  auto& editor = input.editorForValidation();
  int position = static_cast<int>(editor.get_text().size());
  editor.insert_text(character, -1, position);
  accountFormPump();
}

// Types a text character by character, replacing what the input holds (select all, type).
void accountFormType(V3SettingsInput& input, const std::string& text) {
  if (!input.editorForValidation().get_text().empty()) {
    input.editorForValidation().set_text("");
    accountFormPump();
  }
  const Glib::ustring chars(text);
  for (std::size_t i = 0; i < chars.size(); ++i) accountFormKey(input, chars.substr(i, 1));
}

template <class T>
void accountFormCollect(Gtk::Widget& root, std::vector<T*>& out) {
  if (auto* match = dynamic_cast<T*>(&root)) out.push_back(match);
  for (auto* child = root.get_first_child(); child != nullptr; child = child->get_next_sibling())
    accountFormCollect(*child, out);
}

std::vector<std::string> accountFormLabelTexts(Gtk::Widget& root) {
  std::vector<Gtk::Label*> labels;
  accountFormCollect(root, labels);
  std::vector<std::string> texts;
  for (auto* label : labels) texts.push_back(label->get_text());
  return texts;
}

bool accountFormHasText(Gtk::Widget& root, const std::string& text) {
  for (const auto& t : accountFormLabelTexts(root))
    if (t == text) return true;
  return false;
}

// The application-modal dialog window while one is shown.
Gtk::Window* accountFormModal() {
  for (auto* window : Gtk::Window::list_toplevels())
    if (window->get_visible() && window->has_css_class("v3-modal")) return window;
  return nullptr;
}

V3DialogButton* accountFormDialogButton(Gtk::Widget& root, const std::string& title) {
  std::vector<V3DialogButton*> buttons;
  accountFormCollect(root, buttons);
  for (auto* button : buttons)
    if (button->title() == title) return button;
  return nullptr;
}

// A real pointer click in the middle of a control; false when another window kept covering it.
bool accountFormClick(Gtk::Widget& widget) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (XTestPointer::click(widget, widget.get_width() / 2.0, widget.get_height() / 2.0)) return true;
    testing::runFor(50ms);
  }
  return false;
}

// Runs an awaitable on the main thread to its end.
void accountFormRun(asio::awaitable<void> body) {
  auto task = kit::Task::start(kit::mainthread::executor(), std::move(body), "test");
  ASSERT_TRUE(testing::runUntil([&] { return !task.isRunning(); }));
  ASSERT_FALSE(task.failure());
}

kit::Uuid accountFormID(int n) {
  return *kit::Uuid::parse("00000000-0000-4000-8000-0000000000" + std::string(n < 10 ? "0" : "") + std::to_string(n));
}

platform::V3AccountDraftRecovery accountFormDraft(int n, const std::string& name, const std::string& login,
                                                  std::optional<kit::Uuid> proxyID = std::nullopt) {
  platform::V3AccountFormCommand command;
  command.id = accountFormID(n);
  command.name = name;
  command.settings.loginAccount = login;
  command.settings.loginURL = "https://h.test/login";
  command.settings.share = "6";
  command.settings.showInSidebar = false;
  command.passwordUpdate = "pw" + std::to_string(n);
  command.proxyID = proxyID;
  return {command, std::nullopt, kit::Instant{}};
}

executor::V3ProxyNodeSnapshot accountFormNode(int n, const std::string& name) {
  return executor::V3ProxyNodeSnapshot::make(accountFormID(50 + n), name, "HTTP", "127.0.0.1", "8080", "", false,
                                             false, std::nullopt, false);
}

// A window holding either an add-account page or a form, with a sheet host (so dialogs show), a fake
// port and a virtual clock for the draft wait.
struct AccountFormWindow : testing::GtkReady {
  kit::VirtualClock clock;
  std::shared_ptr<test::FakeAccountSettingsBackend> backend = std::make_shared<test::FakeAccountSettingsBackend>();
  Gtk::Window window;
  std::shared_ptr<V3AccountFormBinding> binding;

  ~AccountFormWindow() {
    binding.reset();
    // Answer the sheets left open, so that no dialog outlives the test.
    if (auto* host = SheetHost::find(window)) {
      for (int i = 0; i < 10 && host->hasAttachedSheet(); ++i) {
        host->endSheet(0);
        accountFormPump();
      }
    }
    window.unset_child();
    accountFormPump();
  }

  void show(Gtk::Widget& content, int width = 860, int height = 760) {
    content.set_size_request(width, -1);
    window.set_default_size(width, height);
    window.set_child(content);
    SheetHost::of(window);
    window.present();
    ASSERT_TRUE(testing::runUntil([&] { return window.get_mapped() && window.get_width() > 0; }));
    XTestPointer::placeApart(window);
    testing::settle();
  }

  void bindNew(V3AccountFormView& form) { binding = V3AccountFormBinding::create(form, backend, std::nullopt, clock); }

  Gtk::Widget* sheet() {
    auto* host = SheetHost::find(window);
    return host != nullptr ? host->attachedSheet() : nullptr;
  }

  void advance(std::chrono::milliseconds span) {
    clock.advance(span);
    accountFormPump();
  }
};

// --- The form --------------------------------------------------------------------------------------

TEST(AccountFormGui, NewFormDefaultsLoadAndReset) {
  AccountFormWindow fixture;
  auto* form = Gtk::make_managed<V3AccountFormView>(false);
  fixture.show(*form);
  EXPECT_EQ(form->shareField().text(), "10");
  EXPECT_EQ(form->minQuota().text(), "1000");
  EXPECT_EQ(form->sourceSel().selectedTitle(), std::optional<std::string>("预设赔率"));
  EXPECT_EQ(form->checkSel().selectedTitle(), std::optional<std::string>("不进行核对"));
  EXPECT_EQ(form->prepSel().selectedTitle(), std::optional<std::string>("封盘准备"));
  EXPECT_EQ(form->roundSel().selectedTitle(), std::optional<std::string>("向上去整"));
  EXPECT_EQ(form->proxySel().title(), "直连（本地网络）");
  EXPECT_TRUE(form->sidebarSwitch().isOn());
  EXPECT_FALSE(form->isValid());
  EXPECT_FALSE(form->distributionCard().get_visible());
  EXPECT_FALSE(form->closeBeforeRow().get_visible());
  for (auto* button : {&form->captureButton(), &form->importButton(), &form->exportButton(), &form->templateButton()})
    EXPECT_FALSE(button->isEnabled()) << button->title();
  // A new account's configuration row: capture, import, template; no export.
  EXPECT_NE(form->captureButton().get_parent(), nullptr);
  EXPECT_NE(form->templateButton().get_parent(), nullptr);
  EXPECT_EQ(form->exportButton().get_parent(), nullptr);

  // The hidden distribution card is built with its notes (ideographic spaces around the dots).
  EXPECT_TRUE(accountFormHasText(form->distributionCard(),
                                 "提交前核对：先比计划与平台赔率，符合再提交\u3000·\u3000提交后核对：先提交，验证后再核对"
                                 "\u3000·\u3000不进行核对：跳过比较，仍保留提交验证与归档"));
  EXPECT_TRUE(accountFormHasText(form->distributionCard(), "封盘提前时间"));

  form->nameField().setText(" 甲号 ");
  form->shareField().setText(" 5 ");
  EXPECT_TRUE(form->isValid());
  form->closeBeforeField().setText("0");
  EXPECT_TRUE(form->isValid());  // the hidden row is not examined
  form->closeBeforeRow().set_visible(true);
  EXPECT_FALSE(form->isValid());
  form->closeBeforeField().setText("209");
  EXPECT_TRUE(form->isValid());
  form->closeBeforeRow().set_visible(false);

  int viewed = 0;
  form->onViewInformation = [&] { ++viewed; };
  ASSERT_TRUE(accountFormClick(form->limitButton()));
  ASSERT_TRUE(testing::runUntil([&] { return viewed == 1; }));

  form->proxySel().addItem("节点A");
  auto row = executor::V3AccountInfoSnapshot::make(accountFormID(1), "乙号", true, "8", "盘口赔率", "别的核对",
                                                   "节点A", "https://x.test", "b002", false, "新期准备", "30",
                                                   "2000", "四舍五入", 3, accountFormID(51));
  form->apiStatusLabel().set_text("API配置完整");
  form->load(row);
  EXPECT_EQ(form->loginPass().text(), "••••••••");
  EXPECT_EQ(form->loginPass().placeholder(), "已保存；修改时直接输入新密码");
  EXPECT_EQ(form->checkSel().selectedTitle(), std::nullopt);  // no such title
  EXPECT_EQ(form->proxySel().title(), "节点A");
  EXPECT_FALSE(form->sidebarSwitch().isOn());
  EXPECT_EQ(form->apiStatusLabel().get_text(), "API配置完整");  // load leaves the labels alone
  row.proxy = "不存在的节点";
  row.loginAccount = "";
  form->load(row);
  EXPECT_EQ(form->proxySel().title(), "节点A");  // an unknown proxy keeps the selection
  EXPECT_EQ(form->loginPass().text(), "");
  EXPECT_EQ(form->loginPass().placeholder(), "输入登录密码");

  form->resetForNewAccount();
  EXPECT_EQ(form->nameField().text(), "");
  EXPECT_EQ(form->shareField().text(), "10");
  EXPECT_EQ(form->minQuota().text(), "1000");
  EXPECT_EQ(form->closeBeforeField().text(), "");
  EXPECT_EQ(form->checkSel().selectedTitle(), std::optional<std::string>("不进行核对"));
  EXPECT_EQ(form->proxySel().title(), "直连（本地网络）");
  EXPECT_TRUE(form->sidebarSwitch().isOn());
  EXPECT_EQ(form->apiStatusLabel().get_text(), "");
  EXPECT_EQ(form->informationStatusLabel().get_text(), "");
  EXPECT_EQ(viewed, 1);
}

TEST(AccountFormGui, GoldenNewAndExistingForms) {
  AccountFormWindow fixture;
  Gtk::Box both(Gtk::Orientation::HORIZONTAL, 0);
  auto* fresh = Gtk::make_managed<V3AccountFormView>(false);
  auto* existing = Gtk::make_managed<V3AccountFormView>(true);
  fresh->set_size_request(720, -1);
  existing->set_size_request(720, -1);
  both.append(*fresh);
  both.append(*existing);
  existing->proxySel().addItem("节点A");
  existing->load(executor::V3AccountInfoSnapshot::make(accountFormID(1), "乙号", true, "8", "盘口赔率", "提交前核对",
                                                       "节点A", "https://x.test/login", "b002", false, "新期准备",
                                                       "30", "2000", "四舍五入", 3, accountFormID(51)));
  EXPECT_NE(existing->exportButton().get_parent(), nullptr);
  EXPECT_EQ(existing->captureButton().get_parent(), nullptr);
  EXPECT_EQ(existing->importButton().get_parent(), nullptr);
  fixture.show(both, 1440, 640);
  fixture.window.unset_focus();  // no caret in a screenshot
  XTestPointer::park(both);
  testing::settle();
  testing::expectMatchesGolden(*fresh, "account-form-new");
  testing::expectMatchesGolden(*existing, "account-form-existing");
}

// --- Drafts ----------------------------------------------------------------------------------------

TEST(AccountFormGui, KeystrokesDraftOnce300MillisecondsAfterTheLast) {
  AccountFormWindow fixture;
  auto* form = Gtk::make_managed<V3AccountFormView>(false);
  fixture.show(*form);
  fixture.bindNew(*form);
  const std::vector<std::pair<V3SettingsInput*, std::string>> keys = {
      {&form->nameField(), "甲"}, {&form->nameField(), "号"}, {&form->loginUser(), "a"},
      {&form->loginUser(), "0"},  {&form->loginUser(), "1"}};
  for (const auto& [input, character] : keys) {
    accountFormKey(*input, character);
    fixture.advance(100ms);
  }
  EXPECT_EQ(fixture.backend->script.count("saveDraft"), 0u);
  fixture.advance(199ms);  // 299 ms after the last key
  EXPECT_EQ(fixture.backend->script.count("saveDraft"), 0u);
  fixture.advance(1ms);
  ASSERT_EQ(fixture.backend->script.count("saveDraft"), 1u);
  const auto& draft = fixture.backend->drafts.at(fixture.binding->draftID()).command;
  EXPECT_EQ(draft.name, "甲号");
  EXPECT_EQ(draft.settings.loginAccount, "a01");
  fixture.advance(2s);
  EXPECT_EQ(fixture.backend->script.count("saveDraft"), 1u);

  // An invalid form is not drafted and shows nothing.
  accountFormType(form->shareField(), "11");
  fixture.advance(1s);
  EXPECT_EQ(fixture.backend->script.count("saveDraft"), 1u);
  EXPECT_EQ(fixture.sheet(), nullptr);
}

TEST(AccountFormGui, RevisionConflictRetriesWithoutDialogOtherFailuresShowOne) {
  AccountFormWindow fixture;
  auto* form = Gtk::make_managed<V3AccountFormView>(false);
  fixture.show(*form);
  fixture.bindNew(*form);
  fixture.backend->script.failWith(
      "saveDraft", config::V3LocalConfigurationException(config::V3LocalConfigurationError::revisionConflict));
  accountFormType(form->nameField(), "甲号");
  fixture.advance(300ms);
  EXPECT_EQ(fixture.backend->script.count("saveDraft"), 1u);
  fixture.backend->script.succeed("saveDraft");
  fixture.advance(299ms);
  EXPECT_EQ(fixture.backend->script.count("saveDraft"), 1u);
  fixture.advance(1ms);
  EXPECT_EQ(fixture.backend->script.count("saveDraft"), 2u);
  EXPECT_EQ(fixture.backend->drafts.count(fixture.binding->draftID()), 1u);
  EXPECT_EQ(fixture.sheet(), nullptr);

  fixture.backend->script.failWith(
      "saveDraft", config::V3LocalConfigurationException(config::V3LocalConfigurationError::persistenceFailed));
  accountFormKey(form->nameField(), "X");
  fixture.advance(300ms);
  ASSERT_NE(fixture.sheet(), nullptr);
  EXPECT_TRUE(accountFormHasText(*fixture.sheet(), "保存账号草稿失败"));
  EXPECT_TRUE(accountFormHasText(*fixture.sheet(), kV3AccountFormFailureDetail));
  fixture.advance(2s);
  EXPECT_EQ(fixture.backend->script.count("saveDraft"), 3u);  // not retried until the next edit
}

TEST(AccountFormGui, DraftSavesOfOneFormNeverOverlap) {
  AccountFormWindow fixture;
  auto* form = Gtk::make_managed<V3AccountFormView>(false);
  fixture.show(*form);
  fixture.bindNew(*form);
  fixture.backend->script.hold("saveDraft");
  accountFormType(form->nameField(), "甲号");
  fixture.advance(300ms);
  ASSERT_EQ(fixture.backend->script.waiting("saveDraft"), 1u);  // the first draft save is at the port
  // A second edit starts a wait that a third edit cancels; the third's save must still wait for the
  // first, although the second (its predecessor) never reached the port.
  accountFormKey(form->nameField(), "A");
  fixture.advance(100ms);
  accountFormKey(form->nameField(), "B");
  fixture.advance(1s);
  EXPECT_EQ(fixture.backend->script.count("saveDraft"), 1u);
  fixture.backend->script.release("saveDraft");
  ASSERT_TRUE(testing::runUntil([&] { return fixture.backend->script.count("saveDraft") == 2; }));
  accountFormPump();
  EXPECT_EQ(fixture.backend->script.count("saveDraft"), 2u);
  EXPECT_EQ(fixture.backend->drafts.at(fixture.binding->draftID()).command.name, "甲号AB");
}

TEST(AccountFormGui, TwoSavesMakeOneSaveAfterTheRunningDraftSave) {
  AccountFormWindow fixture;
  auto* form = Gtk::make_managed<V3AccountFormView>(false);
  fixture.show(*form);
  fixture.bindNew(*form);
  int saved = 0;
  fixture.binding->onSaved = [&] { ++saved; };
  fixture.backend->script.hold("saveDraft");
  accountFormType(form->nameField(), "甲号");
  accountFormType(form->loginUser(), "a001");
  fixture.advance(300ms);
  ASSERT_EQ(fixture.backend->script.waiting("saveDraft"), 1u);
  const auto id = fixture.binding->draftID();

  int completed = 0;
  fixture.binding->save(true, [&] { ++completed; });
  fixture.binding->save(true, [&] { ++completed; });
  accountFormPump();
  EXPECT_TRUE(fixture.binding->isSaving());
  EXPECT_EQ(fixture.backend->script.count("saveAccount"), 0u);  // waits for the draft save

  fixture.backend->script.release("saveDraft");
  ASSERT_TRUE(testing::runUntil([&] { return !fixture.binding->isSaving(); }));
  ASSERT_EQ(fixture.backend->script.count("saveAccount"), 1u);
  const auto& calls = fixture.backend->script.calls();
  std::vector<std::string> order;
  for (const auto& call : calls)
    if (call.operation == "saveDraft" || call.operation == "saveAccount") order.push_back(call.operation);
  EXPECT_EQ(order, (std::vector<std::string>{"saveDraft", "saveAccount"}));
  EXPECT_EQ(fixture.backend->savedAccounts.at(0).id, id);
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(form->nameField().text(), "");  // reset for the next account, under a new id
  EXPECT_NE(fixture.binding->draftID(), id);

  // A failed save keeps the form, calls onSaved but not the completion.
  fixture.backend->script.failWith(
      "saveAccount", config::V3LocalConfigurationException(config::V3LocalConfigurationError::persistenceFailed));
  accountFormType(form->nameField(), "乙号");
  fixture.binding->save(true, [&] { ++completed; });
  ASSERT_TRUE(testing::runUntil([&] { return !fixture.binding->isSaving(); }));
  EXPECT_EQ(saved, 2);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(form->nameField().text(), "乙号");
  ASSERT_NE(fixture.sheet(), nullptr);
  EXPECT_TRUE(accountFormHasText(*fixture.sheet(), "保存账号失败"));
}

TEST(AccountFormGui, RecoveryOfTwoDraftsDiscardsOnlyTheChosenOneThenContinuesTheOther) {
  AccountFormWindow fixture;
  auto* form = Gtk::make_managed<V3AccountFormView>(false);
  fixture.show(*form);
  fixture.bindNew(*form);
  fixture.backend->drafts[accountFormID(1)] = accountFormDraft(1, "甲号", "a001");
  fixture.backend->drafts[accountFormID(2)] = accountFormDraft(2, "乙号", "b002");

  auto offer = kit::Task::start(kit::mainthread::executor(), fixture.binding->offerDraftRecovery(), "offer");
  ASSERT_TRUE(testing::runUntil([] { return accountFormModal() != nullptr; }));
  auto* modal = accountFormModal();
  EXPECT_TRUE(accountFormHasText(*modal, "发现未完成的账号草稿"));
  std::vector<V3Dropdown*> dropdowns;
  accountFormCollect(*modal, dropdowns);
  ASSERT_EQ(dropdowns.size(), 1u);
  ASSERT_EQ(dropdowns[0]->items().size(), 2u);
  EXPECT_EQ(dropdowns[0]->items()[0].title, "甲号 · a001");
  EXPECT_EQ(dropdowns[0]->items()[1].title, "乙号 · b002");
  dropdowns[0]->selectItem(1);
  testing::settle();
  XTestPointer::placeApart(*modal);
  auto* discard = accountFormDialogButton(*modal, "放弃并删除");
  ASSERT_NE(discard, nullptr);
  ASSERT_TRUE(accountFormClick(*discard));
  ASSERT_TRUE(testing::runUntil([&] { return !offer.isRunning(); }));
  ASSERT_EQ(fixture.backend->script.callsOf("discardDraft").size(), 1u);
  EXPECT_EQ(fixture.backend->script.callsOf("discardDraft")[0].id, accountFormID(2));
  EXPECT_EQ(fixture.backend->drafts.count(accountFormID(1)), 1u);
  EXPECT_EQ(fixture.backend->drafts.count(accountFormID(2)), 0u);
  EXPECT_EQ(form->nameField().text(), "");

  // Offered once per binding.
  accountFormRun(fixture.binding->offerDraftRecovery());
  EXPECT_EQ(fixture.backend->script.count("recoverableDrafts"), 1u);

  // A new binding offers the remaining draft; 继续草稿 puts it into the form under its id.
  fixture.bindNew(*form);
  offer = kit::Task::start(kit::mainthread::executor(), fixture.binding->offerDraftRecovery(), "offer");
  ASSERT_TRUE(testing::runUntil([] { return accountFormModal() != nullptr; }));
  modal = accountFormModal();
  XTestPointer::placeApart(*modal);
  auto* resume = accountFormDialogButton(*modal, "继续草稿");
  ASSERT_NE(resume, nullptr);
  ASSERT_TRUE(accountFormClick(*resume));
  ASSERT_TRUE(testing::runUntil([&] { return !offer.isRunning(); }));
  EXPECT_EQ(fixture.binding->draftID(), accountFormID(1));
  EXPECT_EQ(form->nameField().text(), "甲号");
  EXPECT_EQ(form->loginUser().text(), "a001");
  EXPECT_EQ(form->loginPass().text(), "pw1");
  EXPECT_EQ(form->shareField().text(), "6");
  EXPECT_FALSE(form->sidebarSwitch().isOn());
  EXPECT_EQ(form->proxySel().indexOfSelectedItem(), 0);
  fixture.advance(1s);
  EXPECT_EQ(fixture.backend->script.count("saveDraft"), 0u);  // filling the form drafts nothing
}

TEST(AccountFormGui, RestoredDraftWithDeletedNodeMustChooseAgain) {
  AccountFormWindow fixture;
  auto* form = Gtk::make_managed<V3AccountFormView>(false);
  fixture.show(*form);
  fixture.bindNew(*form);
  fixture.backend->accountProxies = {accountFormNode(1, "节点A")};
  fixture.backend->drafts[accountFormID(3)] = accountFormDraft(3, "丙号", "c003", accountFormID(99));
  accountFormRun(fixture.binding->loadProxies());
  accountFormRun(fixture.binding->restoreDraft(accountFormID(3)));
  EXPECT_EQ(form->proxySel().title(), kV3UnavailableProxyTitle);
  EXPECT_EQ(form->proxySel().items().size(), 3u);

  fixture.binding->save(true);
  ASSERT_NE(fixture.sheet(), nullptr);
  EXPECT_TRUE(accountFormHasText(*fixture.sheet(), "保存账号失败"));
  EXPECT_TRUE(accountFormHasText(*fixture.sheet(), "选择的代理不存在，请重新选择代理或直连"));
  EXPECT_FALSE(fixture.binding->isSaving());
  EXPECT_EQ(fixture.backend->script.count("saveAccount"), 0u);

  // Choosing the listed node saves the account under the draft's id.
  form->proxySel().selectItem(1);
  fixture.binding->save(true);
  ASSERT_TRUE(testing::runUntil([&] { return fixture.backend->savedAccounts.size() == 1; }));
  EXPECT_EQ(fixture.backend->savedAccounts[0].id, accountFormID(3));
  EXPECT_EQ(fixture.backend->savedAccounts[0].proxyID, accountFormID(51));
}

TEST(AccountFormGui, CancelDiscardsTheOldDraftAfterItsRunningSave) {
  AccountFormWindow fixture;
  auto* form = Gtk::make_managed<V3AccountFormView>(false);
  fixture.show(*form);
  fixture.bindNew(*form);
  fixture.backend->script.hold("saveDraft");
  accountFormType(form->nameField(), "甲号");
  fixture.advance(300ms);
  ASSERT_EQ(fixture.backend->script.waiting("saveDraft"), 1u);
  const auto oldID = fixture.binding->draftID();
  fixture.binding->cancelDraft();
  EXPECT_EQ(form->nameField().text(), "");
  EXPECT_NE(fixture.binding->draftID(), oldID);
  accountFormPump();
  EXPECT_EQ(fixture.backend->script.count("discardDraft"), 0u);  // the running save finishes first
  fixture.backend->script.release("saveDraft");
  ASSERT_TRUE(testing::runUntil([&] { return fixture.backend->script.count("discardDraft") == 1; }));
  EXPECT_EQ(fixture.backend->script.callsOf("discardDraft")[0].id, oldID);
  EXPECT_EQ(fixture.backend->drafts.count(oldID), 0u);
}

TEST(AccountFormGui, ExistingAccountNeverDraftsAndRevealFillsTheMask) {
  AccountFormWindow fixture;
  auto* form = Gtk::make_managed<V3AccountFormView>(true);
  fixture.show(*form);
  auto row = executor::V3AccountInfoSnapshot::make(accountFormID(7), "甲号", true, "5", "预设赔率", "不进行核对",
                                                   "直连（本地网络）", "https://h:8443/login", "a001", true,
                                                   "封盘准备", "", "1000", "向上去整", 4, std::nullopt);
  fixture.backend->passwords[accountFormID(7)] = "secret";
  fixture.binding = V3AccountFormBinding::create(*form, fixture.backend, row, fixture.clock);
  EXPECT_EQ(form->nameField().text(), "甲号");
  accountFormKey(form->nameField(), "X");
  fixture.advance(1s);
  fixture.binding->cancelDraft();
  accountFormRun(fixture.binding->offerDraftRecovery());
  EXPECT_EQ(fixture.backend->script.count("saveDraft"), 0u);
  EXPECT_EQ(fixture.backend->script.count("recoverableDrafts"), 0u);
  EXPECT_EQ(fixture.backend->script.count("discardDraft"), 0u);

  ASSERT_NE(form->loginPass().eyeButton(), nullptr);
  // The eye is small and shows a tool tip under a resting pointer: pressed through its own click
  // gesture rather than the shared X pointer.
  testing::click(*form->loginPass().eyeButton());
  ASSERT_TRUE(form->loginPass().isPasswordRevealedForValidation());
  ASSERT_TRUE(testing::runUntil([&] { return form->loginPass().text() == "secret"; }));
  EXPECT_EQ(fixture.binding->command().passwordUpdate, std::optional<std::string>("secret"));
}

TEST(AccountFormGui, WithoutAWindowNothingIsShownOrOffered) {
  AccountFormWindow fixture;
  auto form = std::make_unique<V3AccountFormView>(false);  // in no window
  fixture.bindNew(*form);
  fixture.backend->drafts[accountFormID(1)] = accountFormDraft(1, "甲号", "a001");
  const auto dialogsBefore = V3Dialog::activeCount();
  fixture.binding->save(true);  // invalid: the refusal would be a dialog
  accountFormRun(fixture.binding->offerDraftRecovery());
  EXPECT_EQ(V3Dialog::activeCount(), dialogsBefore);
  EXPECT_EQ(fixture.backend->script.count("recoverableDrafts"), 0u);
  EXPECT_EQ(accountFormModal(), nullptr);
  fixture.binding.reset();
}

// --- The add-account page ----------------------------------------------------------------------------

TEST(AccountFormGui, AddAccountPageDraftsSavesAndResets) {
  AccountFormWindow fixture;
  auto* page = Gtk::make_managed<V3AccountSettingsView>();
  fixture.show(*page);
  auto& form = page->form();
  EXPECT_FALSE(page->saveButton().isEnabled());
  EXPECT_TRUE(page->cancelButton().isEnabled());
  EXPECT_EQ(page->saveButton().get_width(), 118);
  EXPECT_EQ(page->cancelButton().get_width(), 118);
  ASSERT_TRUE(accountFormClick(page->saveButton()));  // disabled: nothing to run
  page->setOnSave([] {});
  EXPECT_TRUE(page->saveButton().isEnabled());
  page->setOnSave({});
  EXPECT_FALSE(page->saveButton().isEnabled());

  // Without onCancel, 取消 resets the form.
  form.nameField().setText("临时");
  ASSERT_TRUE(accountFormClick(page->cancelButton()));
  ASSERT_TRUE(testing::runUntil([&] { return form.nameField().text().empty(); }));

  // The host binds the form as the settings page does.
  fixture.bindNew(form);
  std::weak_ptr<V3AccountFormBinding> weak = fixture.binding;
  page->setOnSave([weak] {
    if (auto binding = weak.lock()) binding->save(true);
  });
  page->onCancel = [weak] {
    if (auto binding = weak.lock()) binding->cancelDraft();
  };
  int saved = 0;
  fixture.binding->onSaved = [&] { ++saved; };
  EXPECT_TRUE(page->saveButton().isEnabled());

  accountFormType(form.nameField(), "甲号");
  accountFormType(form.shareField(), "5");
  accountFormType(form.loginURL(), "https://h:8443/login");
  accountFormType(form.loginUser(), "a001");
  fixture.advance(299ms);
  EXPECT_EQ(fixture.backend->script.count("saveDraft"), 0u);
  fixture.advance(1ms);
  ASSERT_EQ(fixture.backend->script.count("saveDraft"), 1u);
  const auto id = fixture.binding->draftID();
  const auto& draft = fixture.backend->drafts.at(id).command;
  EXPECT_EQ(draft.name, "甲号");
  EXPECT_EQ(draft.settings.share, "5");
  EXPECT_EQ(draft.settings.loginURL, "https://h:8443/login");
  EXPECT_EQ(draft.settings.loginAccount, "a001");

  ASSERT_TRUE(accountFormClick(page->saveButton()));
  ASSERT_TRUE(testing::runUntil([&] { return saved == 1; }));
  ASSERT_EQ(fixture.backend->savedAccounts.size(), 1u);
  EXPECT_EQ(fixture.backend->savedAccounts[0].id, id);
  EXPECT_EQ(fixture.backend->savedAccounts[0].name, "甲号");
  EXPECT_EQ(form.nameField().text(), "");
  EXPECT_EQ(form.shareField().text(), "10");
  EXPECT_EQ(form.loginUser().text(), "");
  EXPECT_NE(fixture.binding->draftID(), id);
  EXPECT_EQ(fixture.sheet(), nullptr);
}

}  // namespace
}  // namespace orv::ui
