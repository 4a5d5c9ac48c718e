#pragma once

// The script of a fake port for tests: records every call, fails an operation with a given error and
// holds an operation's answers until the test releases them. Used from one thread (the test's
// io_context).

#include <cstddef>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/Asio.h"
#include "kit/AsyncNotifier.h"
#include "kit/Uuid.h"

namespace orv::test {

struct FakePortCall {
  std::string operation;
  std::optional<kit::Uuid> id;
  std::vector<std::string> texts;
  std::vector<bool> flags;
};

class FakePortScript {
 public:
  // Every later call of `operation` throws `error` (after any hold) until `succeed`.
  void failWith(const std::string& operation, std::exception_ptr error) { failures_[operation] = error; }
  template <class E>
  void failWith(const std::string& operation, E error) {
    failWith(operation, std::make_exception_ptr(std::move(error)));
  }
  void succeed(const std::string& operation) { failures_.erase(operation); }

  // Later calls of `operation` wait until `release`; `release` lets every waiting call answer.
  void hold(const std::string& operation) { held_.insert(operation); }
  void release(const std::string& operation) {
    held_.erase(operation);
    changed_.notifyAll();
  }
  // Calls of `operation` that are waiting for their release.
  std::size_t waiting(const std::string& operation) const {
    auto it = waiting_.find(operation);
    return it == waiting_.end() ? 0 : it->second;
  }

  const std::vector<FakePortCall>& calls() const { return calls_; }
  std::vector<FakePortCall> callsOf(const std::string& operation) const {
    std::vector<FakePortCall> out;
    for (const auto& call : calls_)
      if (call.operation == operation) out.push_back(call);
    return out;
  }
  std::size_t count(const std::string& operation) const { return callsOf(operation).size(); }

  // Records the call, waits while its operation is held, then throws the scripted error if any.
  asio::awaitable<void> enter(FakePortCall call) {
    const std::string operation = call.operation;
    calls_.push_back(std::move(call));
    while (held_.count(operation) != 0) {
      auto seen = changed_.generation();
      ++waiting_[operation];
      try {
        co_await changed_.waitChange(seen);
      } catch (...) {
        --waiting_[operation];
        throw;
      }
      --waiting_[operation];
    }
    if (auto it = failures_.find(operation); it != failures_.end()) std::rethrow_exception(it->second);
  }

 private:
  std::vector<FakePortCall> calls_;
  std::map<std::string, std::exception_ptr> failures_;
  std::set<std::string> held_;
  std::map<std::string, std::size_t> waiting_;
  kit::AsyncNotifier changed_;
};

}  // namespace orv::test
