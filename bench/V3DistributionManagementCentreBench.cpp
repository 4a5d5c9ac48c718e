// A full rebuild of the plan management centre's sections (target: under 30 ms) for 20 accounts of 10
// order lines each, in a window, as a selection change or a changed snapshot rebuilds them: the old
// sections let go, every section, row and control made anew, then measured and placed once. Needs a
// display (run under xvfb-run); without one it reports an error.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "executor/HomepageDisplayConnection.h"
#include "ui/V3DistributionWindows.h"
#include "ui/V3HomepageDisplayModel.h"

namespace {

bool centreDisplayReady() {
  static const bool ready = [] {
    if (!gtk_init_check()) return false;
    Gtk::init_gtkmm_internals();
    return true;
  }();
  return ready;
}

orv::executor::HomepageDisplaySnapshot twentyAccountsOfTenLines() {
  using namespace orv;
  executor::HomepageDisplaySnapshot snapshot;
  snapshot.homepage.distribution.state = distribution::DistributionRuntimeState::running;
  const auto period = *foundation::PeriodID::make("3485679");
  for (int a = 0; a < 20; ++a) {
    const foundation::AccountID id(kit::Uuid::random());
    const std::string name = "账号" + std::to_string(a + 1);
    std::vector<executor::DistributionManagementRowSnapshot> rows;
    for (int line = 0; line < 10; ++line) {
      rows.push_back(executor::DistributionManagementRowSnapshot::make(
          foundation::ActionID(kit::Uuid::random()), id, name, period, "和值" + std::to_string(line + 5) + " @ 13.11",
          "100.00", "25.00", "已提交", "回执齐全", false, "奥凡2.0"));
    }
    snapshot.managementAccounts.push_back(executor::DistributionManagementAccountSnapshot::make(
        id, name, period, "1000.00", "250.00", "已提交", "回执齐全", false, false, {}, std::move(rows)));
  }
  return snapshot;
}

void drain() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

void BM_ManagementCentreFullRebuildTwentyByTen(benchmark::State& state) {
  if (!centreDisplayReady()) {
    state.SkipWithError("no display");
    return;
  }
  auto model = orv::ui::V3HomepageDisplayModel::create(orv::executor::HomepageDisplayConnection::disconnected());
  model->apply(twentyAccountsOfTenLines());
  Gtk::Window window;
  window.set_default_size(1050, 982);
  auto* centre = Gtk::make_managed<orv::ui::V3DistributionManagementSectionsView>(model);
  window.set_child(*centre);
  window.present();
  for (int i = 0; i < 200 && !(window.get_mapped() && centre->get_width() > 0); ++i) {
    g_main_context_iteration(nullptr, TRUE);
  }
  drain();
  if (centre->accountSectionCount() != 20) {
    state.SkipWithError("the sections were not built");
    return;
  }
  for (auto _ : state) {
    centre->rebuildForValidation();
    // Measure and place the new sections once; the old ones go at the next idle turn.
    const int width = centre->get_width();
    const int height = centre->get_height();
    centre->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
    drain();
  }
}
BENCHMARK(BM_ManagementCentreFullRebuildTwentyByTen)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
