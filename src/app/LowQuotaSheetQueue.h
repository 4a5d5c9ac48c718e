#pragma once

// The queue behind the low-quota sheets (LowQuotaDisabledSheet.h puts them on the main window): one
// sheet at a time, notices merged per account (the newest wins), notices that arrive while a sheet is
// up shown in the next one, and nothing once the user who produced them has signed out.
//
// Usage: made once with a host (where and how a sheet is shown), then `enqueue` on the main thread
// with each batch, the check whether its user is still signed in, and the user's log:
//
//   auto queue = app::LowQuotaSheetQueue::create(kit::mainthread::executor(), clock, host);
//   queue->enqueue(notices, [lifetime] { return lifetime->isActive(); }, [root](std::string_view line) { ... });
//
// While the window is missing, hidden or busy with another sheet, a waiting task looks again once a
// second of monotonic time; after kMaxAttempts unsuccessful looks (about five minutes) the notices
// are dropped, with one log line per dropped account. Main thread only; no GTK here.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "browser/V3LowQuotaNotice.h"
#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/Task.h"
#include "kit/Uuid.h"

namespace orv::app {

class LowQuotaSheetQueue : public std::enable_shared_from_this<LowQuotaSheetQueue> {
 public:
  using Notice = browser::V3LowQuotaNotice;
  using Check = std::function<bool()>;
  using Log = std::function<void(std::string_view line)>;

  static constexpr int kMaxAttempts = 300;
  // The start of the log line of a dropped notice; the notice's own text follows.
  static constexpr const char* kDroppedLogPrefix = "低额度停用提醒 5 分钟内未能显示（主窗口不可用），已丢弃：";

  struct Host {
    // Whether the main window is there, visible and without a sheet now.
    std::function<bool()> windowFree;
    // Puts up one sheet listing the notices (sorted by name) on that window; `dismissed` is called
    // once when the sheet has ended, whatever the answer.
    std::function<void(std::vector<Notice> notices, std::function<void()> dismissed)> present;
  };

  // `clock` must outlive the queue.
  static std::shared_ptr<LowQuotaSheetQueue> create(asio::any_io_executor executor, kit::Clock& clock, Host host);
  LowQuotaSheetQueue(const LowQuotaSheetQueue&) = delete;
  LowQuotaSheetQueue& operator=(const LowQuotaSheetQueue&) = delete;

  // Ignored when the check answers false or the list is empty; otherwise the notices are stored per
  // account and shown by the sheet that comes next (a waiting task is started when no sheet is up and
  // none waits; it keeps this call's check and log for what it shows and drops).
  void enqueue(std::vector<Notice> notices, Check isCurrent, Log log = {});

  std::size_t pendingCount() const { return pending_.size(); }
  bool isShowing() const { return showing_; }
  bool isWaiting() const { return waiting_; }

  // The notices of one sheet in the order shown: by name in plain text (byte) order, equal names by
  // account identifier.
  static std::vector<Notice> sortedForSheet(std::vector<Notice> notices);

 private:
  LowQuotaSheetQueue(asio::any_io_executor executor, kit::Clock& clock, Host host);
  static asio::awaitable<void> wait(std::weak_ptr<LowQuotaSheetQueue> weak, kit::Clock& clock, Check isCurrent, Log log);
  void present(Check isCurrent, Log log);

  asio::any_io_executor executor_;
  kit::Clock& clock_;
  Host host_;
  std::map<kit::Uuid, Notice> pending_;
  bool showing_ = false;
  bool waiting_ = false;
  kit::Task waitingTask_;
};

}  // namespace orv::app
