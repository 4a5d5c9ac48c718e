// The homepage's account cards in display order: 200 cards sorted by state, name and identifier on every
// read (target: under 0.5 ms).

#include <benchmark/benchmark.h>

#include <string>

#include "executor/HomepageDisplayConnection.h"
#include "ui/V3HomepageDisplayModel.h"

namespace {

using orv::executor::AccountCardPresentationSnapshot;
using orv::executor::AccountCardVisualState;

void BM_DisplayedAccountsOfTwoHundredCards(benchmark::State& state) {
  constexpr AccountCardVisualState kStates[] = {AccountCardVisualState::online, AccountCardVisualState::offline,
                                                AccountCardVisualState::loggedOut, AccountCardVisualState::disabled,
                                                AccountCardVisualState::needsAssistance};
  orv::executor::HomepageDisplaySnapshot snapshot;
  for (int i = 0; i < 200; ++i) {
    const std::string name = (i % 2 == 0 ? "账号" : "Account ") + std::to_string((i * 7919) % 200);
    snapshot.accounts.push_back(AccountCardPresentationSnapshot{
        orv::foundation::AccountID(orv::kit::Uuid::random()), name, "A", "10", "1,000", "900", "0", "0", "0", "在线",
        kStates[i % 5], i % 11 != 0, false, false, false, "直连", orv::executor::account_card_proxy::Direct{}});
  }
  auto model = orv::ui::V3HomepageDisplayModel::create(orv::executor::HomepageDisplayConnection::disconnected());
  model->apply(snapshot);
  for (auto _ : state) {
    auto shown = model->displayedAccounts();
    benchmark::DoNotOptimize(shown.data());
  }
  state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_DisplayedAccountsOfTwoHundredCards)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
