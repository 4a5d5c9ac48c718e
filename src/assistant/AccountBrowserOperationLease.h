#pragma once

// The lease that lets one of three kinds of work drive an account's browser page at a time: a top-level
// navigation (held for at most 20 seconds unless finished earlier), an automatic verification and a
// controlled write (held until finished). Times are seconds on the monotonic clock of the browser's
// owner (`monotonicSeconds`), which calls the lease from its one serial context.

#include <optional>
#include <string_view>

#include "foundation/RawValueEnum.h"
#include "kit/Clock.h"

namespace orv::assistant {

enum class AccountBrowserExclusiveOperation { topLevelNavigation, automaticVerification, controlledWrite };
enum class AccountBrowserTopLevelNavigationAction { address, back, forward, reload, pageInitiated };

class AccountBrowserOperationLease {
 public:
  static constexpr double navigationTimeoutSeconds = 20.0;

  // The clock's monotonic time in seconds, the `now` of every call.
  static double monotonicSeconds(const kit::Clock& clock) {
    return kit::toSeconds(clock.monotonicNow().time_since_epoch());
  }

  // True when the lease was free and is now held by `operation`.
  bool begin(AccountBrowserExclusiveOperation operation, double now);
  // Frees a navigation hold whose deadline has come (at or after it).
  bool releaseExpiredNavigation(double now);
  // A navigation may proceed when the lease is free (it takes it) or already held by a navigation (the
  // deadline is not extended); never while a verification or a write holds it.
  bool requestTopLevelNavigation(AccountBrowserTopLevelNavigationAction action, double now);
  // Frees the lease when `operation` holds it; harmless otherwise.
  void finish(AccountBrowserExclusiveOperation operation);

  const std::optional<AccountBrowserExclusiveOperation>& owner() const noexcept { return owner_; }
  const std::optional<double>& navigationDeadline() const noexcept { return navigationDeadline_; }

 private:
  std::optional<AccountBrowserExclusiveOperation> owner_;
  std::optional<double> navigationDeadline_;
};

struct AccountRobotChallengeAssistancePolicy {
  // "robot_challenge" when the window for the user could be opened, else "robot_challenge_window_open_failed".
  static std::string_view reasonCode(bool windowOpened);
};

}  // namespace orv::assistant

namespace orv::foundation {
template <>
struct RawValues<assistant::AccountBrowserExclusiveOperation> {
  using E = assistant::AccountBrowserExclusiveOperation;
  static constexpr RawValueTable<E, 3> table{{{{E::topLevelNavigation, "topLevelNavigation"},
                                               {E::automaticVerification, "automaticVerification"},
                                               {E::controlledWrite, "controlledWrite"}}},
                                             "AccountBrowserExclusiveOperation"};
};
template <>
struct RawValues<assistant::AccountBrowserTopLevelNavigationAction> {
  using E = assistant::AccountBrowserTopLevelNavigationAction;
  static constexpr RawValueTable<E, 5> table{{{{E::address, "address"},
                                               {E::back, "back"},
                                               {E::forward, "forward"},
                                               {E::reload, "reload"},
                                               {E::pageInitiated, "pageInitiated"}}},
                                             "AccountBrowserTopLevelNavigationAction"};
};
}  // namespace orv::foundation
