#include "scheduler/SchedulerLedger.h"

#include <atomic>
#include <cmath>
#include <ctime>

#include "kit/Files.h"
#include "scheduler/SchedulerError.h"

namespace orv::scheduler {

namespace {

using kit::sqlite::Sql;
using kit::sqlite::Transaction;

std::atomic<SchedulerLedger::CrashPoint::Hook> installedCrashHook{nullptr};

[[noreturn]] void storageFailure() { throw SchedulerError(SchedulerError::Kind::storage); }

constexpr Sql kCreateFrozenCommands =
    "CREATE TABLE IF NOT EXISTS frozen_commands (command_id TEXT PRIMARY KEY, batch_id TEXT NOT NULL, body TEXT NOT NULL)";
constexpr Sql kCreateSubmissionAttempts =
    "CREATE TABLE IF NOT EXISTS submission_attempts (id TEXT PRIMARY KEY, body TEXT NOT NULL)";
constexpr Sql kCreateReceiptItems =
    "CREATE TABLE IF NOT EXISTS receipt_items (id INTEGER PRIMARY KEY, batch_id TEXT NOT NULL, body TEXT NOT NULL)";
constexpr Sql kCreateManualActions =
    "CREATE TABLE IF NOT EXISTS manual_actions (id INTEGER PRIMARY KEY, batch_id TEXT NOT NULL, body TEXT NOT NULL)";
constexpr Sql kCreateQuotaRequests =
    "CREATE TABLE IF NOT EXISTS quota_requests (group_id TEXT NOT NULL, request_id TEXT NOT NULL, "
    "PRIMARY KEY(group_id,request_id))";
constexpr Sql kCreatePreferences = "CREATE TABLE IF NOT EXISTS preferences (id TEXT PRIMARY KEY, body TEXT NOT NULL)";

// The ledger's schema objects; the file carries no version of its own.
constexpr std::string_view kLedgerObjects[] = {"frozen_commands", "submission_attempts", "receipt_items",
                                               "manual_actions",  "quota_requests",      "preferences"};
constexpr kit::sqlite::OwnFile kLedgerFile{SchedulerLedger::fileName, 0, kLedgerObjects};

kit::sqlite::Database openDatabase(const std::filesystem::path& path) {
  kit::ensureDirectory(path.parent_path());
  try {
    kit::sqlite::OpenOptions options;
    options.synchronous = kit::sqlite::Synchronous::full;
    options.walJournal = true;
    options.busyTimeout = std::chrono::milliseconds(5000);
    options.own = &kLedgerFile;  // another program's or a newer version's file is refused untouched
    auto db = kit::sqlite::Database::open(path, options);
    for (const Sql sql : {kCreateFrozenCommands, kCreateSubmissionAttempts, kCreateReceiptItems, kCreateManualActions,
                          kCreateQuotaRequests, kCreatePreferences}) {
      db.exec(sql);
    }
    return db;
  } catch (const kit::sqlite::Error& error) {
    // Another program's or a newer file, a symbolic link in its place, a damaged file: each named.
    throw SchedulerError(SchedulerError::Kind::storage,
                         kit::sqlite::openFailureText(SchedulerLedger::fileName, error));
  }
}

std::vector<std::string> textsOf(kit::sqlite::Statement& statement) {
  std::vector<std::string> out;
  while (statement.step()) {
    if (statement.columnType(0) != kit::sqlite::ColumnType::text) storageFailure();
    out.push_back(statement.columnText(0));
  }
  return out;
}

// "yyyy-MM-ddTHH:mm:ssZ", the second the instant falls in.
std::string utcSecondText(kit::Instant instant) {
  const auto seconds = static_cast<std::time_t>(std::floor(instant.secondsSince1970));
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char buffer[32];
  const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return std::string(buffer, length);
}

}  // namespace

void SchedulerLedger::CrashPoint::install(Hook hook) noexcept {
  installedCrashHook.store(hook, std::memory_order_release);
}

void SchedulerLedger::CrashPoint::reach(std::string_view point) noexcept {
  if (const Hook hook = installedCrashHook.load(std::memory_order_acquire)) hook(point);
}

// Runs `f`, turning every SQLite failure into SchedulerError(storage).
template <class F>
auto SchedulerLedger::storageGuard(F&& f) {
  try {
    return f();
  } catch (const kit::sqlite::Error&) {
    storageFailure();
  }
}

SchedulerLedger::SchedulerLedger(const std::filesystem::path& path, const kit::Clock& clock)
    : db_(openDatabase(path)), clock_(&clock) {
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace);
}

SchedulerPreferences SchedulerLedger::preferences() {
  const auto bodies = storageGuard([&] {
    auto statement = db_.prepare("SELECT body FROM preferences WHERE id='settings'");
    return textsOf(statement);
  });
  if (bodies.empty()) return SchedulerPreferences();
  return kit::json::decodeText<SchedulerPreferences>(bodies.front());
}

void SchedulerLedger::save(const SchedulerPreferences& preferences) {
  kit::json::Value document = toJson(preferences);
  // Members a newer program stored beside ours stay: the keys we never write are carried over from the
  // stored document (one we cannot read keeps nothing).
  const auto stored = storageGuard([&] {
    auto statement = db_.prepare("SELECT body FROM preferences WHERE id='settings'");
    return textsOf(statement);
  });
  if (!stored.empty()) {
    try {
      const auto previous = kit::json::parse(stored.front());
      SchedulerPreferences full = preferences;
      if (!full.presets) full.presets = SchedulerPresets();
      kit::json::carryUnknownMembers(document, previous, toJson(full));
    } catch (const kit::json::Error&) {
    }
  }
  const std::string body = kit::json::write(document);
  storageGuard([&] {
    auto statement = db_.prepare("INSERT OR REPLACE INTO preferences VALUES ('settings', ?)");
    statement.bindText(1, body);
    statement.run();
  });
}

bool SchedulerLedger::acceptQuotaRequest(const std::string& group, const std::string& requestID) {
  return storageGuard([&] {
    auto statement = db_.prepare("INSERT OR IGNORE INTO quota_requests VALUES (?,?)");
    statement.bindText(1, group).bindText(2, requestID);
    statement.run();
    return db_.changes() == 1;
  });
}

std::vector<SchedulerBatch> SchedulerLedger::batches() {
  const auto bodies = storageGuard([&] {
    auto statement = db_.prepare("SELECT body FROM submission_attempts ORDER BY rowid DESC");
    return textsOf(statement);
  });
  std::vector<SchedulerBatch> out;
  out.reserve(bodies.size());
  for (const auto& body : bodies) out.push_back(kit::json::decodeText<SchedulerBatch>(body));
  return out;
}

std::optional<SchedulerBatch> SchedulerLedger::batch(const std::string& id) {
  const auto bodies = storageGuard([&] {
    auto statement = db_.prepare("SELECT body FROM submission_attempts WHERE id=?");
    statement.bindText(1, id);
    return textsOf(statement);
  });
  if (bodies.empty()) return std::nullopt;
  return kit::json::decodeText<SchedulerBatch>(bodies.front());
}

bool SchedulerLedger::contains(const std::string& commandID) {
  return storageGuard([&] {
    auto statement = db_.prepare("SELECT batch_id FROM frozen_commands WHERE command_id=?");
    statement.bindText(1, commandID);
    return statement.step();
  });
}

bool SchedulerLedger::freeze(const SchedulerBatch& batch) {
  std::vector<std::string> bodies;
  bodies.reserve(batch.commands.size());
  for (const auto& command : batch.commands) bodies.push_back(kit::json::encodeText(command));
  const std::string batchBody = kit::json::encodeText(batch);
  return storageGuard([&] {
    Transaction transaction(db_, Transaction::Mode::immediate);
    {
      auto known = db_.prepare("SELECT batch_id FROM frozen_commands WHERE command_id=?");
      for (const auto& command : batch.commands) {
        known.reset();
        known.bindText(1, command.command_id);
        if (known.step()) {
          known.reset();
          transaction.rollback();
          return false;
        }
      }
    }
    auto insert = db_.prepare("INSERT INTO frozen_commands VALUES (?, ?, ?)");
    for (std::size_t i = 0; i < batch.commands.size(); ++i) {
      insert.bindText(1, batch.commands[i].command_id).bindText(2, batch.id).bindText(3, bodies[i]);
      insert.run();
      CrashPoint::reach(CrashPoint::freezeCommandInserted);
    }
    auto save = db_.prepare("INSERT OR REPLACE INTO submission_attempts VALUES (?, ?)");
    save.bindText(1, batch.id).bindText(2, batchBody);
    save.run();
    CrashPoint::reach(CrashPoint::freezeWritten);
    transaction.commit();
    CrashPoint::reach(CrashPoint::freezeCommitted);
    return true;
  });
}

void SchedulerLedger::save(const SchedulerBatch& batch) {
  const std::string body = kit::json::encodeText(batch);
  storageGuard([&] {
    auto statement = db_.prepare("INSERT OR REPLACE INTO submission_attempts VALUES (?, ?)");
    statement.bindText(1, batch.id).bindText(2, body);
    statement.run();
  });
}

void SchedulerLedger::arm(const std::string& id) {
  auto stored = batch(id);
  if (!stored || stored->crossedBoundary) throw SchedulerError(SchedulerError::Kind::alreadySent);
  CrashPoint::reach(CrashPoint::armRead);
  stored->crossedBoundary = true;
  stored->state = std::string(SchedulerBatchState::pendingManual);
  stored->message = std::string(armedMessage);
  stored->updatedAt = clock_->now().since2001();
  save(*stored);
  CrashPoint::reach(CrashPoint::armSaved);
}

void SchedulerLedger::finish(const std::string& id, const std::string& state, const std::string& message,
                             const std::vector<hub::JSONValue>& items) {
  auto stored = batch(id);
  if (!stored) storageFailure();
  stored->state = state;
  stored->message = message;
  stored->receiptItems = items;
  stored->updatedAt = clock_->now().since2001();
  stored->receiptPending = true;
  const std::string batchBody = kit::json::encodeText(*stored);
  const std::string receiptBody = stored->receipt().toLine();
  storageGuard([&] {
    Transaction transaction(db_, Transaction::Mode::immediate);
    auto save = db_.prepare("INSERT OR REPLACE INTO submission_attempts VALUES (?, ?)");
    save.bindText(1, stored->id).bindText(2, batchBody);
    save.run();
    CrashPoint::reach(CrashPoint::finishBatchSaved);
    auto receipt = db_.prepare("INSERT INTO receipt_items(batch_id, body) VALUES (?, ?)");
    receipt.bindText(1, stored->id).bindText(2, receiptBody);
    receipt.run();
    CrashPoint::reach(CrashPoint::finishWritten);
    transaction.commit();
    CrashPoint::reach(CrashPoint::finishCommitted);
  });
}

void SchedulerLedger::manual(const std::string& id, const std::string& action) {
  const std::string body = kit::json::write(
      kit::json::ObjectWriter().field("action", action).field("at", utcSecondText(clock_->now())).take());
  storageGuard([&] {
    auto statement = db_.prepare("INSERT INTO manual_actions(batch_id, body) VALUES (?, ?)");
    statement.bindText(1, id).bindText(2, body);
    statement.run();
  });
}

std::int64_t SchedulerLedger::receiptSequence(const std::string& id) {
  return storageGuard([&] {
    auto statement = db_.prepare("SELECT COALESCE(MAX(id),0) FROM receipt_items WHERE batch_id=?");
    statement.bindText(1, id);
    if (!statement.step()) return std::int64_t{0};
    return statement.columnInt64(0);
  });
}

void SchedulerLedger::recover() {
  for (const auto& stored : batches()) {
    const bool unfinished =
        stored.state == SchedulerBatchState::frozen || stored.state == SchedulerBatchState::submitting ||
        (stored.state == SchedulerBatchState::pendingManual && stored.message == armedMessage);
    if (!unfinished) continue;
    if (stored.crossedBoundary) {
      finish(stored.id, std::string(SchedulerBatchState::pendingManual), std::string(recoveredCrossedMessage));
    } else {
      finish(stored.id, std::string(SchedulerBatchState::notSent), std::string(recoveredUnsentMessage));
    }
  }
}

}  // namespace orv::scheduler
