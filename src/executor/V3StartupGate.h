#pragma once

// The start-up progress of a signed-in session: preparing until the session is ready. Only its
// creation exists so far; the login stage completes it.

#include <mutex>

namespace orv::executor {

class V3StartupGate {
 public:
  enum class Phase { preparing, ready };

  explicit V3StartupGate(bool ready) : phase_(ready ? Phase::ready : Phase::preparing) {}
  V3StartupGate(const V3StartupGate&) = delete;
  V3StartupGate& operator=(const V3StartupGate&) = delete;

  Phase phase() const {
    std::lock_guard lock(lock_);
    return phase_;
  }

 private:
  mutable std::mutex lock_;
  Phase phase_;
};

}  // namespace orv::executor
