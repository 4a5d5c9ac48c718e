#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "kit/Error.h"

namespace orv::foundation {

namespace betting_case {

// The case name as a template argument, so that every case is a type of its own while cases with
// the same payload share one definition.
template <std::size_t N>
struct Name {
  constexpr Name(const char (&text)[N]) { std::copy_n(text, N, chars); }  // NOLINT: implicit by design
  constexpr std::string_view view() const { return {chars, N - 1}; }
  char chars[N] = {};
};

template <Name N>
struct Plain {
  static constexpr std::string_view kCode = N.view();
  friend bool operator==(const Plain&, const Plain&) = default;
};

template <Name N>
struct Text {
  static constexpr std::string_view kCode = N.view();
  std::string text;
  friend bool operator==(const Text&, const Text&) = default;
};

template <Name N>
struct Account {
  static constexpr std::string_view kCode = N.view();
  std::string account;
  friend bool operator==(const Account&, const Account&) = default;
};

template <Name N>
struct AccountItem {
  static constexpr std::string_view kCode = N.view();
  std::string account;
  std::string itemKey;
  friend bool operator==(const AccountItem&, const AccountItem&) = default;
};

}  // namespace betting_case

// The refusals of the betting rules: sizing, building, checking, locking, submitting and tracking
// bet plans. Each case is a small struct; the error carries one of them. `code()` is the case name,
// and there is no user message: the catching code decides what to show.
class CoreBettingError : public kit::Error {
 public:
  using MissingActualShare = betting_case::Account<"missingActualShare">;
  struct InvalidActualShare {
    static constexpr std::string_view kCode = "invalidActualShare";
    std::string account;
    std::string value;
    friend bool operator==(const InvalidActualShare&, const InvalidActualShare&) = default;
  };
  using InvalidAccountInstanceID = betting_case::Text<"invalidAccountInstanceID">;
  using InvalidRealAmount = betting_case::AccountItem<"invalidRealAmount">;
  using VirtualAmountOverflow = betting_case::AccountItem<"virtualAmountOverflow">;
  using MissingAccountInstance = betting_case::Text<"missingAccountInstance">;
  using AccountIdentityMismatch = betting_case::Text<"accountIdentityMismatch">;
  using DuplicateItem = betting_case::AccountItem<"duplicateItem">;
  using InvalidPeriod = betting_case::Text<"invalidPeriod">;
  using UnexpectedAccount = betting_case::Text<"unexpectedAccount">;
  struct IncompleteAccounts {
    static constexpr std::string_view kCode = "incompleteAccounts";
    std::int64_t expected = 0;
    std::int64_t covered = 0;
    friend bool operator==(const IncompleteAccounts&, const IncompleteAccounts&) = default;
  };
  using AmountMismatch = betting_case::AccountItem<"amountMismatch">;
  using VirtualAmountMismatch = betting_case::AccountItem<"virtualAmountMismatch">;
  using TotalMismatch = betting_case::Account<"totalMismatch">;
  using AccountConfigurationChanged = betting_case::Text<"accountConfigurationChanged">;
  using ArchivedAccount = betting_case::Text<"archivedAccount">;
  using DistributionDisabled = betting_case::Text<"distributionDisabled">;
  // The payload is the broken rule, already in the user's words.
  using ExecutionRecordSemantic = betting_case::Text<"executionRecordSemantic">;
  using AccountSubmissionPaused = betting_case::Text<"accountSubmissionPaused">;
  using SubmissionLeaseUnavailable = betting_case::Text<"submissionLeaseUnavailable">;
  using BetPlanItemKeyUnmapped = betting_case::Text<"betPlanItemKeyUnmapped">;
  using MixedPeriodOrLottery = betting_case::Plain<"mixedPeriodOrLottery">;
  using EmptyPlan = betting_case::Plain<"emptyPlan">;
  using BatchNotComplete = betting_case::Plain<"batchNotComplete">;
  using MixedBatch = betting_case::Plain<"mixedBatch">;
  using InvalidExpectedAccountSet = betting_case::Plain<"invalidExpectedAccountSet">;
  using ItemSetMismatch = betting_case::Plain<"itemSetMismatch">;
  using InvalidAuthorityBatchID = betting_case::Plain<"invalidAuthorityBatchID">;
  using BatchNotFound = betting_case::Plain<"batchNotFound">;
  using InvalidSendEvidenceTransition = betting_case::Plain<"invalidSendEvidenceTransition">;
  using InvalidExecutionTransition = betting_case::Plain<"invalidExecutionTransition">;
  using RetryNotAllowed = betting_case::Plain<"retryNotAllowed">;
  using ExecutionConflict = betting_case::Plain<"executionConflict">;
  // Reserved: nothing raises these two yet.
  using InvalidUnsettledProof = betting_case::Plain<"invalidUnsettledProof">;
  using UnsettledSnapshotIdentityMismatch = betting_case::Plain<"unsettledSnapshotIdentityMismatch">;

  using Case = std::variant<
      MissingActualShare, InvalidActualShare, InvalidAccountInstanceID, InvalidRealAmount,
      VirtualAmountOverflow, MissingAccountInstance, AccountIdentityMismatch, DuplicateItem, InvalidPeriod,
      UnexpectedAccount, IncompleteAccounts, AmountMismatch, VirtualAmountMismatch, TotalMismatch,
      AccountConfigurationChanged, ArchivedAccount, DistributionDisabled, ExecutionRecordSemantic,
      AccountSubmissionPaused, SubmissionLeaseUnavailable, BetPlanItemKeyUnmapped, MixedPeriodOrLottery,
      EmptyPlan, BatchNotComplete, MixedBatch, InvalidExpectedAccountSet, ItemSetMismatch,
      InvalidAuthorityBatchID, BatchNotFound, InvalidSendEvidenceTransition, InvalidExecutionTransition,
      RetryNotAllowed, ExecutionConflict, InvalidUnsettledProof, UnsettledSnapshotIdentityMismatch>;

  explicit CoreBettingError(Case errorCase);
  // Any single case converts, so that a function returning the error can `return EmptyPlan{}`.
  template <class C>
    requires(!std::is_same_v<std::decay_t<C>, Case> && std::is_constructible_v<Case, C>)
  CoreBettingError(C&& errorCase)  // NOLINT(google-explicit-constructor)
      : CoreBettingError(Case(std::forward<C>(errorCase))) {}

  const Case& errorCase() const noexcept { return case_; }

  template <class C>
  bool is() const noexcept {
    return std::holds_alternative<C>(case_);
  }

  // The case with its payload for a log line, e.g. `duplicateItem(account: A, itemKey: 大)`.
  std::string logText() const;

  static std::string_view codeOf(const Case& errorCase);

  friend bool operator==(const CoreBettingError& a, const CoreBettingError& b) { return a.case_ == b.case_; }

 private:
  Case case_;
};

}  // namespace orv::foundation
