#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/AccountActionIdentity.h"
#include "foundation/DecimalAmount.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"

namespace orv::foundation {

// The records of one submission: the command a write port sends, the platform's answer as the port
// read it, and what that answer is judged to be. Built memberwise without checks; nothing here has a
// JSON form. Equality is field-wise (amounts by numeric value, lists in order).

// One bet to place.
struct AccountSubmissionItem {
  std::string itemID;  // receipt lines refer to it; compared after trimming
  ProductID productID;
  PlayID playID;
  DecimalAmount amount;
  DecimalAmount frozenOdds;  // the odds the item was planned with when the command was frozen

  friend bool operator==(const AccountSubmissionItem&, const AccountSubmissionItem&) = default;
};

// The bets of one action, in submission order. A retry is a new command with a new action identity
// that names the first attempt in `originalAttemptID`.
struct AccountSubmissionCommand {
  AccountActionIdentity identity;
  std::optional<ActionID> originalAttemptID;
  std::vector<AccountSubmissionItem> items;

  friend bool operator==(const AccountSubmissionCommand&, const AccountSubmissionCommand&) = default;
};

// One line of the platform's receipt.
struct AccountSubmissionReceiptItem {
  std::string itemID;  // the command item this line answers
  std::string oddNo;   // the platform's order number
  DecimalAmount actualOdds;

  friend bool operator==(const AccountSubmissionReceiptItem&, const AccountSubmissionReceiptItem&) = default;
};

// The platform's answer to one command.
struct AccountPlatformSubmissionResponse {
  AccountActionIdentity identity;
  std::optional<bool> platformReportedSuccess;  // absent: the answer carried no status
  std::optional<PeriodID> returnedPeriod;
  std::vector<AccountSubmissionReceiptItem> items;  // in the platform's order

  friend bool operator==(const AccountPlatformSubmissionResponse&,
                         const AccountPlatformSubmissionResponse&) = default;
};

// A receipt that passed classification; the lines exactly as the response gave them.
struct AccountValidatedSubmissionReceipt {
  AccountActionIdentity identity;
  std::vector<AccountSubmissionReceiptItem> items;

  friend bool operator==(const AccountValidatedSubmissionReceipt&,
                         const AccountValidatedSubmissionReceipt&) = default;
};

namespace submission_case {

// An action identity with a stable snake_case reason; Tag keeps cases of the same shape apart.
template <class Tag>
struct Reasoned {
  AccountActionIdentity identity;
  std::string reasonCode;

  friend bool operator==(const Reasoned&, const Reasoned&) = default;
};

// A variant with a converting constructor, so that a case converts to the enumeration it belongs to.
template <class... Cases>
struct Enumeration {
  using Value = std::variant<Cases...>;

  template <class C>
    requires(std::is_constructible_v<Value, C> && !std::is_same_v<std::decay_t<C>, Enumeration>)
  Enumeration(C&& c) : value(std::forward<C>(c)) {}  // NOLINT(google-explicit-constructor)

  template <class C>
  bool is() const noexcept {
    return std::holds_alternative<C>(value);
  }
  template <class C>
  const C* getIf() const noexcept {
    return std::get_if<C>(&value);
  }
  // The action every case names.
  const AccountActionIdentity& identity() const noexcept {
    return std::visit([](const auto& c) -> const AccountActionIdentity& { return c.identity; }, value);
  }

  friend bool operator==(const Enumeration&, const Enumeration&) = default;

  Value value;
};

struct DefinitelyFailedTag;
struct NeedsManualConfirmationTag;
struct DefinitelyNotSentTag;
struct OutcomeUnknownTag;

}  // namespace submission_case

// How a submitted response was judged. Only `DefinitelyFailed` is a definite refusal; anything
// unclear waits for a person.
struct AccountSubmissionOutcome
    : submission_case::Enumeration<AccountValidatedSubmissionReceipt,
                                   submission_case::Reasoned<submission_case::DefinitelyFailedTag>,
                                   submission_case::Reasoned<submission_case::NeedsManualConfirmationTag>> {
  using ReceiptSucceeded = AccountValidatedSubmissionReceipt;
  using DefinitelyFailed = submission_case::Reasoned<submission_case::DefinitelyFailedTag>;
  using NeedsManualConfirmation = submission_case::Reasoned<submission_case::NeedsManualConfirmationTag>;
  using Enumeration::Enumeration;
};

// How a write port's submission ended.
struct AccountPlatformWriteResult
    : submission_case::Enumeration<submission_case::Reasoned<submission_case::DefinitelyNotSentTag>,
                                   AccountPlatformSubmissionResponse,
                                   submission_case::Reasoned<submission_case::OutcomeUnknownTag>> {
  // The command certainly did not reach the platform: the port stopped before the send boundary.
  using DefinitelyNotSent = submission_case::Reasoned<submission_case::DefinitelyNotSentTag>;
  // The platform answered; the answer still has to be classified.
  using Response = AccountPlatformSubmissionResponse;
  // The command may have reached the platform, but there is no usable answer.
  using OutcomeUnknown = submission_case::Reasoned<submission_case::OutcomeUnknownTag>;
  using Enumeration::Enumeration;

  static AccountPlatformWriteResult platformResponse(AccountActionIdentity identity,
                                                     std::optional<bool> platformReportedSuccess,
                                                     std::optional<PeriodID> returnedPeriod,
                                                     std::vector<AccountSubmissionReceiptItem> items) {
    return AccountPlatformSubmissionResponse{std::move(identity), platformReportedSuccess,
                                             std::move(returnedPeriod), std::move(items)};
  }
};

}  // namespace orv::foundation
