#pragma once

#include "foundation/RawValueEnum.h"

namespace orv::config {

// Where a user, account or proxy record stands. An account that is not active is always switched
// off and without proxy.
enum class V3ConfiguredAccountLifecycle {
  active,       // in normal use; every new record
  revoking,     // deletion has begun: sessions being revoked, secrets queued for clean-up
  quarantined,  // revoking one of its sessions failed or was not confirmed; waits for recovery
};

}  // namespace orv::config

template <>
struct orv::foundation::RawValues<orv::config::V3ConfiguredAccountLifecycle> {
  using E = orv::config::V3ConfiguredAccountLifecycle;
  static constexpr RawValueTable<E, 3> table{
      {{{E::active, "active"}, {E::revoking, "revoking"}, {E::quarantined, "quarantined"}}},
      "V3ConfiguredAccountLifecycle"};
};

#include "config/RawValueCoding.h"
