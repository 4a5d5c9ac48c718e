#pragma once

// One display read raced against a time-out that its owner can call off: the idle and closing
// display refreshes of the facts hub run their reader through it.

#include <memory>
#include <optional>

#include "executor/V3AccountFactsHubSupport.h"
#include "foundation/AccountPlatformFacts.h"
#include "kit/Asio.h"
#include "kit/Clock.h"

namespace orv::executor {

// Lives on one executor: run and cancel are called from it only.
class V3IdleDisplayRead {
 public:
  V3IdleDisplayRead(asio::any_io_executor executor, kit::Clock& clock);
  ~V3IdleDisplayRead();

  // The reader's facts when it answers within `timeout`; none when it fails, the time-out comes
  // first, the read was cancelled or has already run, or the awaiting coroutine is cancelled.
  asio::awaitable<std::optional<foundation::AccountPlatformFacts>> run(kit::Clock::Duration timeout,
                                                                       V3AccountFactsReader reader);
  // Makes a pending run answer none and stops its reader; no effect once the read has ended.
  void cancel();

  struct State;  // shared with the read's own tasks

 private:
  std::shared_ptr<State> state_;
};

}  // namespace orv::executor
