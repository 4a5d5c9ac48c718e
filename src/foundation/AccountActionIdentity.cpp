#include "foundation/AccountActionIdentity.h"

namespace orv::foundation {

kit::json::Value toJson(const AccountActionIdentity& identity) {
  return kit::json::ObjectWriter()
      .field("actionID", identity.actionID)
      .field("session", identity.session)
      .field("targetPeriod", identity.targetPeriod)
      .take();
}

AccountActionIdentity fromJson(const kit::json::Value& json, kit::json::Tag<AccountActionIdentity>) {
  const kit::json::ObjectReader reader(json);
  // Braced initialisation reads the members in the order written.
  return AccountActionIdentity{reader.required<ActionID>("actionID"),
                               reader.required<AccountSessionIdentity>("session"),
                               reader.required<PeriodID>("targetPeriod")};
}

}  // namespace orv::foundation
