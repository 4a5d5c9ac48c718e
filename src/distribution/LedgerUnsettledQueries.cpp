#include "distribution/LedgerUnsettledQueries.h"

#include "distribution/DistributionLedgerSchemaText.h"

namespace orv::distribution::LedgerUnsettledQueries {

// The queries repeat the condition of the partial index of unsettled commands word for word
// (ORV_LEDGER_UNSETTLED_COMMAND_STATES): SQLite uses a partial index only for a query that states it.
// CROSS JOIN keeps the few unsettled rows as the outer loop.

const kit::sqlite::Sql refreshIncidents{
    "WITH RECURSIVE waiting (attempt_id) AS ("
    "  SELECT i.attempt_id FROM frozen_commands AS c CROSS JOIN attempt_items AS i ON i.command_id = c.command_id "
    "  WHERE c.state IN " ORV_LEDGER_UNSETTLED_COMMAND_STATES " "
    "  AND c.state IN ('pending_manual', 'receipt_pending_manual', 'explicit_failure')), "
    "ancestors (attempt_id) AS ("
    "  SELECT s.previous_attempt_id FROM submission_attempts AS s WHERE s.previous_attempt_id IS NOT NULL "
    "  AND s.state IN ('intent_recorded', 'send_boundary_crossed', 'response_staged', 'pending_manual', "
    "  'explicit_failure') "
    "  UNION SELECT s.previous_attempt_id FROM ancestors AS d JOIN submission_attempts AS s "
    "  ON s.attempt_id = d.attempt_id WHERE s.previous_attempt_id IS NOT NULL), "
    "candidates (attempt_id) AS ("
    "  SELECT attempt_id FROM assistance_incidents WHERE account_id = ?1 AND active = 1 "
    "  UNION SELECT attempt_id FROM waiting UNION SELECT attempt_id FROM ancestors) "
    "UPDATE assistance_incidents SET "
    "active = CASE WHEN computed.open THEN 1 ELSE 0 END, "
    "resolved_at = CASE WHEN computed.open THEN NULL ELSE coalesce(resolved_at, ?2) END "
    "FROM (SELECT n.attempt_id AS incident, ("
    "  EXISTS (SELECT 1 FROM attempt_items AS i JOIN frozen_commands AS c ON c.command_id = i.command_id "
    "    WHERE i.attempt_id = n.attempt_id AND c.state IN ('pending_manual', 'receipt_pending_manual', "
    "    'explicit_failure')) "
    "  OR EXISTS (WITH RECURSIVE descendants (attempt_id) AS ("
    "      SELECT s.attempt_id FROM submission_attempts AS s WHERE s.previous_attempt_id = n.attempt_id "
    "      UNION SELECT s.attempt_id FROM submission_attempts AS s "
    "      JOIN descendants AS d ON s.previous_attempt_id = d.attempt_id) "
    "    SELECT 1 FROM descendants AS d JOIN submission_attempts AS s ON s.attempt_id = d.attempt_id "
    "    WHERE s.state IN ('intent_recorded', 'send_boundary_crossed', 'response_staged', 'pending_manual', "
    "    'explicit_failure'))) AS open "
    "  FROM candidates AS k CROSS JOIN assistance_incidents AS n ON n.attempt_id = k.attempt_id "
    "  WHERE n.account_id = ?1) AS computed "
    "WHERE assistance_incidents.attempt_id = computed.incident;"};

const kit::sqlite::Sql expireIncidents{
    "UPDATE assistance_incidents SET active = 0, resolved_at = coalesce(resolved_at, ?2) "
    "WHERE account_id = ?1 AND active = 1 AND EXISTS (SELECT 1 FROM runtime_events AS e "
    "WHERE e.cycle_id = assistance_incidents.cycle_id AND e.event_type = 'manual_processing_expired');"};

const kit::sqlite::Sql accountNeedsAssistance{
    "SELECT (EXISTS (SELECT 1 FROM frozen_commands AS c WHERE c.account_id = ?1 "
    "AND c.state IN " ORV_LEDGER_UNSETTLED_COMMAND_STATES " "
    "AND c.state IN ('pending_manual', 'receipt_pending_manual', 'explicit_failure') "
    "AND NOT EXISTS (SELECT 1 FROM runtime_events AS e WHERE e.cycle_id = c.cycle_id "
    "AND e.event_type = 'manual_processing_expired')) "
    "OR EXISTS (SELECT 1 FROM assistance_incidents WHERE account_id = ?1 AND active = 1)) AS value;"};

const kit::sqlite::Sql unfinishedWork{
    "SELECT (EXISTS (SELECT 1 FROM frozen_commands AS c WHERE c.state IN " ORV_LEDGER_UNSETTLED_COMMAND_STATES
    " AND (c.state = 'submitting' OR NOT EXISTS (SELECT 1 FROM runtime_events AS e "
    "WHERE e.cycle_id = c.cycle_id AND e.event_type = 'manual_processing_expired'))) "
    "OR EXISTS (SELECT 1 FROM frozen_commands AS c WHERE c.cycle_id = ?1 AND c.state = 'ready' "
    "AND NOT EXISTS (SELECT 1 FROM runtime_events AS e "
    "WHERE e.cycle_id = c.cycle_id AND e.event_type = 'manual_processing_expired'))) AS value;"};

}  // namespace orv::distribution::LedgerUnsettledQueries
