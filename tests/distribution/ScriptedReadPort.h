#pragma once

// A read port whose reads wait until the test answers them (or forever), and which records every
// read and every cancellation it is asked for.

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "AccountFactsFixtures.h"
#include "foundation/AccountPlatformReadPort.h"
#include "kit/AsyncNotifier.h"

namespace orv::distribution::facts_fixtures {

class ScriptedReadPort {
 public:
  using Answer = std::variant<foundation::AccountFactsEnvelope, std::exception_ptr>;
  // Answers a read at once when it returns a value.
  using AutoAnswer = std::function<std::optional<Answer>(const foundation::AccountFactsRequest&)>;

  explicit ScriptedReadPort(foundation::AccountSessionIdentity identity) : state_(std::make_shared<State>()) {
    port_ = std::make_shared<foundation::AccountPlatformReadPort>(foundation::AccountPlatformReadPort{
        std::move(identity),
        [state = state_](foundation::AccountFactsRequest request) { return read(state, std::move(request)); },
        [state = state_](foundation::RequestID id) { return recordCancel(state, id); }});
  }

  const std::shared_ptr<foundation::AccountPlatformReadPort>& port() const { return port_; }
  const std::vector<foundation::AccountFactsRequest>& reads() const { return state_->reads; }
  const std::vector<foundation::RequestID>& cancels() const { return state_->cancels; }
  void setAutoAnswer(AutoAnswer answer) { state_->autoAnswer = std::move(answer); }

  void answer(const foundation::RequestID& id, Answer answer) {
    state_->answers.insert_or_assign(id, std::move(answer));
    state_->changed.notifyAll();
  }
  // Answers the last read with facts observed at `observedAt`, as the port would.
  void answerLast(kit::Instant observedAt) {
    const auto& request = state_->reads.back();
    answer(request.requestID, envelopeFor(request, observedAt));
  }

  static foundation::AccountFactsEnvelope envelopeFor(const foundation::AccountFactsRequest& request,
                                                      kit::Instant observedAt) {
    return {request.requestID, request.identity, request.kind, factsObservedAt(observedAt)};
  }

 private:
  struct State {
    std::vector<foundation::AccountFactsRequest> reads;
    std::vector<foundation::RequestID> cancels;
    std::map<foundation::RequestID, Answer> answers;
    AutoAnswer autoAnswer;
    kit::AsyncNotifier changed;
  };

  static asio::awaitable<void> recordCancel(std::shared_ptr<State> state, foundation::RequestID id) {
    state->cancels.push_back(id);
    co_return;
  }

  static asio::awaitable<foundation::AccountFactsEnvelope> read(std::shared_ptr<State> state,
                                                                foundation::AccountFactsRequest request) {
    state->reads.push_back(request);
    std::optional<Answer> answer;
    if (state->autoAnswer) answer = state->autoAnswer(request);
    while (!answer) {
      const auto seen = state->changed.generation();
      if (const auto found = state->answers.find(request.requestID); found != state->answers.end()) {
        answer = found->second;
        break;
      }
      co_await state->changed.waitChange(seen);  // a cancelled read ends here with operation_aborted
    }
    if (const auto* error = std::get_if<std::exception_ptr>(&*answer)) std::rethrow_exception(*error);
    co_return std::get<foundation::AccountFactsEnvelope>(*answer);
  }

  std::shared_ptr<State> state_;
  std::shared_ptr<foundation::AccountPlatformReadPort> port_;
};

}  // namespace orv::distribution::facts_fixtures
