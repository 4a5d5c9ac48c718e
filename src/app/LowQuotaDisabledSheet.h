#pragma once

// The sheets that tell the user which accounts distribution switched off for low quota: one warning
// sheet "账号额度不足，已自动停用" at a time on the scheduler machine's main window, listing the accounts
// by name (text of V3LowQuotaNoticePresenter::message), with the single button "知道了". The queue rules
// are LowQuotaSheetQueue's.
//
// Usage (main thread), once a root exists:
//
//   root->lowQuotaPresenter = app::LowQuotaDisabledSheet::presenter(root);
//
// The presenter hands each batch to `LowQuotaDisabledSheet::shared()` (made on first use, never
// released, shared by every signed-in user in turn); notices dropped because the main window stayed
// unavailable for five minutes leave one line each in that root's executor log.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/LowQuotaSheetQueue.h"

namespace Gtk {
class Window;
}
namespace orv::executor {
class ExecutorRoot;
}

namespace orv::app {

class LowQuotaDisabledSheet {
 public:
  static constexpr const char* kMainWindowTitle = "调度机";

  // The window the sheets go on: the first visible window of the application titled "调度机", else
  // the application's active window, or none.
  using WindowFinder = std::function<Gtk::Window*()>;

  // The instance of the process: the system clock, the main thread, the default application's windows.
  static LowQuotaDisabledSheet& shared();
  // A separate instance (tests): its own clock and window finder.
  LowQuotaDisabledSheet(kit::Clock& clock, WindowFinder findWindow);
  LowQuotaDisabledSheet(const LowQuotaDisabledSheet&) = delete;
  LowQuotaDisabledSheet& operator=(const LowQuotaDisabledSheet&) = delete;

  // See LowQuotaSheetQueue::enqueue.
  void enqueue(std::vector<browser::V3LowQuotaNotice> notices, std::function<bool()> isCurrent,
               LowQuotaSheetQueue::Log log = {});

  // A value for ExecutorRoot::lowQuotaPresenter: enqueues on shared(), logging drops through the
  // root's executor log (held weakly).
  static std::function<void(std::vector<browser::V3LowQuotaNotice>, std::function<bool()>)> presenter(
      std::weak_ptr<executor::ExecutorRoot> root);

  // The default finder over the default application's windows.
  static Gtk::Window* findMainWindow();
  // Whether a sheet can go on `window` now: shown, not minimised, no sheet attached.
  static bool isFree(Gtk::Window& window);

  LowQuotaSheetQueue& queue() { return *queue_; }

 private:
  void present(std::vector<browser::V3LowQuotaNotice> notices, std::function<void()> dismissed);

  WindowFinder findWindow_;
  std::shared_ptr<LowQuotaSheetQueue> queue_;
};

}  // namespace orv::app
