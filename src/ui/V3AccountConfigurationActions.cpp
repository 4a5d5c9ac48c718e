#include "ui/V3AccountConfigurationActions.h"

#include "ui/V3FileChooser.h"

#include <fcntl.h>

#include <gtkmm/filechooserdialog.h>
#include <gtkmm/filefilter.h>
#include <glibmm/main.h>

#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <cerrno>

#include "capture/AccountCapturedAPIConfigurationFolder.h"
#include "capture/CaptureFileError.h"
#include "executor/V3AccountSettingsBackend.h"
#include "foundation/AccountInstanceID.h"
#include "kit/AtomicFile.h"
#include "kit/MainThread.h"
#include "kit/Text.h"
#include "platform/V3AccountConfigurationFiles.h"
#include "ui/Layout.h"
#include "ui/SheetHost.h"
#include "ui/V3AccountFormBinding.h"
#include "ui/V3AccountFormView.h"
#include "ui/V3AccountInformationDialog.h"
#include "ui/V3Dialog.h"
#include "ui/V3Dropdown.h"
#include "ui/V3EditPanel.h"
#include "ui/V3SettingsInput.h"

namespace orv::ui {

namespace {

using capture::CaptureFileError;
using capture::CaptureFileErrorCode;

constexpr const char* kFailureTitle = "配置操作未完成";
constexpr const char* kFailureDetail =
    "请检查配置是否完整、是否属于当前账号和平台，或模板名称是否重复。请查看当前配置状态后重试。";

[[noreturn]] void missingValue() { throw CaptureFileError(CaptureFileErrorCode::validationMissingMandatoryProperty); }

// The answer of a dialog shown as a sheet of `window`, awaited (no nested main loop). The dialog
// keeps itself alive while it is shown.
asio::awaitable<int> askOnSheet(std::shared_ptr<V3Dialog> dialog, Gtk::Window& window) {
  SheetHost& host = SheetHost::of(window);
  auto initiation = [dialog, &host](auto handler) {
    using Handler = decltype(handler);
    struct Pending {
      Handler handler;
      asio::executor_work_guard<asio::associated_executor_t<Handler>> work;
    };
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    auto pending = std::make_shared<std::optional<Pending>>(Pending{std::move(handler), std::move(work)});
    dialog->beginSheetModal(host, [pending](int code) {
      if (!pending->has_value()) return;
      Pending taken = std::move(**pending);
      pending->reset();
      auto executor = taken.work.get_executor();
      asio::post(executor, [handler = std::move(taken.handler), code]() mutable { std::move(handler)(code); });
    });
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(int)>(initiation, asio::use_awaitable);
}

std::shared_ptr<V3Dialog> makeDialog(AlertStyle style, const std::string& title, const std::string& detail,
                                     const std::vector<std::string>& buttons) {
  auto dialog = V3Dialog::create();
  dialog->alertStyle = style;
  dialog->setMessageText(title);
  dialog->setInformativeText(detail);
  for (const auto& button : buttons) dialog->addButton(button);
  return dialog;
}

}  // namespace

// --- Pure rules ------------------------------------------------------------------------------------

std::optional<std::string> v3ReadImportFile(const std::filesystem::path& path, kit::FileSystem& fs) {
  // Non-blocking: a FIFO must not hold the main thread at open; it is refused as no regular file.
  int fd = -EINTR;
  while (fd == -EINTR) fd = fs.open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0);
  if (fd < 0) return std::nullopt;
  struct Closer {
    kit::FileSystem& fs;
    int fd;
    ~Closer() { fs.close(fd); }
  } closer{fs, fd};
  kit::FileStatus status;
  if (fs.fstat(fd, status) < 0 || status.type != kit::FileType::regular || status.size > kV3ImportFileLimit) {
    return std::nullopt;
  }
  // The size was taken from the open file; a file that grows meanwhile is still read one byte past the
  // limit at most, and refused.
  std::string data;
  data.resize(kV3ImportFileLimit + 1);
  std::size_t filled = 0;
  while (filled < data.size()) {
    const std::int64_t got = fs.read(fd, data.data() + filled, data.size() - filled);
    if (got == -EINTR || got == -EAGAIN) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > kV3ImportFileLimit) return std::nullopt;
  data.resize(filled);
  return data;
}

std::string v3ExportFileName(std::string_view displayName, const kit::Uuid& id) {
  const auto instance = foundation::AccountInstanceID::make(id.upperString());
  if (!instance) return "账号API配置.json";
  return capture::AccountCapturedAPIConfigurationFolder::displayFilename(displayName, *instance);
}

std::string v3CaptureRouteKey(const platform::V3AccountFormCommand& command) {
  return command.id.upperString() + "|" + command.settings.loginURL + "|" +
         (command.proxyID ? command.proxyID->upperString() : std::string("direct"));
}

V3ConfigurationStatusTexts v3ConfigurationStatusTexts(
    const std::optional<capture::AccountCapturedAPIConfigurationSnapshot>& snapshot) {
  if (!snapshot) return {};
  V3ConfigurationStatusTexts texts;
  texts.api = capture::AccountCapturedExecutionContractGate::isFullyCaptured(*snapshot) ? "API配置完整" : "API配置尚未完整";
  texts.information = snapshot->accountInformation && snapshot->accountInformation->isComplete() ? "个人资讯已获取"
                                                                                                 : "等待个人资讯";
  return texts;
}

// --- Creation ---------------------------------------------------------------------------------------

std::shared_ptr<V3AccountConfigurationActions> V3AccountConfigurationActions::create(
    const std::shared_ptr<V3AccountFormBinding>& binding) {
  std::shared_ptr<V3AccountConfigurationActions> actions(new V3AccountConfigurationActions());
  actions->binding_ = binding;
  actions->wire(binding);
  return actions;
}

V3AccountConfigurationActions::V3AccountConfigurationActions() : tasks_(kit::mainthread::executor()) {}

V3AccountConfigurationActions::~V3AccountConfigurationActions() { closeFileDialog(); }

void V3AccountConfigurationActions::closeFileDialog() {
  if (fileDialog_ == nullptr) return;
  Gtk::FileChooserDialog* dialog = fileDialog_;
  fileDialog_ = nullptr;
  destroyFileChooserDialog(dialog);
}

void V3AccountConfigurationActions::wire(const std::shared_ptr<V3AccountFormBinding>& binding) {
  if (!binding || !binding->backend() || !binding->backend()->configurationFiles()) return;
  V3AccountFormView* form = binding->form();
  if (form == nullptr) return;
  std::weak_ptr<V3AccountConfigurationActions> weak = weak_from_this();
  auto connect = [weak](V3SettingsActionButton& button, void (V3AccountConfigurationActions::*action)()) {
    button.setEnabled(true);
    button.signal_clicked().connect([weak, action] {
      if (auto self = weak.lock()) ((*self).*action)();
    });
  };
  connect(form->importButton(), &V3AccountConfigurationActions::importConfiguration);
  connect(form->exportButton(), &V3AccountConfigurationActions::exportConfiguration);
  connect(form->templateButton(), &V3AccountConfigurationActions::showTemplates);
  connect(form->captureButton(), &V3AccountConfigurationActions::openCapture);
  form->onViewInformation = [weak] {
    if (auto self = weak.lock()) self->showInformation();
  };
  tasks_.start(refreshBody(weak), "account.configuration.refresh");
}

Gtk::Window* V3AccountConfigurationActions::formWindow() const {
  auto binding = binding_.lock();
  V3AccountFormView* form = binding ? binding->form() : nullptr;
  return form != nullptr ? sheetWindowOf(*form) : nullptr;
}

Gtk::FileChooserDialog* V3AccountConfigurationActions::fileDialogForValidation() const {
  return fileDialog_ != nullptr && fileDialog_->get_visible() ? fileDialog_ : nullptr;
}

// --- Context, status and the runner -------------------------------------------------------------------

V3AccountConfigurationActions::Context V3AccountConfigurationActions::context() const {
  Context context;
  context.binding = binding_.lock();
  context.files = context.binding && context.binding->backend() ? context.binding->backend()->configurationFiles()
                                                                : nullptr;
  if (!context.binding || !context.files) throw kit::Error("featureUnsupported");
  const auto command = context.binding->command();
  if (command.settings.loginAccount.empty()) missingValue();
  const auto origin = platform::V3AccountConfigurationFiles::originOf(command.settings.loginURL);
  if (!origin) missingValue();
  context.id = command.id;
  context.draft = !context.binding->snapshot().has_value();
  context.account = command.settings.loginAccount;
  context.origin = *origin;
  return context;
}

asio::awaitable<void> V3AccountConfigurationActions::refresh() { return refreshBody(weak_from_this()); }

asio::awaitable<void> V3AccountConfigurationActions::refreshBody(std::weak_ptr<V3AccountConfigurationActions> weak) {
  std::shared_ptr<platform::V3AccountConfigurationFiles> files;
  kit::Uuid id;
  bool draft = false;
  {
    auto self = weak.lock();
    auto binding = self ? self->binding() : nullptr;
    if (!binding || !binding->backend()) co_return;
    files = binding->backend()->configurationFiles();
    if (!files) co_return;
    draft = !binding->snapshot().has_value();
    id = draft ? binding->draftID() : binding->snapshot()->id;
  }
  std::optional<capture::AccountCapturedAPIConfigurationSnapshot> loaded;
  bool failed = false;
  try {
    loaded = co_await files->snapshot(id, draft);
  } catch (...) {
    failed = true;
  }
  auto self = weak.lock();
  auto binding = self ? self->binding() : nullptr;
  V3AccountFormView* form = binding ? binding->form() : nullptr;
  if (form == nullptr) co_return;
  if (failed) {
    form->apiStatusLabel().set_text("配置读取失败");
    co_return;
  }
  const auto texts = v3ConfigurationStatusTexts(loaded);
  form->apiStatusLabel().set_text(texts.api);
  form->informationStatusLabel().set_text(texts.information);
}

void V3AccountConfigurationActions::perform(std::function<asio::awaitable<void>()> operation) {
  if (busy_) return;
  busy_ = true;
  tasks_.start(performBody(weak_from_this(), std::move(operation)), "account.configuration.operation");
}

asio::awaitable<void> V3AccountConfigurationActions::performBody(std::weak_ptr<V3AccountConfigurationActions> weak,
                                                                 std::function<asio::awaitable<void>()> operation) {
  bool succeeded = false;
  try {
    co_await operation();
    succeeded = true;
  } catch (...) {
    // The error itself is never shown: every failure ends in the one sheet below.
  }
  if (succeeded) {
    co_await refreshBody(weak);
    if (auto self = weak.lock()) self->busy_ = false;
    co_return;
  }
  auto self = weak.lock();
  if (!self) co_return;
  if (Gtk::Window* window = self->formWindow()) {
    auto dialog = makeDialog(AlertStyle::warning, kFailureTitle, kFailureDetail, {kAcknowledgeTitle});
    dialog->beginSheetModal(SheetHost::of(*window), [](int) {});
  }
  self->busy_ = false;
}

void V3AccountConfigurationActions::notice(const std::string& title, const std::string& detail, bool warning,
                                           Gtk::Window* window) {
  if (window == nullptr) return;
  auto dialog = makeDialog(warning ? AlertStyle::warning : AlertStyle::informational, title, detail, {kAcknowledgeTitle});
  dialog->beginSheetModal(SheetHost::of(*window), [](int) {});
}

// --- Capture and acceptance ---------------------------------------------------------------------------

void V3AccountConfigurationActions::openCapture() {
  std::weak_ptr<V3AccountConfigurationActions> weak = weak_from_this();
  perform([weak] { return openCaptureBody(weak); });
}

asio::awaitable<void> V3AccountConfigurationActions::openCaptureBody(std::weak_ptr<V3AccountConfigurationActions> weak) {
  auto self = weak.lock();
  auto binding = self ? self->binding() : nullptr;
  if (!binding) co_return;
  const auto command = binding->command();
  const std::string key = v3CaptureRouteKey(command);
  if (self->confirmedCaptureRoute_ != key) {
    V3AccountFormView* form = binding->form();
    Gtk::Window* window = self->formWindow();
    // Without a window the user cannot be asked: nothing opens.
    if (form == nullptr || window == nullptr) co_return;
    auto& proxies = form->proxySel();
    const int selected = proxies.indexOfSelectedItem();
    const std::string route = selected >= 0 && selected < static_cast<int>(proxies.items().size())
                                  ? proxies.items()[static_cast<std::size_t>(selected)].title
                                  : std::string("当前网络");
    auto dialog = makeDialog(AlertStyle::warning, "打开账号配置采集网页？",
                             "将通过" + route + "访问当前账号的平台网址。请在打开的网页中完成人工登录。",
                             {"打开网页", "取消"});
    self.reset();
    binding.reset();
    const int answer = co_await askOnSheet(dialog, *window);
    if (answer != kFirstButtonResponse) co_return;
    self = weak.lock();
    binding = self ? self->binding() : nullptr;
    if (!binding) co_return;
    self->confirmedCaptureRoute_ = key;
  }
  auto backend = binding->backend();
  std::weak_ptr<V3AccountFormBinding> weakBinding = binding;
  auto persist = binding->persistDraftNow();
  self.reset();
  binding.reset();
  co_await std::move(persist);
  auto onSave = [weak, command] {
    if (auto actions = weak.lock()) actions->acceptCaptured(command);
  };
  auto onTemplate = [weakBinding, weak, command] {
    auto binding = weakBinding.lock();
    auto actions = weak.lock();
    if (!binding || !actions) return;
    std::optional<platform::V3AccountFormCommand> current;
    try {
      current = binding->command();
    } catch (...) {
    }
    if (current && *current == command) actions->saveTemplate();
  };
  co_await backend->openCapture(command, std::move(onSave), std::move(onTemplate));
}

void V3AccountConfigurationActions::acceptCaptured(platform::V3AccountFormCommand command) {
  std::weak_ptr<V3AccountConfigurationActions> weak = weak_from_this();
  perform([weak, command] { return acceptBody(weak, command); });
}

asio::awaitable<void> V3AccountConfigurationActions::acceptBody(std::weak_ptr<V3AccountConfigurationActions> weak,
                                                                platform::V3AccountFormCommand command) {
  auto self = weak.lock();
  if (!self) co_return;
  auto binding = self->binding();
  // A form edited after the capture page was opened is never accepted.
  if (!binding || binding->command() != command) missingValue();
  auto context = self->context();
  const bool newAccount = !command.expectedRevision.has_value();
  auto files = context.files;
  auto backend = binding->backend();
  self.reset();
  binding.reset();
  context.binding.reset();
  co_await files->acceptCapturedDraft(command.id, newAccount);
  co_await backend->notifyCapture(
      command.id, "API 已保存",
      newAccount ? "采集配置已写回当前添加账号。你可以生成公共模板，或返回添加账号页面点击“保存并添加”。"
                 : "新配置已完整校验并原子替换；当前登录和已冻结任务未改变。");
}

// --- Information panel ----------------------------------------------------------------------------------

void V3AccountConfigurationActions::showInformation() {
  std::weak_ptr<V3AccountConfigurationActions> weak = weak_from_this();
  perform([weak] { return informationBody(weak); });
}

asio::awaitable<void> V3AccountConfigurationActions::informationBody(std::weak_ptr<V3AccountConfigurationActions> weak) {
  auto self = weak.lock();
  if (!self) co_return;
  auto context = self->context();
  auto files = context.files;
  self.reset();
  context.binding.reset();
  const auto snapshot = co_await files->snapshot(context.id, context.draft);
  self = weak.lock();
  auto binding = self ? self->binding() : nullptr;
  V3AccountFormView* form = binding ? binding->form() : nullptr;
  if (form == nullptr) co_return;
  std::optional<V3AccountInformationDialog::BasicRows> basic;
  std::optional<V3AccountInformationDialog::ProductRows> rows;
  if (snapshot && snapshot->accountInformation) {
    const auto& information = *snapshot->accountInformation;
    basic = V3AccountInformationDialog::BasicRows{{"账号", information.basic.account},
                                                  {"信用类型", information.basic.creditType},
                                                  {"现金额度", information.basic.cashCredit},
                                                  {"盘口", information.basic.market}};
    auto productRows = [&information](const std::string& key) {
      std::vector<V3AccountInformationDialog::Row> out;
      for (const auto& product : information.products) {
        if (product.product != key) continue;
        for (const auto& row : product.rows) out.push_back({row.play, row.rebate, row.singleLimit, row.periodLimit});
        break;
      }
      return out;
    };
    rows = V3AccountInformationDialog::ProductRows{productRows("orvane20"), productRows("orvane_disk")};
  }
  auto* window = dynamic_cast<Gtk::Window*>(form->get_root());
  self->informationPanel_ = V3AccountInformationDialog::present(form->nameField().text(), basic, rows, window);
}

// --- Open and save panels ---------------------------------------------------------------------------------

void V3AccountConfigurationActions::showFileDialog(bool save, const std::string& title, const std::string& accept,
                                                   const std::string& proposedName,
                                                   std::function<void(std::filesystem::path)> chosen) {
  Gtk::Window* window = formWindow();
  if (window == nullptr) return;
  closeFileDialog();
  fileDialog_ = makeFileChooserDialog(*window, save, title, accept, proposedName);
  auto& dialog = *fileDialog_;
  auto filter = Gtk::FileFilter::create();
  filter->set_name("JSON");
  filter->add_mime_type("application/json");
  filter->add_suffix("json");
  dialog.add_filter(filter);
  std::weak_ptr<V3AccountConfigurationActions> weak = weak_from_this();
  Gtk::FileChooserDialog* shown = &dialog;
  dialog.signal_response().connect([weak, shown, chosen = std::move(chosen)](int response) {
    auto self = weak.lock();
    if (!self || self->fileDialog_ != shown) return;
    const auto path = chosenLocalPath(*shown, response);
    self->closeFileDialog();
    if (path) chosen(*path);
  });
  dialog.present();
}

// --- Import -----------------------------------------------------------------------------------------------

void V3AccountConfigurationActions::importConfiguration() {
  if (!binding_.lock() || formWindow() == nullptr || busy_) return;
  std::weak_ptr<V3AccountConfigurationActions> weak = weak_from_this();
  showFileDialog(false, "导入当前账号 API 配置", "导入", "", [weak](std::filesystem::path path) {
    if (auto self = weak.lock()) self->importFile(path);
  });
}

void V3AccountConfigurationActions::importFile(const std::filesystem::path& path) {
  Gtk::Window* window = formWindow();
  auto data = v3ReadImportFile(path, *fs_);
  if (!data) {
    notice("无法读取导入文件", "请选择一个不超过 2 MB 的 JSON 配置文件。", true, window);
    return;
  }
  // Another operation (a template save from the capture window) may have begun while the panel was open.
  if (busy_) return;
  busy_ = true;
  tasks_.start(importBody(weak_from_this(), std::move(*data), WindowRef(window)), "account.configuration.import");
}

asio::awaitable<void> V3AccountConfigurationActions::importBody(std::weak_ptr<V3AccountConfigurationActions> weak,
                                                                std::string data, WindowRef window) {
  bool imported = false;
  try {
    auto self = weak.lock();
    if (!self) co_return;
    auto context = self->context();
    // The checks the configuration layer makes, before anything changes: a foreign or broken file must
    // not write the draft or log the account's web session out.
    (void)capture::AccountCapturedAPIConfigurationFolder::verifiedImport(data, context.account, context.origin);
    auto files = context.files;
    auto backend = context.binding->backend();
    auto persist = context.binding->persistDraftNow();
    self.reset();
    context.binding.reset();
    co_await std::move(persist);
    co_await backend->stopBrowser(context.id);
    co_await files->importConfiguration(std::move(data), context.id, context.draft, context.account, context.origin);
    imported = true;
  } catch (...) {
    // Refused or not installed: the layer installs a configuration only as a whole.
  }
  if (!weak.lock()) co_return;
  co_await refreshBody(weak);
  auto self = weak.lock();
  if (!self) co_return;
  if (imported) {
    notice("导入成功", "配置已写入当前账号。个人资讯若不完整，会在该账号登录后刷新。", false, window.get());
  } else {
    notice("导入失败", "这不是当前登录账号的有效 API 配置，未写入任何内容。", true, window.get());
  }
  self->busy_ = false;
}

// --- Export -----------------------------------------------------------------------------------------------

void V3AccountConfigurationActions::exportConfiguration() {
  auto binding = binding_.lock();
  if (!binding || formWindow() == nullptr || busy_) return;
  V3AccountFormView* form = binding->form();
  const std::string displayName = form != nullptr ? form->nameField().text() : std::string();
  const kit::Uuid id = binding->snapshot() ? binding->snapshot()->id : binding->draftID();
  std::weak_ptr<V3AccountConfigurationActions> weak = weak_from_this();
  showFileDialog(true, "导出账号 API 配置", "导出", v3ExportFileName(displayName, id), [weak](std::filesystem::path path) {
    if (auto self = weak.lock()) self->exportTo(path);
  });
}

void V3AccountConfigurationActions::exportTo(const std::filesystem::path& path) {
  std::weak_ptr<V3AccountConfigurationActions> weak = weak_from_this();
  perform([weak, path] { return exportBody(weak, path); });
}

asio::awaitable<void> V3AccountConfigurationActions::exportBody(std::weak_ptr<V3AccountConfigurationActions> weak,
                                                                std::filesystem::path path) {
  auto self = weak.lock();
  if (!self) co_return;
  auto context = self->context();
  auto files = context.files;
  self.reset();
  context.binding.reset();
  const std::string data = co_await files->exportConfiguration(context.id, context.draft);
  self = weak.lock();
  if (!self) co_return;
  // Written whole or not at all (0600); a file that was there stays as it was when the write fails.
  kit::AtomicFile::write(path, data, *self->fs_);
  if (Gtk::Window* window = self->formWindow()) {
    auto dialog = makeDialog(AlertStyle::warning, "导出成功", "已导出该账号的脱敏 API 配置；不包含密码、Cookie 或 Token。", {"好"});
    dialog->beginSheetModal(SheetHost::of(*window), [](int) {});
  }
}

// --- Templates ----------------------------------------------------------------------------------------------

namespace {

enum class TemplatePick { apply, remove, cancel };

struct TemplatePickerAction {
  TemplatePick pick = TemplatePick::cancel;
  capture::AccountAPITemplate chosen;
};

asio::awaitable<TemplatePickerAction> chooseTemplate(std::vector<capture::AccountAPITemplate> templates,
                                                     Gtk::Window& window) {
  auto dialog = makeDialog(AlertStyle::warning, "选择公共 API 模板", "模板只提供脱敏接口结构；生成后的配置只属于当前账号。",
                           {"生成配置", "删除选中模板", "取消"});
  auto* dropdown = Gtk::make_managed<V3Dropdown>();
  dropdown->setFixedSize(460, 28);
  for (const auto& entry : templates) dropdown->addItem(entry.name + " · " + entry.coverageSummary());
  dropdown->selectItem(0);
  dialog->setAccessoryView(dropdown);
  const int answer = co_await askOnSheet(dialog, window);
  // The dropdown belongs to the dialog's card, which this coroutine keeps.
  const int index = dropdown->indexOfSelectedItem();
  TemplatePickerAction action;
  if (index < 0 || index >= static_cast<int>(templates.size())) co_return action;
  action.chosen = templates[static_cast<std::size_t>(index)];
  if (answer == kFirstButtonResponse) action.pick = TemplatePick::apply;
  else if (answer == kFirstButtonResponse + 1) action.pick = TemplatePick::remove;
  co_return action;
}

asio::awaitable<bool> confirmTemplateDeletion(std::string name, Gtk::Window& window) {
  auto dialog = makeDialog(AlertStyle::warning, "删除公共模板“" + name + "”？",
                           "只删除公共模板库中的这份结构。已经生成到账号里的私有 API 配置不会删除。", {"确认删除", "取消"});
  co_return co_await askOnSheet(dialog, window) == kFirstButtonResponse;
}

}  // namespace

void V3AccountConfigurationActions::showTemplates() {
  if (busy_) return;
  Gtk::Window* window = formWindow();
  if (!binding_.lock() || window == nullptr) return;
  std::weak_ptr<V3AccountConfigurationActions> weak = weak_from_this();
  WindowRef ref(window);
  perform([weak, ref] { return templatesBody(weak, ref); });
}

asio::awaitable<void> V3AccountConfigurationActions::templatesBody(std::weak_ptr<V3AccountConfigurationActions> weak,
                                                                   WindowRef window) {
  std::shared_ptr<platform::V3AccountConfigurationFiles> files;
  {
    auto self = weak.lock();
    if (!self) co_return;
    files = self->context().files;
  }
  for (;;) {
    const auto templates = co_await files->listTemplates();
    Gtk::Window* shown = window.get();
    if (shown == nullptr || !weak.lock()) co_return;
    if (templates.empty()) {
      notice("还没有公共模板", "请先在账号配置信息窗口里生成一份公共模板。", true, shown);
      co_return;
    }
    const auto action = co_await chooseTemplate(templates, *shown);
    if (action.pick == TemplatePick::cancel) co_return;
    if (action.pick == TemplatePick::apply) {
      co_await applyTemplateBody(weak, action.chosen.name, window);
      co_return;
    }
    shown = window.get();
    if (shown == nullptr) co_return;
    if (co_await confirmTemplateDeletion(action.chosen.name, *shown)) {
      bool deleted = false;
      try {
        co_await files->deleteTemplate(action.chosen.name);
        deleted = true;
      } catch (...) {
      }
      if (!weak.lock()) co_return;
      if (deleted) {
        notice("已删除公共模板", "模板“" + action.chosen.name + "”已删除。已经生成到各账号的私有 API 配置不受影响。", false,
               window.get());
      } else {
        notice("模板删除失败", "公共模板文件未能删除，请重试。", true, window.get());
      }
    }
  }
}

asio::awaitable<void> V3AccountConfigurationActions::applyTemplateBody(std::weak_ptr<V3AccountConfigurationActions> weak,
                                                                       std::string name, WindowRef window) {
  bool bound = false;
  try {
    auto self = weak.lock();
    if (!self) co_return;
    auto context = self->context();
    auto files = context.files;
    auto backend = context.binding->backend();
    auto persist = context.binding->persistDraftNow();
    self.reset();
    context.binding.reset();
    co_await std::move(persist);
    co_await backend->stopBrowser(context.id);
    co_await files->applyTemplate(name, context.id, context.draft, context.account, context.origin);
    co_await refreshBody(weak);
    self = weak.lock();
    auto binding = self ? self->binding() : nullptr;
    if (!binding) co_return;
    const auto command = binding->command();
    self.reset();
    binding.reset();
    co_await backend->verifyTemplate(command, [weak] {
      if (auto actions = weak.lock()) actions->tasks_.start(refreshBody(weak), "account.configuration.refresh");
    });
    bound = true;
  } catch (...) {
  }
  if (bound || !weak.lock()) co_return;
  notice("模板应用失败", "公共模板无法绑定到当前账号，未覆盖现有配置。", true, window.get());
}

void V3AccountConfigurationActions::saveTemplate() {
  auto binding = binding_.lock();
  Gtk::Window* window = formWindow();
  if (!binding || window == nullptr) return;
  V3AccountFormView* form = binding->form();
  auto* field = Gtk::make_managed<V3SettingsInput>(300);
  field->setText(form != nullptr ? form->nameField().text() : std::string());
  auto dialog = makeDialog(AlertStyle::warning, "保存平台模板", "输入模板名称。模板独立保存，删除账号后仍可使用。",
                           {"保存", "取消"});
  dialog->setAccessoryView(field);
  std::weak_ptr<V3AccountConfigurationActions> weak = weak_from_this();
  WindowRef ref(window);
  // The field belongs to the dialog's card, which lives until this handler has run.
  dialog->beginSheetModal(SheetHost::of(*window), [weak, field, ref](int answer) {
    if (answer != kFirstButtonResponse) return;
    std::string name = kit::text::trim(field->text());
    if (auto self = weak.lock()) self->perform([weak, name, ref] { return saveTemplateBody(weak, name, ref); });
  });
}

asio::awaitable<void> V3AccountConfigurationActions::saveTemplateBody(std::weak_ptr<V3AccountConfigurationActions> weak,
                                                                      std::string name, WindowRef window) {
  auto self = weak.lock();
  if (!self) co_return;
  auto context = self->context();
  if (name.empty()) missingValue();
  auto files = context.files;
  self.reset();
  context.binding.reset();
  const auto templates = co_await files->listTemplates();
  bool taken = false;
  for (const auto& entry : templates) taken = taken || entry.name == name;
  auto accountName = [&weak] {
    auto actions = weak.lock();
    auto binding = actions ? actions->binding() : nullptr;
    V3AccountFormView* form = binding ? binding->form() : nullptr;
    return form != nullptr ? form->nameField().text() : std::string();
  };
  if (!taken) {
    co_await files->saveTemplate(name, accountName(), context.id, context.draft, false);
    co_return;
  }
  Gtk::Window* shown = window.get();
  if (shown == nullptr) co_return;
  auto dialog = makeDialog(AlertStyle::warning, "覆盖模板「" + name + "」？", "已保存的同名模板将替换为当前账号配置。",
                           {"覆盖", "取消"});
  if (co_await askOnSheet(dialog, *shown) != kFirstButtonResponse) co_return;
  co_await files->saveTemplate(name, accountName(), context.id, context.draft, true);
}

}  // namespace orv::ui
