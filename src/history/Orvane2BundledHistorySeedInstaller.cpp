#include "history/Orvane2BundledHistorySeedInstaller.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "kit/FileError.h"
#include "kit/Files.h"
#include "kit/Sqlite.h"
#include "kit/Text.h"

namespace orv::history {

namespace {

using SeedError = Orvane2BundledHistorySeedError;
namespace sqlite = kit::sqlite;

std::string_view seedWord(SeedError::Case failureCase) {
  switch (failureCase) {
    case SeedError::Case::seedMissing:
      return "seedMissing";
    case SeedError::Case::cannotOpen:
      return "cannotOpen";
    case SeedError::Case::integrityFailed:
      return "integrityFailed";
    case SeedError::Case::invalidSchema:
      return "invalidSchema";
    case SeedError::Case::emptyHistory:
      return "emptyHistory";
    case SeedError::Case::incompleteRange:
      return "incompleteRange";
  }
  return "invalidSchema";
}

struct SeedColumn {
  std::int64_t position = 0;
  std::string name;
  std::string type;
  bool isNotNull = false;
  std::optional<std::string> defaultValue;
  std::int64_t primaryKeyPosition = 0;

  friend bool operator==(const SeedColumn&, const SeedColumn&) = default;
};

const std::vector<SeedColumn>& expectedDrawColumns() {
  static const std::vector<SeedColumn> columns = {
      {0, "period", "INTEGER", false, std::nullopt, 1}, {1, "open_at", "INTEGER", true, std::nullopt, 0},
      {2, "biz_day", "TEXT", true, std::nullopt, 0},    {3, "raw20", "TEXT", true, std::nullopt, 0},
      {4, "ball1", "INTEGER", true, std::nullopt, 0},   {5, "ball2", "INTEGER", true, std::nullopt, 0},
      {6, "ball3", "INTEGER", true, std::nullopt, 0},   {7, "sum", "INTEGER", true, std::nullopt, 0},
      {8, "size", "TEXT", true, std::nullopt, 0},       {9, "parity", "TEXT", true, std::nullopt, 0},
      {10, "extreme", "TEXT", true, std::nullopt, 0},   {11, "leopard", "INTEGER", true, std::nullopt, 0},
      {12, "combo", "TEXT", true, std::nullopt, 0},     {13, "source", "TEXT", true, std::nullopt, 0},
  };
  return columns;
}

const std::vector<SeedColumn>& expectedKnownAbsentColumns() {
  static const std::vector<SeedColumn> columns = {
      {0, "period", "INTEGER", false, std::nullopt, 1},
      {1, "note", "TEXT", true, std::nullopt, 0},
  };
  return columns;
}

// Every query of the validation: any failure is invalidSchema.
template <class Body>
auto query(Body body) {
  try {
    return body();
  } catch (const sqlite::Error&) {
    throw SeedError(SeedError::Case::invalidSchema);
  }
}

std::optional<std::string> textOf(const sqlite::Statement& statement, int column) {
  switch (statement.columnType(column)) {
    case sqlite::ColumnType::null:
      return std::nullopt;
    case sqlite::ColumnType::text:
      return statement.columnText(column);
    case sqlite::ColumnType::integer:
      return std::to_string(statement.columnInt64(column));
    default:
      throw SeedError(SeedError::Case::invalidSchema);
  }
}

std::int64_t integerOf(const sqlite::Statement& statement, int column) {
  if (statement.columnType(column) != sqlite::ColumnType::integer) throw SeedError(SeedError::Case::invalidSchema);
  return statement.columnInt64(column);
}

std::vector<SeedColumn> columnsOf(sqlite::Statement statement) {
  std::vector<SeedColumn> columns;
  while (statement.step()) {
    SeedColumn column;
    column.position = integerOf(statement, 0);
    const auto name = textOf(statement, 1);
    const auto type = textOf(statement, 2);
    if (!name || !type) throw SeedError(SeedError::Case::invalidSchema);
    column.name = *name;
    column.type = kit::text::asciiUpper(*type);
    column.isNotNull = integerOf(statement, 3) == 1;
    column.defaultValue = textOf(statement, 4);
    column.primaryKeyPosition = integerOf(statement, 5);
    columns.push_back(std::move(column));
  }
  return columns;
}

std::vector<std::string> textValues(sqlite::Statement statement) {
  std::vector<std::string> values;
  while (statement.step()) {
    auto value = textOf(statement, 0);
    if (!value) throw SeedError(SeedError::Case::invalidSchema);
    values.push_back(std::move(*value));
  }
  return values;
}

std::optional<std::int64_t> optionalInteger(sqlite::Statement statement) {
  if (!statement.step()) throw SeedError(SeedError::Case::invalidSchema);
  if (statement.isNull(0)) return std::nullopt;
  return integerOf(statement, 0);
}

std::int64_t integer(sqlite::Statement statement) {
  const auto value = optionalInteger(std::move(statement));
  if (!value) throw SeedError(SeedError::Case::invalidSchema);
  return *value;
}

bool exists(const std::filesystem::path& path, kit::FileSystem& fs) {
  kit::FileStatus status;
  return fs.stat(path, status, false) == 0;
}

template <class Call>
auto retrying(Call call) {
  for (;;) {
    auto rc = call();
    if (rc != -EINTR) return rc;
  }
}

// Copies the seed's bytes into a new file (O_EXCL, 0600) and flushes them to disk.
void copyFile(const std::filesystem::path& from, const std::filesystem::path& to, kit::FileSystem& fs) {
  const int in = retrying([&] { return fs.open(from, O_RDONLY | O_CLOEXEC, 0); });
  if (in < 0) throw kit::FileError::fromSystem(-in, from, "open");
  const int out = retrying([&] { return fs.open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600); });
  if (out < 0) {
    fs.close(in);
    throw kit::FileError::fromSystem(-out, to, "open");
  }
  auto fail = [&](int error, const std::filesystem::path& path, std::string_view operation) {
    fs.close(in);
    fs.close(out);
    throw kit::FileError::fromSystem(error, path, operation);
  };
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const auto n = fs.read(in, buffer.data(), buffer.size());
    if (n == -EINTR) continue;
    if (n < 0) fail(static_cast<int>(-n), from, "read");
    if (n == 0) break;
    std::size_t written = 0;
    while (written < static_cast<std::size_t>(n)) {
      const auto w = fs.write(out, buffer.data() + written, static_cast<std::size_t>(n) - written);
      if (w == -EINTR) continue;
      if (w < 0) fail(static_cast<int>(-w), to, "write");
      written += static_cast<std::size_t>(w);
    }
  }
  if (const int rc = fs.fchmod(out, 0600); rc < 0) fail(-rc, to, "fchmod");
  if (const int rc = fs.fsync(out); rc < 0) fail(-rc, to, "fsync");
  fs.close(in);
  if (const int rc = fs.close(out); rc < 0) throw kit::FileError::fromSystem(-rc, to, "close");
}

}  // namespace

Orvane2BundledHistorySeedError::Orvane2BundledHistorySeedError(Case failureCase)
    : kit::Error(std::string(seedWord(failureCase))), case_(failureCase) {}

Orvane2BundledHistorySeedSummary Orvane2BundledHistorySeedInstaller::validate(const std::filesystem::path& seedURL) {
  if (!exists(seedURL, kit::FileSystem::real())) throw SeedError(SeedError::Case::seedMissing);

  std::optional<sqlite::Database> db;
  try {
    sqlite::OpenOptions options;
    options.immutable = true;
    options.foreignKeys = false;
    db.emplace(sqlite::Database::open(std::filesystem::absolute(seedURL), options));
  } catch (const sqlite::Error& error) {
    // A file that is not a database fails its first query: a schema that cannot be read.
    if (error.isCorrupt()) throw SeedError(SeedError::Case::invalidSchema);
    throw SeedError(SeedError::Case::cannotOpen);
  } catch (const std::exception&) {
    throw SeedError(SeedError::Case::cannotOpen);
  }

  const auto quick = query([&] { return textValues(db->prepare("PRAGMA quick_check")); });
  if (quick.empty()) throw SeedError(SeedError::Case::invalidSchema);
  if (quick.front() != "ok") throw SeedError(SeedError::Case::integrityFailed);

  const auto tables = query([&] {
    return textValues(db->prepare(
        "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"));
  });
  if (tables != std::vector<std::string>{"draws", "known_absent"}) throw SeedError(SeedError::Case::invalidSchema);

  const auto others = query([&] {
    return textValues(db->prepare(
        "SELECT type || ':' || name FROM sqlite_schema "
        "WHERE NOT (type = 'table' AND name IN ('draws', 'known_absent')) "
        "AND NOT (type = 'index' AND name LIKE 'sqlite_autoindex_%' AND sql IS NULL) "
        "ORDER BY type, name"));
  });
  if (!others.empty()) throw SeedError(SeedError::Case::invalidSchema);

  if (query([&] { return columnsOf(db->prepare("PRAGMA table_info(draws)")); }) != expectedDrawColumns())
    throw SeedError(SeedError::Case::invalidSchema);
  if (query([&] { return columnsOf(db->prepare("PRAGMA table_info(known_absent)")); }) !=
      expectedKnownAbsentColumns())
    throw SeedError(SeedError::Case::invalidSchema);

  Orvane2BundledHistorySeedSummary summary;
  summary.drawCount = query([&] { return integer(db->prepare("SELECT COUNT(*) FROM draws")); });
  summary.knownAbsentCount = query([&] { return integer(db->prepare("SELECT COUNT(*) FROM known_absent")); });
  if (summary.drawCount < 1) throw SeedError(SeedError::Case::emptyHistory);
  const auto minimum = query([&] { return optionalInteger(db->prepare("SELECT MIN(period) FROM draws")); });
  const auto maximum = query([&] { return optionalInteger(db->prepare("SELECT MAX(period) FROM draws")); });
  if (!minimum || !maximum) throw SeedError(SeedError::Case::emptyHistory);
  summary.minimumPeriod = *minimum;
  summary.maximumPeriod = *maximum;
  const auto overlap = query([&] {
    return integer(db->prepare(
        "SELECT COUNT(*) FROM known_absent INNER JOIN draws ON draws.period = known_absent.period"));
  });

  // Checked arithmetic: a range or a count beyond 64 bits cannot be accounted for.
  std::int64_t span = 0;
  std::int64_t accounted = 0;
  const bool overflow = __builtin_sub_overflow(summary.maximumPeriod, summary.minimumPeriod, &span) ||
                        __builtin_add_overflow(span, std::int64_t{1}, &span) ||
                        __builtin_add_overflow(summary.drawCount, summary.knownAbsentCount, &accounted);
  if (overflow || overlap != 0 || summary.maximumPeriod < summary.minimumPeriod || accounted != span)
    throw SeedError(SeedError::Case::incompleteRange);
  return summary;
}

bool Orvane2BundledHistorySeedInstaller::installIfNeeded(const std::filesystem::path& seedURL,
                                                         const std::filesystem::path& destinationURL,
                                                         kit::FileSystem& fileManager) {
  auto& fs = fileManager;
  if (exists(destinationURL, fs)) return false;
  if (!exists(seedURL, fs)) throw SeedError(SeedError::Case::seedMissing);
  validate(seedURL);

  const auto folder = destinationURL.has_parent_path() ? destinationURL.parent_path() : std::filesystem::path(".");
  kit::ensureDirectory(folder, fs);
  const auto temporary = folder / temporaryFileName;
  if (exists(temporary, fs)) {
    if (const int rc = fs.unlink(temporary); rc < 0) throw kit::FileError::fromSystem(-rc, temporary, "unlink");
  }
  copyFile(seedURL, temporary, fs);
  try {
    validate(temporary);
  } catch (const SeedError&) {
    fs.unlink(temporary);
    throw;
  }
  if (const int rc = fs.renameNoReplace(temporary, destinationURL); rc < 0)
    throw kit::FileError::fromSystem(-rc, destinationURL, "rename");
  if (const int rc = fs.fsyncDirectory(folder); rc < 0) throw kit::FileError::fromSystem(-rc, folder, "fsync");
  return true;
}

}  // namespace orv::history
