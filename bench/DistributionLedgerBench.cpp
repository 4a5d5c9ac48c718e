// The distribution ledger on disk. Targets: freezing 2,000 commands of 50 accounts (registrations
// included) under 1 s. Reported: the intent and send boundary of a 5-command attempt, in
// fsync-equivalents (the time of one empty committed write transaction). The send path of a 5-command
// attempt (intent, boundary, arming) in units of a raw 4 KiB write and fsync in the same folder
// (median): at most 3; the whole attempt with staging and classification reported beside it.
// On ledgers of 1, 30 and 365 days of use (see below), each step's time and its ratio to the 1-day
// ledger ("x_1_day"): one attempt's whole ledger work at 365 days at most 1.5 × its time at 1 day; the
// unfinished-work question under 50 ms at 365 days; the open (its integrity and foreign-key checks
// included) under 5 s at 30 days is the aim, its figures reported whatever they are.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <time.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <map>
#include <filesystem>

#include "distribution/LedgerTestSupport.h"

namespace {

using namespace orv;
using namespace orv::distribution;
using test::ledger::run;
namespace SI = DistributionStableIdentity;

// A fresh folder per use, removed afterwards.
struct Folder {
  Folder() {
    path = std::filesystem::temp_directory_path() /
           ("orv-ledger-bench-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(path);
  }
  ~Folder() { std::filesystem::remove_all(path); }
  std::filesystem::path file() const { return path / "Distribution" / "ledger.sqlite"; }
  std::filesystem::path path;
  static inline int counter = 0;
};

foundation::AccountSessionIdentity session(const foundation::UserID& user, int account) {
  return {user, foundation::AccountID(SI::uuid("bench/account/" + std::to_string(account))), 1,
          foundation::SessionInstanceID(SI::uuid("bench/session/" + std::to_string(account)))};
}

void BM_FreezeTwoThousandCommandsOfFiftyAccounts(benchmark::State& state) {
  const foundation::UserID user(kit::Uuid::random());
  for (auto _ : state) {
    state.PauseTiming();
    Folder folder;
    boost::asio::io_context io;
    auto store = DistributionLedgerStore::openNow(io.get_executor(), folder.file(), user);
    const auto context = test::ledger::sampleContext("bench", "1001");
    std::vector<FrozenDistributionCommand> commands;
    for (int a = 0; a < 50; ++a) {
      const auto s = session(user, a);
      for (int i = 0; i < 40; ++i) {
        commands.push_back(test::ledger::sampleCommand(context, s.accountID, 1, s.sessionInstanceID,
                                                       "K" + std::to_string(i)));
      }
    }
    state.ResumeTiming();
    run(io, store->createDraftCycle(context));
    for (int a = 0; a < 50; ++a) run(io, store->registerAccount(session(user, a), true, false));
    run(io, store->freezeCycle(context, commands, kit::Decimal(2000)));
    state.PauseTiming();
    run(io, store->shutdown());
    store.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FreezeTwoThousandCommandsOfFiftyAccounts)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_IntentAndBoundaryOfAFiveCommandAttempt(benchmark::State& state) {
  Folder folder;
  const foundation::UserID user(kit::Uuid::random());
  boost::asio::io_context io;
  auto store = DistributionLedgerStore::openNow(io.get_executor(), folder.file(), user);
  const auto s = session(user, 0);
  run(io, store->registerAccount(s, true, false));
  const auto context = test::ledger::sampleContext("bench", "1001");
  constexpr int kAttempts = 200;
  std::vector<FrozenDistributionCommand> commands;
  for (int i = 0; i < 5 * kAttempts; ++i) {
    commands.push_back(test::ledger::sampleCommand(context, s.accountID, 1, s.sessionInstanceID, "K" + std::to_string(i)));
  }
  run(io, store->createDraftCycle(context));
  run(io, store->freezeCycle(context, commands, std::nullopt));

  // One fsync-equivalent: an empty committed write transaction.
  auto& db = DistributionLedgerStoreTestAccess::connection(*store);
  const auto syncStart = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) {
    db.transaction([&] { db.execute("UPDATE runtime_session SET updated_at = updated_at + 1;"); });
  }
  const double fsync = std::chrono::duration<double>(std::chrono::steady_clock::now() - syncStart).count() / 50;

  int next = 0;
  double total = 0;
  for (auto _ : state) {
    std::vector<DistributionCommandID> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(commands[static_cast<std::size_t>(next * 5 + i)].commandID);
    const foundation::ActionID attempt(kit::Uuid::random());
    const auto start = std::chrono::steady_clock::now();
    run(io, store->recordSubmissionIntent(attempt, context.cycleID, s.accountID, ids));
    run(io, store->markSendBoundary(attempt));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++next;
  }
  state.counters["fsync_equivalents"] = total / next / fsync;
}
BENCHMARK(BM_IntentAndBoundaryOfAFiveCommandAttempt)->Unit(benchmark::kMillisecond)->Iterations(200);

// The unit of durability: a raw 4 KiB write and fsync of a file in `folder`, the median of 51.
double rawSyncSeconds(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const auto path = folder / "sync-unit";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open the sync unit file");
  const std::string page(4096, 'x');
  std::vector<double> times;
  for (int i = 0; i < 51; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (::pwrite(fd, page.data(), page.size(), 0) != 4096 || ::fsync(fd) != 0) throw std::runtime_error("sync failed");
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  ::close(fd);
  std::filesystem::remove(path);
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The `next`-th attempt's five commands and their accepted receipts.
std::pair<std::vector<DistributionCommandID>, std::vector<LedgerReceiptItem>> attemptOf(
    const std::vector<FrozenDistributionCommand>& commands, int next) {
  std::vector<DistributionCommandID> ids;
  std::vector<LedgerReceiptItem> receipts;
  for (int i = 0; i < 5; ++i) {
    ids.push_back(commands[static_cast<std::size_t>(next * 5 + i)].commandID);
    receipts.push_back({ids.back(), "NO-" + std::to_string(next) + "-" + std::to_string(i), test::ledger::dec("1.95")});
  }
  return {std::move(ids), std::move(receipts)};
}

void BM_SendPathOfAFiveCommandAttempt(benchmark::State& state) {
  Folder folder;
  const foundation::UserID user(kit::Uuid::random());
  boost::asio::io_context io;
  auto store = DistributionLedgerStore::openNow(io.get_executor(), folder.file(), user);
  const auto s = session(user, 0);
  run(io, store->registerAccount(s, true, false));
  const auto context = test::ledger::sampleContext("bench/send", "1001");
  constexpr int kAttempts = 100;
  std::vector<FrozenDistributionCommand> commands;
  for (int i = 0; i < 5 * kAttempts; ++i) {
    commands.push_back(test::ledger::sampleCommand(context, s.accountID, 1, s.sessionInstanceID, "K" + std::to_string(i)));
  }
  run(io, store->createDraftCycle(context));
  run(io, store->freezeCycle(context, commands, std::nullopt));
  const double unit = rawSyncSeconds(folder.file().parent_path());

  int next = 0;
  double beforeSend = 0;
  double whole = 0;
  for (auto _ : state) {
    const auto [ids, receipts] = attemptOf(commands, next);
    const foundation::ActionID attempt(kit::Uuid::random());
    const auto start = std::chrono::steady_clock::now();
    run(io, store->recordSubmissionIntent(attempt, context.cycleID, s.accountID, ids));
    run(io, store->markSendBoundary(attempt));
    run(io, store->armBoundaryAssistanceFallback(attempt));
    const auto sent = std::chrono::steady_clock::now();
    run(io, store->stageResponse(attempt, LedgerResponseKind::success, context.targetPeriod, std::nullopt, receipts));
    run(io, store->classifyResponse(attempt));
    const auto end = std::chrono::steady_clock::now();
    beforeSend += std::chrono::duration<double>(sent - start).count();
    whole += std::chrono::duration<double>(end - start).count();
    ++next;
  }
  state.counters["before_send_syncs"] = beforeSend / next / unit;
  state.counters["whole_attempt_syncs"] = whole / next / unit;
  state.counters["sync_unit_ms"] = unit * 1000;
}
BENCHMARK(BM_SendPathOfAFiveCommandAttempt)->Unit(benchmark::kMillisecond)->Iterations(100);

// ---- The ledger as it grows with use: 1, 30 and 365 days.
//
// Nothing is ever removed from the ledger. A day of use here is 402 periods, each with 10 accounts
// × 5 commands (20,100 commands a day), every account's commands sent in one attempt that came back
// with a receipt for each: the attempt and its items, five receipts, the boundary's assistance
// incident (resolved), five events of the send path, and the period's expiry of manual processing.
// The three files are built once per run of the program, in one pass (the 1-day and 30-day files are
// copies taken on the way), in the temporary folder, and removed when it ends.

constexpr int kAgedAccounts = 10;
constexpr int kAgedCommandsPerAccount = 5;
constexpr int kPeriodsPerDay = 402;
constexpr int kAges[] = {1, 30, 365};

// Identifiers in the canonical lower-case UUID form, numbered so that a day's rows go to the end of
// each index (the file builds in minutes, not hours); what is measured uses the store's own random ones.
std::string numbered(int kind, std::int64_t n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08llx-%04x-4000-8000-%012llx", static_cast<unsigned long long>(n >> 20),
                kind, static_cast<unsigned long long>(n));
  return text;
}

struct AgedLedgers {
  Folder folder;
  foundation::UserID user{kit::Uuid::random()};
  std::filesystem::path file(int days) const { return folder.path / std::to_string(days) / "Distribution" / "ledger.sqlite"; }
  std::map<int, double> buildSeconds;
};

// The builder writes with SQLite's own interface, without journal, triggers or the named indexes
// (they are dropped first and created again from their stored texts before a file is taken, so the
// schema is exactly the program's and its digest proves it). The rows are those the send path writes
// (the triggers would accept each of them), and every opening checks them: the integrity check and
// the foreign-key check run on each file before it is measured.
class RawBuilder {
 public:
  explicit RawBuilder(const std::filesystem::path& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open the ledger to build");
    exec("PRAGMA journal_mode = DELETE; PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; "
         "PRAGMA cache_size = -1000000; PRAGMA foreign_keys = OFF;");
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db_,
                       "SELECT name, type, sql FROM sqlite_schema WHERE type IN ('trigger', 'index') "
                       "AND sql IS NOT NULL ORDER BY type, name",
                       -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      objects_.push_back({reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                          reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)),
                          reinterpret_cast<const char*>(sqlite3_column_text(statement, 2))});
    }
    sqlite3_finalize(statement);
    for (const auto& o : objects_) exec("DROP " + o.type + " " + o.name + ";");
  }
  ~RawBuilder() {
    for (auto* statement : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }
  RawBuilder(const RawBuilder&) = delete;
  RawBuilder& operator=(const RawBuilder&) = delete;

  void exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
      const std::string text = message != nullptr ? message : "";
      sqlite3_free(message);
      throw std::runtime_error("build: " + text);
    }
  }
  sqlite3_stmt* prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db_));
    statements_.push_back(statement);
    return statement;
  }
  void step(sqlite3_stmt* statement, std::initializer_list<std::string_view> values) {
    int i = 0;
    for (const auto value : values) {
      sqlite3_bind_text(statement, ++i, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    sqlite3_reset(statement);
  }
  // The schema whole again (indexes, then triggers), for a file to be taken.
  void restoreSchema() {
    for (const auto& o : objects_) exec(o.sql + ";");
  }
  void dropSchemaAgain() {
    for (const auto& o : objects_) exec("DROP " + o.type + " " + o.name + ";");
  }

 private:
  struct Object {
    std::string name, type, sql;
  };
  sqlite3* db_ = nullptr;
  std::vector<Object> objects_;
  std::vector<sqlite3_stmt*> statements_;
};

void appendDay(RawBuilder& db, const foundation::UserID& user, int day) {
  const std::string userText = user.rawValue().lowerString();
  const std::int64_t firstPeriod = static_cast<std::int64_t>(day) * kPeriodsPerDay;
  constexpr int kCommandsPerPeriod = kAgedAccounts * kAgedCommandsPerAccount;
  const std::string strategy = numbered(4, 1);
  const std::string instance = numbered(5, 1);
  const std::string plan(32, 'a');
  const std::string seed(32, 'b');
  static std::vector<std::pair<std::string, std::string>> accounts;  // account, session instance
  if (accounts.empty()) {
    for (int a = 0; a < kAgedAccounts; ++a) {
      const auto s = session(user, a);
      accounts.emplace_back(s.accountID.rawValue().lowerString(), s.sessionInstanceID.rawValue().lowerString());
    }
  }
  static sqlite3_stmt* cycle = db.prepare(
      "INSERT INTO period_cycles (cycle_id, user_id, strategy_instance_id, target_period, state, created_at, "
      "frozen_at, strategy_id, plan_identity, replay_seed_digest) VALUES (?1, ?2, ?3, ?4, 'frozen', 1, 2, ?5, ?6, ?7)");
  static sqlite3_stmt* command = db.prepare(
      "INSERT INTO frozen_commands (command_id, cycle_id, account_id, target_period, strategy_id, "
      "strategy_instance_id, plan_identity, replay_seed_digest, session_generation, session_instance_id, "
      "product_id, play_id, item_key, original_real, target_real, allocated_real, share_ratio, "
      "virtual_before_rounding, final_virtual, market, frozen_odds, rebate, state, created_at) VALUES (?1, "
      "?2, ?3, ?4, ?5, ?6, ?7, ?8, 1, ?9, 'orvane20', 'sum.13', ?10, '150.5', '150.5', '50', '2.5', '200', "
      "'200', 'A', '1.95', '0', 'completed', 2)");
  static sqlite3_stmt* attempt = db.prepare(
      "INSERT INTO submission_attempts (attempt_id, cycle_id, account_id, state, send_boundary_crossed, "
      "response_kind, returned_period, created_at, boundary_at, response_at) "
      "VALUES (?1, ?2, ?3, 'receipt_success', 1, 'success', ?4, 3, 4, 5)");
  static sqlite3_stmt* item =
      db.prepare("INSERT INTO attempt_items (attempt_id, command_id, previous_command_state) VALUES (?1, ?2, 'ready')");
  static sqlite3_stmt* receipt = db.prepare(
      "INSERT INTO receipt_items (attempt_id, command_id, odd_no, actual_odds) VALUES (?1, ?2, ?3, '1.95')");
  static sqlite3_stmt* incident = db.prepare(
      "INSERT INTO assistance_incidents (attempt_id, account_id, cycle_id, reason_code, active, created_at, "
      "resolved_at) VALUES (?1, ?2, ?3, 'send_boundary_unresolved', 0, 4, 5)");
  static sqlite3_stmt* event = db.prepare(
      "INSERT INTO runtime_events (event_type, account_id, cycle_id, attempt_id, detail_code, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, 6)");
  static sqlite3_stmt* expiry = db.prepare(
      "INSERT INTO runtime_events (event_type, account_id, cycle_id, attempt_id, detail_code, created_at) "
      "VALUES ('manual_processing_expired', NULL, ?1, NULL, 'software_sealed', 7)");
  static const char* const kSendEvents[][2] = {{"submission_intent", "persisted"},
                                               {"send_boundary_crossed", "external_effect_possible"},
                                               {"boundary_fallback_armed", "possible_external_effect"},
                                               {"response_staged", "success"},
                                               {"response_classified", "receipt_success"}};
  db.exec("BEGIN;");
  for (std::int64_t p = firstPeriod; p < firstPeriod + kPeriodsPerDay; ++p) {
    const std::string cycleID = numbered(1, p);
    const std::string period = std::to_string(3'000'000 + p);
    db.step(cycle, {cycleID, userText, instance, period, strategy, plan, seed});
    for (int a = 0; a < kAgedAccounts; ++a) {
      const auto& [account, sessionInstance] = accounts[static_cast<std::size_t>(a)];
      const std::string attemptID = numbered(3, p * kAgedAccounts + a);
      db.step(attempt, {attemptID, cycleID, account, period});
      for (int k = 0; k < kAgedCommandsPerAccount; ++k) {
        const int i = a * kAgedCommandsPerAccount + k;
        const std::string commandID = numbered(2, p * kCommandsPerPeriod + i);
        db.step(command, {commandID, cycleID, account, period, strategy, instance, plan, seed, sessionInstance,
                          "K" + std::to_string(k)});
        db.step(item, {attemptID, commandID});
        db.step(receipt, {attemptID, commandID, "NO-" + std::to_string(p) + "-" + std::to_string(i)});
      }
      db.step(incident, {attemptID, account, cycleID});
      for (const auto* e : kSendEvents) db.step(event, {e[0], account, cycleID, attemptID, e[1]});
    }
    db.step(expiry, {cycleID});
  }
  db.exec("COMMIT;");
}

const AgedLedgers& agedLedgers() {
  static AgedLedgers ledgers;  // its folder is removed when the program ends
  static const bool built = [] {
    const auto growing = ledgers.folder.path / "growing" / "Distribution" / "ledger.sqlite";
    {
      boost::asio::io_context io;
      auto store = DistributionLedgerStore::openNow(io.get_executor(), growing, ledgers.user);
      for (int a = 0; a < kAgedAccounts; ++a) run(io, store->registerAccount(session(ledgers.user, a), true, false));
      run(io, store->shutdown());
    }
    const auto start = std::chrono::steady_clock::now();
    RawBuilder db(growing);
    int day = 0;
    for (const int age : kAges) {
      for (; day < age; ++day) appendDay(db, ledgers.user, day);
      db.restoreSchema();
      ledgers.buildSeconds[age] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::fprintf(stderr, "ledger of %d days built in %.0f s\n", age, ledgers.buildSeconds[age]);
      std::filesystem::create_directories(ledgers.file(age).parent_path());
      std::filesystem::permissions(ledgers.file(age).parent_path().parent_path(), std::filesystem::perms::owner_all);
      std::filesystem::permissions(ledgers.file(age).parent_path(), std::filesystem::perms::owner_all);
      if (age == kAges[std::size(kAges) - 1]) break;
      std::filesystem::copy_file(growing, ledgers.file(age));
      std::filesystem::permissions(ledgers.file(age), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
      db.dropSchemaAgain();
    }
    const int last = kAges[std::size(kAges) - 1];
    std::filesystem::rename(growing, ledgers.file(last));
    return true;
  }();
  (void)built;
  return ledgers;
}

// Times per age of the same step, for the ratios against the 1-day ledger.
std::map<std::string, std::map<int, double>>& stepSeconds() {
  static std::map<std::string, std::map<int, double>> seconds;
  return seconds;
}

void reportAgainstOneDay(benchmark::State& state, const std::string& step, int days, double seconds) {
  stepSeconds()[step][days] = seconds;
  state.counters["ms_per_step"] = seconds * 1000;
  const auto& byAge = stepSeconds()[step];
  if (const auto one = byAge.find(1); one != byAge.end() && days != 1 && one->second > 0) {
    state.counters["x_1_day"] = seconds / one->second;
  }
}

// One open store per age for every step below. Its opening is the one measured: at a year the open
// (its integrity and foreign-key checks over the whole file) takes minutes, so each file is opened once
// per run of the program, by the first benchmark of its age.
struct OpenAgedLedger {
  boost::asio::io_context io;
  std::shared_ptr<DistributionLedgerStore> store;
  double openSeconds = 0;
  double openCpuSeconds = 0;
  int cycles = 0;
  ~OpenAgedLedger() {
    if (store) run(io, store->shutdown(LedgerCheckpointMode::passive));
  }
};

double processCpuSeconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

OpenAgedLedger& openAged(int days) {
  static std::map<int, OpenAgedLedger> open;
  auto& entry = open[days];
  if (!entry.store) {
    const auto& ledgers = agedLedgers();
    const auto start = std::chrono::steady_clock::now();
    const double cpu = processCpuSeconds();
    entry.store = DistributionLedgerStore::openNow(entry.io.get_executor(), ledgers.file(days), ledgers.user);
    entry.openSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    entry.openCpuSeconds = processCpuSeconds() - cpu;
  }
  return entry;
}

// The open of the file at each age (the figures of the one opening above; wall and processor time).
void BM_OpenALedgerByAge(benchmark::State& state) {
  const int days = static_cast<int>(state.range(0));
  auto& ledger = openAged(days);
  for (auto _ : state) state.SetIterationTime(ledger.openSeconds);
  reportAgainstOneDay(state, "open", days, ledger.openSeconds);
  state.counters["cpu_s"] = ledger.openCpuSeconds;
  state.counters["build_s"] = agedLedgers().buildSeconds.at(days);
  state.counters["file_mb"] = static_cast<double>(std::filesystem::file_size(agedLedgers().file(days))) / 1e6;
}
BENCHMARK(BM_OpenALedgerByAge)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(30)->Arg(365)->Iterations(1)->UseManualTime();

// Intent, boundary, arming, staging of an answer with a receipt for each of 5 commands, and its
// classification: the whole ledger work of one attempt on the money path.
void BM_AttemptLedgerWorkByAge(benchmark::State& state) {
  const int days = static_cast<int>(state.range(0));
  auto& ledger = openAged(days);
  auto& io = ledger.io;
  auto& store = *ledger.store;
  const auto& user = agedLedgers().user;
  const auto s = session(user, 0);
  const auto context = test::ledger::sampleContext("bench/aged/" + std::to_string(ledger.cycles++), "4000000");
  constexpr int kAttempts = 50;
  std::vector<FrozenDistributionCommand> commands;
  for (int i = 0; i < 5 * kAttempts; ++i) {
    commands.push_back(test::ledger::sampleCommand(context, s.accountID, 1, s.sessionInstanceID, "K" + std::to_string(i)));
  }
  run(io, store.createDraftCycle(context));
  run(io, store.freezeCycle(context, commands, std::nullopt));
  int next = 0;
  double total = 0;
  for (auto _ : state) {
    const auto [ids, receipts] = attemptOf(commands, next);
    const foundation::ActionID attempt(kit::Uuid::random());
    const auto start = std::chrono::steady_clock::now();
    run(io, store.recordSubmissionIntent(attempt, context.cycleID, s.accountID, ids));
    run(io, store.markSendBoundary(attempt));
    run(io, store.armBoundaryAssistanceFallback(attempt));
    run(io, store.stageResponse(attempt, LedgerResponseKind::success, context.targetPeriod, std::nullopt, receipts));
    run(io, store.classifyResponse(attempt));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++next;
  }
  reportAgainstOneDay(state, "attempt", days, total / next);
}
BENCHMARK(BM_AttemptLedgerWorkByAge)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(30)->Arg(365)->Iterations(50);

void BM_HasUnfinishedWorkByAge(benchmark::State& state) {
  const int days = static_cast<int>(state.range(0));
  auto& ledger = openAged(days);
  double total = 0;
  int n = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(run(ledger.io, ledger.store->hasUnfinishedWork(std::nullopt)));
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++n;
  }
  reportAgainstOneDay(state, "unfinished", days, total / n);
}
BENCHMARK(BM_HasUnfinishedWorkByAge)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(30)->Arg(365)->Iterations(20);

void BM_RefreshAssistanceByAge(benchmark::State& state) {
  const int days = static_cast<int>(state.range(0));
  auto& ledger = openAged(days);
  const auto account = session(agedLedgers().user, 3).accountID;
  double total = 0;
  int n = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    DistributionLedgerStoreTestAccess::refreshAssistance(*ledger.store, account);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++n;
  }
  reportAgainstOneDay(state, "refresh", days, total / n);
}
BENCHMARK(BM_RefreshAssistanceByAge)->Unit(benchmark::kMillisecond)->Arg(1)->Arg(30)->Arg(365)->Iterations(20);

}  // namespace
BENCHMARK_MAIN();
