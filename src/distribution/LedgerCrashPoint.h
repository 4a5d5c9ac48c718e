#pragma once

#include <string_view>

namespace orv::distribution {

// Named points inside the ledger's writes where a crash test may end the process. The program installs
// no hook, so reaching a point costs one atomic load; a crash driver installs one that raises SIGKILL
// at the point it was asked for (see tests/distribution/LedgerCrashDriver.cpp).
namespace LedgerCrashPoint {

using Hook = void (*)(std::string_view point);

// The schema script ran inside its exclusive transaction, before the version stamp and COMMIT.
inline constexpr std::string_view schemaScriptRan = "schema_script_ran";
// One command row of a freeze was inserted (reached once per command), before COMMIT.
inline constexpr std::string_view freezeCommandInserted = "freeze_command_inserted";
inline constexpr std::string_view freezeCommitted = "freeze_committed";
inline constexpr std::string_view intentCommitted = "intent_committed";
// The boundary row and its event are written, before COMMIT.
inline constexpr std::string_view boundaryWritten = "boundary_written";
inline constexpr std::string_view boundaryCommitted = "boundary_committed";
inline constexpr std::string_view fallbackArmed = "fallback_armed";
inline constexpr std::string_view beforeSendFailureCommitted = "before_send_failure_committed";
// The response and its receipts are written, before COMMIT; then committed.
inline constexpr std::string_view responseStagedWritten = "response_staged_written";
inline constexpr std::string_view responseStagedCommitted = "response_staged_committed";
// The classification's writes are done, before COMMIT; then committed.
inline constexpr std::string_view classificationWritten = "classification_written";
inline constexpr std::string_view classificationCommitted = "classification_committed";
inline constexpr std::string_view retryCommitted = "retry_committed";
// The expiry of the due cycles is written, before COMMIT.
inline constexpr std::string_view expiryWritten = "expiry_written";
// The recovery statements ran, before COMMIT; then committed, before the staged attempts are classified.
inline constexpr std::string_view recoveryWritten = "recovery_written";
inline constexpr std::string_view recoveryCommitted = "recovery_committed";

void install(Hook hook) noexcept;
void reach(std::string_view point) noexcept;

}  // namespace LedgerCrashPoint

}  // namespace orv::distribution
