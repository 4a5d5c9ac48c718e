// The ledger's account registry: the session under which commands may be frozen for an account, and
// its login and participation flags.

#include <limits>

#include "distribution/DistributionLedgerStore.h"

namespace orv::distribution {

namespace {
using B = LedgerSQLiteBinding;
constexpr std::uint64_t maxStoredGeneration = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
}  // namespace

asio::awaitable<void> DistributionLedgerStore::registerAccount(foundation::AccountSessionIdentity identity, bool loggedIn,
                                                               bool userDisabled) {
  return onActor([this, identity, loggedIn, userDisabled] {
    requireOpen();
    if (identity.userID != userID_ || !identity.isStructurallyValid() || identity.generation > maxStoredGeneration) {
      throw DistributionLedgerError::invalidValue("account_session_identity");
    }
    const std::string account = id(identity.accountID);
    const std::string session = id(identity.sessionInstanceID);
    const auto generation = static_cast<std::int64_t>(identity.generation);
    const auto rows = connection_->query(
        "SELECT user_id, session_generation, session_instance_id, logged_in, user_disabled FROM accounts "
        "WHERE account_id = ?1;",
        {B::text(account)});
    if (rows.empty()) {
      connection_->transaction([&] {
        connection_->execute(
            "INSERT INTO accounts (account_id, user_id, session_generation, session_instance_id, logged_in, "
            "user_disabled, assistance_paused, assistance_reason, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 0, NULL, ?7);",
            {B::text(account), B::text(userText()), B::integer(generation), B::text(session), B::integer(loggedIn),
             B::integer(userDisabled), B::integer(nowMicros())});
        recordEvent("account_registered", identity.accountID, std::nullopt, std::nullopt, "local_fact");
      });
      return;
    }
    const auto& row = rows.front();
    if (row.text("user_id") != userText()) throw DistributionLedgerError::invariantViolation("account_replay_conflict");
    const std::int64_t storedGeneration = row.integer("session_generation");
    if (storedGeneration == generation && row.text("session_instance_id") == session) {
      if (row.integer("logged_in") == (loggedIn ? 1 : 0) && row.integer("user_disabled") == (userDisabled ? 1 : 0)) {
        return;
      }
      throw DistributionLedgerError::invariantViolation("account_replay_conflict");
    }
    if (storedGeneration >= generation) throw DistributionLedgerError::invariantViolation("account_session_not_newer");
    connection_->transaction([&] {
      const auto changed = connection_->execute(
          "UPDATE accounts SET session_generation = ?1, session_instance_id = ?2, logged_in = ?3, user_disabled = ?4, "
          "updated_at = ?5 WHERE account_id = ?6 AND user_id = ?7 AND session_generation = ?8;",
          {B::integer(generation), B::text(session), B::integer(loggedIn), B::integer(userDisabled),
           B::integer(nowMicros()), B::text(account), B::text(userText()), B::integer(storedGeneration)});
      if (changed != 1) throw DistributionLedgerError::invariantViolation("account_session_update_conflict");
      recordEvent("account_session_changed", identity.accountID, std::nullopt, std::nullopt, "new_generation");
    });
  });
}

asio::awaitable<void> DistributionLedgerStore::setAccountLoggedIn(foundation::AccountID accountID, bool loggedIn) {
  return onActor([this, accountID, loggedIn] { updateAccountFlag(accountID, "logged_in", loggedIn, "login_fact_changed"); });
}

asio::awaitable<void> DistributionLedgerStore::setUserDisabled(foundation::AccountID accountID, bool disabled) {
  return onActor(
      [this, accountID, disabled] { updateAccountFlag(accountID, "user_disabled", disabled, "user_participation_changed"); });
}

void DistributionLedgerStore::updateAccountFlag(const foundation::AccountID& accountID, std::string_view column,
                                                bool value, std::string_view event) {
  requireOpen();
  if (column != "logged_in" && column != "user_disabled") throw DistributionLedgerError::invalidValue("column");
  const LedgerSQLiteBindings bindings{B::integer(value), B::integer(nowMicros()), B::text(id(accountID)),
                                      B::text(userText())};
  connection_->transaction([&] {
    // The column name is one of the two checked above, each with its own fixed statement.
    const auto changed =
        column == "logged_in"
            ? connection_->execute(
                  "UPDATE accounts SET logged_in = ?1, updated_at = ?2 WHERE account_id = ?3 AND user_id = ?4;", bindings)
            : connection_->execute(
                  "UPDATE accounts SET user_disabled = ?1, updated_at = ?2 WHERE account_id = ?3 AND user_id = ?4;",
                  bindings);
    if (changed != 1) throw DistributionLedgerError::invariantViolation("account_missing");
    recordEvent(event, accountID, std::nullopt, std::nullopt, value ? "true" : "false");
  });
}

asio::awaitable<LedgerAccountFact> DistributionLedgerStore::accountFact(foundation::AccountID accountID) {
  return onActor([this, accountID] {
    requireOpen();
    const auto rows = connection_->query(
        "SELECT session_generation, session_instance_id, logged_in, user_disabled, assistance_paused, "
        "assistance_reason FROM accounts WHERE account_id = ?1 AND user_id = ?2;",
        {B::text(id(accountID)), B::text(userText())});
    if (rows.empty()) throw DistributionLedgerError::invariantViolation("account_missing");
    const auto& row = rows.front();
    const auto session = sessionInstanceID(row.text("session_instance_id"));
    if (!session) throw DistributionLedgerError::invariantViolation("invalid_account_session_fact");
    return LedgerAccountFact{accountID,
                             static_cast<std::uint64_t>(row.integer("session_generation")),
                             *session,
                             row.integer("logged_in") == 1,
                             row.integer("user_disabled") == 1,
                             row.integer("assistance_paused") == 1,
                             row.optionalText("assistance_reason")};
  });
}

}  // namespace orv::distribution
