#include "kit/DiagnosticLog.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "kit/Text.h"

namespace orv::kit {

// --- Severities and levels -------------------------------------------------------------------------

std::string_view toString(DiagnosticSeverity severity) {
  switch (severity) {
    case DiagnosticSeverity::debug:
      return "debug";
    case DiagnosticSeverity::informational:
      return "informational";
    case DiagnosticSeverity::notice:
      return "notice";
    case DiagnosticSeverity::warning:
      return "warning";
    case DiagnosticSeverity::error:
      return "error";
    case DiagnosticSeverity::critical:
      return "critical";
  }
  return "debug";
}

std::optional<DiagnosticSeverity> parseDiagnosticSeverity(std::string_view rawValue) {
  for (const DiagnosticSeverity severity : kAllDiagnosticSeverities) {
    if (toString(severity) == rawValue) return severity;
  }
  return std::nullopt;
}

std::string_view toString(DiagnosticLogLevel level) {
  switch (level) {
    case DiagnosticLogLevel::off:
      return "off";
    case DiagnosticLogLevel::errorsOnly:
      return "errorsOnly";
    case DiagnosticLogLevel::verbose:
      return "verbose";
  }
  return "verbose";
}

std::optional<DiagnosticLogLevel> parseDiagnosticLogLevel(std::string_view rawValue) {
  for (const DiagnosticLogLevel level : kAllDiagnosticLogLevels) {
    if (toString(level) == rawValue) return level;
  }
  return std::nullopt;
}

bool allows(DiagnosticLogLevel level, DiagnosticSeverity severity) {
  switch (level) {
    case DiagnosticLogLevel::off:
      return false;
    case DiagnosticLogLevel::errorsOnly:
      return severity == DiagnosticSeverity::warning || severity == DiagnosticSeverity::error ||
             severity == DiagnosticSeverity::critical;
    case DiagnosticLogLevel::verbose:
      return true;
  }
  return false;
}

bool allowsEvent(DiagnosticLogLevel level, std::string_view eventName) {
  switch (level) {
    case DiagnosticLogLevel::off:
      return false;
    case DiagnosticLogLevel::errorsOnly:
      return DiagnosticLogSwitch::isErrorEventName(eventName);
    case DiagnosticLogLevel::verbose:
      return true;
  }
  return false;
}

// --- The switch ----------------------------------------------------------------------------------------

DiagnosticLogSwitch::DiagnosticLogSwitch() : storedLevel_(defaultLevel()) {}

DiagnosticLogSwitch::DiagnosticLogSwitch(DiagnosticLogLevel level) : storedLevel_(level) {}

DiagnosticLogLevel DiagnosticLogSwitch::level() const {
  const std::lock_guard guard(lock_);
  return storedLevel_;
}

void DiagnosticLogSwitch::setLevel(DiagnosticLogLevel level) {
  const std::lock_guard guard(lock_);
  storedLevel_ = level;
}

DiagnosticLogSwitch& DiagnosticLogSwitch::shared() {
  // Never destroyed, so that writers running during static destruction still find it.
  static DiagnosticLogSwitch* const instance = new DiagnosticLogSwitch();
  return *instance;
}

DiagnosticLogLevel DiagnosticLogSwitch::current() { return shared().level(); }

void DiagnosticLogSwitch::setCurrent(DiagnosticLogLevel level) { shared().setLevel(level); }

namespace {

DiagnosticLogLevel levelNamedBy(std::optional<std::string_view> value) {
  if (!value) return DiagnosticLogLevel::verbose;
  return parseDiagnosticLogLevel(text::trim(*value)).value_or(DiagnosticLogLevel::verbose);
}

}  // namespace

DiagnosticLogLevel DiagnosticLogSwitch::defaultLevel(const Environment& environment) {
  const auto found = environment.find(std::string(kEnvironmentVariable));
  if (found == environment.end()) return levelNamedBy(std::nullopt);
  return levelNamedBy(std::string_view(found->second));
}

DiagnosticLogLevel DiagnosticLogSwitch::defaultLevel() {
  const char* value = std::getenv(std::string(kEnvironmentVariable).c_str());
  if (value == nullptr) return levelNamedBy(std::nullopt);
  return levelNamedBy(std::string_view(value));
}

bool DiagnosticLogSwitch::isErrorEventName(std::string_view eventName) {
  // Full Unicode lower-casing; ASCII names (all the program's) take the short way.
  const std::string lowered =
      text::isAscii(eventName) ? text::asciiLower(eventName) : text::toLower(eventName);
  for (const std::string_view keyword : errorKeywords) {
    if (lowered.find(keyword) != std::string::npos) return true;
  }
  return false;
}

// --- The line writer -------------------------------------------------------------------------------

namespace {

void writeToStandardError(std::string_view line) {
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to report a failure of the diagnostic channel itself
    }
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

Instant systemNow() {
  const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  return Instant::fromSecondsSince1970(std::chrono::duration<double>(sinceEpoch).count());
}

struct OutputSlot {
  std::mutex lock;
  std::shared_ptr<const DiagnosticLogOutput> output =
      std::make_shared<const DiagnosticLogOutput>(standardErrorLogOutput());
};

OutputSlot& outputSlot() {
  static OutputSlot* const slot = new OutputSlot();  // never destroyed, like the switch
  return *slot;
}

std::shared_ptr<const DiagnosticLogOutput> currentOutput() {
  OutputSlot& slot = outputSlot();
  const std::lock_guard guard(slot.lock);
  return slot.output;
}

// Logging never throws into its caller: a time source that fails or gives an instant that cannot be
// written falls back to the system clock, and a failing sink loses the line.
void emit(std::string_view tag, std::string_view text) {
  const auto output = currentOutput();
  try {
    std::string line;
    try {
      line = formatLogLine(output->now(), tag, text);
    } catch (...) {
      line = formatLogLine(systemNow(), tag, text);
    }
    output->write(line);
  } catch (...) {
  }
}

}  // namespace

DiagnosticLogOutput standardErrorLogOutput() { return DiagnosticLogOutput{writeToStandardError, systemNow}; }

DiagnosticLogOutput replaceLogOutput(DiagnosticLogOutput output) {
  if (!output.write) output.write = writeToStandardError;
  if (!output.now) output.now = systemNow;
  auto replacement = std::make_shared<const DiagnosticLogOutput>(std::move(output));
  OutputSlot& slot = outputSlot();
  const std::lock_guard guard(slot.lock);
  std::swap(slot.output, replacement);
  return *replacement;
}

std::string formatLogLine(Instant at, std::string_view tag, std::string_view text) {
  std::string line = at.iso8601();
  line.reserve(line.size() + tag.size() + text.size() + 5);
  line += " [";
  line += tag;
  line += "] ";
  line += text;
  line.push_back('\n');
  return line;
}

void writeLog(DiagnosticSeverity severity, std::string_view tag, std::string_view text) {
  if (!allows(DiagnosticLogSwitch::current(), severity)) return;
  emit(tag, text);
}

void writeLogEvent(std::string_view tag, std::string_view eventName, std::string_view text) {
  if (!allowsEvent(DiagnosticLogSwitch::current(), eventName)) return;
  if (text.empty()) {
    emit(tag, eventName);
    return;
  }
  std::string body(eventName);
  body.push_back(' ');
  body += text;
  emit(tag, body);
}

}  // namespace orv::kit
