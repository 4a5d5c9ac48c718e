#include "distribution/DistributionLedgerStore.h"

#include <chrono>
#include <cmath>

#include "kit/Service.h"
#include "kit/Text.h"

namespace orv::distribution {

namespace {
using B = LedgerSQLiteBinding;
}  // namespace

DistributionLedgerStore::DistributionLedgerStore(asio::any_io_executor executor,
                                                 std::unique_ptr<DistributionLedgerProcessLease> lease,
                                                 std::unique_ptr<DistributionLedgerSQLiteConnection> connection,
                                                 foundation::UserID userID)
    : kit::Actor(std::move(executor)),
      databasePath_(lease->databasePath()),
      userID_(userID),
      connection_(std::move(connection)),
      processLease_(std::move(lease)) {}

DistributionLedgerStore::~DistributionLedgerStore() = default;

std::shared_ptr<DistributionLedgerStore> DistributionLedgerStore::openNow(asio::any_io_executor executor,
                                                                          const std::filesystem::path& databasePath,
                                                                          foundation::UserID userID) {
  auto lease = DistributionLedgerProcessLease::acquire(databasePath, userID);
  // On any failure below the lease goes with its owner and the connection closes.
  // Opened by the path as given, never by its resolved form: a symbolic link in the file's place is
  // refused, not followed.
  auto connection = std::make_unique<DistributionLedgerSQLiteConnection>(databasePath);
  initializeRuntime(*connection, userID);
  return std::make_shared<DistributionLedgerStore>(std::move(executor), std::move(lease), std::move(connection),
                                                   userID);
}

asio::awaitable<std::shared_ptr<DistributionLedgerStore>> DistributionLedgerStore::open(
    asio::any_io_executor executor, std::filesystem::path databasePath, foundation::UserID userID) {
  co_return co_await kit::runBlocking(executor, [executor, databasePath = std::move(databasePath), userID] {
    return openNow(executor, databasePath, userID);
  });
}

void DistributionLedgerStore::initializeRuntime(DistributionLedgerSQLiteConnection& connection,
                                                const foundation::UserID& userID) {
  const std::string user = id(userID);
  const auto rows = connection.query("SELECT user_id FROM runtime_session WHERE singleton_id = 1;");
  if (!rows.empty()) {
    if (rows.front().text("user_id") != user) throw DistributionLedgerError::invariantViolation("runtime_user_mismatch");
    return;
  }
  connection.transaction([&] {
    connection.execute(
        "INSERT INTO runtime_session (singleton_id, user_id, effective_state, last_stop_reason, boot_generation, "
        "updated_at) VALUES (1, ?1, 'stopped', 'initial_open', 0, ?2) ON CONFLICT (singleton_id) DO NOTHING;",
        {B::text(user), B::integer(nowMicros())});
  });
}

void DistributionLedgerStore::requireOpen() const {
  if (isClosed_) throw DistributionLedgerError::closed();
}

asio::awaitable<void> DistributionLedgerStore::shutdown(LedgerCheckpointMode mode) {
  return onActor([this, mode] {
    if (isClosed_) return;
    connection_->checkpoint(mode);
    connection_->close();
    processLease_->release();
    isClosed_ = true;
  });
}

asio::awaitable<void> DistributionLedgerStore::checkpoint(LedgerCheckpointMode mode) {
  return onActor([this, mode] {
    requireOpen();
    connection_->checkpoint(mode);
  });
}

asio::awaitable<LedgerSQLiteConfiguration> DistributionLedgerStore::sqliteConfiguration() {
  return onActor([this] {
    requireOpen();
    const auto first = [&](kit::sqlite::Sql sql) {
      auto rows = connection_->query(sql);
      if (rows.empty()) throw DistributionLedgerError::invariantViolation("sqlite_configuration_missing");
      return rows.front();
    };
    LedgerSQLiteConfiguration configuration;
    configuration.foreignKeysEnabled = first("PRAGMA foreign_keys;").integer("foreign_keys") == 1;
    configuration.journalMode = kit::text::asciiLower(first("PRAGMA journal_mode;").text("journal_mode"));
    configuration.synchronousLevel = static_cast<int>(first("PRAGMA synchronous;").integer("synchronous"));
    configuration.recursiveTriggersEnabled = first("PRAGMA recursive_triggers;").integer("recursive_triggers") == 1;
    configuration.busyTimeoutMilliseconds = static_cast<int>(first("PRAGMA busy_timeout;").integer("timeout"));
    configuration.schemaVersion = static_cast<int>(first("PRAGMA user_version;").integer("user_version"));
    return configuration;
  });
}

asio::awaitable<void> DistributionLedgerStore::setRuntimeState(LedgerRuntimeState state) {
  return onActor([this, state] {
    requireOpen();
    const std::string word(foundation::toString(state));
    connection_->transaction([&] {
      const auto changed = connection_->execute(
          "UPDATE runtime_session SET effective_state = ?1, last_stop_reason = NULL, updated_at = ?2 "
          "WHERE singleton_id = 1 AND user_id = ?3;",
          {B::text(word), B::integer(nowMicros()), B::text(userText())});
      if (changed != 1) throw DistributionLedgerError::invariantViolation("runtime_missing");
      recordEvent("runtime_state_changed", std::nullopt, std::nullopt, std::nullopt, word);
    });
  });
}

asio::awaitable<LedgerRuntimeFact> DistributionLedgerStore::runtimeFact() {
  return onActor([this] {
    requireOpen();
    const auto rows = connection_->query(
        "SELECT user_id, effective_state, last_stop_reason, boot_generation FROM runtime_session "
        "WHERE singleton_id = 1;");
    if (rows.empty()) throw DistributionLedgerError::invariantViolation("invalid_runtime_fact");
    const auto& row = rows.front();
    const auto user = kit::Uuid::parse(row.text("user_id"));
    const auto state = foundation::parseRawValue<LedgerRuntimeState>(row.text("effective_state"));
    if (!user || !state) throw DistributionLedgerError::invariantViolation("invalid_runtime_fact");
    const auto stopReason = row.optionalText("last_stop_reason");
    const auto bootGeneration = row.integer("boot_generation");
    return LedgerRuntimeFact{foundation::UserID(*user), *state, stopReason, static_cast<std::uint64_t>(bootGeneration)};
  });
}

void DistributionLedgerStore::recordEvent(std::string_view type, const std::optional<foundation::AccountID>& accountID,
                                          const std::optional<DistributionCycleID>& cycleID,
                                          const std::optional<foundation::ActionID>& attemptID,
                                          std::string_view detail) {
  const std::string typeText(type);
  const std::string detailText(detail);
  validatedCode(typeText, "event_type");
  validatedCode(detailText, "detail_code");
  const auto optionalID = [](const auto& identifier) {
    return identifier ? B::text(id(*identifier)) : B::null();
  };
  connection_->execute(
      "INSERT INTO runtime_events (event_type, account_id, cycle_id, attempt_id, detail_code, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6);",
      {B::text(typeText), optionalID(accountID), optionalID(cycleID), optionalID(attemptID), B::text(detailText),
       B::integer(nowMicros())});
}

std::int64_t DistributionLedgerStore::microsFromSeconds(double seconds) {
  return static_cast<std::int64_t>(std::round(seconds * 1'000'000.0));
}

std::int64_t DistributionLedgerStore::nowMicros() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  return microsFromSeconds(std::chrono::duration<double>(since).count());
}

const std::string& DistributionLedgerStore::validatedCode(const std::string& text, std::string_view field) {
  bool valid = !text.empty() && text.size() <= 64;
  for (const char c : text) {
    if (!valid) break;
    valid = kit::text::isAsciiLetterOrDigit(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ':';
  }
  if (!valid) throw DistributionLedgerError::invalidValue(std::string(field));
  return text;
}

namespace {

template <class Identifier>
std::optional<Identifier> parsed(std::string_view text) {
  const auto uuid = kit::Uuid::parse(text);
  if (!uuid) return std::nullopt;
  return Identifier(*uuid);
}

}  // namespace

std::optional<foundation::AccountID> DistributionLedgerStore::accountID(std::string_view text) {
  return parsed<foundation::AccountID>(text);
}
std::optional<DistributionCycleID> DistributionLedgerStore::cycleID(std::string_view text) {
  return parsed<DistributionCycleID>(text);
}
std::optional<foundation::ActionID> DistributionLedgerStore::actionID(std::string_view text) {
  return parsed<foundation::ActionID>(text);
}
std::optional<DistributionCommandID> DistributionLedgerStore::commandID(std::string_view text) {
  return parsed<DistributionCommandID>(text);
}
std::optional<foundation::SessionInstanceID> DistributionLedgerStore::sessionInstanceID(std::string_view text) {
  return parsed<foundation::SessionInstanceID>(text);
}
std::optional<foundation::StrategyID> DistributionLedgerStore::strategyID(std::string_view text) {
  return parsed<foundation::StrategyID>(text);
}
std::optional<foundation::StrategyInstanceID> DistributionLedgerStore::strategyInstanceID(std::string_view text) {
  return parsed<foundation::StrategyInstanceID>(text);
}

}  // namespace orv::distribution
