#include "distributor/DistributorJournal.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "distributor/DistributorWireError.h"
#include "kit/Clock.h"
#include "kit/Files.h"
#include "kit/Service.h"
#include "kit/Text.h"
#include "kit/Uuid.h"

namespace orv::distributor {

namespace DistributorJournalCrashPoint {
namespace {
std::atomic<Hook> installedHook{nullptr};
}  // namespace
void install(Hook hook) noexcept { installedHook.store(hook, std::memory_order_release); }
void reach(std::string_view point) noexcept {
  if (const Hook hook = installedHook.load(std::memory_order_acquire)) hook(point);
}
}  // namespace DistributorJournalCrashPoint

namespace {

using kit::sqlite::Database;
using kit::sqlite::Sql;
using kit::sqlite::Statement;
using kit::sqlite::Transaction;
namespace JournalState = DistributorCycleState;
namespace JournalNote = DistributorCycleNote;

// The schema, run in this order on every opening; it only makes what is missing.
constexpr Sql kJournalSchema[] = {
    "PRAGMA journal_mode=WAL",
    "PRAGMA synchronous=FULL",
    "CREATE TABLE IF NOT EXISTS cycles (id TEXT PRIMARY KEY, group_id TEXT NOT NULL, plan_id TEXT NOT NULL, "
    "body TEXT NOT NULL, UNIQUE(group_id, plan_id))",
    "CREATE TABLE IF NOT EXISTS receipts (group_id TEXT NOT NULL, message_id TEXT NOT NULL, cycle_id TEXT "
    "NOT NULL, "
    "body TEXT NOT NULL, PRIMARY KEY(group_id,message_id))",
    "CREATE TABLE IF NOT EXISTS result_outbox (receipt_id TEXT PRIMARY KEY, group_id TEXT NOT NULL, "
    "plan_id TEXT NOT NULL, body TEXT NOT NULL, UNIQUE(group_id,plan_id))",
    "CREATE INDEX IF NOT EXISTS receipts_cycle ON receipts(cycle_id)",
    "CREATE INDEX IF NOT EXISTS cycles_runtime ON cycles(group_id,json_extract(body,'$.state'))",
    "CREATE INDEX IF NOT EXISTS cycles_recovery ON cycles(json_extract(body,'$.state'))",
};

// The journal's schema objects; the file carries no version of its own.
constexpr std::string_view kJournalObjects[] = {"cycles",         "receipts",       "result_outbox",
                                                "receipts_cycle", "cycles_runtime", "cycles_recovery"};
constexpr kit::sqlite::OwnFile kJournalFile{"distributor.sqlite", 0, kJournalObjects};

// Both connections wait this long for a lock that another connection holds before a statement fails.
constexpr std::chrono::milliseconds kJournalBusyTimeout{5000};
constexpr std::int64_t kJournalResendBatch = 100;

DistributorWireError journalError(std::string_view text) {
  return DistributorWireError::invalid(std::string(text));
}

Statement journalPrepare(Database& db, Sql sql, std::string_view failure) {
  try {
    return db.prepare(sql);
  } catch (const kit::sqlite::Error&) {
    throw journalError(failure);
  }
}

void journalBind(Statement& statement, std::initializer_list<std::string_view> values,
                 std::string_view failure) {
  try {
    int index = 0;
    for (const std::string_view value : values) statement.bindText(++index, value);
  } catch (const kit::sqlite::Error&) {
    throw journalError(failure);
  }
}

// The text of the first column of every row; `rowFailure` for a NULL, a value that is not text or a
// failing step.
std::vector<std::string> journalRows(Statement& statement, std::string_view rowFailure) {
  std::vector<std::string> rows;
  try {
    while (statement.step()) {
      if (statement.columnType(0) != kit::sqlite::ColumnType::text) throw journalError(rowFailure);
      rows.push_back(statement.columnText(0));
    }
  } catch (const kit::sqlite::Error&) {
    throw journalError(rowFailure);
  }
  return rows;
}

// An immediate transaction; failing to begin or to commit is "journal write". Going away uncommitted
// rolls back (a failed rollback is ignored).
class JournalImmediate {
 public:
  explicit JournalImmediate(Database& db) {
    try {
      transaction_.emplace(db, Transaction::Mode::immediate);
    } catch (const kit::sqlite::Error&) {
      throw journalError("journal write");
    }
  }
  void commit() {
    try {
      transaction_->commit();
    } catch (const kit::sqlite::Error&) {
      throw journalError("journal write");
    }
  }

 private:
  std::optional<Transaction> transaction_;
};

// The text form of a data member (JSONValue::string), none when missing.
std::optional<std::string> journalText(const hub::JSONObject& data, std::string_view key) {
  const auto found = data.find(key);
  if (found == data.end()) return std::nullopt;
  return found->second.string();
}

std::optional<std::string> journalText(const hub::JSONValue& value, std::string_view key) {
  const hub::JSONObject* object = value.object();
  if (object == nullptr) return std::nullopt;
  return journalText(*object, key);
}

const hub::JSONValue::Array* journalArray(const hub::JSONObject& data, std::string_view key) {
  const auto found = data.find(key);
  return found == data.end() ? nullptr : found->second.array();
}

bool journalAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Account identifiers compare without regard to letter case.
std::string journalCaseless(std::string_view text) {
  return journalAscii(text) ? kit::text::asciiLower(text) : kit::text::toLower(text);
}

bool journalFreezable(const DistributorCycleRecord& cycle, const hub::HubMessage& message) {
  if (message.type != "commands") return false;
  if (!message.period || *message.period != cycle.period) return false;
  if (journalText(message.data, "cycle_id") != cycle.id) return false;
  if (journalText(message.data, "plan_id") != cycle.planID) return false;
  const auto* commands = journalArray(message.data, "commands");
  return commands != nullptr && !commands->empty();
}

bool journalStageable(const DistributorCycleRecord& cycle, const hub::HubMessage& message) {
  if (message.type != "plan") return false;
  if (!message.group || *message.group != cycle.group) return false;
  if (!message.period || *message.period != cycle.period) return false;
  return journalText(message.data, "plan_id") == cycle.planID;
}

hub::HubMessage journalMessage(const std::string& text) { return hub::HubMessage::fromLine(text); }

}  // namespace

// What a receipt is checked against, by cycle: group, period and frozen commands never change once
// a cycle is frozen, and only this journal writes its file, so the last few cycles' commands are kept
// indexed by account (a cycle of thousands of commands takes far longer to decode than to check).
struct DistributorJournal::SentCommands {
  struct Command {
    std::string node;
    std::optional<std::string> commandID;
  };
  std::string group;
  std::string period;
  bool frozen = false;
  // By the account's identifier in lower case.
  std::unordered_map<std::string, std::vector<Command>> byAccount;
};

struct DistributorJournal::SentCommandsCache {
  static constexpr std::size_t capacity = 8;
  std::deque<std::pair<std::string, std::shared_ptr<const SentCommands>>>
      entries;  // in the order they were read
};

bool DistributorJournal::isReceiptState(std::string_view state) {
  return state == "receipt_success" || state == "explicit_failure" || state == "pending_manual" ||
         state == "not_sent" || state == "abandoned" || state == "manual_success";
}

DistributorJournal::DistributorJournal(std::filesystem::path path)
    : DistributorJournal(std::move(path), kit::SystemClock::instance()) {}

DistributorJournal::DistributorJournal(std::filesystem::path path, const kit::Clock& clock)
    : path_(std::move(path)), clock_(&clock), sentCommands_(std::make_unique<SentCommandsCache>()) {
  if (path_.has_parent_path()) kit::ensureDirectory(path_.parent_path());
  kit::sqlite::OpenOptions options;
  options.busyTimeout = kJournalBusyTimeout;
  options.foreignKeys = false;
  options.own = &kJournalFile;  // another program's or a newer version's file is refused untouched
  try {
    db_.emplace(Database::open(path_, options));
  } catch (const kit::sqlite::Error& error) {
    throw kit::Error("journal", kit::sqlite::openFailureText(path_.filename().string(), error));
  }
  for (const Sql sql : kJournalSchema) run(sql);
  std::filesystem::permissions(path_,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace);
}

DistributorJournal::~DistributorJournal() = default;

kit::Instant DistributorJournal::now() const { return clock_->now(); }

void DistributorJournal::run(Sql sql, Values values) {
  Statement statement = journalPrepare(*db_, sql, "journal prepare");
  journalBind(statement, values, "journal bind");
  try {
    statement.step();
  } catch (const kit::sqlite::Error&) {
    throw journalError("journal write");
  }
}

std::vector<std::string> DistributorJournal::query(Sql sql, Values values) {
  Statement statement = journalPrepare(*db_, sql, "journal prepare");
  journalBind(statement, values, "journal bind");
  return journalRows(statement, "journal read");
}

std::vector<DistributorCycleRecord> DistributorJournal::decodeCycles(const std::vector<std::string>& bodies) {
  std::vector<DistributorCycleRecord> cycles;
  cycles.reserve(bodies.size());
  for (const auto& body : bodies) cycles.push_back(decodeCycleBody(body));
  return cycles;
}

void DistributorJournal::save(const DistributorCycleRecord& record) {
  run("UPDATE cycles SET body=? WHERE id=?", {encodeCycleBody(record), record.id});
}

std::vector<DistributorCycleRecord> DistributorJournal::cycles() {
  return decodeCycles(query("SELECT body FROM cycles ORDER BY rowid DESC"));
}

std::optional<DistributorCycleRecord> DistributorJournal::cycle(std::string_view group,
                                                                std::string_view planID) {
  const auto bodies = query("SELECT body FROM cycles WHERE group_id=? AND plan_id=?", {group, planID});
  if (bodies.empty()) return std::nullopt;
  return decodeCycleBody(bodies.front());
}

std::optional<DistributorCycleRecord> DistributorJournal::cycle(std::string_view id) {
  const auto bodies = query("SELECT body FROM cycles WHERE id=?", {id});
  if (bodies.empty()) return std::nullopt;
  return decodeCycleBody(bodies.front());
}

std::vector<DistributorCycleRecord> DistributorJournal::waitingCycles(std::string_view group) {
  return decodeCycles(
      query("SELECT body FROM cycles WHERE group_id=? AND json_extract(body,'$.state')='runtime_waiting' "
            "ORDER BY rowid",
            {group}));
}

DistributorCycleRecord DistributorJournal::existing(std::string_view id, std::string_view refusal) {
  auto found = cycle(id);
  if (!found) throw journalError(refusal);
  return std::move(*found);
}

// ---- The cycle state machine ----------------------------------------------------------------------

std::optional<DistributorCycleRecord> DistributorJournal::accept(std::string_view group,
                                                                 std::string_view planID,
                                                                 std::string_view period) {
  if (group.empty() || planID.empty() || period.empty()) throw journalError("plan identity");
  JournalImmediate transaction(*db_);
  if (!query("SELECT id FROM cycles WHERE group_id=? AND plan_id=?", {group, planID}).empty())
    return std::nullopt;
  const kit::Instant at = now();
  DistributorCycleRecord record{.id = kit::Uuid::random().upperString(),
                                .group = std::string(group),
                                .planID = std::string(planID),
                                .period = std::string(period),
                                .state = std::string(JournalState::received),
                                .commands = std::nullopt,
                                .runtimePlan = std::nullopt,
                                .planReceiptState = std::nullopt,
                                .accountNames = std::nullopt,
                                .note = std::string(JournalNote::awaitingQuota),
                                .createdAt = at,
                                .updatedAt = at};
  run("INSERT INTO cycles VALUES (?,?,?,?)", {record.id, group, planID, encodeCycleBody(record)});
  transaction.commit();
  return record;
}

void DistributorJournal::freeze(std::string_view id, const hub::HubMessage& commands,
                                std::map<std::string, std::string> accountNames) {
  auto record = existing(id, "freeze");
  if (record.state != JournalState::received || !journalFreezable(record, commands))
    throw journalError("freeze");
  record.commands = commands;
  record.accountNames = std::move(accountNames);
  forgetSentCommands(record.id);
  record.state = JournalState::prepared;
  record.note = JournalNote::frozen;
  record.updatedAt = now();
  save(record);
}

hub::HubMessage DistributorJournal::markSending(std::string_view id) {
  auto record = existing(id, "send already started");
  if (record.state != JournalState::prepared || !record.commands) throw journalError("send already started");
  record.state = JournalState::sendStarted;
  record.note = JournalNote::sendStarted;
  record.updatedAt = now();
  save(record);
  return std::move(*record.commands);
}

void DistributorJournal::finishSending(std::string_view id, bool succeeded) {
  auto record = existing(id, "send state");
  if (record.state != JournalState::sendStarted) throw journalError("send state");
  record.state = succeeded ? JournalState::sent : JournalState::deliveryUnknown;
  record.note = succeeded ? JournalNote::sent : JournalNote::sendUnknown;
  record.updatedAt = now();
  save(record);
}

void DistributorJournal::skip(std::string_view id, std::string_view note) {
  auto record = cycle(id);
  if (!record || (record->state != JournalState::received && record->state != JournalState::prepared)) return;
  record->state = JournalState::notSent;
  record->note = note;
  record->updatedAt = now();
  save(*record);
}

void DistributorJournal::stageRuntime(std::string_view id, const hub::HubMessage& message,
                                      bool preserveWaiting) {
  auto record = existing(id, "runtime plan");
  if (record.state != JournalState::received || !journalStageable(record, message))
    throw journalError("runtime plan");
  if (!preserveWaiting) {
    for (auto& older : waitingCycles(record.group)) {
      older.state = JournalState::notSent;
      older.note = JournalNote::replaced;
      older.runtimePlan.reset();
      older.updatedAt = now();
      save(older);
    }
  }
  record.runtimePlan = message;
  record.state = JournalState::runtimeWaiting;
  record.note = JournalNote::runtimeWaiting;
  record.updatedAt = now();
  save(record);
}

bool DistributorJournal::expireWaiting(std::string_view id, std::string_view note) {
  auto record = cycle(id);
  if (!record || record->state != JournalState::runtimeWaiting) return false;
  record->state = JournalState::notSent;
  record->note = note;
  record->updatedAt = now();
  save(*record);
  return true;
}

void DistributorJournal::beginRuntime(std::string_view id) {
  auto record = existing(id, "runtime state");
  if (record.state != JournalState::received && record.state != JournalState::runtimeWaiting)
    throw journalError("runtime state");
  record.state = JournalState::runtimeProcessing;
  record.note = JournalNote::runtimeProcessing;
  record.updatedAt = now();
  save(record);
}

void DistributorJournal::finishRuntime(std::string_view id, std::string_view note) {
  auto record = cycle(id);
  if (!record || record->state != JournalState::runtimeProcessing) return;
  record->state = JournalState::runtimeProcessed;
  record->note = note;
  record->updatedAt = now();
  save(*record);
}

void DistributorJournal::recover() {
  const auto bodies = query(
      "SELECT body FROM cycles WHERE json_extract(body,'$.state') IN "
      "('received','prepared','runtime_processing','send_started')");
  for (const auto& body : bodies) {
    auto record = decodeCycleBody(body);
    if (record.state == JournalState::received || record.state == JournalState::prepared) {
      record.state = JournalState::notSent;
      record.note = JournalNote::interruptedBeforeSending;
    } else if (record.state == JournalState::sendStarted) {
      record.state = JournalState::deliveryUnknown;
      record.note = JournalNote::interruptedWhileSending;
    } else if (record.state == JournalState::runtimeProcessing) {
      record.state = JournalState::runtimeInterrupted;
      record.note = JournalNote::runtimeInterrupted;
    } else {
      continue;
    }
    record.updatedAt = now();
    save(record);
  }
}

// ---- The plan-receipt outbox ----------------------------------------------------------------------

bool DistributorJournal::enqueueResult(const hub::HubMessage& message, std::string_view group,
                                       std::string_view planID) {
  auto record = cycle(group, planID);
  if (!record || record->planReceiptState == DistributorPlanReceiptState::sent) return false;
  if (!query("SELECT receipt_id FROM result_outbox WHERE group_id=? AND plan_id=?", {group, planID})
           .empty()) {
    return false;
  }
  const std::string body = message.toLine();
  JournalImmediate transaction(*db_);
  run("INSERT OR IGNORE INTO result_outbox VALUES (?,?,?,?)",
      {kit::Uuid::random().upperString(), group, planID, body});
  record->planReceiptState = std::string(DistributorPlanReceiptState::sending);
  save(*record);
  DistributorJournalCrashPoint::reach(DistributorJournalCrashPoint::resultEnqueueWritten);
  transaction.commit();
  return true;
}

std::vector<hub::HubMessage> DistributorJournal::pendingResults(std::string_view group) {
  static_assert(kJournalResendBatch == 100, "the statement below reads one batch");
  const auto bodies = query(
      "SELECT json_set(body,'$.data.receipt_id',receipt_id) FROM result_outbox WHERE group_id=? "
      "ORDER BY rowid LIMIT 100",
      {group});
  std::vector<hub::HubMessage> messages;
  messages.reserve(bodies.size());
  for (const auto& body : bodies) messages.push_back(journalMessage(body));
  return messages;
}

std::vector<DistributorPendingResult> DistributorJournal::pendingResults(std::string_view group,
                                                                      std::int64_t after) {
  static_assert(kJournalResendBatch == 100, "the statements below read one batch");
  const std::string position = std::to_string(after);
  // The position leads each row: "<rowid>,<body>".
  auto rows = query(
      "SELECT printf('%d,',rowid) || json_set(body,'$.data.receipt_id',receipt_id) FROM result_outbox "
      "WHERE group_id=? AND rowid>CAST(? AS INTEGER) ORDER BY rowid LIMIT 100",
      {group, position});
  if (rows.size() < static_cast<std::size_t>(kJournalResendBatch)) {
    const std::string room = std::to_string(kJournalResendBatch - static_cast<std::int64_t>(rows.size()));
    auto wrapped = query(
        "SELECT printf('%d,',rowid) || json_set(body,'$.data.receipt_id',receipt_id) FROM result_outbox "
        "WHERE group_id=? AND rowid<=CAST(? AS INTEGER) ORDER BY rowid LIMIT CAST(? AS INTEGER)",
        {group, position, room});
    rows.insert(rows.end(), wrapped.begin(), wrapped.end());
  }
  std::vector<DistributorPendingResult> results;
  results.reserve(rows.size());
  for (const auto& row : rows) {
    const auto comma = row.find(',');
    if (comma == std::string::npos) throw journalError("journal read");
    DistributorPendingResult result;
    result.position = std::stoll(row.substr(0, comma));
    result.message = journalMessage(row.substr(comma + 1));
    results.push_back(std::move(result));
  }
  return results;
}

std::optional<std::string> DistributorJournal::acknowledgeResult(std::string_view receiptID,
                                                                 std::string_view group) {
  const auto plans =
      query("SELECT plan_id FROM result_outbox WHERE receipt_id=? AND group_id=?", {receiptID, group});
  if (plans.empty()) return std::nullopt;
  auto record = cycle(group, plans.front());
  if (!record) return std::nullopt;
  JournalImmediate transaction(*db_);
  record->planReceiptState = std::string(DistributorPlanReceiptState::sent);
  save(*record);
  run("DELETE FROM result_outbox WHERE receipt_id=? AND group_id=?", {receiptID, group});
  DistributorJournalCrashPoint::reach(DistributorJournalCrashPoint::resultAcknowledgeWritten);
  transaction.commit();
  return plans.front();
}

bool DistributorJournal::beginPlanReceipt(std::string_view id) {
  auto record = cycle(id);
  if (!record || record->planReceiptState) return false;
  record->planReceiptState = std::string(DistributorPlanReceiptState::sending);
  record->updatedAt = now();
  save(*record);
  return true;
}

void DistributorJournal::finishPlanReceipt(std::string_view id, bool succeeded) {
  auto record = cycle(id);
  if (!record || record->planReceiptState != DistributorPlanReceiptState::sending) return;
  record->planReceiptState =
      std::string(succeeded ? DistributorPlanReceiptState::sent : DistributorPlanReceiptState::failed);
  record->updatedAt = now();
  save(*record);
}

// ---- Scheduler receipts ---------------------------------------------------------------------------

void DistributorJournal::forgetSentCommands(std::string_view id) {
  std::erase_if(sentCommands_->entries, [&](const auto& entry) { return entry.first == id; });
}

std::shared_ptr<const DistributorJournal::SentCommands> DistributorJournal::sentCommands(
    std::string_view id) {
  auto& entries = sentCommands_->entries;
  for (const auto& entry : entries) {
    if (entry.first == id) return entry.second;
  }
  const auto record = cycle(id);
  if (!record) return nullptr;
  auto made = std::make_shared<SentCommands>();
  made->group = record->group;
  made->period = record->period;
  const auto* commands = record->commands ? journalArray(record->commands->data, "commands") : nullptr;
  made->frozen = commands != nullptr;
  if (commands != nullptr) {
    for (const auto& command : *commands) {
      const auto account = journalText(command, "account_id");
      auto node = journalText(command, "node");
      if (!account || !node) continue;
      made->byAccount[journalCaseless(*account)].push_back(
          {std::move(*node), journalText(command, "command_id")});
    }
  }
  if (entries.size() == SentCommandsCache::capacity) entries.pop_front();
  entries.emplace_back(std::string(id), made);
  return made;
}

void DistributorJournal::appendReceipt(const hub::HubMessage& message, std::string_view schedulerNode) {
  // The sender, and the cycle it names.
  const auto cycleID = journalText(message.data, "cycle_id");
  if (message.type != "receipt" || message.role != "scheduler" || message.node != schedulerNode ||
      !message.id || !message.group || !cycleID) {
    throw DistributorWireError::wrongSource();
  }
  const auto sent = sentCommands(*cycleID);
  if (!sent || sent->group != *message.group || !message.period || sent->period != *message.period) {
    throw DistributorWireError::wrongSource();
  }
  const auto accountID = journalText(message.data, "account_id");
  if (!accountID || !sent->frozen) throw DistributorWireError::wrongSource();

  // The commands that went to this node for this account.
  std::unordered_set<std::string_view> sentHere;
  bool accountMatched = false;
  if (const auto found = sent->byAccount.find(journalCaseless(*accountID)); found != sent->byAccount.end()) {
    for (const auto& command : found->second) {
      if (command.node != schedulerNode) continue;
      accountMatched = true;
      if (command.commandID) sentHere.insert(*command.commandID);
    }
  }
  if (!accountMatched) throw DistributorWireError::wrongSource();

  const auto state = journalText(message.data, "state");
  if (!state || !isReceiptState(*state)) throw journalError("receipt state/items");
  const auto* items = journalArray(message.data, "items");
  if (items == nullptr || items->empty()) throw journalError("receipt state/items");

  std::unordered_set<std::string> named;
  for (const auto& item : *items) {
    auto commandID = journalText(item, "command_id");
    if (!commandID || !sentHere.contains(std::string_view(*commandID)) ||
        !named.insert(std::move(*commandID)).second) {
      throw DistributorWireError::wrongSource();
    }
  }

  run("INSERT OR IGNORE INTO receipts VALUES (?,?,?,?)",
      {*message.group, std::to_string(*message.id), *cycleID, message.toLine()});
}

std::vector<hub::HubMessage> DistributorJournal::receipts(std::string_view cycleID) {
  const auto bodies = query("SELECT body FROM receipts WHERE cycle_id=? ORDER BY rowid", {cycleID});
  std::vector<hub::HubMessage> messages;
  messages.reserve(bodies.size());
  for (const auto& body : bodies) messages.push_back(journalMessage(body));
  return messages;
}

// ---- History --------------------------------------------------------------------------------------

DistributorJournalPresentation DistributorJournal::presentation(const std::filesystem::path& path,
                                                                std::int64_t limit) {
  std::optional<Database> db;
  try {
    kit::sqlite::OpenOptions options;
    options.busyTimeout = kJournalBusyTimeout;
    options.foreignKeys = false;
    db.emplace(Database::openReadOnly(path, options));
  } catch (const kit::sqlite::Error&) {
    throw journalError("history read");
  }
  // One snapshot for both reads; nothing is committed (the transaction rolls back as it goes away).
  std::optional<Transaction> snapshot;
  try {
    snapshot.emplace(*db, Transaction::Mode::deferred);
  } catch (const kit::sqlite::Error&) {
    throw journalError("history query");
  }
  const auto rows = [&](Sql sql) {
    Statement statement = journalPrepare(*db, sql, "history query");
    try {
      statement.bindInt64(1, std::max<std::int64_t>(1, limit));
    } catch (const kit::sqlite::Error&) {
      throw journalError("history query");
    }
    return journalRows(statement, "history row");
  };
  DistributorJournalPresentation out;
  for (const auto& body : rows("SELECT body FROM cycles WHERE id IN "
                               "(SELECT id FROM cycles ORDER BY rowid DESC LIMIT ?1) ORDER BY rowid DESC")) {
    out.cycles.push_back(decodeCycleBody(body));
  }
  for (const auto& body : rows("SELECT body FROM receipts WHERE cycle_id IN "
                               "(SELECT id FROM cycles ORDER BY rowid DESC LIMIT ?1) ORDER BY rowid")) {
    out.receipts.push_back(journalMessage(body));
  }
  return out;
}

asio::awaitable<DistributorJournalPresentation> DistributorJournal::presentationOn(asio::any_io_executor pool,
                                                                                   std::filesystem::path path,
                                                                                   std::int64_t limit) {
  co_return co_await kit::runBlocking(std::move(pool),
                                      [path = std::move(path), limit] { return presentation(path, limit); });
}

}  // namespace orv::distributor
