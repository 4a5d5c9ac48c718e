#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "kit/Actor.h"
#include "kit/Task.h"

namespace orv::history {

// Runs asynchronous jobs strictly one after another, in the order they were handed in, while the
// caller goes on at once. Knows nothing of what the jobs do.
//
// Each job runs in a task of its own beside the queue: it waits until the previous job's task has
// ended, then runs (or is skipped when it was cancelled by then). When the queue object goes, nothing
// is cancelled: the jobs already handed in still run, in order, to the end.
class V3ProxyChangeQueue final : public kit::Actor, public std::enable_shared_from_this<V3ProxyChangeQueue> {
 public:
  // A job never throws; one that never returns holds up every later job.
  using Job = std::function<asio::awaitable<void>()>;

  static std::shared_ptr<V3ProxyChangeQueue> create(asio::any_io_executor executor);

  // Records the job and returns at once, long before it runs. Any thread; jobs handed in from one
  // thread keep their order.
  void enqueue(Job job);
  // Marks every job on record as cancelled and returns once all of them have ended. A job already
  // running is not interrupted; the waiting ones are skipped when their turn comes. A job handed in
  // meanwhile is neither cancelled nor awaited.
  asio::awaitable<void> cancelAndWait();

 private:
  struct JobRun {
    kit::Task task;
    std::atomic<bool> cancelled{false};
  };

  using Actor::Actor;

  void record(Job job);
  asio::awaitable<void> finished(std::uint64_t id);
  asio::awaitable<void> doCancelAndWait();
  static asio::awaitable<void> runJob(std::weak_ptr<V3ProxyChangeQueue> queue, std::uint64_t id,
                                      std::shared_ptr<JobRun> self, std::shared_ptr<JobRun> previous, Job job);

  // On the strand only.
  std::shared_ptr<JobRun> tail_;
  std::map<std::uint64_t, std::shared_ptr<JobRun>> jobs_;
  std::uint64_t nextID_ = 0;
};

}  // namespace orv::history
