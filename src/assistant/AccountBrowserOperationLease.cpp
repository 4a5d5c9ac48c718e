#include "assistant/AccountBrowserOperationLease.h"

namespace orv::assistant {

bool AccountBrowserOperationLease::releaseExpiredNavigation(double now) {
  if (owner_ == AccountBrowserExclusiveOperation::topLevelNavigation && navigationDeadline_ &&
      now >= *navigationDeadline_) {
    owner_.reset();
    navigationDeadline_.reset();
    return true;
  }
  return false;
}

bool AccountBrowserOperationLease::begin(AccountBrowserExclusiveOperation operation, double now) {
  releaseExpiredNavigation(now);
  if (owner_) return false;
  owner_ = operation;
  if (operation == AccountBrowserExclusiveOperation::topLevelNavigation) {
    navigationDeadline_ = now + navigationTimeoutSeconds;
  } else {
    navigationDeadline_.reset();
  }
  return true;
}

bool AccountBrowserOperationLease::requestTopLevelNavigation(AccountBrowserTopLevelNavigationAction, double now) {
  releaseExpiredNavigation(now);
  if (!owner_) return begin(AccountBrowserExclusiveOperation::topLevelNavigation, now);
  return owner_ == AccountBrowserExclusiveOperation::topLevelNavigation;
}

void AccountBrowserOperationLease::finish(AccountBrowserExclusiveOperation operation) {
  if (owner_ == operation) {
    owner_.reset();
    navigationDeadline_.reset();
  }
}

std::string_view AccountRobotChallengeAssistancePolicy::reasonCode(bool windowOpened) {
  return windowOpened ? "robot_challenge" : "robot_challenge_window_open_failed";
}

}  // namespace orv::assistant
