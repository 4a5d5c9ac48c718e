// The public header fed by the real draw timing and draw history runtimes: the history runtime collects
// from a local keno service, and the latest period and balls reach the header through the public draw
// presentation and the homepage model.

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <memory>
#include <thread>

#include "UiGuiSupport.h"
#include "executor/HomepageDisplayConnection.h"
#include "history/V3DrawTimingRuntime.h"
#include "history/V3HistoryRuntime.h"
#include "../history/V3HistoryRuntimeTestPeer.h"
#include "../kit/AsyncTestSupport.h"
#include "history/V3HistorySelectionStore.h"
#include "kit/VirtualClock.h"
#include "support/FakeKenoService.h"
#include "support/Patience.h"
#include "support/TempDir.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/V3HomepageStrategyWorkspaceView.h"
#include "ui/V3PublicDrawPresentation.h"

namespace orv::ui {
namespace {

using namespace std::chrono_literals;

const kit::Uuid kHeaderUser = *kit::Uuid::parse("6f9619ff-8b86-d011-b42d-00c04fc964aa");

std::vector<std::int64_t> headerNumbers(int first) {
  std::vector<std::int64_t> numbers;
  for (int i = 0; i < 20; ++i) numbers.push_back(first + i * 3);
  return numbers;
}

struct HeaderRuntimes : ::testing::Test, testing::GtkReady {
  test::FakeKenoService service;
  test::TempDir dir;
  boost::asio::io_context io;
  // 2025-06-10 10:00 Vancouver: collection hours.
  kit::VirtualClock clock{io, kit::Instant::fromSecondsSince1970(1749574800.0)};
  std::shared_ptr<history::V3HistoryRuntime> history;
  std::shared_ptr<history::V3DrawTimingRuntime> timing;

  ~HeaderRuntimes() override {
    if (history) {
      bool stopped = false;
      asio::co_spawn(io, [](auto rt, bool* done) -> asio::awaitable<void> {
        co_await rt->stop();
        *done = true;
      }(history, &stopped), asio::detached);
      pump([&] { return stopped; });
    }
    timing.reset();
    history.reset();
    clock.runUntilIdle();
  }

  // Runs the runtimes' context, virtual time's due sleepers and the main loop until `done` holds.
  template <class Done>
  bool pump(Done done) {
    const auto giveUp = std::chrono::steady_clock::now() + test::kPatience;
    for (;;) {
      io.restart();
      clock.runUntilIdle();
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      if (done()) return true;
      if (std::chrono::steady_clock::now() > giveUp) return false;
      std::this_thread::sleep_for(5ms);
    }
  }
  template <class T>
  T run(asio::awaitable<T> op) {
    auto outcome = test::spawn(io.get_executor(), std::move(op));
    EXPECT_TRUE(pump([&] { return outcome->done; }));
    if (outcome->error) std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<T>) return std::move(*outcome->value);
  }
};

TEST_F(HeaderRuntimes, TheLatestPeriodAndBallsAppear) {
  auto selections =
      std::make_shared<history::V3HistoryFileSelectionStore>(io.get_executor(), dir.path() / "history-selection.json");
  run(selections->save(history::V3HistoryNetworkSelection(history::V3HistoryCollectionNetworkMode::followSystem),
                       kHeaderUser));
  history::V3HistoryRuntimeDependencies deps;
  deps.proxyNodes = [](kit::Uuid) -> asio::awaitable<std::vector<history::V3HistoryProxyEndpoint>> {
    co_return std::vector<history::V3HistoryProxyEndpoint>{};
  };
  deps.publishOfficialDraw = [](history::V3HistoryRecord) -> asio::awaitable<history::V3HistoryOfficialDrawPublishOutcome> {
    co_return history::V3HistoryOfficialDrawPublishOutcome::accepted;
  };
  history = history::V3HistoryRuntime::create(io.get_executor(), io.get_executor(), clock, dir.path() / "History",
                                              selections, std::move(deps));
  history::V3HistoryRuntimeTestPeer(history).useEndpoints(
      history::BCLCEndpoints{service.nextDrawBase(), service.latestDrawsBase(), service.caPem()});
  service.setNextDraw(1204, headerNumbers(2));
  run(history->activateUser(kHeaderUser));
  timing = std::make_shared<history::V3DrawTimingRuntime>(io.get_executor(), clock, dir.path() / "Timing",
                                                          history->connection());

  auto model = V3HomepageDisplayModel::create(executor::HomepageDisplayConnection::disconnected());
  Gtk::Window window;
  window.set_default_size(1200, 300);
  V3HomepageStrategyWorkspaceView workspace(model, nullptr, false, nullptr);
  window.set_child(workspace);
  window.present();
  model->bindPublicDraw(
      V3PublicDrawPresentation::connection(timing->connection(kHeaderUser), history->connection(), io.get_executor(), clock));

  run(history->start());
  auto& header = workspace.header();
  std::optional<history::V3HistoryRecord> latest;
  ASSERT_TRUE(pump([&] {
    if (header.displayedHeaderFacts().at(3) != "第1204期") return false;
    latest = run(history->currentSnapshot()).latestRecord;
    return latest.has_value();
  })) << header.displayedHeaderFacts().at(3) << " " << header.displayedHeaderFacts().at(4);
  EXPECT_EQ(header.displayedBallTexts(),
            (std::vector<std::string>{std::to_string(latest->ball1), std::to_string(latest->ball2),
                                      std::to_string(latest->ball3), std::to_string(latest->sum)}));
  EXPECT_EQ(header.displayedClock(), (std::vector<std::string>{"01", "00", "00"}));  // 10:00 Vancouver in Beijing

  model->bindPublicDraw(V3PublicDrawConnection::disconnected());
  window.unset_child();
  window.destroy();
  pump([] { return true; });
}

}  // namespace
}  // namespace orv::ui
