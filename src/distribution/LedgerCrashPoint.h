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

void install(Hook hook) noexcept;
void reach(std::string_view point) noexcept;

}  // namespace LedgerCrashPoint

}  // namespace orv::distribution
