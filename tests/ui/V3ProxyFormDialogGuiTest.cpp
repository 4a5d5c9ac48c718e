#include <fcntl.h>
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/editable.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "UiGuiSupport.h"
#include "executor/V3ProxySettingsFixture.h"
#include "kit/DiagnosticLog.h"
#include "support/FakeProxySettingsBackend.h"
#include "ui/SheetHost.h"
#include "ui/V3Dialog.h"
#include "ui/V3EditPanel.h"
#include "ui/V3ProxyEditDialog.h"
#include "ui/V3ProxyFormDialog.h"
#include "ui/V3ProxyFormView.h"

namespace orv::ui {
namespace {

using namespace std::chrono_literals;

// The visible label texts of the window's top sheet.
std::vector<std::string> proxyDialogSheetTexts(Gtk::Window& window) {
  std::vector<std::string> texts;
  auto* host = SheetHost::find(window);
  if (host == nullptr || host->attachedSheet() == nullptr) return texts;
  std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label != nullptr && label->get_visible()) {
      texts.push_back(label->get_text());
    }
    for (auto* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) collect(*child);
  };
  collect(*host->attachedSheet());
  return texts;
}

// Types into an input through its editor, as a user's keys do.
void typeInto(V3SettingsInput& input, const std::string& text) { input.editorForValidation().set_text(text); }

void fillProxyForm(V3ProxyFormView& form, const std::string& name, int kind, const std::string& host,
                   const std::string& port, const std::string& user, const std::string& password) {
  typeInto(form.nameField(), name);
  form.kindSelect().selectItem(kind);
  typeInto(form.hostField(), host);
  typeInto(form.portField(), port);
  typeInto(form.userField(), user);
  typeInto(form.passField(), password);
}

struct ProxyDialogWindow : testing::GtkReady {
  Gtk::Window window;
  ProxyDialogWindow() {
    window.set_default_size(1100, 900);
    window.set_child(*Gtk::make_managed<Gtk::Box>());
    window.present();
    testing::runUntil([this] { return window.get_mapped(); });
  }
  ~ProxyDialogWindow() {
    if (auto* host = SheetHost::find(window)) {
      while (host->hasAttachedSheet()) host->endSheet(0);
    }
  }
};

TEST(V3ProxyFormDialogGui, FormSavesAsTypedOnceAndKeepsTheTypingOnAFailure) {
  ProxyDialogWindow fixture;
  auto backend = std::make_shared<test::FakeProxySettingsBackend>();
  auto dialog = V3ProxyFormDialogController::create();
  dialog->backend = backend;
  int saved = 0;
  dialog->onSaved = [&] { ++saved; };
  dialog->present(&fixture.window);
  auto* form = dialog->formView();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(SheetHost::find(fixture.window)->attachedSheet(), &dialog->panel()->surface());
  EXPECT_EQ(dialog->panel()->surface().property_width_request().get_value(), 760);
  EXPECT_EQ(dialog->panel()->surface().property_height_request().get_value(), 640);
  EXPECT_EQ(form->passField().placeholder(), "无鉴权时可留空");

  // Incomplete forms save nothing, silently.
  for (const char* port : {"0", "65536", "8a", ""}) {
    fillProxyForm(*form, "代理A", 1, "127.0.0.1", port, "", "");
    testing::click(*dialog->saveButtonForValidation());
    EXPECT_FALSE(form->isComplete()) << port;
  }
  fillProxyForm(*form, "   ", 1, "127.0.0.1", "1080", "", "");
  testing::click(*dialog->saveButtonForValidation());
  EXPECT_EQ(backend->script.count("createProxy"), 0u);
  EXPECT_FALSE(SheetHost::find(fixture.window)->attachedSheet() != &dialog->panel()->surface());

  // "重置": empty, HTTP, switch off.
  form->historyDedicatedSwitch().setOn(true);
  testing::click(*dialog->resetButtonForValidation());
  EXPECT_EQ(form->nameField().text(), "");
  EXPECT_EQ(form->kindTitle(), "HTTP");
  EXPECT_FALSE(form->historyDedicatedSwitch().isOn());

  // Return twice in the password while the request runs: one request, with the texts as typed.
  backend->script.hold("createProxy");
  fillProxyForm(*form, "代理B", 1, " 10.0.0.2 ", " 8080 ", "", "");
  form->passField().focusAndSelectAll();
  EXPECT_TRUE(testing::pressKey(form->passField(), GDK_KEY_Return));
  EXPECT_TRUE(dialog->savingProxy());
  EXPECT_TRUE(testing::pressKey(form->passField(), GDK_KEY_Return));
  testing::click(*dialog->saveButtonForValidation());
  ASSERT_TRUE(testing::runUntil([&] { return backend->script.waiting("createProxy") == 1; }));
  EXPECT_EQ(backend->script.count("createProxy"), 1u);
  const auto call = backend->script.callsOf("createProxy").at(0);
  EXPECT_EQ(call.texts, (std::vector<std::string>{"代理B", "SOCKS5", " 10.0.0.2 ", " 8080 ", "", ""}));
  EXPECT_EQ(call.flags, (std::vector<bool>{false}));

  // A duplicate name: the service's notice, the panel stays with the typing.
  backend->script.failWith("createProxy",
                           executor::V3ProxySettingsBackendException(executor::V3ProxySettingsBackendError::duplicateName));
  backend->script.release("createProxy");
  ASSERT_TRUE(testing::runUntil([&] { return !dialog->savingProxy(); }));
  EXPECT_EQ(proxyDialogSheetTexts(fixture.window),
            (std::vector<std::string>{"保存代理节点失败", "已经有同名的代理节点，请换一个名称。"}));
  SheetHost::find(fixture.window)->endSheet(0);
  EXPECT_TRUE(dialog->isShown());
  EXPECT_EQ(form->nameField().text(), "代理B");
  EXPECT_EQ(form->portField().text(), " 8080 ");
  EXPECT_EQ(saved, 0);

  // Escape hides; presenting again shows the typing.
  EXPECT_TRUE(testing::pressKey(fixture.window, GDK_KEY_Escape));
  EXPECT_FALSE(dialog->isShown());
  dialog->present(&fixture.window);
  EXPECT_EQ(form->nameField().text(), "代理B");

  // A success clears the form, runs onSaved once, hides the panel and tells so.
  backend->script.succeed("createProxy");
  testing::click(*dialog->saveButtonForValidation());
  ASSERT_TRUE(testing::runUntil([&] { return !dialog->savingProxy(); }));
  EXPECT_EQ(saved, 1);
  EXPECT_FALSE(dialog->isShown());
  EXPECT_EQ(form->nameField().text(), "");
  EXPECT_EQ(proxyDialogSheetTexts(fixture.window),
            (std::vector<std::string>{"代理添加成功", "节点已保存，可在代理列表中查看和检测。"}));
}

TEST(V3ProxyFormDialogGui, WithoutABackendAFullFormTellsTheSaveFailureDetail) {
  ProxyDialogWindow fixture;
  auto dialog = V3ProxyFormDialogController::create();
  dialog->present(&fixture.window);
  testing::expectMatchesGolden(dialog->panel()->surface(), "proxy-form-dialog");
  fillProxyForm(*dialog->formView(), "代理A", 0, "127.0.0.1", "1080", "", "");
  testing::click(*dialog->saveButtonForValidation());
  EXPECT_EQ(proxyDialogSheetTexts(fixture.window),
            (std::vector<std::string>{"保存代理节点失败", V3SettingsAlert::kDefaultSaveFailureDetail}));
  EXPECT_FALSE(dialog->savingProxy());
  EXPECT_TRUE(dialog->isShown());
}

// The new-proxy dialog over the real proxy settings service on a temporary root.
struct RealProxyDialog : ProxyDialogWindow {
  test::proxysvc::ProxySettingsFixture svc;
  std::shared_ptr<executor::V3ProxySettingsBackend> service{svc.service()};

  template <class Done>
  bool pump(Done done) {
    const auto giveUp = std::chrono::steady_clock::now() + test::kPatience;
    for (;;) {
      svc.io.restart();
      svc.io.poll();
      svc.clock.runUntilIdle();
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      if (done()) return true;
      if (std::chrono::steady_clock::now() > giveUp) return false;
      std::this_thread::sleep_for(2ms);
    }
  }
};

// Standard error into a file while it lives.
class StderrCapture {
 public:
  explicit StderrCapture(const std::filesystem::path& file) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StderrCapture() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

std::string proxyFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Every text a widget of the program shows or carries: labels, editables, tooltips.
void collectWidgetTexts(Gtk::Widget& widget, std::vector<std::string>& out) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget)) out.push_back(label->get_text());
  if (auto* editable = dynamic_cast<Gtk::Editable*>(&widget)) out.push_back(editable->get_text());
  if (auto tip = widget.get_tooltip_text(); !tip.empty()) out.push_back(tip);
  for (auto* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling())
    collectWidgetTexts(*child, out);
}

TEST(V3ProxyFormDialogGui, AStoredPasswordReachesOnlyTheSealedSecretsFile) {
  const std::string canary = "Canary-7f3e-代理";
  RealProxyDialog fixture;
  const auto previousLevel = kit::DiagnosticLogSwitch::current();
  kit::DiagnosticLogSwitch::setCurrent(kit::DiagnosticLogLevel::verbose);
  std::vector<std::string> lines;
  auto previousOutput = kit::replaceLogOutput({[&](std::string_view line) { lines.emplace_back(line); }, nullptr});
  const auto stderrFile = std::filesystem::temp_directory_path() / ("orv-proxy-canary-" + std::to_string(::getpid()));
  std::vector<std::string> texts;
  {
    StderrCapture capture(stderrFile);
    auto dialog = V3ProxyFormDialogController::create();
    dialog->backend = fixture.service;
    dialog->present(&fixture.window);
    auto* form = dialog->formView();
    fillProxyForm(*form, "代理A", 1, "127.0.0.1", "1080", "u", canary);
    EXPECT_EQ(form->kindTitle(), "SOCKS5");
    // 保存并添加 twice, quickly.
    testing::click(*dialog->saveButtonForValidation());
    testing::click(*dialog->saveButtonForValidation());
    ASSERT_TRUE(fixture.pump([&] { return !dialog->savingProxy(); }));
    EXPECT_FALSE(dialog->isShown());
    SheetHost::find(fixture.window)->endSheet(0);  // "代理添加成功"

    auto proxies = fixture.svc.run(fixture.service->listProxies());
    ASSERT_EQ(proxies.size(), 1u);
    EXPECT_EQ(proxies[0].name, "代理A");
    EXPECT_EQ(proxies[0].kind, "SOCKS5");
    EXPECT_EQ(proxies[0].username, "u");
    EXPECT_TRUE(proxies[0].hasCredential);
    // The vault keeps it, sealed.
    auto secret = fixture.svc.secretOf(proxies[0].id);
    ASSERT_TRUE(secret.has_value());
    EXPECT_EQ(secret->password(), canary);

    // Presented again: an empty password row.
    dialog->present(&fixture.window);
    EXPECT_EQ(form->passField().text(), "");
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) collectWidgetTexts(*window, texts);
    collectWidgetTexts(dialog->panel()->surface(), texts);

    // The edit panel of the stored node shows no password either, and an untouched save keeps it.
    auto edit = V3ProxyEditDialog::present(proxies[0], &fixture.window, fixture.service, nullptr);
    auto* editForm = V3ProxyEditDialog::formOf(*edit);
    ASSERT_NE(editForm, nullptr);
    EXPECT_NE(editForm->passField().text(), canary);
    collectWidgetTexts(*editForm, texts);
    edit->close();

    // A second "代理a" is refused with the duplicate-name notice; the typing stays.
    fillProxyForm(*form, "代理a", 1, "127.0.0.1", "1080", "u", "other");
    testing::click(*dialog->saveButtonForValidation());
    ASSERT_TRUE(fixture.pump([&] { return !dialog->savingProxy(); }));
    EXPECT_EQ(proxyDialogSheetTexts(fixture.window),
              (std::vector<std::string>{"保存代理节点失败", "已经有同名的代理节点，请换一个名称。"}));
    SheetHost::find(fixture.window)->endSheet(0);
    EXPECT_EQ(form->nameField().text(), "代理a");
    EXPECT_TRUE(dialog->isShown());
    EXPECT_EQ(fixture.svc.run(fixture.service->listProxies()).size(), 1u);
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) collectWidgetTexts(*window, texts);
  }
  kit::replaceLogOutput(previousOutput);
  kit::DiagnosticLogSwitch::setCurrent(previousLevel);

  // The walk saw the dialog's own texts.
  EXPECT_NE(std::find(texts.begin(), texts.end(), "代理密码"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "代理a"), texts.end());
  for (const auto& text : texts) EXPECT_EQ(text.find(canary), std::string::npos) << text;
  for (const auto& line : lines) EXPECT_EQ(line.find(canary), std::string::npos) << line;
  const std::string errors = proxyFileBytes(stderrFile);
  std::filesystem::remove(stderrFile);
  EXPECT_EQ(errors.find(canary), std::string::npos);
  // No file of the data root holds it in the clear (the secrets file holds it sealed).
  bool sawSecrets = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(fixture.svc.temp.path())) {
    if (!entry.is_regular_file()) continue;
    if (entry.path() == fixture.svc.fileVault->fileURL()) sawSecrets = true;
    EXPECT_EQ(proxyFileBytes(entry.path()).find(canary), std::string::npos) << entry.path();
  }
  EXPECT_TRUE(sawSecrets);
}

}  // namespace
}  // namespace orv::ui
