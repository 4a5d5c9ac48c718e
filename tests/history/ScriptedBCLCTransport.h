#pragma once

// A keno transport for tests: each request waits on the given clock for its scripted delay and then
// answers or fails as scripted. It records when each request started.

#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "history/BCLCTransport.h"
#include "kit/Clock.h"

namespace orv::history::test {

struct ScriptedAnswer {
  double delaySeconds = 0;
  std::string body;             // the answer, unless `error` is set
  std::exception_ptr error;
};

inline std::string nextDrawText(std::int64_t period, int firstNumber = 1) {
  std::string text = "<?xml version=\"1.0\"?><nextdraw><draw>" + std::to_string(period) + "</draw>";
  for (int i = 0; i < 20; ++i) text += "<num>" + std::to_string(firstNumber + i) + "</num>";
  return text + "</nextdraw>";
}

inline ScriptedAnswer answerAfter(double seconds, std::string body) { return {seconds, std::move(body), nullptr}; }

template <class E>
ScriptedAnswer failAfter(double seconds, E error) {
  return {seconds, {}, std::make_exception_ptr(std::move(error))};
}

class ScriptedBCLCTransport final : public BCLCTransport {
 public:
  explicit ScriptedBCLCTransport(kit::Clock& clock) : clock_(clock) {}

  // Answers in order; the last one repeats.
  void script(std::vector<ScriptedAnswer> answers) { answers_.assign(answers.begin(), answers.end()); }

  using BCLCTransport::latestPageJSON;
  using BCLCTransport::nextDrawXML;
  asio::awaitable<std::string> nextDrawXML() override { return respond(); }
  asio::awaitable<std::string> latestPageJSON(int, int) override { return respond(); }
  asio::awaitable<void> warmUpConnection() override {
    ++warmUps;
    co_return;
  }

  std::vector<double> startedAt;  // seconds of monotonic time since the clock's start
  int finished = 0;
  int cancelled = 0;
  int warmUps = 0;

 private:
  asio::awaitable<std::string> respond() {
    startedAt.push_back(kit::toSeconds(clock_.monotonicNow().time_since_epoch()) - 3600.0);
    ScriptedAnswer answer = answers_.empty() ? ScriptedAnswer{} : answers_.front();
    if (answers_.size() > 1) answers_.pop_front();
    try {
      co_await clock_.sleepFor(kit::durationFromSeconds(answer.delaySeconds));
    } catch (...) {
      ++cancelled;
      throw;
    }
    ++finished;
    if (answer.error) std::rethrow_exception(answer.error);
    co_return answer.body;
  }

  kit::Clock& clock_;
  std::deque<ScriptedAnswer> answers_;
};

}  // namespace orv::history::test
