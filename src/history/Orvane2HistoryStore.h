#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/Orvane2Draw.h"
#include "history/Orvane2HistoryReadable.h"
#include "kit/Actor.h"
#include "kit/Error.h"
#include "kit/Instant.h"

namespace orv::history {

// The result of a checked insert: rows newly written, incoming draws equal to the stored ones, and
// the periods whose stored numbers differ (input order).
struct Orvane2InsertReport {
  std::int64_t inserted = 0;
  std::int64_t duplicate = 0;
  std::vector<std::int64_t> conflictPeriods;

  std::int64_t conflict() const { return static_cast<std::int64_t>(conflictPeriods.size()); }
  friend bool operator==(const Orvane2InsertReport&, const Orvane2InsertReport&) = default;
};

// Raised by writers (never by the store) when a checked insert met stored draws with other numbers.
// code() "historyWriteConflict".
class Orvane2HistoryWriteConflict : public kit::Error {
 public:
  Orvane2HistoryWriteConflict(std::vector<std::int64_t> periods, std::string source);

  const std::vector<std::int64_t>& periods() const noexcept { return periods_; }
  const std::string& source() const noexcept { return source_; }
  friend bool operator==(const Orvane2HistoryWriteConflict& a, const Orvane2HistoryWriteConflict& b) {
    return a.periods_ == b.periods_ && a.source_ == b.source_;
  }

 private:
  std::vector<std::int64_t> periods_;
  std::string source_;
};

// code() "cannotOpen" or "sql"; message() SQLite's text for the failure ("open failed" when opening
// gave no connection).
class Orvane2HistoryStoreError : public kit::Error {
 public:
  enum class Case { cannotOpen, sql };
  Orvane2HistoryStoreError(Case failureCase, std::string message);
  static Orvane2HistoryStoreError sql(std::string message) { return {Case::sql, std::move(message)}; }
  static Orvane2HistoryStoreError cannotOpen(std::string message) { return {Case::cannotOpen, std::move(message)}; }

  Case failureCase() const noexcept { return case_; }
  friend bool operator==(const Orvane2HistoryStoreError& a, const Orvane2HistoryStoreError& b) {
    return a.case_ == b.case_ && a.message() == b.message();
  }

 private:
  Case case_;
};

// One SQLite database of converted draws ("history.sqlite" or "history-temp.sqlite"), with the
// periods known to be absent and the conflicts already reported. A stored draw is never replaced:
// inserts insert or ignore, and the checked insert reports other numbers as a conflict.
//
// An actor with one connection. Its strand lives on the blocking pool: every operation runs there as
// one uninterrupted step, a write batch as one "BEGIN IMMEDIATE" transaction that is either wholly
// committed or wholly rolled back. Every failure, of a read as of a write, throws
// Orvane2HistoryStoreError: a read never hands back part of an answer as if it were all of it.
//
// The store keeps the sorted periods of its draws and known-absent marks in memory once a gap query
// needed them, updated by its own writes and reloaded when another connection has committed
// (PRAGMA data_version), so gap scans over a long history cost no table scan.
class Orvane2HistoryStore final : public kit::Actor, public Orvane2HistoryReadable {
 public:
  static constexpr int businessDayRuleVersion = 2;

  // Opens (creating when missing) and configures the database at `path`, migrating the business days
  // of an older file; blocking. `pool` is the executor of the blocking pool. Throws
  // Orvane2HistoryStoreError, or the schedule's error when a migration needs the official clock and
  // its zone is missing; nothing stays open then. A file of a newer version (user_version above ours)
  // is refused with cannotOpen and left untouched. A file set up before that has lost its draws table
  // is opened untouched too, but every operation except restoreFromBackup then throws sql.
  //
  // Rows are checked as they are read: a row whose raw20 is not twenty distinct numbers 1-80, whose
  // balls or sum disagree with them, or whose business day is not a date is damaged. It is never
  // handed out as a draw (record() gives nothing, lists leave it out), it is written to the diagnostic
  // log once, the gap queries count its period as missing, and a checked insert of a sound draw for
  // that period replaces it.
  static std::shared_ptr<Orvane2HistoryStore> open(asio::any_io_executor pool, const std::filesystem::path& path);

  ~Orvane2HistoryStore() override;

  const std::filesystem::path& path() const noexcept;

  // Copies the whole backup database into this store's connection. Throws Orvane2BackupError.
  asio::awaitable<void> restoreFromBackup(std::filesystem::path backupPath);

  asio::awaitable<std::int64_t> insert(std::vector<Orvane2HistoryRecord> records);
  asio::awaitable<Orvane2InsertReport> insertChecked(std::vector<Orvane2HistoryRecord> records);
  asio::awaitable<std::int64_t> recordKnownAbsent(std::vector<std::int64_t> periods, std::string note);
  // The periods newly registered, in input order; `at` is stored in whole seconds, truncated.
  asio::awaitable<std::vector<std::int64_t>> registerConflicts(std::vector<std::int64_t> periods, std::string stage,
                                                               kit::Instant at);
  asio::awaitable<std::int64_t> count();
  asio::awaitable<std::int64_t> conflictReportedCount();
  asio::awaitable<std::int64_t> knownAbsentCount();
  asio::awaitable<std::vector<Orvane2HistoryRecord>> recordsOlderThan(std::int64_t openAtEpoch);
  asio::awaitable<std::optional<std::int64_t>> maxKnownAbsentPeriod();
  asio::awaitable<std::vector<std::int64_t>> knownAbsentUpTo(std::int64_t period);
  asio::awaitable<std::int64_t> deletePeriods(std::vector<std::int64_t> periods);
  asio::awaitable<std::int64_t> deleteKnownAbsent(std::vector<std::int64_t> periods);

  // The read protocol.
  asio::awaitable<std::optional<Orvane2HistoryRecord>> record(std::int64_t period) override;
  // n is clamped to 0…2^31−1.
  asio::awaitable<std::vector<Orvane2HistoryRecord>> latest(std::int64_t n) override;
  asio::awaitable<std::vector<Orvane2HistoryRecord>> records(std::int64_t from, std::int64_t to) override;
  asio::awaitable<std::vector<Orvane2HistoryRecord>> recordsByBizDay(std::string day) override;
  asio::awaitable<std::optional<std::int64_t>> minPeriod() override;
  asio::awaitable<std::optional<std::int64_t>> maxPeriod() override;
  asio::awaitable<bool> isKnownAbsent(std::int64_t period) override;
  asio::awaitable<std::vector<std::int64_t>> missingPeriods(std::int64_t from, std::int64_t to) override;
  asio::awaitable<std::optional<std::int64_t>> completeTopFloor() override;

  // The raw20 column text of a record: its numbers joined by "," in their order.
  static std::string raw20Text(const std::vector<std::int64_t>& numbers);
  // The numbers of a raw20 text: pieces split on ",", empty ones dropped, those that are not decimal
  // integers skipped.
  static std::vector<std::int64_t> parseRaw20(std::string_view text);

  struct Impl;

 private:
  Orvane2HistoryStore(asio::any_io_executor pool, std::unique_ptr<Impl> impl);

  template <class F>
  static asio::awaitable<std::invoke_result_t<F&>> invoke(F f) {
    co_return f();
  }
  // Throws sql when the file was opened without its draws table.
  void requireTables() const;

  template <class F>
  asio::awaitable<std::invoke_result_t<F&>> run(F f) {
    return onStrand(invoke([this, f = std::move(f)]() mutable {
      requireTables();
      return f();
    }));
  }

  std::unique_ptr<Impl> impl_;
};

}  // namespace orv::history
