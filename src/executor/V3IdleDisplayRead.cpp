#include "executor/V3IdleDisplayRead.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "kit/CallOn.h"

namespace orv::executor {

// Every field is touched on the read's strand only.
struct V3IdleDisplayRead::State {
  State(kit::Actor::Strand strand, kit::Clock& clock) : strand(std::move(strand)), clock(clock), wake(this->strand) {
    wake.expires_at(asio::steady_timer::time_point::max());
  }

  // The first report wins: it stops both tasks and wakes the waiting caller.
  void finish(std::optional<foundation::AccountPlatformFacts> facts) {
    if (!active) return;
    active = false;
    work.emit(asio::cancellation_type::all);
    timer.emit(asio::cancellation_type::all);
    value = std::move(facts);
    wake.cancel();
  }

  kit::Actor::Strand strand;
  kit::Clock& clock;
  asio::steady_timer wake;  // never expires: finish() wakes it
  asio::cancellation_signal work;
  asio::cancellation_signal timer;
  std::optional<foundation::AccountPlatformFacts> value;
  bool active = true;
};

namespace {

using State = V3IdleDisplayRead::State;

asio::awaitable<void> idleReadWork(std::shared_ptr<State> state, V3AccountFactsReader reader) {
  std::optional<foundation::AccountPlatformFacts> facts;
  try {
    facts = co_await reader();
  } catch (...) {
    facts.reset();  // a failed reader is an empty read
  }
  state->finish(std::move(facts));
}

asio::awaitable<void> idleReadTimer(std::shared_ptr<State> state, kit::Clock::Duration timeout) {
  try {
    co_await state->clock.sleepFor(timeout);
  } catch (...) {
    co_return;  // called off: the read has ended already
  }
  state->finish(std::nullopt);
}

}  // namespace

V3IdleDisplayRead::V3IdleDisplayRead(asio::any_io_executor executor, kit::Clock& clock)
    : kit::Actor(std::move(executor)), state_(std::make_shared<State>(strand(), clock)) {}

V3IdleDisplayRead::~V3IdleDisplayRead() { cancel(); }

asio::awaitable<std::optional<foundation::AccountPlatformFacts>> V3IdleDisplayRead::run(kit::Clock::Duration timeout,
                                                                                       V3AccountFactsReader reader) {
  if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
    cancel();
    co_return std::nullopt;
  }
  try {
    co_return co_await kit::callOn(strand(), doRun(state_, timeout, std::move(reader)));
  } catch (...) {
    cancel();
    co_return std::nullopt;
  }
}

asio::awaitable<std::optional<foundation::AccountPlatformFacts>> V3IdleDisplayRead::doRun(
    std::shared_ptr<State> state, kit::Clock::Duration timeout, V3AccountFactsReader reader) {
  if (!state->active) co_return std::nullopt;
  // Both tasks start within this step, before either can report.
  asio::co_spawn(state->strand, idleReadWork(state, std::move(reader)),
                 asio::bind_cancellation_slot(state->work.slot(), asio::detached));
  asio::co_spawn(state->strand, idleReadTimer(state, timeout),
                 asio::bind_cancellation_slot(state->timer.slot(), asio::detached));
  boost::system::error_code ignored;
  co_await state->wake.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  // Woken by finish(), or by the cancellation of the awaiting coroutine, which ends the read here.
  state->finish(std::nullopt);
  co_return std::move(state->value);
}

void V3IdleDisplayRead::cancel() {
  asio::dispatch(state_->strand, [state = state_] { state->finish(std::nullopt); });
}

}  // namespace orv::executor
