// The main window of a signed-in period: its views, the homepage model's callbacks, the local
// commands of the homepage and the periodic run-control refresh.
#include <gtkmm/application.h>

#include "app/ExecutorDelegate.h"
#include "app/ExecutorDelegateState.h"
#include "app/HoverIconButton.h"
#include "app/RunControl.h"
#include "executor/HomepageUICommand.h"
#include "kit/MainThread.h"
#include "scheduler/SchedulerModel.h"
#include "ui/SettingsFrame.h"
#include "ui/V3ExecutorSettingsPageView.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/V3HomepageDisplayShell.h"
#include "ui/V3UserMenuOptions.h"

namespace orv::app {

ExecutorDelegate::State::MainParts::~MainParts() {
  // Children leave their parents before either goes.
  if (toolbar) toolbar->setContent(nullptr);
  if (centerBody && management && management->get_parent() == centerBody.get()) centerBody->remove(*management);
  management.reset();
  runToggle.reset();
  settingsIcon.reset();
  toolbar.reset();
  centerBody.reset();
}

namespace delegate_detail {

asio::awaitable<void> refreshRunControl(std::weak_ptr<ExecutorDelegate> weak) {
  std::weak_ptr<executor::ExecutorRoot> root;
  {
    auto self = weak.lock();
    if (!self) co_return;
    root = self->root();
  }
  co_await app::refreshRunControl(root, [weak]() -> std::shared_ptr<ui::V3HomepageDisplayModel> {
    auto self = weak.lock();
    return self && self->controller() ? self->controller()->displayModel() : nullptr;
  });
}

}  // namespace delegate_detail

namespace {

namespace cmd = executor::ui_command;

// The homepage's local commands that the application answers; false for the others.
bool answerLocalCommand(const std::weak_ptr<ExecutorDelegate>& weak, const executor::HomepageUICommand& command) {
  auto self = weak.lock();
  if (!self) return false;
  auto& s = self->state();
  auto showSettings = [&](ui::V3ExecutorSettingsSection section) {
    if (s.controller) s.controller->shell().showExecutorSettings(section);
  };
  return std::visit(
      [&](const auto& c) -> bool {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, cmd::CreateAccount>) {
          showSettings(ui::V3ExecutorSettingsSection::account);
        } else if constexpr (std::is_same_v<C, cmd::CreateProxy>) {
          showSettings(ui::V3ExecutorSettingsSection::proxy);
        } else if constexpr (std::is_same_v<C, cmd::OpenUserSettings>) {
          showSettings(ui::V3ExecutorSettingsSection::proxy);
        } else if constexpr (std::is_same_v<C, cmd::ChangeUserPassword>) {
          self->manageUser(false);
        } else if constexpr (std::is_same_v<C, cmd::DeleteUser>) {
          self->manageUser(true);
        } else if constexpr (std::is_same_v<C, cmd::LogOutUser>) {
          self->logout();
        } else if constexpr (std::is_same_v<C, cmd::OpenAbout>) {
          self->showAbout();
        } else if constexpr (std::is_same_v<C, cmd::ExitApplication>) {
          self->requestQuit();
        } else if constexpr (std::is_same_v<C, cmd::OpenDistributionSettings>) {
          if (s.auxiliary) s.auxiliary->present(executor::AuxiliaryWindowKind::distributionSettings);
        } else if constexpr (std::is_same_v<C, cmd::OpenDistributionManagement>) {
          if (s.controller) s.controller->shell().showWorkspace();
          if (s.window) s.window->present();
        } else {
          return false;
        }
        return true;
      },
      command);
}

// Opens the account's edit dialog from the backend's current rows; an account gone meanwhile opens
// nothing.
asio::awaitable<void> editAccountBody(std::weak_ptr<ExecutorDelegate> weak, foundation::AccountID account) {
  std::shared_ptr<executor::ExecutorSettingsBackend> backend;
  {
    auto self = weak.lock();
    if (!self || !self->backend()) co_return;
    backend = self->backend();
  }
  std::vector<executor::V3AccountInfoSnapshot> rows;
  try {
    rows = co_await backend->listAccounts();
  } catch (...) {
    if (weak.expired()) co_return;
    auto dialog = delegate_detail::makeDialog(ui::V3HomepageDisplayModel::errorDescription(std::current_exception()), "");
    delegate_detail::presentDialog(dialog, nullptr);
    co_return;
  }
  auto self = weak.lock();
  if (!self) co_return;
  for (const auto& row : rows) {
    if (row.id == account.rawValue()) {
      ui::V3ExecutorViews::editAccount(row, backend, self->mainWindow());
      break;
    }
  }
}

}  // namespace

void ExecutorDelegate::showMainWindow(const std::string& displayName) {
  auto& s = *state_;
  std::weak_ptr<ExecutorDelegate> weak = weak_from_this();

  // The centre body and the row under the header's clock.
  auto parts = std::make_unique<State::MainParts>();
  parts->centerBody = std::make_unique<Gtk::Box>(Gtk::Orientation::VERTICAL);
  parts->toolbar = std::make_unique<ui::V3SchedulerToolbarHost>();

  // The controller.
  s.controller = std::make_unique<ui::V3MainShellController>(
      s.root->displayConnection(), executor::HomepageStrategyConnection::disconnected(), displayName,
      [weak](const executor::HomepageUICommand& command) { return answerLocalCommand(weak, command); },
      /*usesExecutorSidebar=*/true, nullptr, nullptr, /*hasRightColumn=*/false, parts->centerBody.get(),
      parts->toolbar.get(),
      std::vector<ui::V3SettingsSection>{ui::V3SettingsSection::odds, ui::V3SettingsSection::history,
                                         ui::V3SettingsSection::time});
  auto model = s.controller->displayModel();

  // Hub settings and the seal tip.
  model->onOpenHubSettings = [weak] {
    if (auto self = weak.lock()) self->openHubSettings();
  };
  model->sealTipText = "请按最先封盘的账号设置！";

  // The distribution windows.
  s.auxiliary = std::make_unique<ui::V3AuxiliaryWindowController>(model);

  // The session's settings backend.
  s.controller->shell().setExecutorAccountBackend(s.backend);
  s.controller->shell().setExecutorProxyBackend(s.backend);

  // The settings icon, which opens the distribution settings.
  parts->settingsIcon = std::make_unique<HoverIconButton>("slider.horizontal.3", "调度设置", [weak] {
    if (auto self = weak.lock()) self->openDistributionSettings();
  });

  // The run toggle with the icon between its segments.
  parts->runToggle = std::make_unique<ui::V3HubRunToggleView>(
      model, ui::V3HubRunToggleView::Titles{"调度开始", "调度停止"}, parts->settingsIcon.get());

  // The plan management centre.
  parts->management = std::make_unique<ui::V3DistributionManagementSectionsView>(model);
  parts->management->installSchedulerBottomBar();

  // The run toggle fills the toolbar host.
  parts->runToggle->set_hexpand(true);
  parts->runToggle->set_vexpand(true);
  parts->toolbar->setContent(parts->runToggle.get());

  // The user menu offers no password change (the command still works).
  ui::V3UserMenuOptions::hiddenCommands = {executor::ui_command::ChangeUserPassword{}};

  // The management centre fills the centre body.
  parts->management->set_hexpand(true);
  parts->management->set_vexpand(true);
  parts->centerBody->append(*parts->management);
  s.parts = std::move(parts);

  // Odds presets and sleep prevention.
  model->oddsSettingsConnection = s.root->oddsConnection();
  if (auto user = s.root->scheduler()->userID.get(); user && s.sleepRuntime) {
    model->sleepSettingsConnection = s.sleepRuntime->connection(user->rawValue());
  }

  // Plan display, draw history and the public header.
  bindSessionConnections();

  // Account cards.
  model->onEditAccount = [weak](const foundation::AccountID& account) {
    auto self = weak.lock();
    if (!self) return;
    delegate_detail::startTask(*self->state_, editAccountBody(weak, account), "delegate.editAccount");
  };
  model->onChooseAccountGroup = [weak](const foundation::AccountID& account) {
    if (auto self = weak.lock()) self->chooseGroup(account);
  };

  // The window: no system title bar, the chrome's own buttons; its close button asks to quit.
  auto window = std::make_unique<Gtk::ApplicationWindow>();
  window->set_name(kMainWindowID);
  window->set_title(kProductName);
  window->set_resizable(true);
  window->set_show_menubar(true);
  WindowChrome::install(*window, s.controller->view());
  closeRequestsQuit(*window, [weak] {
    if (auto self = weak.lock()) self->requestQuit();
  });
  s.promptCenter->hostWindowProvider = [weak]() -> Gtk::Window* {
    auto self = weak.lock();
    return self ? self->mainWindow() : nullptr;
  };
  window->set_size_request(kDesiredContentWidth, kDesiredContentHeight);
  window->set_default_size(kDesiredContentWidth, kDesiredContentHeight);
  if (s.application) s.application->add_window(*window);

  // Full screen followed; stored.
  s.fullScreen = std::make_unique<FullScreenFollower>(*window, [weak]() -> ui::V3MainShellController* {
    auto self = weak.lock();
    return self ? self->controller() : nullptr;
  });
  s.window = std::move(window);

  // The local Beijing clock while no timing feed drives the header.
  s.clockTask->startIfNeeded(s.controller.get(), [weak](const std::string& text) {
    auto self = weak.lock();
    if (!self || !self->controller()) return false;
    self->controller()->applyBeijingClockText(text);
    return true;
  });

  // In front.
  s.window->present();

  // The run-control refresh every 2 seconds; the first refresh of a session comes from start-up.
  s.runControlTask = app::startRunControlTask(kit::mainthread::executor(), s.root->clock(), [weak] {
    return delegate_detail::refreshRunControl(weak);
  });
}

void ExecutorDelegate::openDistributionSettings() {
  if (state_->auxiliary) state_->auxiliary->present(executor::AuxiliaryWindowKind::distributionSettings);
}

namespace delegate_detail {

void dismissSheets(Gtk::Window* window) {
  auto* host = window ? ui::SheetHost::find(*window) : nullptr;
  while (host && host->hasAttachedSheet()) host->endSheet(0);
}

void closeSessionWindows(ExecutorDelegate::State& s) {
  // A question still open on the main window (the quit confirmation, the logout sheet) is answered
  // as dismissed; a pending flag would otherwise outlive its window.
  dismissSheets(s.window.get());
  s.logoutConfirmationPending = false;
  // Every other window of the program: distribution and account windows, the draw records, open
  // dialogs (a dialog's window answers its close as a cancel).
  for (auto* window : Gtk::Window::list_toplevels()) {
    if (window == s.loginWindow.get() || window == s.window.get() || !window->get_visible()) continue;
    window->close();
    window->set_visible(false);
  }
  if (s.window) {
    s.window->set_visible(false);
    if (s.application) s.application->remove_window(*s.window);
  }
  if (s.promptCenter) s.promptCenter->hostWindowProvider = nullptr;
  s.fullScreen.reset();
  s.window.reset();
  s.auxiliary.reset();
  s.controller.reset();
  s.parts.reset();
  s.backend.reset();
}

}  // namespace delegate_detail

}  // namespace orv::app
