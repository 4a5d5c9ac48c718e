#include "kit/TaskSet.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

namespace orv::kit {

void throwOwnerGone() {
  throw boost::system::system_error(asio::error::operation_aborted, "owner gone");
}

TaskSet::TaskSet(asio::any_io_executor executor) : executor_(std::move(executor)) {}

TaskSet::~TaskSet() { close(); }

void TaskSet::start(asio::awaitable<void> body, std::string name) {
  if (!lifeline_.alive()) return;
  // Started outside the lock: called from a handler of the same context, the body runs at once up to
  // its first wait, and may start another task of this set before it gets there.
  Task task = Task::start(executor_, std::move(body), std::move(name));
  std::lock_guard lock(mutex_);
  if (!lifeline_.alive()) return;  // closed meanwhile: `task` goes after the lock, and cancels its body
  std::erase_if(tasks_, [](const Task& t) { return !t.isRunning(); });
  tasks_.push_back(std::move(task));
}

void TaskSet::cancelAll() {
  std::lock_guard lock(mutex_);
  for (auto& task : tasks_) task.cancel();
}

void TaskSet::close() {
  std::vector<Task> tasks;
  {
    std::lock_guard lock(mutex_);
    lifeline_.end();
    tasks.swap(tasks_);
  }
  // Destroying each Task cancels it; the bodies unwind on their own strands.
}

std::size_t TaskSet::runningCount() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& task : tasks_) count += task.isRunning() ? 1 : 0;
  return count;
}

asio::awaitable<void> TaskSet::joinAll() const {
  std::vector<asio::awaitable<void>> joins;
  {
    std::lock_guard lock(mutex_);
    joins.reserve(tasks_.size());
    for (const auto& task : tasks_) joins.push_back(task.join());
  }
  for (auto& join : joins) co_await std::move(join);
}

}  // namespace orv::kit
