#pragma once

// What the command path of the scheduler model uses of the account pages and of the main window,
// each as a small closure port: the execution odds read, the page write, the live facts read of a
// quota report, the platform verification page, the manual-assistance voice, and the odds alerts.
//
// The command path serves a scheduler that joins its own hub groups. In assigned-plan mode (the model
// embedded in the executor) no command and no quota request reaches the model, so these ports lie
// dormant there.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/AccountPlatformFacts.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Asio.h"
#include "kit/Uuid.h"
#include "platform/V3PlatformWritePort.h"

namespace orv::platform {
class V3AccountBrowserRuntime;
}

namespace orv::scheduler {

struct SchedulerExecutionPorts {
  // The current odds of the item keys on the account page: odds key → odds text.
  std::function<asio::awaitable<std::map<std::string, std::string>>(foundation::UserID, kit::Uuid, foundation::ProductID,
                                                                    std::string period, std::vector<std::string> itemKeys)>
      readExecutionOdds;
  // One order through the account page; awaits `armBeforeBoundary` right before the request leaves.
  std::function<asio::awaitable<platform::V3PlatformSubmissionResult>(
      foundation::UserID, kit::Uuid, platform::V3PlatformSubmissionRequest, platform::V3PlatformWritePort::Callback armBeforeBoundary,
      platform::V3PlatformWritePort::Callback started)>
      submitExecution;
  // The account's live facts for the period.
  std::function<asio::awaitable<foundation::AccountPlatformFacts>(foundation::UserID, kit::Uuid)> readPeriodFacts;
  // The platform's unsettled-orders page of the account for the period.
  std::function<asio::awaitable<void>(foundation::UserID, kit::Uuid, foundation::PeriodID)> openPlatformVerification;
  // Speaks the manual-assistance announcement.
  std::function<void()> announceManualAssistance;

  // The ports of the account browser runtime (none: unavailable()); built with the desktop ports
  // (scheduler/SchedulerDesktopPorts.cpp), apart from the model, which names no window.
  static SchedulerExecutionPorts of(std::shared_ptr<platform::V3AccountBrowserRuntime> runtime);
  // Every call fails with accountUnavailable; the announcement is silent.
  static SchedulerExecutionPorts unavailable();
};

// The odds alerts as sheets of the main window; the window binds them. Unbound: there is no window.
struct SchedulerOddsPrompt {
  std::function<bool()> windowPresent;
  std::function<bool()> sheetShowing;
  // Shows an alert with the buttons in order as a sheet and gives its response (1000 for the first
  // button, 1001 the second, …).
  std::function<asio::awaitable<int>(std::string message, std::string informative, std::vector<std::string> buttons)> show;
  // Ends the sheet that `show` is waiting on with `response`.
  std::function<void(int response)> end;
  // Shows an alert with one button without waiting for it.
  std::function<void(std::string message, std::string informative, std::string button)> notice;
};

}  // namespace orv::scheduler
