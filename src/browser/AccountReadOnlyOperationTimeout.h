#pragma once

// Races one page operation against a deadline on the clock. Whichever ends first decides; the other
// is dropped: a script still running in the page goes on, and its late result is discarded. The
// operation and the timer are tasks of their own, so cancelling the caller does not end the wait
// early. Every page script of the account browser runs under this race.

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "browser/BrowserErrors.h"
#include "kit/AsyncNotifier.h"
#include "kit/Clock.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace orv::browser {

enum class AccountReadOnlyOperationTimeoutCase { timedOut };
inline std::string_view toString(AccountReadOnlyOperationTimeoutCase) { return "timedOut"; }
using AccountReadOnlyOperationTimeoutError = EnumError<AccountReadOnlyOperationTimeoutCase>;

struct AccountReadOnlyOperationTimeout {
  static constexpr std::chrono::seconds pageScriptLimit{8};

  // Runs on the caller's executor (the main thread's for page scripts). Returns the operation's
  // value, rethrows its error, or throws AccountReadOnlyOperationTimeoutError once `limit` passes.
  template <class T>
  static asio::awaitable<T> run(kit::Clock& clock, kit::Clock::Duration limit,
                                std::function<asio::awaitable<T>()> operation) {
    struct Race {
      std::optional<T> value;
      std::exception_ptr error;
      bool resolved = false;
      kit::AsyncNotifier notifier;
      void resolve(std::optional<T> v, std::exception_ptr e) {
        if (resolved) return;
        resolved = true;
        value = std::move(v);
        error = e;
        notifier.notifyAll();
      }
    };
    auto race = std::make_shared<Race>();
    const auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(
        executor,
        [](std::shared_ptr<Race> r, std::function<asio::awaitable<T>()> op) -> asio::awaitable<void> {
          try {
            r->resolve(co_await op(), nullptr);
          } catch (...) {
            r->resolve(std::nullopt, std::current_exception());
          }
        }(race, std::move(operation)),
        asio::detached);
    if (!race->resolved) {
      std::weak_ptr<Race> weak = race;
      // The timer holds the race weakly: once the operation has won, its end does nothing.
      asio::co_spawn(
          executor,
          [](std::weak_ptr<Race> w, kit::Clock& c, kit::Clock::Duration d) -> asio::awaitable<void> {
            try {
              co_await c.sleepFor(d);
            } catch (...) {
              co_return;
            }
            if (auto r = w.lock()) {
              r->resolve(std::nullopt, std::make_exception_ptr(AccountReadOnlyOperationTimeoutError(
                                           AccountReadOnlyOperationTimeoutCase::timedOut)));
            }
          }(weak, clock, limit),
          asio::detached);
    }
    while (!race->resolved) {
      const auto seen = race->notifier.generation();
      if (race->resolved) break;
      co_await race->notifier.waitChange(seen);
    }
    if (race->error) std::rethrow_exception(race->error);
    co_return std::move(*race->value);
  }
};

}  // namespace orv::browser
