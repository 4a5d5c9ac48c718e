// One display notification over a list of 200 account cards whose accounts did not change (target:
// under 2 ms): the model's sorted accounts read, compared with the list last applied, and every card's
// command availability refreshed. Needs a display (run under xvfb-run); without one it reports an error.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include <memory>
#include <string>

#include "executor/HomepageDisplayConnection.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/sidebar/V3AccountListView.h"

namespace {

using orv::executor::AccountCardPresentationSnapshot;
using orv::executor::AccountCardVisualState;

bool listDisplayReady() {
  static const bool ready = [] {
    if (!gtk_init_check()) return false;
    Gtk::init_gtkmm_internals();
    return true;
  }();
  return ready;
}

void BM_UnchangedNotificationOverTwoHundredCards(benchmark::State& state) {
  if (!listDisplayReady()) {
    state.SkipWithError("no display");
    return;
  }
  constexpr AccountCardVisualState kStates[] = {AccountCardVisualState::online, AccountCardVisualState::offline,
                                                AccountCardVisualState::loggedOut, AccountCardVisualState::disabled,
                                                AccountCardVisualState::needsAssistance};
  orv::executor::HomepageDisplaySnapshot snapshot;
  for (int i = 0; i < 200; ++i) {
    snapshot.accounts.push_back(AccountCardPresentationSnapshot{
        orv::foundation::AccountID(orv::kit::Uuid::random()), "账号" + std::to_string(i), "A", "9", "12,000",
        "8000.5", "+120", "-35.5", "0", "在线", kStates[i % 5], i % 11 != 0, i % 7 == 0, false, false, "代理",
        orv::executor::account_card_proxy::Connected{86}});
  }
  auto model = orv::ui::V3HomepageDisplayModel::create(orv::executor::HomepageDisplayConnection::disconnected());
  model->apply(snapshot);
  orv::ui::V3AccountListView list(model);
  for (auto _ : state) {
    model->apply(snapshot);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_UnchangedNotificationOverTwoHundredCards)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
