#include "executor/V3IdleDisplayRead.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>

#include <variant>

namespace orv::executor {

struct V3IdleDisplayRead::State {
  explicit State(asio::any_io_executor executor, kit::Clock& clock) : clock(clock), wake(executor) {
    wake.expires_at(asio::steady_timer::time_point::max());
  }
  kit::Clock& clock;
  asio::steady_timer wake;  // never expires: cancel() wakes it
  bool active = true;
};

namespace {

asio::awaitable<std::optional<foundation::AccountPlatformFacts>> readOnce(V3AccountFactsReader reader) {
  try {
    co_return co_await reader();
  } catch (...) {
    co_return std::nullopt;  // a failed reader is an empty read
  }
}

asio::awaitable<void> calledOff(std::shared_ptr<V3IdleDisplayRead::State> state) {
  boost::system::error_code ignored;
  co_await state->wake.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

}  // namespace

V3IdleDisplayRead::V3IdleDisplayRead(asio::any_io_executor executor, kit::Clock& clock)
    : state_(std::make_shared<State>(std::move(executor), clock)) {}

V3IdleDisplayRead::~V3IdleDisplayRead() { cancel(); }

asio::awaitable<std::optional<foundation::AccountPlatformFacts>> V3IdleDisplayRead::run(kit::Clock::Duration timeout,
                                                                                       V3AccountFactsReader reader) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto state = state_;
  if (!state->active) co_return std::nullopt;
  std::optional<foundation::AccountPlatformFacts> facts;
  try {
    auto first = co_await (readOnce(std::move(reader)) || state->clock.sleepFor(timeout) || calledOff(state));
    if (first.index() == 0) facts = std::move(std::get<0>(first));
  } catch (...) {
    facts.reset();  // the awaiting coroutine was cancelled
  }
  if (!state->active) facts.reset();
  state->active = false;
  co_return facts;
}

void V3IdleDisplayRead::cancel() {
  if (!state_->active) return;
  state_->active = false;
  state_->wake.cancel();
}

}  // namespace orv::executor
