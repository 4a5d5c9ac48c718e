#include "history/V3ProxyChangeQueue.h"

#include <utility>
#include <vector>

namespace orv::history {

std::shared_ptr<V3ProxyChangeQueue> V3ProxyChangeQueue::create(asio::any_io_executor executor) {
  return std::shared_ptr<V3ProxyChangeQueue>(new V3ProxyChangeQueue(std::move(executor)));
}

void V3ProxyChangeQueue::enqueue(Job job) {
  asio::dispatch(strand(), [self = shared_from_this(), job = std::move(job)]() mutable { self->record(std::move(job)); });
}

void V3ProxyChangeQueue::record(Job job) {
  const auto id = nextID_++;
  auto run = std::make_shared<JobRun>();
  // The task keeps its own run (and so its handle) alive: dropping the queue never cancels it.
  run->task = kit::Task::start(strand().get_inner_executor(), runJob(weak_from_this(), id, run, tail_, std::move(job)),
                               "history.proxy-change");
  jobs_.emplace(id, run);
  tail_ = std::move(run);
}

asio::awaitable<void> V3ProxyChangeQueue::runJob(std::weak_ptr<V3ProxyChangeQueue> queue, std::uint64_t id,
                                                 std::shared_ptr<JobRun> self, std::shared_ptr<JobRun> previous,
                                                 Job job) {
  if (previous) {
    co_await previous->task.join();  // the whole previous task, its own report included
    previous.reset();
  }
  if (!self->cancelled.load()) co_await job();
  if (auto held = queue.lock()) co_await held->onStrand(held->finished(id));
}

asio::awaitable<void> V3ProxyChangeQueue::finished(std::uint64_t id) {
  jobs_.erase(id);
  if (jobs_.empty()) tail_.reset();
  co_return;
}

asio::awaitable<void> V3ProxyChangeQueue::cancelAndWait() { return onStrand(doCancelAndWait()); }

asio::awaitable<void> V3ProxyChangeQueue::doCancelAndWait() {
  std::vector<std::shared_ptr<JobRun>> runs;
  for (const auto& [id, run] : jobs_) runs.push_back(run);
  for (const auto& run : runs) run->cancelled.store(true);
  for (const auto& run : runs) co_await run->task.join();
}

}  // namespace orv::history
