#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <future>
#include <sstream>
#include <thread>

#include "capture/AccountCapturedAPIConfigurationStore.h"
#include "capture/CaptureFixtures.h"
#include "kit/VirtualClock.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"
#include "RuntimeEntryFixture.h"
#include "browser/V3AccountBrowserWindows.h"
#include "browser/WebKitTestSupport.h"
#include "kit/MainThread.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "platform/V3AccountBrowserRuntimeEntry.h"
#include "support/FileTestHelpers.h"

namespace orv::platform {
namespace {

using Runtime = V3AccountBrowserRuntime;
using Entry = Runtime::Entry;
using browser::testing::runUntil;

constexpr const char* kWindowLogin = "Player01";
constexpr const char* kWindowOrigin = "https://site.test";
constexpr const char* kWindowLoginURL = "https://site.test/login";

// The exported form of a fully captured configuration of `id`, bound to the login.
std::string capturedExport(const kit::Uuid& id) {
  auto snapshot = capture::test::fullyCaptured(id.upperString());
  snapshot.platformAccountFingerprint =
      capture::AccountCapturedAPIConfigurationFolder::platformAccountFingerprint(kWindowLogin);
  return kit::json::encodeText(snapshot);
}

std::vector<std::string> logLines(const std::string& text, std::string_view prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("[v3-capture] " + std::string(prefix))) out.push_back(line.substr(13));
  }
  return out;
}

// The runtime on the main thread with a shown capture window around one entry (no page), and the real
// files actor of a temporary user folder on a worker thread.
class CaptureWindowGuiTest : public ::testing::Test {
 protected:
  CaptureWindowGuiTest() {
    browser::testing::initializeGtkOnce();
    worker_ = std::thread([this] { pool_.run(); });
    V3AccountConfigurationFiles::Options options;
    options.clock = &clock_;
    options.fs = &fs_;
    files_ = std::make_shared<V3AccountConfigurationFiles>(pool_.get_executor(), root(), [] { return true; }, options);
    runtime_ = std::make_unique<Runtime>(clock_);
    runtime_->authorize(user_, files_, [] { return true; });
    entry_ = fixture::makeEntry(user_, account_, nullptr, files_, [this] { return current_; });
    entry_->command.settings.loginURL = kWindowLoginURL;
    entry_->command.settings.loginAccount = kWindowLogin;
    runtime_->registerEntry(entry_);
    runtime_->capturePage.pauseCapture = [this](Entry&) { ++pauses_; };
    runtime_->captureID = account_;
    runtime_->windows().presentCapture("账号", kWindowLoginURL);
    view_ = runtime_->windows().captureContent();
    runtime_->attach(entry_, *view_);
    runUntil([this] { return runtime_->windows().captureWindow()->get_visible(); });
  }
  ~CaptureWindowGuiTest() override {
    runtime_.reset();
    browser::testing::runFor(std::chrono::milliseconds(50));
    guard_.reset();
    pool_.stop();
    worker_.join();
  }

  std::filesystem::path root() const { return dir_.path() / "Users" / user_.rawValue().upperString(); }

  template <class T>
  T await(asio::awaitable<T> operation) {
    auto future = asio::co_spawn(pool_, std::move(operation), asio::use_future);
    return future.get();
  }

  // Runs the loop until the save gate has logged `count` lines in all.
  void record(const browser::SanitizedObservation& observation) {
    auto previous = std::move(entry_->writes);
    entry_->writes = kit::Task::start(kit::mainthread::executor(),
                                      runtime_->recordObservation(std::move(previous), entry_, observation,
                                                                  entry_->recoveryRevision),
                                      "record");
  }
  std::vector<std::string> gateLines(const std::string& log) { return logLines(log, "save gate "); }

  ::orv::test::TempDir dir_;
  boost::asio::io_context pool_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{pool_.get_executor()};
  std::thread worker_;
  kit::VirtualClock clock_{kit::Instant{1700000000}};
  ::orv::test::FaultyFileSystem fs_;
  foundation::UserID user_{kit::Uuid::random()};
  kit::Uuid account_ = kit::Uuid::random();
  std::shared_ptr<V3AccountConfigurationFiles> files_;
  std::unique_ptr<Runtime> runtime_;
  std::shared_ptr<Entry> entry_;
  browser::V3AccountCaptureContentView* view_ = nullptr;
  bool current_ = true;
  int pauses_ = 0;
};

TEST_F(CaptureWindowGuiTest, SaveFollowsTheStoredConfigurationNotTheTargetsInMemory) {
  view_->setSaveEnabled(true);
  runtime_->refreshCaptureState(entry_);
  EXPECT_EQ(view_->acquireProgressTip(), "获取配置");
  ASSERT_TRUE(runUntil([this] { return !view_->saveAccount().isEnabled(); }));

  view_->setSaveEnabled(true);
  for (const auto& target : Runtime::allTargets()) entry_->targets.insert(target.key);
  ::testing::internal::CaptureStderr();
  runtime_->refreshCaptureState(entry_);
  ASSERT_TRUE(runUntil([this] { return !view_->saveAccount().isEnabled(); }));
  browser::testing::runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(gateLines(::testing::internal::GetCapturedStderr()),
            (std::vector<std::string>{"save gate fullyCaptured=false missingInMemory=0 hasSnapshot=false"}));
  EXPECT_EQ(view_->acquireProgressTip(), "已获取 25/25");

  // A stored configuration that passes the gate, with most targets missing in memory.
  capture::AccountCapturedAPIConfigurationStore store(pool_.get_executor(), V3AccountConfigurationFiles::accountDirectory(root(), account_, false), clock_);
  await(store.importExternalData(capturedExport(account_), foundation::AccountInstanceID::validating(account_.upperString()),
                                 kWindowLogin, kWindowOrigin));
  entry_->targets = {"shared:credit", "shared:logout", "shared:pan_type"};
  entry_->acquisitionInProgress = true;
  ::testing::internal::CaptureStderr();
  runtime_->refreshCaptureState(entry_);
  EXPECT_EQ(view_->acquireProgressTip(), "获取中 3/25");
  ASSERT_TRUE(runUntil([this] { return view_->saveAccount().isEnabled(); }));
  EXPECT_EQ(gateLines(::testing::internal::GetCapturedStderr()),
            (std::vector<std::string>{"save gate fullyCaptured=true missingInMemory=22 hasSnapshot=true"}));
}

TEST_F(CaptureWindowGuiTest, AnAlertWaitsForItsButtonAndAPromptAnswersFromItsSheet) {
  bool done = false;
  ::testing::internal::CaptureStderr();
  runtime_->presentAlert("标题", "说明", true, entry_, [&] { done = true; });
  EXPECT_EQ(logLines(::testing::internal::GetCapturedStderr(), "alert "),
            (std::vector<std::string>{"alert 标题 presents=true hasWindow=true"}));
  EXPECT_TRUE(view_->hasSheet());
  browser::testing::runFor(std::chrono::milliseconds(50));
  EXPECT_FALSE(done);
  ASSERT_TRUE(view_->pressSheetButtonForValidation("好"));
  EXPECT_FALSE(view_->hasSheet());
  EXPECT_TRUE(runUntil([&] { return done; }));

  // The name prompt is a sheet the run awaits without a nested loop; cancelling it ends the run quietly.
  std::optional<std::string> name = "unset";
  bool answered = false;
  asio::co_spawn(kit::mainthread::executor(),
                 [&]() -> asio::awaitable<void> {
                   name = co_await runtime_->promptTemplateName("默认", entry_);
                   answered = true;
                 },
                 asio::detached);
  ASSERT_TRUE(runUntil([this] { return view_->hasSheet(); }));
  EXPECT_FALSE(answered);
  ASSERT_TRUE(view_->pressSheetButtonForValidation("取消"));
  ASSERT_TRUE(runUntil([&] { return answered; }));
  EXPECT_EQ(name, std::nullopt);

  answered = false;
  asio::co_spawn(kit::mainthread::executor(),
                 [&]() -> asio::awaitable<void> {
                   name = co_await runtime_->promptTemplateName(" 模板A ", entry_);
                   answered = true;
                 },
                 asio::detached);
  ASSERT_TRUE(runUntil([this] { return view_->hasSheet(); }));
  ASSERT_TRUE(view_->pressSheetButtonForValidation("保存模板"));
  ASSERT_TRUE(runUntil([&] { return answered; }));
  EXPECT_EQ(name, "模板A");
}

TEST_F(CaptureWindowGuiTest, AFailedWriteOnTheShownCaptureWindowPausesAndAlerts) {
  fs_.fail(kit::FileOp::rename, EIO);
  browser::SanitizedObservation observation;
  observation.endpoint = "queryResult";
  observation.path = "/PlaceBet/QueryResult";
  observation.targetKeys = {"shared:queryresult"};
  ::testing::internal::CaptureStderr();
  record(observation);
  ASSERT_TRUE(runUntil([this] { return view_->hasSheet(); }));
  const auto log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(logLines(log, "record failed").size(), 1u);
  EXPECT_EQ(pauses_, 1);
  EXPECT_TRUE(view_->pressSheetButtonForValidation("知道了"));

  // The same failure while the window is hidden: filed and logged only.
  runtime_->windows().captureWindow()->set_visible(false);
  fs_.fail(kit::FileOp::rename, EIO);
  ::testing::internal::CaptureStderr();
  record(observation);
  ASSERT_TRUE(runUntil([&] {
    const auto failures = ::orv::test::slurp(V3AccountConfigurationFiles::accountDirectory(root(), account_, false) / "capture-failures.log");
    return std::count(failures.begin(), failures.end(), '\n') == 2;
  }));
  browser::testing::runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(logLines(::testing::internal::GetCapturedStderr(), "record failed").size(), 1u);
  EXPECT_EQ(pauses_, 1);
  EXPECT_FALSE(view_->hasSheet());
}

// A page answer that arrives only once the blocking pool is free again: like a read on the pool, it
// completes whether or not its caller is still there.
asio::awaitable<std::optional<kit::json::Value>> answerWaitingOpen() {
  auto answer = kit::json::Value::object();
  answer.set("ok", kit::json::Value(false));
  answer.set("reason", kit::json::Value("waiting_open"));
  co_return std::optional<kit::json::Value>(std::move(answer));
}

TEST_F(CaptureWindowGuiTest, ReleasingTheRuntimeLeavesItsWaitingTasksToEndWithoutIt) {
  // The pool is held busy: the save gate's snapshot read and the acquisition's page answer wait
  // behind it, and the login-health poll sleeps on the clock, when the runtime goes.
  std::promise<void> poolFree;
  asio::post(pool_, [busy = poolFree.get_future().share()] { busy.wait(); });
  struct Unblock {
    std::promise<void>& promise;
    bool done = false;
    void operator()() {
      if (!done) promise.set_value();
      done = true;
    }
    ~Unblock() { (*this)(); }
  } unblock{poolFree};

  runtime_->capturePage.state = [](const Entry&) { return browser::HumanVerifiedCaptureState::capturing; };
  // Without a cancellation slot: Asio's co_spawn forwards a cancellation to another thread through
  // a pointer that the completion may free first (kit::Actor::onStrand forwards it safely).
  runtime_->capturePage.acquire = [pool = pool_.get_executor()](Entry&, std::string, kit::json::Value) {
    return asio::co_spawn(pool, answerWaitingOpen(),
                          asio::bind_cancellation_slot(asio::cancellation_slot(), asio::use_awaitable));
  };
  ::testing::internal::CaptureStderr();
  runtime_->acquire(entry_);
  ASSERT_TRUE(view_->pressSheetButtonForValidation("好"));
  ASSERT_TRUE(runUntil([this] { return entry_->acquisition.isRunning(); }, std::chrono::seconds(60)));
  runtime_->startLoginHealth(entry_);
  ASSERT_TRUE(entry_->loginHealth.isRunning());
  browser::testing::runFor(std::chrono::milliseconds(100));
  EXPECT_EQ(gateLines(::testing::internal::GetCapturedStderr()), std::vector<std::string>{});

  ::testing::internal::CaptureStderr();
  std::weak_ptr<V3AccountConfigurationFiles> files = files_;
  runtime_.reset();
  unblock();
  clock_.advance(std::chrono::seconds(10));
  // Every task lets go of the entry once it has ended; none went on into the released runtime.
  EXPECT_TRUE(runUntil([this] { return entry_.use_count() == 1; }, std::chrono::seconds(60)));
  browser::testing::runFor(std::chrono::milliseconds(100));
  const auto log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(gateLines(log), std::vector<std::string>{});
  EXPECT_EQ(logLines(log, "finish").size(), 0u);
  EXPECT_FALSE(entry_->acquisition.isRunning());
  EXPECT_FALSE(entry_->loginHealth.isRunning());
  EXPECT_FALSE(files.expired());
}

// The capture window as the scheduler model opens it, on entries without a page.
class PresentCaptureGuiTest : public CaptureWindowGuiTest {
 protected:
  PresentCaptureGuiTest() {
    runtime_->makePage = nullptr;
    runtime_->page.navigate = nullptr;
  }
  // presentCapture to its end; the error text of a failure, empty when it succeeded.
  std::string present(const V3AccountFormCommand& command) {
    bool done = false;
    std::string failure;
    asio::co_spawn(kit::mainthread::executor(), runtime_->presentCapture(user_, command, [] {}, {}),
                   [&](std::exception_ptr error) {
                     if (error) {
                       try {
                         std::rethrow_exception(error);
                       } catch (const std::exception& e) {
                         failure = e.what();
                       }
                     }
                     done = true;
                   });
    EXPECT_TRUE(runUntil([&] { return done; }));
    browser::testing::runFor(std::chrono::milliseconds(20));
    return failure;
  }
  static V3AccountFormCommand draft(const std::string& name, const std::string& loginURL) {
    V3AccountFormCommand command;
    command.id = kit::Uuid::random();
    command.name = name;
    command.settings.loginURL = loginURL;
    command.settings.loginAccount = kWindowLogin;
    return command;
  }
};

TEST_F(PresentCaptureGuiTest, TheSameAccountReusesItsWindowAndAnotherReplacesIt) {
  // Another account's draft replaces the shown window; the earlier entry stays registered.
  auto first = draft("甲", "https://site.test/a/login");
  ASSERT_EQ(present(first), "");
  auto* window = runtime_->windows().captureWindow();
  auto* view = runtime_->windows().captureContent();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->shownName(), "甲");
  EXPECT_EQ(runtime_->captureID, first.id);
  EXPECT_EQ(runtime_->entry(account_), entry_);
  const auto firstEntry = runtime_->entry(first.id);
  ASSERT_TRUE(firstEntry && firstEntry->draft);
  EXPECT_EQ(firstEntry->content, view);
  EXPECT_EQ(view->address().url(), "https://site.test/a/login");

  // The same command again: the same window around the same entry, its buttons back to their start.
  view->setAcquireEnabled(false);
  view->setSaveEnabled(true);
  ASSERT_EQ(present(first), "");
  EXPECT_EQ(runtime_->windows().captureWindow(), window);
  EXPECT_EQ(runtime_->windows().captureContent(), view);
  EXPECT_EQ(runtime_->entry(first.id), firstEntry);
  EXPECT_TRUE(view->acquire().isEnabled());
  EXPECT_FALSE(view->saveAccount().isEnabled());

  // Changed settings for that account: a new entry (the old session's stop takes its window along),
  // shown in the capture window with its login address.
  auto changed = first;
  changed.settings.loginURL = "https://site.test/b/login";
  ASSERT_EQ(present(changed), "");
  view = runtime_->windows().captureContent();
  ASSERT_NE(view, nullptr);
  const auto replaced = runtime_->entry(first.id);
  ASSERT_TRUE(replaced);
  EXPECT_NE(replaced, firstEntry);
  EXPECT_EQ(replaced->content, view);
  EXPECT_EQ(runtime_->captureID, first.id);
  EXPECT_EQ(view->address().url(), "https://site.test/b/login");

  // A command that cannot open leaves the window and the shown account alone.
  auto invalid = draft("丙", "https://site.test/c/login");
  invalid.settings.loginAccount.clear();
  EXPECT_NE(present(invalid), "");
  EXPECT_EQ(runtime_->captureID, first.id);
  EXPECT_EQ(runtime_->windows().captureContent(), view);

  // A second account: a new window with its name and address; the first account's entry stays.
  const auto second = draft("乙", "https://site.test/d/login");
  ASSERT_EQ(present(second), "");
  auto* secondView = runtime_->windows().captureContent();
  ASSERT_NE(secondView, nullptr);
  EXPECT_EQ(secondView->shownName(), "乙");
  EXPECT_EQ(secondView->address().url(), "https://site.test/d/login");
  EXPECT_EQ(runtime_->captureID, second.id);
  EXPECT_EQ(runtime_->entry(first.id), replaced);
}

}  // namespace
}  // namespace orv::platform
