#pragma once

#include <mutex>

namespace orv::scheduler {

// Whether the sign-in that handed this flag out is still current. Created active; invalidate() ends it
// for good. Read and ended from any thread; a new sign-in gets a new flag.
class SchedulerSessionLifetime {
 public:
  SchedulerSessionLifetime() = default;
  SchedulerSessionLifetime(const SchedulerSessionLifetime&) = delete;
  SchedulerSessionLifetime& operator=(const SchedulerSessionLifetime&) = delete;

  bool isActive() const {
    std::lock_guard lock(mutex_);
    return active_;
  }
  void invalidate() {
    std::lock_guard lock(mutex_);
    active_ = false;
  }

 private:
  mutable std::mutex mutex_;
  bool active_ = true;
};

}  // namespace orv::scheduler
