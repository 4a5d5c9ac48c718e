// The preset odds and rebates of the signed-in user as the odds settings and the distribution center
// reach them: read from the node's configuration, saved into it and copied to the scheduler model.
//
// Saves of one root run one at a time, in the order they were asked for, each reading the
// configuration when its turn comes: two saves that overlap (two ports, or two quick saves of one view)
// never write back a configuration that lacks the other's change.

#include <boost/system/system_error.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "distributor/DistributorModel.h"
#include "executor/ExecutorRoot.h"
#include "executor/V3EditableSettings.h"
#include "kit/AsyncNotifier.h"
#include "kit/CallOn.h"
#include "kit/Json.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerModel.h"
#include "scheduler/SchedulerPreferences.h"
#include "strategy/V3OddsDefaults.h"

namespace orv::executor {

// The queue of a root's preset saves: tickets served in order. Main thread.
struct ExecutorOddsSaves {
  std::uint64_t next = 0;     // the ticket of the next save asked for
  std::uint64_t serving = 0;  // the ticket whose save may run
  std::set<std::uint64_t> abandoned;  // tickets whose save was cancelled while it waited
  kit::AsyncNotifier turn;

  // Waits until `ticket` is served; a cancelled wait gives its turn away.
  asio::awaitable<void> waitFor(std::uint64_t ticket) {
    try {
      for (;;) {
        const auto generation = turn.generation();
        if (serving == ticket) co_return;
        co_await turn.waitChange(generation);
      }
    } catch (...) {
      if (serving == ticket) {
        done(ticket);
      } else {
        abandoned.insert(ticket);
      }
      throw;
    }
  }
  void done(std::uint64_t ticket) {
    serving = ticket + 1;
    while (abandoned.erase(serving) != 0) ++serving;
    turn.notifyAll();
  }
};

namespace {

using RootWeak = std::weak_ptr<ExecutorRoot>;

std::shared_ptr<ExecutorRoot> oddsRoot(const RootWeak& weak) {
  auto root = weak.lock();
  if (!root || !root->distributor) throw scheduler::SchedulerError(scheduler::SchedulerError::Kind::accountUnavailable);
  return root;
}

template <class To, class From>
To recoded(const From& value) {
  return kit::json::decode<To>(kit::json::encode(value));
}

// Saves the whole configuration through the root, then the same presets in the scheduler model.
asio::awaitable<void> savePresets(RootWeak weak, distributor::DistributorConfiguration configuration) {
  auto presets = recoded<scheduler::SchedulerPresets>(configuration.presets);
  {
    auto saving = oddsRoot(weak)->save(std::move(configuration));
    co_await std::move(saving);
  }
  oddsRoot(weak)->scheduler()->savePresets(std::move(presets));
}

// Runs `change` on the configuration read at this save's turn, then saves it.
template <class Change>
asio::awaitable<void> queuedSave(RootWeak weak, std::shared_ptr<ExecutorOddsSaves> queue, Change change) {
  const auto ticket = queue->next++;
  co_await queue->waitFor(ticket);
  try {
    auto configuration = oddsRoot(weak)->distributor->configuration.get();
    change(configuration.presets);
    co_await savePresets(weak, std::move(configuration));
  } catch (...) {
    queue->done(ticket);
    throw;
  }
  queue->done(ticket);
}

asio::awaitable<V3OddsSettingsSnapshot> oddsSnapshot(RootWeak weak) {
  co_return recoded<V3OddsSettingsSnapshot>(oddsRoot(weak)->distributor->configuration.get().presets);
}

asio::awaitable<void> saveOdds(RootWeak weak, std::shared_ptr<ExecutorOddsSaves> queue, std::string product,
                               std::string board, strategy::V3OddsBoard values) {
  strategy::V3OddsDefaults::validateOdds(product, board, values);
  co_await queuedSave(std::move(weak), std::move(queue),
                      [product, board, values](distributor::DistributorPresets& presets) {
                        presets.odds[product][board] = values;
                      });
}

asio::awaitable<void> saveRebates(RootWeak weak, std::shared_ptr<ExecutorOddsSaves> queue, std::string product,
                                  strategy::V3Rebates values) {
  strategy::V3OddsDefaults::validateRebates(product, values);
  co_await queuedSave(std::move(weak), std::move(queue), [product, values](distributor::DistributorPresets& presets) {
    presets.rebates[product] = values;
  });
}

}  // namespace

V3OddsSettingsConnection ExecutorRoot::oddsConnection() {
  if (!oddsSaves_) oddsSaves_ = std::make_shared<ExecutorOddsSaves>();
  auto root = shared_from_this();
  auto queue = oddsSaves_;
  V3OddsSettingsConnection connection;
  connection.isConnected = true;
  connection.snapshot = [root]() { return kit::callOn(root->executor(), oddsSnapshot(root)); };
  connection.saveOdds = [root, queue](std::string product, std::string board, strategy::V3OddsBoard values) {
    return kit::callOn(root->executor(), saveOdds(root, queue, std::move(product), std::move(board), std::move(values)));
  };
  connection.saveRebates = [root, queue](std::string product, strategy::V3Rebates values) {
    return kit::callOn(root->executor(), saveRebates(root, queue, std::move(product), std::move(values)));
  };
  return connection;
}

}  // namespace orv::executor
