#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "kit/Asio.h"
#include "kit/Error.h"
#include "kit/FileSystem.h"

namespace orv::history {

// code() "cannotOpen", "integrityFailed", "backupFailed" or "io"; message() the text.
class Orvane2BackupError : public kit::Error {
 public:
  enum class Case { cannotOpen, integrityFailed, backupFailed, io };

  Orvane2BackupError(Case failureCase, std::string message);
  Case failureCase() const noexcept { return case_; }

  friend bool operator==(const Orvane2BackupError& a, const Orvane2BackupError& b) {
    return a.case_ == b.case_ && a.message() == b.message();
  }

 private:
  Case case_;
};

// Checked online backups of a draw history database: a good old backup is never replaced by a bad
// copy. The source is checked, copied to "<destination>.new" through SQLite's online backup, the copy
// checked, and only then renamed over the destination. A database's "-wal" and "-shm" files count as
// part of it. Blocking: callers run these on the blocking pool (backupOnPool).
//
// Backups (and restores) to one destination run one at a time within the process: two callers would
// otherwise share the ".new" file, and one could rename the other's half-made copy over the good backup.
class Orvane2HistoryBackup {
 public:
  Orvane2HistoryBackup() = delete;

  // True when the database at the path is healthy, false when it is damaged or not a database. Opens
  // read-write without creating and leaves the journal mode alone. Throws io ("库文件不存在: " + path,
  // or a check that cannot run) or cannotOpen.
  static bool integrityCheck(const std::filesystem::path& path);
  // The rows of the draws table of a history database; nothing when it has no draws table. Throws
  // io (also for a file that is not a database) or cannotOpen.
  static std::optional<std::int64_t> drawCount(const std::filesystem::path& path);
  // Whether a base history that passed its integrity check holds a history at all: it has its draws
  // table, and it is not empty while the backup beside it holds draws (a base emptied, or replaced by
  // an empty file). A missing or unreadable backup is no evidence. Throws as drawCount for the base.
  static bool baseHoldsItsHistory(const std::filesystem::path& base, const std::filesystem::path& backup);
  // Throws Orvane2BackupError, or kit::FileError when the final replacement fails. A source with
  // fewer draws than the existing backup is refused with integrityFailed and the backup kept.
  static void backup(const std::filesystem::path& from, const std::filesystem::path& to,
                     kit::FileSystem& fileSystem = kit::FileSystem::real());
  // Copies a checked backup over a live database (no connection to it may be open meanwhile).
  static void restore(const std::filesystem::path& from, const std::filesystem::path& to,
                      kit::FileSystem& fileSystem = kit::FileSystem::real());

  // backup() on a blocking pool.
  static asio::awaitable<void> backupOnPool(asio::any_io_executor pool, std::filesystem::path from,
                                            std::filesystem::path to);
  static asio::awaitable<bool> integrityCheckOnPool(asio::any_io_executor pool, std::filesystem::path path);
  static asio::awaitable<bool> baseHoldsItsHistoryOnPool(asio::any_io_executor pool, std::filesystem::path base,
                                                         std::filesystem::path backup);

  static constexpr std::string_view backupSuffix = ".new";
  static constexpr std::string_view restoreSuffix = ".restore";
};

}  // namespace orv::history
