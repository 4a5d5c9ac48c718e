#include "ui/V3HistoryProxySettings.h"

#include <boost/system/system_error.hpp>

#include "kit/MainThread.h"
#include "ui/Kit.h"
#include "ui/SettingsFrame.h"
#include "ui/SettingsViews.h"
#include "ui/V3HistoryProxyRules.h"
#include "ui/WindowRef.h"
#include "ui/V3ProxyFormRules.h"

namespace orv::ui {

namespace {

constexpr const char* kHistoryProxySaveOperation = "保存代理节点";
constexpr const char* kHistoryProxyOpenPassword = "无鉴权时可留空";

Gtk::Window* historyProxyWindowOf(Gtk::Widget& widget) { return dynamic_cast<Gtk::Window*>(widget.get_root()); }

// The reason a failure dialog shows: the store's message, or none for the dialog's general advice.
std::optional<std::string> historyProxyFailureReason(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const V3HistoryProxyBackendException& failure) {
    return std::string(userFacingReason(failure.error()));
  } catch (...) {
  }
  return std::nullopt;
}

bool historyProxyCancelled(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& failure) {
    return failure.code() == asio::error::operation_aborted;
  } catch (...) {
  }
  return false;
}

// The edits started from panels go on after their panel closed (their onSaved still runs), so they
// belong to the program. Never destroyed: no task is cancelled by the order in which statics go at exit.
kit::TaskSet& historyProxyEditTasks() {
  static auto* tasks = new kit::TaskSet(kit::mainthread::executor());
  return *tasks;
}

}  // namespace

// --- Form -----------------------------------------------------------------------------------------------

const std::vector<std::string>& V3HistoryProxyFormView::kinds() {
  static const std::vector<std::string> titles{"HTTP", "SOCKS5"};
  return titles;
}

V3HistoryProxyFormView::V3HistoryProxyFormView()
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      nameField_(Gtk::make_managed<V3SettingsInput>(260, "节点名称")),
      kindSelector_(Gtk::make_managed<V3PillSelector>(kinds(), 96, 30, false)),
      hostField_(Gtk::make_managed<V3SettingsInput>(260, "代理地址或 IP")),
      portField_(Gtk::make_managed<V3SettingsInput>(96, "端口", true)),
      userField_(Gtk::make_managed<V3SettingsInput>(260, kHistoryProxyOpenPassword)),
      passField_(Gtk::make_managed<V3SettingsInput>(260, kHistoryProxyOpenPassword, false, true)) {
  auto row = [](const char* title, const char* note, Gtk::Widget* control) {
    return Gtk::make_managed<V3SettingsRow>(title, note, std::vector<Gtk::Widget*>{control});
  };
  auto* card = Gtk::make_managed<V3SettingsCard>(std::vector<Gtk::Widget*>{
      row("节点名称", "用于识别这个采集代理节点", nameField_),
      row("代理类型", "HTTP（CONNECT）或 SOCKS5", kindSelector_),
      row("代理地址", "填写代理域名或 IP", hostField_),
      row("端口", "代理节点的端口号", portField_),
      row("代理账号", "无鉴权时可留空", userField_),
      row("代理密码", "无鉴权时可留空", passField_)});
  card->set_hexpand(true);
  append(*card);
  // The inputs are the form's own children: while they can submit, the form is there.
  V3SettingsInput::connectKeyboard({nameField_, hostField_, portField_, userField_, passField_}, [this] {
    if (auto submit = onSubmit) submit();
  });
  clear();
}

void V3HistoryProxyFormView::clear() {
  nameField_->setText("");
  kindSelector_->select(0);
  for (auto* field : {hostField_, portField_, userField_, passField_}) field->setText("");
  passField_->setPlaceholder(kHistoryProxyOpenPassword);
}

void V3HistoryProxyFormView::load(const V3HistoryProxyNodeSnapshot& node) {
  nameField_->setText(node.name);
  kindSelector_->select(std::optional<std::string>(node.kind));
  hostField_->setText(node.host);
  portField_->setText(node.port);
  userField_->setText(node.username);
  if (node.hasCredential) {
    passField_->setText(kSavedPasswordMask);
    passField_->setPlaceholder("已保存；修改时直接输入新密码");
  } else {
    passField_->setText("");
    passField_->setPlaceholder(kHistoryProxyOpenPassword);
  }
}

std::string V3HistoryProxyFormView::kindTitle() const { return kindSelector_->selectedTitle().value_or(kinds()[0]); }

bool V3HistoryProxyFormView::isComplete() const {
  return proxyFormIsComplete(nameField_->text(), hostField_->text(), portField_->text());
}

// --- Add-node page ------------------------------------------------------------------------------------

V3HistoryProxySettingsView::V3HistoryProxySettingsView(std::shared_ptr<V3HistoryProxyBackend> backend,
                                                       std::function<void()> onSaved)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      backend(std::move(backend)),
      onSaved(std::move(onSaved)),
      form_(Gtk::make_managed<V3HistoryProxyFormView>()),
      saveButton_(Gtk::make_managed<V3SettingsActionButton>("保存并添加", V3SettingsActionButton::Kind::primary, 32)),
      resetButton_(Gtk::make_managed<V3SettingsActionButton>("重置", V3SettingsActionButton::Kind::normal, 32)),
      tasks_(kit::mainthread::executor()) {
  auto* notes = Gtk::make_managed<V3SettingsNoteCard>(std::vector<std::pair<std::string, std::string>>{
      {"用途", "本机直连官方开奖站（BCLC）常常不通，开奖采集要经过这里保存的代理节点出去。节点只给开奖采集用，不涉及账号。"},
      {"使用方法", "填好节点后「保存并添加」，右侧出现节点卡片；点「检测」会真的通过该节点抓一次官方最新一期，显示耗时或失败原因。"},
      {"运行逻辑", "有节点时采集自动切到「软件代理」并把所有节点都选上，同时探测、谁通走谁；没有节点时退回「跟随系统」。历史设置里仍可手动改线路。"}});
  for (auto* button : {resetButton_, saveButton_}) {
    button->set_size_request(118, -1);
    button->set_hexpand(false);
  }
  resetButton_->signal_clicked().connect([this] { resetForm(); });
  saveButton_->signal_clicked().connect([this] { saveForm(); });
  form_->onSubmit = [this] { saveForm(); };
  auto* footer = V3SettingsLayout::hStack({V3SettingsLayout::flexibleSpace(), resetButton_, saveButton_}, 10);
  footer->set_margin_top(18);
  footer->set_margin_bottom(22);
  auto* body = Gtk::make_managed<V3SettingsScrollBody>(std::vector<Gtk::Widget*>{
      V3SettingsLayout::group("采集代理说明", *notes), V3SettingsLayout::group("节点信息", *form_), footer});
  body->set_hexpand(true);
  body->set_vexpand(true);
  append(*body);
}

void V3HistoryProxySettingsView::resetForm() { form_->clear(); }

void V3HistoryProxySettingsView::saveForm() {
  if (saving_) return;
  if (!form_->isComplete()) {
    V3SettingsAlert::presentSaveFailure(kHistoryProxySaveOperation, historyProxyWindowOf(*this),
                                        std::string(userFacingReason(V3HistoryProxyBackendError::invalidInput)));
    return;
  }
  if (!backend) {
    V3SettingsAlert::presentSaveFailure(kHistoryProxySaveOperation, historyProxyWindowOf(*this),
                                        std::string(kHistoryProxyBackendMissing));
    return;
  }
  saving_ = true;
  saveButton_->setEnabled(false);
  saveButton_->setTitle("保存中…");
  // As typed: the store trims and checks. The backend of this moment, even if it is replaced meanwhile.
  tasks_.spawn(this, "historyProxy.create",
               [](kit::OwnerRef<V3HistoryProxySettingsView> self, std::shared_ptr<V3HistoryProxyBackend> store,
                  std::string name, std::string kind, std::string host, std::string port, std::string user,
                  std::string password) -> asio::awaitable<void> {
                 std::exception_ptr failure;
                 try {
                   co_await store->createNode(std::move(name), std::move(kind), std::move(host), std::move(port),
                                              std::move(user), std::move(password));
                 } catch (...) {
                   failure = std::current_exception();
                 }
                 if (!self) co_return;  // the page went: the store's work is done, nothing to show
                 if (failure && historyProxyCancelled(failure)) std::rethrow_exception(failure);
                 auto* view = self.get();
                 if (failure) {
                   V3SettingsAlert::presentSaveFailure(kHistoryProxySaveOperation, historyProxyWindowOf(*view),
                                                       historyProxyFailureReason(failure));
                 } else {
                   view->form_->clear();
                   if (auto saved = view->onSaved) saved();
                   if (self) {
                     V3SettingsAlert::presentNotice("代理添加成功", "节点已保存，可在右侧代理卡片中查看和检测。",
                                                    AlertStyle::informational, historyProxyWindowOf(*view));
                   }
                 }
                 if (self) self->finishSave();
               },
               backend, form_->nameField().text(), form_->kindTitle(), form_->hostField().text(),
               form_->portField().text(), form_->userField().text(), form_->passField().text());
}

void V3HistoryProxySettingsView::finishSave() {
  saving_ = false;
  saveButton_->setEnabled(true);
  saveButton_->setTitle("保存并添加");
}

// --- Card -----------------------------------------------------------------------------------------------

V3HistoryProxyInfoCardView::V3HistoryProxyInfoCardView(const V3HistoryProxyNodeSnapshot& node,
                                                       const std::optional<std::string>& statusText)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      testButton_(Gtk::make_managed<V3SettingsActionButton>("检测", V3SettingsActionButton::Kind::normal, 26, 9)),
      editButton_(Gtk::make_managed<V3SettingsActionButton>("编辑", V3SettingsActionButton::Kind::normal, 26, 9)),
      deleteButton_(
          Gtk::make_managed<V3SettingsActionButton>("删除", V3SettingsActionButton::Kind::dangerSolid, 26, 9)),
      status_(V3SettingsLabel(statusText.value_or(kHistoryProxyUntested), 11.5, FontWeight::regular,
                              V3SettingsStyle::txt2)) {
  status_->set_xalign(1);
  applyStatusPresentation(*status_);
  testButton_->signal_clicked().connect([this] {
    if (auto test = onTest) test();
  });
  editButton_->signal_clicked().connect([this] {
    if (auto edit = onEdit) edit();
  });
  deleteButton_->signal_clicked().connect([this] {
    if (auto remove = onDelete) remove();
  });
  const std::pair<std::string, Gtk::Widget*> statusRow{"检测状态", status_};
  auto* card = Gtk::make_managed<V3SettingsInfoCard>(
      node.name, "采集专用", V3SettingsStyle::blue,
      std::vector<std::pair<std::string, std::string>>{{node.kind, historyProxyAddress(node)},
                                                       {"代理鉴权", node.hasCredential ? "已保存" : "无"}},
      nullptr, &statusRow, std::vector<std::vector<Gtk::Widget*>>{{testButton_, editButton_, deleteButton_}});
  valueLabels_ = card->valueLabels();
  card->set_hexpand(true);
  append(*card);
}

std::string V3HistoryProxyInfoCardView::text(const V3HistoryProxyTestOutcome& outcome) {
  return historyProxyStatusText(outcome);
}

void V3HistoryProxyInfoCardView::applyStatusPresentation(Gtk::Label& label) {
  Rgba color = V3SettingsStyle::danger;
  switch (historyProxyStatusTone(label.get_text().raw())) {
    case HistoryProxyStatusTone::good:
      color = V3SettingsStyle::green;
      break;
    case HistoryProxyStatusTone::neutral:
      color = V3SettingsStyle::txt2;
      break;
    case HistoryProxyStatusTone::bad:
      color = V3SettingsStyle::danger;
      break;
  }
  styleLabel(label, FontSpec{11.5}, color);
}

void V3HistoryProxyInfoCardView::showTesting() {
  status_->set_text(kHistoryProxyTesting);
  applyStatusPresentation(*status_);
  testButton_->setEnabled(false);
}

void V3HistoryProxyInfoCardView::applyTestOutcome(const V3HistoryProxyTestOutcome& outcome) {
  status_->set_text(text(outcome));
  applyStatusPresentation(*status_);
  testButton_->setEnabled(true);
}

void V3HistoryProxyInfoCardView::discardStaleTest() { testButton_->setEnabled(true); }

// --- Edit panel -------------------------------------------------------------------------------------------

namespace V3HistoryProxyEditDialog {

namespace {

asio::awaitable<void> updateHistoryProxy(std::shared_ptr<V3HistoryProxyBackend> backend, V3HistoryProxyNodeSnapshot node,
                                         std::string name, std::string kind, std::string host, std::string port,
                                         std::string user, std::optional<std::string> password,
                                         std::function<void()> onSaved, WindowRef parent,
                                         std::weak_ptr<V3EditPanelController> controller) {
  std::exception_ptr failure;
  try {
    co_await backend->updateNode(node.id, std::move(name), std::move(kind), std::move(host), std::move(port),
                                 std::move(user), std::move(password));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (historyProxyCancelled(failure)) std::rethrow_exception(failure);
    V3SettingsAlert::presentSaveFailure(kHistoryProxySaveOperation, parent.get(), historyProxyFailureReason(failure));
    co_return;
  }
  if (onSaved) onSaved();
  if (auto panel = controller.lock()) {
    // A typed password does not stay in the panel after its save.
    if (auto* form = formOf(*panel)) form->passField().setText("");
    panel->close();
  }
}

}  // namespace

std::shared_ptr<V3EditPanelController> present(const V3HistoryProxyNodeSnapshot& node, Gtk::Window* from,
                                               std::shared_ptr<V3HistoryProxyBackend> backend,
                                               std::function<void()> onSaved) {
  // Managed: the panel's scroll view owns the form, and it goes with the panel.
  auto* form = Gtk::make_managed<V3HistoryProxyFormView>();
  form->load(node);
  auto controller = V3EditPanelController::create();
  std::function<void()> save;
  if (backend) {
    std::weak_ptr<V3EditPanelController> weakController = controller;
    WindowRef parent(from);
    // The form is the panel's content, and this action belongs to the panel: while it can run, the form
    // is there. No busy state: a second press starts a second update with the texts as they are then.
    save = [form, node, backend, onSaved, parent, weakController] {
      if (!form->isComplete()) {
        V3SettingsAlert::presentSaveFailure(kHistoryProxySaveOperation, parent.get(),
                                            std::string(userFacingReason(V3HistoryProxyBackendError::invalidInput)));
        return;
      }
      historyProxyEditTasks().start(
          updateHistoryProxy(backend, node, form->nameField().text(), form->kindTitle(), form->hostField().text(),
                             form->portField().text(), form->userField().text(),
                             historyProxyUpdatePassword(node.hasCredential, form->passField().text()), onSaved,
                             parent, weakController),
          "historyProxy.update");
    };
  }
  controller->present("编辑采集代理节点", "修改后保存会写回这张节点卡片，并让采集重新检测线路", *form, 640, 800, from,
                      true, std::move(save));
  return controller;
}

V3HistoryProxyFormView* formOf(const V3EditPanelController& panel) {
  return dynamic_cast<V3HistoryProxyFormView*>(panel.contentForValidation());
}

}  // namespace V3HistoryProxyEditDialog

}  // namespace orv::ui
