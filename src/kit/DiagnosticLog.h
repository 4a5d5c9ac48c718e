#pragma once

// The process-wide diagnostic log switch and its severities, and the program's writer of
// tagged diagnostic lines to standard error.

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Instant.h"

namespace orv::kit {

// --- Severities and levels -------------------------------------------------------------------------

// In ascending order of gravity; the raw value of each case is its name.
enum class DiagnosticSeverity { debug, informational, notice, warning, error, critical };

inline constexpr std::array<DiagnosticSeverity, 6> kAllDiagnosticSeverities = {
    DiagnosticSeverity::debug,   DiagnosticSeverity::informational, DiagnosticSeverity::notice,
    DiagnosticSeverity::warning, DiagnosticSeverity::error,         DiagnosticSeverity::critical};

std::string_view toString(DiagnosticSeverity severity);
// Exact and case-sensitive: "debug" gives `debug`, "Debug" gives no value.
std::optional<DiagnosticSeverity> parseDiagnosticSeverity(std::string_view rawValue);

// off: nothing is written; errorsOnly: only what counts as an error; verbose: everything.
enum class DiagnosticLogLevel { off, errorsOnly, verbose };

// The list of all cases, in this order.
inline constexpr std::array<DiagnosticLogLevel, 3> kAllDiagnosticLogLevels = {
    DiagnosticLogLevel::off, DiagnosticLogLevel::errorsOnly, DiagnosticLogLevel::verbose};

std::string_view toString(DiagnosticLogLevel level);
// Exact and case-sensitive.
std::optional<DiagnosticLogLevel> parseDiagnosticLogLevel(std::string_view rawValue);

// Whether an entry of the severity may be written at the level: never at off; at errorsOnly for
// warning, error and critical; always at verbose.
bool allows(DiagnosticLogLevel level, DiagnosticSeverity severity);
// Whether an event of the name may be written at the level: never at off; always at verbose; at
// errorsOnly when `DiagnosticLogSwitch::isErrorEventName` says so.
bool allowsEvent(DiagnosticLogLevel level, std::string_view eventName);

// --- The switch ----------------------------------------------------------------------------------------

class DiagnosticLogSwitch {
 public:
  using Environment = std::map<std::string, std::string>;

  static constexpr std::string_view kEnvironmentVariable = "ORVANE28_LOG_LEVEL";

  // The words that make an event name count as an error, in their fixed order.
  static constexpr std::array<std::string_view, 20> errorKeywords = {
      "error",    "fail",     "reject",      "invalid",    "timeout", "unavailable", "mismatch",
      "conflict", "unstable", "interrupted", "dropped",    "abort",   "denied",      "block",
      "missing",  "stale",    "retry",       "unresolved", "threw",   "unhealthy"};

  // A switch with its own lock, at the level of the process environment.
  DiagnosticLogSwitch();
  explicit DiagnosticLogSwitch(DiagnosticLogLevel level);
  DiagnosticLogSwitch(const DiagnosticLogSwitch&) = delete;
  DiagnosticLogSwitch& operator=(const DiagnosticLogSwitch&) = delete;

  // Read and set the stored level, each under the instance's lock.
  DiagnosticLogLevel level() const;
  void setLevel(DiagnosticLogLevel level);

  // The process-wide switch, made on first use (thread-safe) with the level of the environment as
  // it is at that moment.
  static DiagnosticLogSwitch& shared();
  // `shared().level()` and `shared().setLevel(...)`.
  static DiagnosticLogLevel current();
  static void setCurrent(DiagnosticLogLevel level);

  // The level that ORVANE28_LOG_LEVEL names: its value trimmed of white space and newlines at both
  // ends and compared exactly with the three raw values; verbose in every other case (absent, empty,
  // other letter case, any other text).
  static DiagnosticLogLevel defaultLevel(const Environment& environment);
  // The same over the process environment.
  static DiagnosticLogLevel defaultLevel();

  // Whether the lower-cased name contains any of `errorKeywords` as a substring, anywhere.
  static bool isErrorEventName(std::string_view eventName);

 private:
  mutable std::mutex lock_;
  DiagnosticLogLevel storedLevel_;
};

// --- The line writer -------------------------------------------------------------------------------

// Where diagnostic lines go and where their time comes from. `write` receives one whole line,
// newline included; the standard output writes it to standard error with a single write() call, so
// that lines of concurrent writers do not interleave. `now` gives the instant of the line.
struct DiagnosticLogOutput {
  std::function<void(std::string_view line)> write;
  std::function<Instant()> now;
};

// Standard error and the system clock.
DiagnosticLogOutput standardErrorLogOutput();

// Replaces the process's log output (tests capture lines this way) and returns the previous one. A
// missing `write` or `now` is taken from `standardErrorLogOutput()`.
DiagnosticLogOutput replaceLogOutput(DiagnosticLogOutput output);

// "2026-12-16T22:33:37.123Z [v3-dispatch] text\n": the UTC instant with milliseconds, the tag in
// square brackets, the text as given, one newline.
std::string formatLogLine(Instant at, std::string_view tag, std::string_view text);

// Writes a tagged line when the current level of the shared switch allows the severity.
void writeLog(DiagnosticSeverity severity, std::string_view tag, std::string_view text);

// Writes "[tag] eventName text" (just "[tag] eventName" when the text is empty) when the current
// level of the shared switch allows an event of that name.
void writeLogEvent(std::string_view tag, std::string_view eventName, std::string_view text = {});

}  // namespace orv::kit
