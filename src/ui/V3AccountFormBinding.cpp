#include "ui/V3AccountFormBinding.h"

#include <gtkmm/window.h>

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <chrono>

#include "config/V3LocalConfigurationError.h"
#include "kit/Error.h"
#include "kit/MainThread.h"
#include "ui/Layout.h"
#include "ui/SheetHost.h"
#include "ui/V3AccountConfigurationActions.h"
#include "ui/V3AccountFormView.h"
#include "ui/V3Dialog.h"
#include "ui/V3Dropdown.h"

namespace orv::ui {

namespace {

constexpr auto kDraftSaveDelay = std::chrono::milliseconds(300);

// The text a failure dialog shows for an error: the case's own message where it has one.
std::string describeError(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const kit::Error& e) {
    return e.message().empty() ? std::string(e.what()) : e.message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return kV3AccountFormFailureDetail;
  }
}

bool isRevisionConflict(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const config::V3LocalConfigurationException& e) {
    return e.error() == config::V3LocalConfigurationError::revisionConflict;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::shared_ptr<V3AccountFormBinding> V3AccountFormBinding::create(
    V3AccountFormView& form, std::shared_ptr<executor::V3AccountSettingsBackend> backend,
    std::optional<executor::V3AccountInfoSnapshot> snapshot, kit::Clock& clock) {
  std::shared_ptr<V3AccountFormBinding> binding(
      new V3AccountFormBinding(form, std::move(backend), std::move(snapshot), clock));
  binding->wire();
  return binding;
}

V3AccountFormBinding::V3AccountFormBinding(V3AccountFormView& form,
                                           std::shared_ptr<executor::V3AccountSettingsBackend> backend,
                                           std::optional<executor::V3AccountInfoSnapshot> snapshot,
                                           kit::Clock& clock)
    : form_(&form),
      formAlive_(form.aliveToken()),
      backend_(std::move(backend)),
      snapshot_(std::move(snapshot)),
      clock_(&clock),
      draftID_(kit::Uuid::random()) {}

V3AccountFormBinding::~V3AccountFormBinding() = default;

void V3AccountFormBinding::wire() {
  if (snapshot_) form_->load(*snapshot_);
  configurationActions_ = V3AccountConfigurationActions::create(shared_from_this());
  std::weak_ptr<V3AccountFormBinding> weak = weak_from_this();
  if (!snapshot_) {
    for (auto* input : {&form_->nameField(), &form_->loginURL(), &form_->loginUser(), &form_->loginPass(),
                        &form_->shareField()}) {
      input->onTextChange = [weak] {
        if (auto self = weak.lock()) self->scheduleDraftSave();
      };
    }
  } else {
    form_->loginPass().onReveal = [weak] {
      if (auto self = weak.lock()) self->revealPassword();
    };
  }
}

V3AccountFormView* V3AccountFormBinding::form() const { return formAlive_.alive() ? form_ : nullptr; }

Gtk::Window* V3AccountFormBinding::sheetWindow() const {
  auto* form = this->form();
  if (form == nullptr) return nullptr;
  auto* window = dynamic_cast<Gtk::Window*>(form->get_root());
  if (window == nullptr || SheetHost::find(*window) == nullptr) return nullptr;
  return window;
}

void V3AccountFormBinding::showError(const std::string& title, const std::optional<std::string>& detail) const {
  auto* window = sheetWindow();
  if (window == nullptr) return;
  auto dialog = V3Dialog::create();
  dialog->alertStyle = AlertStyle::warning;
  dialog->setMessageText(title + "失败");
  dialog->setInformativeText(detail.value_or(kV3AccountFormFailureDetail));
  dialog->addButton(kAcknowledgeTitle);
  dialog->beginSheetModal(*SheetHost::find(*window));
}

void V3AccountFormBinding::hold(kit::Task task) {
  std::erase_if(held_, [](const kit::Task& t) { return !t.isRunning(); });
  held_.push_back(std::move(task));
}

// --- Proxies -----------------------------------------------------------------------------------------

asio::awaitable<void> V3AccountFormBinding::loadProxies() { return loadProxiesBody(shared_from_this()); }

asio::awaitable<void> V3AccountFormBinding::loadProxiesBody(std::shared_ptr<V3AccountFormBinding> self) {
  auto* form = self->form();
  if (form == nullptr) co_return;
  std::optional<kit::Uuid> remembered;
  const int selected = form->proxySel().indexOfSelectedItem();
  if (selected >= 1 && static_cast<std::size_t>(selected) <= self->proxies_.size()) {
    remembered = self->proxies_[static_cast<std::size_t>(selected - 1)].id;
  } else if (self->snapshot_) {
    remembered = self->snapshot_->proxyID;
  }

  std::vector<executor::V3ProxyNodeSnapshot> nodes;
  try {
    nodes = co_await self->backend_->listAccountProxies();
  } catch (...) {
    self->showError("读取代理列表", std::nullopt);
    co_return;
  }
  form = self->form();
  if (form == nullptr) co_return;

  self->proxies_ = std::move(nodes);
  auto& choice = form->proxySel();
  choice.removeAllItems();
  choice.addItem(kV3AccountDirectProxyTitle);
  for (const auto& node : self->proxies_) choice.addItem(node.name);

  if (remembered) {
    for (std::size_t k = 0; k < self->proxies_.size(); ++k) {
      if (self->proxies_[k].id == *remembered) {
        choice.selectItem(static_cast<int>(k + 1));
        co_return;
      }
    }
  }
  if (self->snapshot_) {
    const auto& text = self->snapshot_->proxy;
    if (!self->snapshot_->proxyID && (text == "直连" || text == kV3AccountDirectProxyTitle)) {
      choice.selectItem(0);
    } else if (text != kV3AccountDirectProxyTitle) {
      choice.addItem(text);
      choice.selectItem(static_cast<int>(choice.items().size()) - 1);
    }
  }
}

// --- Command and save --------------------------------------------------------------------------------

platform::V3AccountFormCommand V3AccountFormBinding::command() const {
  auto* form = this->form();
  if (form == nullptr) throw config::V3LocalConfigurationException(config::V3LocalConfigurationError::invalidValue);
  return v3AccountFormCommand(form->input(), snapshot_, draftID_, proxies_);
}

void V3AccountFormBinding::save(bool reset, std::function<void()> completed) {
  if (saving_) return;
  platform::V3AccountFormCommand command;
  try {
    command = this->command();
  } catch (...) {
    showError("保存账号", describeError(std::current_exception()));
    return;
  }
  kit::Task previous = takeDraftSave();
  saving_ = true;
  hold(kit::Task::start(kit::mainthread::executor(),
                        saveBody(shared_from_this(), std::move(command), reset, std::move(completed), std::move(previous)),
                        "account-form.save"));
}

asio::awaitable<void> V3AccountFormBinding::saveBody(std::shared_ptr<V3AccountFormBinding> self,
                                                     platform::V3AccountFormCommand command, bool reset,
                                                     std::function<void()> completed, kit::Task previous) {
  co_await previous.join();
  std::exception_ptr failure;
  try {
    co_await self->backend_->saveAccount(std::move(command));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    if (reset) {
      if (auto* form = self->form()) form->resetForNewAccount();
      self->draftID_ = kit::Uuid::random();
    }
    if (self->onSaved) self->onSaved();
    if (completed) completed();
  } else {
    self->showError("保存账号", describeError(failure));
    if (self->onSaved) self->onSaved();
  }
  self->saving_ = false;
}

// --- Password reveal -----------------------------------------------------------------------------------

void V3AccountFormBinding::revealPassword() {
  auto* form = this->form();
  if (form == nullptr || !snapshot_) return;
  if (form->loginPass().text() != form->savedPasswordMask()) return;
  hold(kit::Task::start(
      kit::mainthread::executor(),
      [](std::weak_ptr<V3AccountFormBinding> weak, std::shared_ptr<executor::V3AccountSettingsBackend> backend,
         kit::Uuid id) -> asio::awaitable<void> {
        std::optional<std::string> password;
        try {
          password = co_await backend->readPlatformPassword(id);
        } catch (...) {
          co_return;
        }
        auto self = weak.lock();
        if (!self || !password || password->empty()) co_return;
        auto* form = self->form();
        if (form == nullptr || form->loginPass().text() != form->savedPasswordMask()) co_return;
        form->loginPass().setText(*password);
      }(weak_from_this(), backend_, snapshot_->id),
      "account-form.reveal"));
}

// --- Drafts ----------------------------------------------------------------------------------------------

kit::Task V3AccountFormBinding::takeDraftSave() {
  if (draftSave_.cancelled) *draftSave_.cancelled = true;
  draftSave_.task.cancel();
  kit::Task previous = std::move(draftSave_.task);
  draftSave_ = DraftSave{};
  return previous;
}

void V3AccountFormBinding::scheduleDraftSave() {
  if (snapshot_ || saving_) return;
  kit::Task previous = takeDraftSave();
  auto cancelled = std::make_shared<bool>(false);
  draftSave_.cancelled = cancelled;
  draftSave_.task = kit::Task::start(kit::mainthread::executor(),
                                     draftSaveBody(weak_from_this(), std::move(previous), cancelled, clock_),
                                     "account-form.draft");
}

asio::awaitable<void> V3AccountFormBinding::draftSaveBody(std::weak_ptr<V3AccountFormBinding> weak,
                                                          kit::Task previous, std::shared_ptr<bool> cancelled,
                                                          kit::Clock* clock) {
  bool slept = false;
  try {
    co_await clock->sleepFor(kDraftSaveDelay);
    slept = true;
  } catch (...) {
    // Cancelled while waiting: nothing is saved.
  }
  // From here on the task runs to its end, deaf to cancellation: it first waits for its predecessor
  // (so that a task that ends never leaves an older one still talking to the port), and a port call
  // it starts completes (cancelling a draft save is cooperative).
  // Inline, not in a nested coroutine: awaiting one would throw at once for a cancelled task.
  co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
  co_await asio::this_coro::throw_if_cancelled(false);
  co_await previous.join();
  if (!slept || *cancelled) co_return;
  auto self = weak.lock();
  if (!self) co_return;

  platform::V3AccountFormCommand command;
  try {
    command = self->command();
  } catch (...) {
    co_return;  // an invalid form is not drafted
  }
  auto backend = self->backend_;
  self.reset();  // weakly held across the port call
  std::exception_ptr failure;
  try {
    co_await backend->saveDraft(std::move(command));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure || *cancelled || kit::isOperationAborted(failure)) co_return;
  self = weak.lock();
  if (!self) co_return;
  if (isRevisionConflict(failure)) {
    self->scheduleDraftSave();
    co_return;
  }
  self->showError("保存账号草稿", std::nullopt);
}

asio::awaitable<void> V3AccountFormBinding::persistDraftNow() { return persistDraftBody(shared_from_this()); }

asio::awaitable<void> V3AccountFormBinding::persistDraftBody(std::shared_ptr<V3AccountFormBinding> self) {
  if (self->snapshot_) co_return;
  // The pending task is cancelled but stays the predecessor of the next one.
  if (self->draftSave_.cancelled) *self->draftSave_.cancelled = true;
  self->draftSave_.task.cancel();
  co_await self->draftSave_.task.join();
  auto command = self->command();
  co_await self->backend_->saveDraft(std::move(command));
}

void V3AccountFormBinding::cancelDraft() {
  if (snapshot_ || saving_) return;
  kit::Task previous = takeDraftSave();
  const kit::Uuid oldID = draftID_;
  draftID_ = kit::Uuid::random();
  if (auto* form = this->form()) form->resetForNewAccount();
  hold(kit::Task::start(kit::mainthread::executor(), cancelBody(shared_from_this(), oldID, std::move(previous)),
                        "account-form.cancel"));
}

asio::awaitable<void> V3AccountFormBinding::cancelBody(std::shared_ptr<V3AccountFormBinding> self, kit::Uuid oldID,
                                                       kit::Task previous) {
  co_await previous.join();
  try {
    co_await self->backend_->discardDraft(oldID);
  } catch (...) {
    self->showError("清理账号草稿", std::nullopt);
  }
}

asio::awaitable<void> V3AccountFormBinding::offerDraftRecovery() { return offerRecoveryBody(shared_from_this()); }

asio::awaitable<void> V3AccountFormBinding::offerRecoveryBody(std::shared_ptr<V3AccountFormBinding> self) {
  if (self->snapshot_ || self->recoveryConsidered_ || self->sheetWindow() == nullptr) co_return;
  auto* form = self->form();
  if (!form->nameField().text().empty() || !form->loginUser().text().empty()) co_return;
  self->recoveryConsidered_ = true;

  std::vector<platform::V3AccountDraftRecovery> drafts;
  try {
    drafts = co_await self->backend_->recoverableDrafts();
  } catch (...) {
    self->showError("恢复账号草稿", std::nullopt);
    co_return;
  }
  if (drafts.empty() || self->sheetWindow() == nullptr) co_return;

  auto* choice = Gtk::make_managed<V3Dropdown>();
  choice->setFixedSize(320, 28);
  for (const auto& draft : drafts) choice->addItem(draft.command.name + " · " + draft.command.settings.loginAccount);
  auto dialog = V3Dialog::create();
  dialog->setMessageText("发现未完成的账号草稿");
  dialog->setInformativeText("可继续填写和采集，或放弃所选草稿。");
  dialog->setAccessoryView(choice);
  dialog->addButton("继续草稿");
  dialog->addButton("放弃并删除");
  dialog->addButton("暂不处理");
  const int answer = co_await dialog->runModal();

  const int position = std::max(0, std::min(choice->indexOfSelectedItem(), static_cast<int>(drafts.size()) - 1));
  const kit::Uuid id = drafts[static_cast<std::size_t>(position)].command.id;
  try {
    if (answer == 1000) {
      co_await self->restoreDraft(id);
    } else if (answer == 1001) {
      co_await self->backend_->discardDraft(id);
    }
  } catch (...) {
    self->showError("恢复账号草稿", std::nullopt);
  }
}

asio::awaitable<void> V3AccountFormBinding::restoreDraft(kit::Uuid id) {
  return restoreDraftBody(shared_from_this(), id);
}

asio::awaitable<void> V3AccountFormBinding::restoreDraftBody(std::shared_ptr<V3AccountFormBinding> self,
                                                             kit::Uuid id) {
  auto command = co_await self->backend_->restoreDraft(id);
  auto* form = self->form();
  if (self->snapshot_ || self->saving_ || form == nullptr) co_return;
  (void)self->takeDraftSave();
  self->draftID_ = command.id;
  form->nameField().setText(command.name);
  form->loginURL().setText(command.settings.loginURL);
  form->loginUser().setText(command.settings.loginAccount);
  form->loginPass().setText(command.passwordUpdate.value_or(""));
  form->shareField().setText(command.settings.share);
  form->sidebarSwitch().setOn(command.settings.showInSidebar);

  auto& choice = form->proxySel();
  if (!command.proxyID) {
    choice.selectItem(0);
  } else {
    auto it = std::find_if(self->proxies_.begin(), self->proxies_.end(),
                           [&](const executor::V3ProxyNodeSnapshot& node) { return node.id == *command.proxyID; });
    if (it != self->proxies_.end()) {
      choice.selectItem(static_cast<int>(it - self->proxies_.begin()) + 1);
    } else {
      choice.addItem(kV3UnavailableProxyTitle);
      choice.selectItem(static_cast<int>(choice.items().size()) - 1);
    }
  }
  self->configurationActions_ = V3AccountConfigurationActions::create(self);
}

}  // namespace orv::ui
