#include "browser/BrowserSessionDiagnostics.h"

namespace orv::browser {

foundation::DiagnosticReasonCode diagnosticReason(AccountWebSessionControllerError error) noexcept {
  using E = AccountWebSessionControllerError;
  using R = foundation::DiagnosticReasonCode;
  switch (error) {
    case E::hostUnavailable:
      return R::unavailable;
    case E::accountNotOpen:
      return R::staleRoute;
    case E::unmanagedOpenSession:
      return R::routeReplaced;
    case E::configurationRevisionMismatch:
    case E::configurationChangedRequiresClose:
      return R::revisionMismatch;
    case E::staleBrowserGeneration:
      return R::staleGeneration;
    case E::untrustedHome:
      return R::navigationBlocked;
    case E::browserUnavailable:
      return R::browserUnavailable;
  }
  return R::unavailable;
}

}  // namespace orv::browser
