#pragma once

// The run-log export: the executor, history and platform JSON-line logs (each with its ".1"
// generation) merged into one readable document for diagnosis. Every field passes the executor log
// filter and every event name is scrubbed before it is rendered, so a line from a writer that does not
// redact carries no token, cookie or address credential into a document meant to be handed on, and a
// value holding a line break cannot forge an entry line. Reading only; saving is the caller's business.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/FileSystem.h"
#include "kit/Instant.h"
#include "kit/TimeZone.h"

namespace orv::assistant {

namespace RunLogExport {

struct Entry {
  kit::Instant at;
  std::string source;
  std::string event;
  std::map<std::string, std::string> fields;

  // "<at> | <source> | <event>" and, with fields, " | key=value …" ordered by key.
  std::string line() const;

  friend bool operator==(const Entry&, const Entry&) = default;
};

inline constexpr double defaultWindow = 7200.0;
// At most this much of each file is read: a larger file gives its last 64 MiB from its first whole line.
inline constexpr std::size_t maximumBytesPerFile = 64u * 1024u * 1024u;
inline constexpr std::string_view heading = "# 奥凡28 运行日志（executor + history + platform 合流，时间为 UTC 毫秒）";

// "运行日志-yyyyMMdd-HHmm.txt" in the machine's own zone ($TZ, else /etc/localtime, else UTC).
std::string suggestedFileName(kit::Instant now);
std::string suggestedFileName(kit::Instant now, const kit::TimeZone& zone);
// The machine's own zone as above; nothing when none can be read (the name is then in UTC).
std::optional<kit::TimeZone> machineZone();

// The entries of the log and its ".1" generation at or after `since`: the older generation's first,
// each in line order. A missing, unreadable or ill-formed file contributes nothing.
std::vector<Entry> entries(const std::filesystem::path& fileURL, std::string_view source, kit::Instant since,
                           kit::FileSystem& fileSystem = kit::FileSystem::real());
// One line; nothing when it is not a JSON object with an event name and a readable time.
std::optional<Entry> parse(std::string_view line, std::string_view source);
// The entries of every given log, ordered by time (stable: executor, history, platform at equal times).
std::vector<Entry> merged(const std::optional<std::filesystem::path>& executorURL,
                          const std::optional<std::filesystem::path>& historyURL,
                          const std::optional<std::filesystem::path>& platformURL, kit::Instant since,
                          kit::FileSystem& fileSystem = kit::FileSystem::real());
// The document: four heading lines, an empty line, one line per entry; every line ends in "\n".
std::string render(const std::vector<Entry>& entries, kit::Instant since, kit::Instant now);

}  // namespace RunLogExport

}  // namespace orv::assistant
