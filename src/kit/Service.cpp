#include "kit/Service.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace orv::kit {

struct Service::Impl {
  explicit Impl(Options options)
      : io(static_cast<int>(std::max<std::size_t>(options.ioThreads, 1))),
        work(asio::make_work_guard(io)),
        blocking(std::max<std::size_t>(options.blockingThreads, 1)) {
    const std::size_t n = std::max<std::size_t>(options.ioThreads, 1);
    threads.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      threads.emplace_back([this] {
        // A handler that throws would end this thread's run(); handlers of the kit do not throw, so
        // anything escaping here is a bug worth a crash rather than a silently smaller pool.
        io.run();
      });
    }
  }

  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  asio::thread_pool blocking;
  std::vector<std::thread> threads;
  std::mutex stopMutex;
  bool stopped = false;
};

std::size_t Service::defaultIoThreads() {
  const std::size_t cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores / 2, 2, 4);
}

Service::Service() : Service(Options{}) {}

Service::Service(Options options) : impl_(std::make_unique<Impl>(options)) {}

Service::~Service() { stop(); }

asio::any_io_executor Service::executor() const { return impl_->io.get_executor(); }

boost::asio::io_context& Service::ioContext() { return impl_->io; }

asio::any_io_executor Service::blockingExecutor() const { return impl_->blocking.get_executor(); }

std::size_t Service::ioThreadCount() const { return impl_->threads.size(); }

void Service::stop() {
  std::lock_guard lock(impl_->stopMutex);
  if (impl_->stopped) return;
  const auto self = std::this_thread::get_id();
  for (const auto& t : impl_->threads) {
    if (t.get_id() == self) throw std::logic_error("Service::stop called from one of its own threads");
  }
  impl_->work.reset();
  impl_->io.stop();
  for (auto& t : impl_->threads) t.join();
  impl_->blocking.stop();
  impl_->blocking.join();
  impl_->stopped = true;
}

bool Service::isStopped() const {
  std::lock_guard lock(impl_->stopMutex);
  return impl_->stopped;
}

}  // namespace orv::kit
