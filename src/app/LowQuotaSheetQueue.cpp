#include "app/LowQuotaSheetQueue.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace orv::app {

std::shared_ptr<LowQuotaSheetQueue> LowQuotaSheetQueue::create(asio::any_io_executor executor, kit::Clock& clock,
                                                               Host host) {
  return std::shared_ptr<LowQuotaSheetQueue>(new LowQuotaSheetQueue(std::move(executor), clock, std::move(host)));
}

LowQuotaSheetQueue::LowQuotaSheetQueue(asio::any_io_executor executor, kit::Clock& clock, Host host)
    : executor_(std::move(executor)), clock_(clock), host_(std::move(host)) {}

std::vector<LowQuotaSheetQueue::Notice> LowQuotaSheetQueue::sortedForSheet(std::vector<Notice> notices) {
  std::sort(notices.begin(), notices.end(), [](const Notice& a, const Notice& b) {
    return a.name != b.name ? a.name < b.name : a.accountID < b.accountID;
  });
  return notices;
}

void LowQuotaSheetQueue::enqueue(std::vector<Notice> notices, Check isCurrent, Log log) {
  if (!isCurrent || !isCurrent()) return;
  if (notices.empty()) return;
  for (auto& notice : notices) {
    const auto id = notice.accountID;
    pending_.insert_or_assign(id, std::move(notice));
  }
  if (showing_ || waiting_) return;  // the sheet on screen, or the task already waiting, shows them
  waiting_ = true;
  waitingTask_ = kit::Task::start(executor_, wait(weak_from_this(), clock_, std::move(isCurrent), std::move(log)),
                                  "app.lowQuota.wait");
}

asio::awaitable<void> LowQuotaSheetQueue::wait(std::weak_ptr<LowQuotaSheetQueue> weak, kit::Clock& clock,
                                               Check isCurrent, Log log) {
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    {
      auto self = weak.lock();
      if (!self) co_return;
      if (!isCurrent()) {
        self->pending_.clear();
        self->waiting_ = false;
        co_return;
      }
      if (self->host_.windowFree && self->host_.windowFree()) {
        self->waiting_ = false;
        self->present(std::move(isCurrent), std::move(log));
        co_return;
      }
    }  // the queue is not held while sleeping
    co_await clock.sleepFor(std::chrono::seconds(1));
  }
  auto self = weak.lock();
  if (!self) co_return;
  // Dropped after about five minutes; each account leaves one line in its user's log.
  if (log) {
    for (const auto& notice : sortedForSheet([&] {
           std::vector<Notice> list;
           for (const auto& [id, notice] : self->pending_) list.push_back(notice);
           return list;
         }())) {
      log(std::string(kDroppedLogPrefix) + notice.message());
    }
  }
  self->pending_.clear();
  self->waiting_ = false;
}

void LowQuotaSheetQueue::present(Check isCurrent, Log log) {
  std::vector<Notice> notices;
  notices.reserve(pending_.size());
  for (auto& [id, notice] : pending_) notices.push_back(std::move(notice));
  pending_.clear();
  if (notices.empty() || !host_.present) return;
  showing_ = true;
  auto ended = std::make_shared<bool>(false);
  host_.present(sortedForSheet(std::move(notices)),
                [weak = weak_from_this(), ended, isCurrent = std::move(isCurrent), log = std::move(log)] {
                  if (*ended) return;
                  *ended = true;
                  auto self = weak.lock();
                  if (!self) return;
                  self->showing_ = false;
                  if (self->pending_.empty()) return;
                  // What came in while the sheet was up goes through the queue again, under the same
                  // check: a signed-out user's notices are refused there.
                  std::vector<Notice> next;
                  for (auto& [id, notice] : self->pending_) next.push_back(std::move(notice));
                  self->pending_.clear();
                  self->enqueue(std::move(next), isCurrent, log);
                });
}

}  // namespace orv::app
