#include "foundation/AccountConfigurationRevision.h"

namespace orv::foundation {

void AccountConfigurationRevisionKind::throwZero() {
  throw AccountConfigurationDomainError(AccountConfigurationDomainError::InvalidRevision{0});
}

}  // namespace orv::foundation
