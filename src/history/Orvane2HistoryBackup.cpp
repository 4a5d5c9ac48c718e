#include "history/Orvane2HistoryBackup.h"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>

#include "kit/FileError.h"
#include "kit/Files.h"
#include "kit/Service.h"
#include "kit/Sqlite.h"

namespace orv::history {

namespace {

std::string_view backupWord(Orvane2BackupError::Case failureCase) {
  switch (failureCase) {
    case Orvane2BackupError::Case::cannotOpen:
      return "cannotOpen";
    case Orvane2BackupError::Case::integrityFailed:
      return "integrityFailed";
    case Orvane2BackupError::Case::backupFailed:
      return "backupFailed";
    case Orvane2BackupError::Case::io:
      return "io";
  }
  return "io";
}

constexpr std::chrono::milliseconds kBusyTimeout{5000};

std::filesystem::path withSuffix(const std::filesystem::path& path, std::string_view suffix) {
  return std::filesystem::path(path.string() + std::string(suffix));
}

void removeSidecarFiles(const std::filesystem::path& path, kit::FileSystem& fs) {
  fs.unlink(withSuffix(path, "-wal"));
  fs.unlink(withSuffix(path, "-shm"));
}

void removeDatabaseFiles(const std::filesystem::path& path, kit::FileSystem& fs) {
  fs.unlink(path);
  removeSidecarFiles(path, fs);
}

std::string describe(const kit::sqlite::Error& error) {
  return std::to_string(error.resultCode()) + ": " + error.message();
}

// The copy through SQLite's online backup, into a target that it makes.
void onlineBackup(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::optional<kit::sqlite::Database> source;
  try {
    kit::sqlite::OpenOptions options;
    options.busyTimeout = kBusyTimeout;
    options.foreignKeys = false;
    source.emplace(kit::sqlite::Database::openReadOnly(from, options));
  } catch (const std::exception&) {
    throw Orvane2BackupError(Orvane2BackupError::Case::cannotOpen, "源: " + from.string());
  }
  try {
    source->backupTo(to);
  } catch (const kit::FileError&) {
    throw Orvane2BackupError(Orvane2BackupError::Case::cannotOpen, "目标: " + to.string());
  } catch (const kit::sqlite::Error& error) {
    if (error.errorCase() == kit::sqlite::ErrorCase::cantOpen)
      throw Orvane2BackupError(Orvane2BackupError::Case::cannotOpen, "目标: " + to.string());
    throw Orvane2BackupError(Orvane2BackupError::Case::backupFailed, "backup_step rc=" + describe(error));
  }
}

// Puts the checked temporary file in the destination's place in one step (a rename over it) and makes
// the rename durable.
void atomicReplace(const std::filesystem::path& temporary, const std::filesystem::path& destination,
                   kit::FileSystem& fs) {
  const auto folder = destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
  kit::FileStatus status;
  if (fs.stat(destination, status, false) != 0) kit::ensureDirectory(folder, fs);
  if (const int rc = fs.rename(temporary, destination); rc < 0)
    throw kit::FileError::fromSystem(-rc, destination, "rename");
  if (const int rc = fs.fsyncDirectory(folder); rc < 0) throw kit::FileError::fromSystem(-rc, folder, "fsync");
}

// One lock per destination, for every backup and restore of the process.
std::shared_ptr<std::mutex> lockFor(const std::filesystem::path& destination) {
  static std::mutex registryMutex;
  static std::map<std::filesystem::path, std::weak_ptr<std::mutex>> registry;
  const auto key = std::filesystem::absolute(destination).lexically_normal();
  std::lock_guard lock(registryMutex);
  std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
  if (auto existing = registry[key].lock()) return existing;
  auto created = std::make_shared<std::mutex>();
  registry[key] = created;
  return created;
}

}  // namespace

Orvane2BackupError::Orvane2BackupError(Case failureCase, std::string message)
    : kit::Error(std::string(backupWord(failureCase)), std::move(message)), case_(failureCase) {}

namespace {

// Opens an existing database read-write without creating it and leaves its journal mode alone; no
// value when the file is not a database or its header is damaged. Throws io or cannotOpen.
std::optional<kit::sqlite::Database> openForCheck(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    throw Orvane2BackupError(Orvane2BackupError::Case::io, "库文件不存在: " + path.string());
  try {
    kit::sqlite::OpenOptions options;
    options.create = false;
    options.walJournal = false;  // the journal mode stays as the file has it
    options.foreignKeys = false;
    options.synchronous = kit::sqlite::Synchronous::normal;
    options.busyTimeout = kBusyTimeout;
    return kit::sqlite::Database::open(path, options);
  } catch (const kit::sqlite::Error& error) {
    if (error.isCorrupt()) return std::nullopt;  // not a database, or a damaged header
    throw Orvane2BackupError(Orvane2BackupError::Case::cannotOpen, error.message().empty() ? "open failed" : error.message());
  } catch (const std::exception& error) {
    throw Orvane2BackupError(Orvane2BackupError::Case::cannotOpen, error.what());
  }
}

// The draws an existing backup holds; 0 when there is none, or it cannot be read as a history.
std::int64_t drawsKeptIn(const std::filesystem::path& backup) {
  try {
    struct stat info {};
    if (::stat(backup.c_str(), &info) != 0) return 0;
    return Orvane2HistoryBackup::drawCount(backup).value_or(0);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

bool Orvane2HistoryBackup::integrityCheck(const std::filesystem::path& path) {
  std::optional<kit::sqlite::Database> db = openForCheck(path);
  if (!db) return false;

  std::optional<kit::sqlite::Statement> statement;
  try {
    statement.emplace(db->prepare("PRAGMA integrity_check"));
  } catch (const kit::sqlite::Error& error) {
    if (error.isCorrupt()) return false;
    throw Orvane2BackupError(Orvane2BackupError::Case::io, "integrity_check 无法执行 rc=" + describe(error));
  }
  try {
    if (!statement->step()) {
      throw Orvane2BackupError(Orvane2BackupError::Case::io, "integrity_check 无结果 rc=101: no row");
    }
    const auto text = statement->isNull(0) ? std::nullopt : std::optional<std::string>(statement->columnText(0));
    if (!text) throw Orvane2BackupError(Orvane2BackupError::Case::io, "integrity_check 无结果 rc=100: null");
    return *text == "ok";
  } catch (const kit::sqlite::Error& error) {
    if (error.isCorrupt()) return false;
    throw Orvane2BackupError(Orvane2BackupError::Case::io, "integrity_check 无结果 rc=" + describe(error));
  }
}

std::optional<std::int64_t> Orvane2HistoryBackup::drawCount(const std::filesystem::path& path) {
  std::optional<kit::sqlite::Database> db = openForCheck(path);
  if (!db) throw Orvane2BackupError(Orvane2BackupError::Case::io, "库文件不是数据库: " + path.string());
  try {
    auto table = db->prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'draws'");
    if (!table.step() || table.columnInt64(0) == 0) return std::nullopt;
    auto count = db->prepare("SELECT COUNT(*) FROM draws");
    if (!count.step()) throw Orvane2BackupError(Orvane2BackupError::Case::io, "draws 计数无结果");
    return count.columnInt64(0);
  } catch (const kit::sqlite::Error& error) {
    throw Orvane2BackupError(Orvane2BackupError::Case::io, "draws 计数无法执行 rc=" + describe(error));
  }
}

bool Orvane2HistoryBackup::baseHoldsItsHistory(const std::filesystem::path& base, const std::filesystem::path& backup) {
  const auto held = drawCount(base);
  if (!held) return false;
  return *held > 0 || drawsKeptIn(backup) == 0;
}

void Orvane2HistoryBackup::backup(const std::filesystem::path& from, const std::filesystem::path& to,
                                  kit::FileSystem& fileSystem) {
  const auto destinationLock = lockFor(to);
  std::lock_guard serialised(*destinationLock);

  if (!integrityCheck(from)) {
    throw Orvane2BackupError(Orvane2BackupError::Case::integrityFailed, "基础库完整性检查未通过，拒绝备份（保护旧备份）");
  }
  // A sound file can still be the wrong one: a base emptied, or one that lost its draws, would wipe
  // the history the old backup keeps. The base only ever grows, so a backup holding more stays.
  if (drawsKeptIn(to) > drawCount(from).value_or(0)) {
    throw Orvane2BackupError(Orvane2BackupError::Case::integrityFailed, "基础库开奖记录少于现有备份，拒绝备份（保护旧备份）");
  }
  const auto temporary = withSuffix(to, backupSuffix);
  removeDatabaseFiles(temporary, fileSystem);
  onlineBackup(from, temporary);
  if (!integrityCheck(temporary)) {
    removeDatabaseFiles(temporary, fileSystem);
    throw Orvane2BackupError(Orvane2BackupError::Case::backupFailed, "生成的备份完整性检查未通过");
  }
  atomicReplace(temporary, to, fileSystem);
  removeSidecarFiles(to, fileSystem);
  removeDatabaseFiles(temporary, fileSystem);
}

void Orvane2HistoryBackup::restore(const std::filesystem::path& from, const std::filesystem::path& to,
                                   kit::FileSystem& fileSystem) {
  const auto destinationLock = lockFor(to);
  std::lock_guard serialised(*destinationLock);

  if (!integrityCheck(from)) {
    throw Orvane2BackupError(Orvane2BackupError::Case::integrityFailed, "备份完整性检查未通过，拒绝恢复");
  }
  const auto temporary = withSuffix(to, restoreSuffix);
  removeDatabaseFiles(temporary, fileSystem);
  onlineBackup(from, temporary);
  atomicReplace(temporary, to, fileSystem);
  removeSidecarFiles(to, fileSystem);
  removeDatabaseFiles(temporary, fileSystem);
}

asio::awaitable<void> Orvane2HistoryBackup::backupOnPool(asio::any_io_executor pool, std::filesystem::path from,
                                                         std::filesystem::path to) {
  co_await kit::runBlocking(std::move(pool), [from, to] { backup(from, to); });
}

asio::awaitable<bool> Orvane2HistoryBackup::integrityCheckOnPool(asio::any_io_executor pool,
                                                                 std::filesystem::path path) {
  co_return co_await kit::runBlocking(std::move(pool), [path] { return integrityCheck(path); });
}

asio::awaitable<bool> Orvane2HistoryBackup::baseHoldsItsHistoryOnPool(asio::any_io_executor pool,
                                                                      std::filesystem::path base,
                                                                      std::filesystem::path backup) {
  co_return co_await kit::runBlocking(std::move(pool), [base, backup] { return baseHoldsItsHistory(base, backup); });
}

}  // namespace orv::history
