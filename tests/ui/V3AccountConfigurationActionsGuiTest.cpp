#include <gtest/gtest.h>
#include <sys/stat.h>

#include <gtkmm/filechooserdialog.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <fstream>
#include <map>
#include <thread>

#include "AccountPagesGuiSupport.h"
#include "UiGuiSupport.h"
#include "XTestPointer.h"
#include "capture/AccountCapturedAPIConfigurationFolder.h"
#include "capture/CaptureFixtures.h"
#include "platform/ConfigurationFilesFixture.h"
#include "kit/Json.h"
#include "kit/VirtualClock.h"
#include "platform/V3AccountConfigurationFiles.h"
#include "support/FakeAccountSettingsBackend.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"
#include "ui/SheetHost.h"
#include "ui/V3AccountConfigurationActions.h"
#include "ui/V3AccountEditDialog.h"
#include "ui/V3AccountFormBinding.h"
#include "ui/V3AccountFormView.h"
#include "ui/V3Dropdown.h"
#include "ui/V3SettingsInput.h"

namespace orv::ui {
namespace {

using executor::V3AccountInfoSnapshot;
using platform::V3AccountConfigurationFiles;

constexpr const char* kActionsLoginURL = "https://h:8443/login";
constexpr const char* kActionsOrigin = "https://h:8443";

// A fully captured export of `id` bound to `login`, optionally with complete member information.
std::string capturedExport(const kit::Uuid& id, const std::string& login, bool withInformation = true) {
  auto snapshot = capture::test::fullyCaptured(id.upperString());
  snapshot.platformAccountFingerprint = capture::AccountCapturedAPIConfigurationFolder::platformAccountFingerprint(login);
  if (withInformation) {
    snapshot.accountInformation = capture::test::information();
    snapshot.informationParserVersion = 2;
    snapshot.informationRevision = 1;
  }
  return capture::document::encode(snapshot);
}

std::map<std::string, std::string> filesUnder(const std::filesystem::path& folder) {
  std::map<std::string, std::string> out;
  if (!std::filesystem::exists(folder)) return out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    out[entry.path().lexically_relative(folder).string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class ActionsTest : public testing::GtkReady, public ::testing::Test {
 protected:
  ActionsTest() {
    // The file chooser keeps its settings in memory, not in a desktop settings service.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    // Nor does it list or record recently used files of the machine's user.
    g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);
    worker_ = std::thread([this] { pool_.run(); });
    V3AccountConfigurationFiles::Options options;
    options.clock = &clock_;
    options.fs = &filesFs_;
    files_ = std::make_shared<V3AccountConfigurationFiles>(pool_.get_executor(), root(), [] { return true; }, options);
    backend_->files = files_;
    window_.set_default_size(1040, 760);
  }
  ~ActionsTest() override {
    // Every sheet a test leaves open is answered, so that no dialog outlives the test in this program.
    if (auto* host = SheetHost::find(window_)) {
      for (int round = 0; round < 20 && host->hasAttachedSheet(); ++round) {
        host->endSheet(0);
        testing::settle();
      }
    }
    binding_.reset();
    window_.set_visible(false);
    testing::settle();
    files_.reset();
    backend_->files.reset();
    work_.reset();
    pool_.stop();
    worker_.join();
  }

  std::filesystem::path root() const { return dir_.path() / "Users" / user_.upperString(); }
  std::filesystem::path accountFolder(bool draft) const {
    return V3AccountConfigurationFiles::accountDirectory(root(), accountID(), draft);
  }
  kit::Uuid accountID() const { return snapshot_ ? snapshot_->id : binding_->draftID(); }

  template <class T>
  T run(asio::awaitable<T> operation) {
    return asio::co_spawn(pool_, std::move(operation), asio::use_future).get();
  }

  V3AccountInfoSnapshot savedAccount(const std::string& name = "甲号") {
    return V3AccountInfoSnapshot::make(kit::Uuid::random(), name, true, "5", "预设赔率", "不进行核对",
                                       "直连（本地网络）", kActionsLoginURL, "a001", true, "封盘准备", "", "1000",
                                       "向上去整", 4, std::nullopt);
  }

  // The form in a window with sheets, bound to the fake port over the real configuration files.
  void open(std::optional<V3AccountInfoSnapshot> snapshot) {
    snapshot_ = snapshot;
    form_ = Gtk::make_managed<V3AccountFormView>(snapshot.has_value());
    window_.set_child(*form_);
    SheetHost::of(window_);
    window_.present();
    testing::runUntil([this] { return window_.get_mapped(); });
    testing::XTestPointer::placeApart(window_);
    binding_ = V3AccountFormBinding::create(*form_, backend_, snapshot);
    if (!snapshot) {
      form_->nameField().setText("甲号");
      form_->shareField().setText("5");
      form_->loginURL().setText(kActionsLoginURL);
      form_->loginUser().setText("a001");
    }
    settleActions();
  }
  V3AccountConfigurationActions& actions() { return *binding_->configurationActions(); }
  // Until the actions' tasks have ended.
  void settleActions() {
    testing::runUntil([this] { return actions().runningTaskCount() == 0 && !actions().isBusy(); });
    testing::settle();
  }
  std::string apiStatus() { return form_->apiStatusLabel().get_text(); }
  std::string informationStatus() { return form_->informationStatusLabel().get_text(); }
  bool sheetShows(const std::string& text) {
    return testing::runUntil([&] { return testing::topSheetShows(window_, text); }, std::chrono::seconds(30));
  }
  void seed(const std::string& exportBytes) {
    run(files_->importConfiguration(exportBytes, accountID(), !snapshot_, "a001", kActionsOrigin));
  }
  // Everything a public template needs besides a full configuration: the refresh-odds contracts.
  void prepareTemplates() {
    for (const auto& key : capture::AccountTemplateRefreshOddsContract::requiredTargetKeys()) {
      run(files_->record(platform::test::refreshOddsObservation({key}), accountID(), !snapshot_, "a001", kActionsOrigin));
    }
  }
  std::filesystem::path writeImportFile(const std::string& name, const std::string& bytes) {
    auto path = dir_.path() / name;
    writeBytes(path, bytes);
    return path;
  }

  orv::test::TempDir dir_;
  boost::asio::io_context pool_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_ = boost::asio::make_work_guard(pool_);
  std::thread worker_;
  kit::VirtualClock clock_{pool_, kit::Instant{1700000000}};
  orv::test::FaultyFileSystem filesFs_;
  orv::test::FaultyFileSystem actionsFs_;
  kit::Uuid user_ = kit::Uuid::random();
  std::shared_ptr<V3AccountConfigurationFiles> files_;
  std::shared_ptr<orv::test::FakeAccountSettingsBackend> backend_ = std::make_shared<orv::test::FakeAccountSettingsBackend>();
  Gtk::Window window_;
  V3AccountFormView* form_ = nullptr;
  std::optional<V3AccountInfoSnapshot> snapshot_;
  std::shared_ptr<V3AccountFormBinding> binding_;
};

// --- Status ----------------------------------------------------------------------------------------------

TEST_F(ActionsTest, StatusLabelsFollowTheStoredConfigurationAndAReadFailure) {
  open(savedAccount());
  EXPECT_TRUE(form_->exportButton().isEnabled());
  EXPECT_EQ(apiStatus(), "");
  EXPECT_EQ(informationStatus(), "");
  seed(capturedExport(accountID(), "a001", false));
  run(actions().refresh());
  testing::settle();
  EXPECT_EQ(apiStatus(), "API配置完整");
  EXPECT_EQ(informationStatus(), "等待个人资讯");
  seed(capturedExport(accountID(), "a001", true));
  run(actions().refresh());
  EXPECT_EQ(apiStatus(), "API配置完整");
  EXPECT_EQ(informationStatus(), "个人资讯已获取");
  // A read that fails: only the API label says so.
  filesFs_.fail(kit::FileOp::open, EIO, 0, true);
  run(actions().refresh());
  EXPECT_EQ(apiStatus(), "配置读取失败");
  EXPECT_EQ(informationStatus(), "个人资讯已获取");
}

TEST_F(ActionsTest, WithoutConfigurationFilesTheButtonsStayInert) {
  backend_->files.reset();
  bool viewed = false;
  snapshot_ = savedAccount();
  form_ = Gtk::make_managed<V3AccountFormView>(true);
  form_->onViewInformation = [&] { viewed = true; };
  window_.set_child(*form_);
  binding_ = V3AccountFormBinding::create(*form_, backend_, snapshot_);
  testing::settle();
  EXPECT_FALSE(form_->exportButton().isEnabled());
  EXPECT_FALSE(form_->importButton().isEnabled());
  form_->limitButton().performClick();
  EXPECT_TRUE(viewed);
  EXPECT_EQ(apiStatus(), "");
}

// --- Capture ----------------------------------------------------------------------------------------------

TEST_F(ActionsTest, CaptureIsConfirmedOncePerRouteAndAcceptsOnlyTheUnchangedForm) {
  open(std::nullopt);
  form_->captureButton().performClick();
  ASSERT_TRUE(sheetShows("打开账号配置采集网页？"));
  EXPECT_TRUE(testing::topSheetShows(window_, "将通过直连（本地网络）访问当前账号的平台网址。请在打开的网页中完成人工登录。"));
  form_->captureButton().performClick();  // dropped while the first runs
  ASSERT_TRUE(testing::pressSheetButton(window_, "打开网页"));
  settleActions();
  EXPECT_EQ(backend_->script.count("openCapture"), 1u);
  EXPECT_EQ(backend_->script.count("saveDraft"), 1u);
  ASSERT_TRUE(actions().confirmedCaptureRoute());
  EXPECT_TRUE(actions().confirmedCaptureRoute()->ends_with("|https://h:8443/login|direct"));

  // The same route opens at once.
  form_->captureButton().performClick();
  settleActions();
  EXPECT_FALSE(testing::hasSheet(window_));
  EXPECT_EQ(backend_->script.count("openCapture"), 2u);

  // Another login URL asks again; "取消" opens nothing and is no failure.
  form_->loginURL().setText("https://h:8443/other");
  form_->captureButton().performClick();
  ASSERT_TRUE(sheetShows("打开账号配置采集网页？"));
  ASSERT_TRUE(testing::pressSheetButton(window_, "取消"));
  settleActions();
  EXPECT_FALSE(testing::hasSheet(window_));
  EXPECT_EQ(backend_->script.count("openCapture"), 2u);
  form_->loginURL().setText(kActionsLoginURL);

  // The capture window saves after the form was edited: never accepted.
  ASSERT_EQ(backend_->onSave.size(), 2u);
  form_->nameField().setText("乙号");
  backend_->onSave.back()();
  ASSERT_TRUE(sheetShows("配置操作未完成"));
  EXPECT_TRUE(testing::topSheetShows(
      window_, "请检查配置是否完整、是否属于当前账号和平台，或模板名称是否重复。请查看当前配置状态后重试。"));
  EXPECT_EQ(backend_->script.count("notifyCapture"), 0u);
  ASSERT_TRUE(testing::pressSheetButton(window_, "知道了"));
  // The template request of a changed form does nothing either.
  backend_->onTemplate.back()();
  testing::settle();
  EXPECT_FALSE(testing::hasSheet(window_));
}

// --- Import ------------------------------------------------------------------------------------------------

TEST_F(ActionsTest, AnImportOfAnotherAccountsFileChangesNothingAndStopsNoSession) {
  open(std::nullopt);
  seed(capturedExport(accountID(), "a001", false));
  run(actions().refresh());
  const auto before = filesUnder(accountFolder(true));
  ASSERT_FALSE(before.empty());
  for (const std::string& bytes : {capturedExport(kit::Uuid::random(), "b002"), std::string("{ broken"),
                                   std::string(R"({"schema":"orvane28.account-api.v9"})")}) {
    actions().importFile(writeImportFile("foreign.json", bytes));
    ASSERT_TRUE(sheetShows("导入失败"));
    EXPECT_TRUE(testing::topSheetShows(window_, "这不是当前登录账号的有效 API 配置，未写入任何内容。"));
    ASSERT_TRUE(testing::pressSheetButton(window_, "知道了"));
    settleActions();
  }
  EXPECT_EQ(backend_->script.count("stopBrowser"), 0u);
  EXPECT_EQ(backend_->script.count("saveDraft"), 0u);
  EXPECT_EQ(filesUnder(accountFolder(true)), before);
  EXPECT_EQ(apiStatus(), "API配置完整");

  actions().importFile(writeImportFile("big.json", std::string(kV3ImportFileLimit + 1, ' ')));
  ASSERT_TRUE(sheetShows("无法读取导入文件"));
  EXPECT_TRUE(testing::topSheetShows(window_, "请选择一个不超过 2 MB 的 JSON 配置文件。"));
  EXPECT_FALSE(actions().isBusy());
}

TEST_F(ActionsTest, AValidImportWritesTheDraftStopsTheSessionThenInstalls) {
  open(std::nullopt);
  const auto path = writeImportFile("mine.json", capturedExport(kit::Uuid::random(), "a001"));
  backend_->script.hold("stopBrowser");
  actions().importFile(path);
  ASSERT_TRUE(testing::runUntil([&] { return backend_->script.waiting("stopBrowser") == 1; }));
  // The draft is written first; nothing is installed while the session is being stopped.
  ASSERT_EQ(backend_->script.calls().size() >= 2, true);
  EXPECT_EQ(backend_->script.callsOf("saveDraft").size(), 1u);
  EXPECT_TRUE(filesUnder(accountFolder(true)).empty());
  EXPECT_TRUE(actions().isBusy());
  form_->importButton().performClick();  // no panel while busy
  EXPECT_EQ(actions().fileDialogForValidation(), nullptr);
  backend_->script.release("stopBrowser");
  ASSERT_TRUE(sheetShows("导入成功"));
  EXPECT_TRUE(testing::topSheetShows(window_, "配置已写入当前账号。个人资讯若不完整，会在该账号登录后刷新。"));
  EXPECT_EQ(apiStatus(), "API配置完整");
  EXPECT_EQ(informationStatus(), "个人资讯已获取");
  std::vector<std::string> order;
  for (const auto& call : backend_->script.calls()) order.push_back(call.operation);
  const auto draft = std::find(order.begin(), order.end(), "saveDraft");
  const auto stop = std::find(order.begin(), order.end(), "stopBrowser");
  EXPECT_LT(draft, stop);
  settleActions();
  EXPECT_FALSE(actions().isBusy());
}

// The new user's road: a new account, an export of another login refused, the account's own accepted,
// both through the real open panel.
TEST_F(ActionsTest, ImportThroughTheOpenPanelOnTheAddAccountPage) {
  open(std::nullopt);
  auto choose = [&](const std::filesystem::path& path) {
    form_->importButton().performClick();
    Gtk::FileChooserDialog* dialog = nullptr;
    ASSERT_TRUE(testing::runUntil([&] { return (dialog = actions().fileDialogForValidation()) != nullptr; }));
    EXPECT_EQ(std::string(dialog->get_title()), "导入当前账号 API 配置");
    EXPECT_TRUE(dialog->get_modal());
    EXPECT_EQ(dialog->get_transient_for(), &window_);
    // The chooser first loads the folder it starts in; a choice made before that is undone by it.
    testing::runFor(std::chrono::milliseconds(400));
    dialog->set_current_folder(Gio::File::create_for_path(path.parent_path().string()));
    testing::runFor(std::chrono::milliseconds(200));
    dialog->set_file(Gio::File::create_for_path(path.string()));
    // The chooser selects the file once it has loaded the folder.
    ASSERT_TRUE(testing::runUntil(
        [&] {
          auto file = dialog->get_file();
          return file && file->get_path() == path.string();
        },
        std::chrono::seconds(20)));
    dialog->response(Gtk::ResponseType::ACCEPT);
  };
  seed(capturedExport(accountID(), "a001", false));
  const auto before = filesUnder(accountFolder(true));
  choose(writeImportFile("b002.json", capturedExport(kit::Uuid::random(), "b002")));
  ASSERT_TRUE(sheetShows("导入失败"));
  EXPECT_EQ(backend_->script.count("stopBrowser"), 0u);
  EXPECT_EQ(filesUnder(accountFolder(true)), before);
  ASSERT_TRUE(testing::pressSheetButton(window_, "知道了"));
  settleActions();

  // Cancelling the panel does nothing.
  form_->importButton().performClick();
  ASSERT_TRUE(testing::runUntil([&] { return actions().fileDialogForValidation() != nullptr; }));
  actions().fileDialogForValidation()->response(Gtk::ResponseType::CANCEL);
  testing::settle();
  EXPECT_FALSE(testing::hasSheet(window_));

  choose(writeImportFile("a001.json", capturedExport(kit::Uuid::random(), "a001")));
  ASSERT_TRUE(sheetShows("导入成功"));
  EXPECT_EQ(apiStatus(), "API配置完整");
  EXPECT_EQ(backend_->script.count("stopBrowser"), 1u);
}

// --- Export -------------------------------------------------------------------------------------------------

// The saved account's road: "编辑账号 · 甲号", 导出, the proposed name, a file only its owner reads.
TEST_F(ActionsTest, ExportFromTheEditPanelThroughTheSavePanelWritesTheStoredConfigurationOwnerOnly) {
  Gtk::Box content;
  window_.set_child(content);
  SheetHost::of(window_);
  window_.present();
  testing::runUntil([this] { return window_.get_mapped(); });
  snapshot_ = savedAccount("甲号");
  seed(capturedExport(accountID(), "a001"));
  auto panel = V3AccountEditDialog::present(*snapshot_, &window_, backend_, nullptr, nullptr);
  auto texts = testing::labelTexts(*panel->panelForValidation());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "编辑账号 · 甲号"), texts.end());
  auto* form = V3AccountEditDialog::formOf(*panel);
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(testing::runUntil([&] { return form->exportButton().isEnabled(); }));
  form->exportButton().performClick();
  Gtk::FileChooserDialog* dialog = nullptr;
  ASSERT_TRUE(testing::runUntil([&] {
    for (Gtk::Window* toplevel : Gtk::Window::list_toplevels()) {
      if (toplevel->get_visible() && GTK_IS_FILE_CHOOSER_DIALOG(toplevel->gobj())) {
        dialog = dynamic_cast<Gtk::FileChooserDialog*>(toplevel);
      }
    }
    return dialog != nullptr;
  }));
  const std::string proposed = "甲号__" + accountID().upperString().substr(28) + ".json";
  EXPECT_EQ(std::string(dialog->get_current_name()), proposed);
  EXPECT_EQ(std::string(dialog->get_title()), "导出账号 API 配置");
  const auto folder = dir_.path() / "out";
  std::filesystem::create_directories(folder);
  // The chooser first loads the folder it starts in; a choice made before that is undone by it.
  testing::runFor(std::chrono::milliseconds(400));
  dialog->set_current_folder(Gio::File::create_for_path(folder.string()));
  ASSERT_TRUE(testing::runUntil(
      [&] {
        auto file = dialog->get_file();
        return file && file->get_path() == (folder / proposed).string();
      },
      std::chrono::seconds(20)));
  testing::runFor(std::chrono::milliseconds(200));
  ASSERT_EQ(dialog->get_file()->get_path(), (folder / proposed).string());
  dialog->response(Gtk::ResponseType::ACCEPT);
  ASSERT_TRUE(sheetShows("导出成功"));
  EXPECT_TRUE(testing::topSheetShows(window_, "已导出该账号的脱敏 API 配置；不包含密码、Cookie 或 Token。"));
  const auto written = folder / proposed;
  struct stat info {};
  ASSERT_EQ(::stat(written.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(filesUnder(folder)[proposed], run(files_->exportConfiguration(accountID(), false)));
  ASSERT_TRUE(testing::pressSheetButton(window_, "好"));
  EXPECT_TRUE(panel->isOpen());
  panel->close();
}

TEST_F(ActionsTest, AFailedExportWriteKeepsTheOldFile) {
  open(savedAccount());
  seed(capturedExport(accountID(), "a001"));
  const auto target = dir_.path() / "old.json";
  writeBytes(target, "old content");
  actions().setFileSystemForTesting(actionsFs_);
  actionsFs_.fail(kit::FileOp::rename, EIO);
  actions().exportTo(target);
  ASSERT_TRUE(sheetShows("配置操作未完成"));
  EXPECT_EQ(filesUnder(dir_.path())["old.json"], "old content");
  ASSERT_TRUE(testing::pressSheetButton(window_, "知道了"));
  settleActions();
  // An account without a stored configuration writes nothing.
  auto other = savedAccount("乙号");
  window_.unset_child();
  binding_.reset();
  open(other);
  actions().exportTo(dir_.path() / "none.json");
  ASSERT_TRUE(sheetShows("配置操作未完成"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "none.json"));
}

// --- Templates ------------------------------------------------------------------------------------------------

V3Dropdown* dropdownIn(Gtk::Widget& widget) {
  if (auto* dropdown = dynamic_cast<V3Dropdown*>(&widget)) return dropdown;
  for (auto* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    if (auto* found = dropdownIn(*child)) return found;
  }
  return nullptr;
}

V3SettingsInput* inputIn(Gtk::Widget& widget) {
  if (auto* input = dynamic_cast<V3SettingsInput*>(&widget)) return input;
  for (auto* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    if (auto* found = inputIn(*child)) return found;
  }
  return nullptr;
}

TEST_F(ActionsTest, DeletingTheOnlyTemplateThenThereAreNone) {
  open(savedAccount());
  seed(capturedExport(accountID(), "a001"));
  form_->templateButton().performClick();
  ASSERT_TRUE(sheetShows("还没有公共模板"));
  ASSERT_TRUE(testing::pressSheetButton(window_, "知道了"));
  settleActions();

  prepareTemplates();
  run(files_->saveTemplate("T", "甲号", accountID(), false, false));
  form_->templateButton().performClick();
  ASSERT_TRUE(sheetShows("选择公共 API 模板"));
  auto* dropdown = dropdownIn(*SheetHost::find(window_)->attachedSheet());
  ASSERT_NE(dropdown, nullptr);
  ASSERT_EQ(dropdown->items().size(), 1u);
  EXPECT_TRUE(dropdown->items()[0].title.starts_with("T · 覆盖 "));
  // Declining the deletion shows the picker again.
  ASSERT_TRUE(testing::pressSheetButton(window_, "删除选中模板"));
  ASSERT_TRUE(sheetShows("删除公共模板“T”？"));
  ASSERT_TRUE(testing::pressSheetButton(window_, "取消"));
  ASSERT_TRUE(sheetShows("选择公共 API 模板"));
  ASSERT_TRUE(testing::pressSheetButton(window_, "删除选中模板"));
  ASSERT_TRUE(sheetShows("删除公共模板“T”？"));
  ASSERT_TRUE(testing::pressSheetButton(window_, "确认删除"));
  // "已删除公共模板" goes up, then "还没有公共模板" over it; no picker.
  ASSERT_TRUE(sheetShows("还没有公共模板"));
  ASSERT_TRUE(testing::pressSheetButton(window_, "知道了"));
  ASSERT_TRUE(sheetShows("已删除公共模板"));
  EXPECT_TRUE(testing::topSheetShows(window_, "模板“T”已删除。已经生成到各账号的私有 API 配置不受影响。"));
  ASSERT_TRUE(testing::pressSheetButton(window_, "知道了"));
  settleActions();
  EXPECT_FALSE(testing::hasSheet(window_));
  EXPECT_TRUE(run(files_->listTemplates()).empty());
}

TEST_F(ActionsTest, ApplyingATemplateStopsTheSessionAndVerifies) {
  open(savedAccount());
  seed(capturedExport(accountID(), "a001"));
  prepareTemplates();
  run(files_->saveTemplate("T", "甲号", accountID(), false, false));
  form_->templateButton().performClick();
  ASSERT_TRUE(sheetShows("选择公共 API 模板"));
  ASSERT_TRUE(testing::pressSheetButton(window_, "生成配置"));
  ASSERT_TRUE(testing::runUntil([&] { return backend_->script.count("verifyTemplate") == 1; }));
  settleActions();
  EXPECT_EQ(backend_->script.count("stopBrowser"), 1u);
  EXPECT_EQ(apiStatus(), "API配置完整");
  EXPECT_FALSE(testing::hasSheet(window_));
}

TEST_F(ActionsTest, SavingATemplateUnderATakenNameAsksToOverwrite) {
  open(savedAccount());
  seed(capturedExport(accountID(), "a001"));
  prepareTemplates();
  run(files_->saveTemplate("T", "旧账号", accountID(), false, false));
  auto saveAs = [&](const std::string& name) {
    actions().saveTemplate();
    ASSERT_TRUE(sheetShows("保存平台模板"));
    auto* field = inputIn(*SheetHost::find(window_)->attachedSheet());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "甲号");
    field->setText(name);
    ASSERT_TRUE(testing::pressSheetButton(window_, "保存"));
  };
  saveAs(" T ");
  ASSERT_TRUE(sheetShows("覆盖模板「T」？"));
  EXPECT_TRUE(testing::topSheetShows(window_, "已保存的同名模板将替换为当前账号配置。"));
  ASSERT_TRUE(testing::pressSheetButton(window_, "取消"));
  settleActions();
  EXPECT_FALSE(testing::hasSheet(window_));
  ASSERT_EQ(run(files_->listTemplates()).size(), 1u);
  EXPECT_EQ(run(files_->listTemplates())[0].sourceAccountName, "旧账号");
  saveAs("T");
  ASSERT_TRUE(sheetShows("覆盖模板「T」？"));
  ASSERT_TRUE(testing::pressSheetButton(window_, "覆盖"));
  settleActions();
  EXPECT_EQ(run(files_->listTemplates())[0].sourceAccountName, "甲号");
  // Only spaces: the generic failure, nothing saved.
  saveAs("   ");
  ASSERT_TRUE(sheetShows("配置操作未完成"));
  EXPECT_EQ(run(files_->listTemplates()).size(), 1u);
}

// --- Information and the account edit panel ---------------------------------------------------------------------

TEST_F(ActionsTest, TheInformationButtonOpensThePanelWithTheCapturedMemberInformation) {
  open(savedAccount());
  seed(capturedExport(accountID(), "a001"));
  form_->limitButton().performClick();
  ASSERT_TRUE(testing::runUntil([&] { return actions().informationPanel() != nullptr; }));
  auto texts = testing::labelTexts(*actions().informationPanel()->panelForValidation());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "member01"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "退水 / 限额由账号登录后自动获取，不手工填写"), texts.end());
  actions().informationPanel()->close();
  settleActions();
  // Without a login name the context fails: the generic sheet.
  form_->loginUser().setText("");
  form_->limitButton().performClick();
  ASSERT_TRUE(sheetShows("配置操作未完成"));
}

TEST_F(ActionsTest, TheAccountEditPanelMasksThePasswordAndRevealFillsIt) {
  Gtk::Box host;
  window_.set_child(host);
  SheetHost::of(window_);
  window_.present();
  testing::runUntil([this] { return window_.get_mapped(); });
  auto account = savedAccount("A");
  backend_->passwords[account.id] = "secret-1";
  backend_->accountProxies = {executor::V3ProxyNodeSnapshot::make(kit::Uuid::random(), "节点A", "HTTP", "10.0.0.8",
                                                                  "3128", "", false, false, std::nullopt, false)};
  int saved = 0;
  auto panel = V3AccountEditDialog::present(account, &window_, backend_, [&] { ++saved; }, nullptr);
  auto texts = testing::labelTexts(*panel->panelForValidation());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "编辑账号 · A"), texts.end());
  auto* form = V3AccountEditDialog::formOf(*panel);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->loginPass().text(), "••••••••");
  ASSERT_TRUE(testing::runUntil([&] { return form->proxySel().items().size() == 2; }));
  ASSERT_NE(form->loginPass().eyeButton(), nullptr);
  form->loginPass().eyeButton()->performClick();
  ASSERT_TRUE(testing::runUntil([&] { return form->loginPass().text() == "secret-1"; }));
  // Saving closes the panel once the port has taken it.
  form->loginPass().setText("••••••••");
  panel->saveTapped();
  ASSERT_TRUE(testing::runUntil([&] { return !panel->isOpen(); }));
  EXPECT_EQ(saved, 1);
  ASSERT_EQ(backend_->savedAccounts.size(), 1u);
  EXPECT_EQ(backend_->savedAccounts[0].id, account.id);
  EXPECT_FALSE(backend_->savedAccounts[0].passwordUpdate);
}

}  // namespace
}  // namespace orv::ui
