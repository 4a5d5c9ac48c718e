#pragma once

// One display read raced against a time-out that its owner can call off: the idle and closing
// display refreshes of the facts hub run their reader through it. The first of the reader's answer,
// the time-out, cancel() and the cancellation of the awaiting coroutine ends the read; whatever comes
// later is dropped. The caller never waits for a reader that ignores its cancellation.

#include <memory>
#include <optional>

#include "executor/V3AccountFactsHubSupport.h"
#include "foundation/AccountPlatformFacts.h"
#include "kit/Actor.h"
#include "kit/Asio.h"
#include "kit/Clock.h"

namespace orv::executor {

// One instance serves one run.
class V3IdleDisplayRead : public kit::Actor {
 public:
  V3IdleDisplayRead(asio::any_io_executor executor, kit::Clock& clock);
  ~V3IdleDisplayRead() override;  // ends a pending run with none

  // The reader's facts when it answers within `timeout`; none when it fails, the time-out comes
  // first, the read was cancelled or has already run, or the awaiting coroutine is cancelled. Never
  // throws; returns no later than `timeout` after it started.
  asio::awaitable<std::optional<foundation::AccountPlatformFacts>> run(kit::Clock::Duration timeout,
                                                                       V3AccountFactsReader reader);
  // Makes a pending run answer none and stops its reader; no effect once the read has ended. Callable
  // from any thread; a run that starts after it answers none at once.
  void cancel();

  struct State;  // shared with the read's own tasks

 private:
  static asio::awaitable<std::optional<foundation::AccountPlatformFacts>> doRun(std::shared_ptr<State> state,
                                                                                 kit::Clock::Duration timeout,
                                                                                 V3AccountFactsReader reader);
  std::shared_ptr<State> state_;
};

}  // namespace orv::executor
