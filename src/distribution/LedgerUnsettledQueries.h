#pragma once

#include "kit/Sqlite.h"

namespace orv::distribution {

// The ledger's questions about what is not settled yet: asked after every answer of the platform and
// periodically, they find their rows through indexes (the unsettled commands, the attempts of a
// command, the retries of an attempt, the expired periods), so that their cost follows what is
// unsettled and not the ledger's history.
namespace LedgerUnsettledQueries {

// ?1 account, ?2 now: every assistance incident of the account that can change is set open or
// resolved. An incident is open while a command of its attempt waits for a person, or while a retry
// descending from its attempt is still unsettled. Only incidents that are active, or that one of
// those unsettled rows names, can change: every other incident is inactive with its resolution time
// already set (an incident is only ever deactivated together with that time) and would compute as
// closed again.
extern const kit::sqlite::Sql refreshIncidents;
// ?1 account, ?2 now: the active incidents of the account in periods whose manual processing has
// expired are resolved.
extern const kit::sqlite::Sql expireIncidents;
// ?1 account: 1 when a command of the account waits for a person in a period still open, or an
// incident of the account is active.
extern const kit::sqlite::Sql accountNeedsAssistance;
// ?1 the prepared cycle or NULL: 1 when a command is being submitted, waits for a person in a period
// still open, or is ready in the prepared cycle (unless its period expired).
extern const kit::sqlite::Sql unfinishedWork;

}  // namespace LedgerUnsettledQueries

}  // namespace orv::distribution
