#pragma once

// The diagnostic reason of a web-session controller refusal.

#include "browser/BrowserErrors.h"
#include "foundation/DiagnosticVocabulary.h"

namespace orv::browser {

foundation::DiagnosticReasonCode diagnosticReason(AccountWebSessionControllerError error) noexcept;

}  // namespace orv::browser
