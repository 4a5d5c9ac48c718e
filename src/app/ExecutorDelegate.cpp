// The delegate's state, its launch and the login window.
#include "app/ExecutorDelegate.h"

#include <glibmm/main.h>
#include <glibmm/miscutils.h>
#include <gtkmm/application.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/settings.h>

#include "app/ExecutorDelegateState.h"
#include "app/LowQuotaDisabledSheet.h"
#include "browser/V3AccountVoiceAnnouncer.h"
#include "hub/HubClient.h"
#include "scheduler/SchedulerDesktopPorts.h"
#include "kit/MainThread.h"
#include "ui/V3DrawSound.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/V3InputAppearance.h"
#include "ui/V3KeyboardNavigation.h"
#include "ui/V3StageLoginView.h"

namespace orv::app {

using delegate_detail::makeDialog;
using delegate_detail::presentDialog;

asio::any_io_executor ExecutorDelegate::State::blockingPool() const {
  if (environment.blockingPool) return *environment.blockingPool;
  return ownPool->get_executor();
}

ExecutorDelegate::ExecutorDelegate(std::shared_ptr<executor::ExecutorRoot> root,
                                   Glib::RefPtr<Gtk::Application> application, bool offline,
                                   Environment environment)
    : state_(std::make_unique<State>()) {
  auto& s = *state_;
  s.root = std::move(root);
  s.application = std::move(application);
  s.offline = offline;
  s.environment = std::move(environment);
  if (!s.environment.blockingPool) s.ownPool = std::make_unique<boost::asio::thread_pool>(1);
  if (!s.environment.secrets) {
    s.environment.secrets = kit::makeSecretServiceItemStore("com.velk.orvane28.split.quorvel.hub-session");
  }
  // The odds prompts' reminders and the assistance prompts speak through the voice of the signed-in
  // user's account pages, looked up at each sentence (a new sign-in brings a new runtime).
  std::weak_ptr<scheduler::SchedulerModel> model = s.root->scheduler();
  auto voice = [model]() -> std::shared_ptr<browser::V3AccountVoiceAnnouncer> {
    auto held = model.lock();
    return held ? scheduler::accountVoice(*held) : nullptr;
  };
  s.promptCenter = std::make_unique<ui::V3OddsCheckPromptCenter>(s.root->clock(), [voice](const std::string& text) {
    if (auto v = voice()) v->enqueueText(text);
  });
  s.root->assistanceAnnouncer = [voice](const std::string& accountName) {
    if (auto v = voice()) v->announceAssistance(accountName);
  };
  s.clockTask = std::make_unique<BeijingClock>(s.root->clock(), kit::mainthread::executor());
  s.tasks = std::make_unique<kit::TaskSet>(kit::mainthread::executor());
}

ExecutorDelegate::~ExecutorDelegate() {
  auto& s = *state_;
  // Open questions are answered as dismissed first, so that no task waits on a window that goes;
  // then the tasks end, then the windows.
  delegate_detail::dismissSheets(s.window.get());
  delegate_detail::dismissSheets(s.loginWindow.get());
  s.tasks->close();
  s.startupTask.cancel();
  s.runControlTask.cancel();
  s.clockTask->clear();
  s.planSubscription.reset();
  if (s.promptCenter) s.promptCenter->hostWindowProvider = nullptr;
  // Windows before the controllers whose views they show.
  s.fullScreen.reset();
  s.window.reset();
  s.auxiliary.reset();
  s.controller.reset();
  s.parts.reset();
  s.loginWindow.reset();
  if (s.ownPool) s.ownPool->join();
}

std::shared_ptr<ExecutorDelegate> ExecutorDelegate::create(std::shared_ptr<executor::ExecutorRoot> root,
                                                           Glib::RefPtr<Gtk::Application> application, bool offline) {
  return create(std::move(root), std::move(application), offline, Environment{});
}

std::shared_ptr<ExecutorDelegate> ExecutorDelegate::create(std::shared_ptr<executor::ExecutorRoot> root,
                                                           Glib::RefPtr<Gtk::Application> application, bool offline,
                                                           Environment environment) {
  if (!root) throw std::invalid_argument("ExecutorDelegate needs the executor root");
  auto delegate = std::shared_ptr<ExecutorDelegate>(
      new ExecutorDelegate(std::move(root), std::move(application), offline, std::move(environment)));
  // The odds prompts of the runtime go to this delegate's prompt centre, its low-quota notices to the
  // main window's sheets.
  delegate->state_->root->oddsPrompts = delegate->state_->promptCenter->port();
  delegate->state_->root->lowQuotaPresenter = LowQuotaDisabledSheet::presenter(delegate->state_->root);
  return delegate;
}

void ExecutorDelegate::applicationDidFinishLaunching() {
  auto& s = *state_;
  std::weak_ptr<executor::ExecutorRoot> weakRoot = s.root;
  hub::HubClient::setEventLog([weakRoot](const std::string& line) {
    kit::mainthread::post([weakRoot, line] {
      if (auto root = weakRoot.lock()) root->diagnostic(line);
    });
  });
  ui::V3InputAppearance::install();
  if (auto settings = Gtk::Settings::get_default()) {
    settings->property_gtk_application_prefer_dark_theme() = false;
  }
  installMenu();
  ui::V3KeyboardNavigation::install();
  ui::V3HomepageDisplayModel::installDrawSound(ui::makeSystemDrawSound());
  // File choosers and the desktop name the program by this.
  const std::string applicationName = Glib::get_application_name();
  if (applicationName.empty() || applicationName == Glib::get_prgname()) {
    Glib::set_application_name(kAboutName);
  }
  showLoginWindow();
}

// ---- Login window ----

namespace {

// The login window's look: the stage's background, no title bar of the system.
void styleLoginWindow() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  auto css = Gtk::CssProvider::create();
  css->load_from_data(
      "window.executor-login-window { background-color: rgb(228,232,239); }\n");
  Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), css,
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

void ExecutorDelegate::buildLoginWindow() {
  auto& s = *state_;
  s.users = std::make_shared<executor::ExecutorUsers>(
      std::shared_ptr<executor::ExecutorUserAccess>(s.root, &s.root->users()));
  std::weak_ptr<ExecutorDelegate> weak = weak_from_this();

  ui::V3StageLoginController::Options options;
  options.store = s.users;
  options.dataRoot = s.root->dataRoot();
  options.productName = kProductName;
  options.requireAdmin = false;
  options.onLoggedIn = [weak](kit::Uuid userID, std::string username, std::string first,
                              std::optional<std::string> second) {
    auto self = weak.lock();
    if (!self) return;
    // A hub session gives its token first and the hub user second; a local sign-in the password only.
    std::string password = second ? *second : first;
    std::optional<std::string> hubToken;
    if (second) hubToken = first;
    self->loggedIn(userID, std::move(username), std::move(password), std::move(hubToken));
  };
  options.onRegistered = [weak](std::string name, std::string password) {
    auto self = weak.lock();
    if (!self || self->state_->offline) return;
    delegate_detail::startTask(
        *self->state_,
        [](std::weak_ptr<ExecutorDelegate> weak, std::string name, std::string password) -> asio::awaitable<void> {
          auto root = [&] {
            auto self = weak.lock();
            return self ? self->state_->root : nullptr;
          }();
          if (!root) co_return;
          auto refused = co_await root->registerAtHub(std::move(name), std::move(password));
          auto self = weak.lock();
          if (!self || !refused || !self->state_->loginController) co_return;
          self->state_->loginController->showNotice("用户已创建；" + *refused);
        }(weak, std::move(name), std::move(password)),
        "delegate.registerAtHub");
  };
  options.secrets = s.environment.secrets.get();
  options.clock = &s.root->clock();
  options.blockingPool = s.blockingPool();
  options.hub = s.environment.loginHub;
  options.browser = s.environment.browser;
  s.loginController = ui::V3StageLoginController::create(std::move(options));

  styleLoginWindow();
  auto window = std::make_unique<Gtk::ApplicationWindow>();
  window->set_name(kLoginWindowID);
  window->add_css_class("executor-login-window");
  window->set_title("登录 调度机");
  window->set_resizable(false);
  window->set_show_menubar(true);
  // The stage, dragged by its background, under the window's own buttons; its close button asks to
  // quit, as the main window's does, and the window itself stays.
  auto& stage = s.loginController->view();
  stage.set_size_request(static_cast<int>(ui::V3StageLoginView::kContentWidth),
                         static_cast<int>(ui::V3StageLoginView::kContentHeight));
  WindowChrome::install(*window, stage);
  window->set_default_size(static_cast<int>(ui::V3StageLoginView::kContentWidth),
                           static_cast<int>(ui::V3StageLoginView::kContentHeight));
  closeRequestsQuit(*window, [weak] {
    if (auto self = weak.lock()) self->requestQuit();
  });
  if (s.application) s.application->add_window(*window);
  s.loginWindow = std::move(window);
}

void ExecutorDelegate::showLoginWindow() {
  auto& s = *state_;
  if (!s.loginWindow) {
    buildLoginWindow();
  } else {
    s.loginController->refreshForPresentation();
  }
  if (s.logoutAction) s.logoutAction->set_enabled(false);
  s.loginWindow->present();
}

// ---- Dialog helpers ----

namespace delegate_detail {

std::shared_ptr<ui::V3Dialog> makeDialog(const std::string& heading, const std::string& detail,
                                         const std::vector<std::string>& buttons) {
  auto dialog = ui::V3Dialog::create();
  dialog->setMessageText(heading);
  dialog->setInformativeText(detail);
  for (const auto& title : buttons) dialog->addButton(title);
  return dialog;
}

void presentDialog(const std::shared_ptr<ui::V3Dialog>& dialog, Gtk::Window* host, std::function<void(int)> handler) {
  if (host && host->get_visible()) {
    auto* sheets = ui::SheetHost::find(*host);
    if (!sheets || !sheets->hasAttachedSheet()) {
      dialog->beginSheetModal(ui::SheetHost::of(*host), std::move(handler));
      return;
    }
  }
  // The completion keeps the dialog until it has answered (the dialog drops the completion then).
  dialog->presentModal([dialog, handler = std::move(handler)](int answer) {
    if (handler) handler(answer);
  });
}

asio::awaitable<int> askDialog(std::shared_ptr<ui::V3Dialog> dialog, Gtk::Window* host) {
  auto initiation = [dialog, host](auto handler) {
    using Handler = decltype(handler);
    struct Pending {
      Handler handler;
      asio::executor_work_guard<asio::associated_executor_t<Handler>> work;
    };
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    auto pending = std::make_shared<std::optional<Pending>>(Pending{std::move(handler), std::move(work)});
    presentDialog(dialog, host, [pending](int code) {
      if (!pending->has_value()) return;
      Pending taken = std::move(**pending);
      pending->reset();
      auto executor = taken.work.get_executor();
      asio::post(executor, [handler = std::move(taken.handler), code]() mutable { std::move(handler)(code); });
    });
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(int)>(initiation, asio::use_awaitable);
}

void startTask(ExecutorDelegate::State& state, asio::awaitable<void> body, std::string name) {
  state.tasks->start(std::move(body), std::move(name));
}

}  // namespace delegate_detail

// ---- State ----

const std::shared_ptr<executor::ExecutorRoot>& ExecutorDelegate::root() const { return state_->root; }
bool ExecutorDelegate::offline() const { return state_->offline; }
Gtk::ApplicationWindow* ExecutorDelegate::loginWindow() const { return state_->loginWindow.get(); }
Gtk::ApplicationWindow* ExecutorDelegate::mainWindow() const { return state_->window.get(); }
ui::V3StageLoginController* ExecutorDelegate::loginController() const { return state_->loginController.get(); }
ui::V3MainShellController* ExecutorDelegate::controller() const { return state_->controller.get(); }
ui::V3OddsCheckPromptCenter& ExecutorDelegate::promptCenter() { return *state_->promptCenter; }
const std::shared_ptr<executor::ExecutorSettingsBackend>& ExecutorDelegate::backend() const {
  return state_->backend;
}
bool ExecutorDelegate::startupRunning() const { return state_->startupTask.valid() && state_->startupTask.isRunning(); }
bool ExecutorDelegate::logoutConfirmationPending() const { return state_->logoutConfirmationPending; }
bool ExecutorDelegate::exitConfirmationPending() const { return state_->exitConfirmationPending; }
bool ExecutorDelegate::logoutEnabled() const { return state_->logoutAction && state_->logoutAction->get_enabled(); }
bool ExecutorDelegate::runControlRunning() const {
  return state_->runControlTask.valid() && state_->runControlTask.isRunning();
}
asio::awaitable<void> ExecutorDelegate::joinStartup() const { return state_->startupTask.join(); }

}  // namespace orv::app
