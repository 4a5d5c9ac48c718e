#pragma once
// The seam through which the platform submission asks the user about deviating odds. Every operation
// runs its work on the main thread (the prompt centre lives there) and may be awaited from any
// executor; the awaiting coroutine resumes on its own executor.
#include <functional>
#include <set>
#include <string>
#include "executor/V3OddsCheckPrompt.h"
#include "kit/Asio.h"
#include "kit/ClosurePort.h"
#include "kit/Uuid.h"

namespace orv::executor {

struct V3OddsCheckPromptPort {
  // Waits for exactly one answer to the prompt (the user's, or an automatic one on a duplicate,
  // expiry or cancellation). The connected operation never fails and cancelling the caller does not
  // end the wait.
  std::function<asio::awaitable<V3OddsCheckOutcome>(V3OddsCheckPrompt)> requestDecision;
  // Answers every undecided prompt of these accounts automatically; returns at once.
  std::function<asio::awaitable<void>(std::set<kit::Uuid>)> cancelPrompts;
  // Shows the notice that disabling the account failed.
  std::function<asio::awaitable<void>(std::string)> reportAccountDisableFailure;

  // Every operation fails with "oddsPromptsDisconnected".
  static V3OddsCheckPromptPort disconnected();
};

}  // namespace orv::executor
