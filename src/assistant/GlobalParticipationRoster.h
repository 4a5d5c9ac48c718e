#pragma once

// The accounts that take part in global distribution, each from the period after which its membership
// takes effect, and the account-selection rows of one target period with their statuses and summary.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/AccountInstanceID.h"
#include "kit/Decimal.h"
#include "kit/Json.h"

namespace orv::assistant {

class GlobalParticipationRoster {
 public:
  struct Member {
    // Trims the period; a blank or absent period is stored as absent (effective in every period).
    Member(foundation::AccountInstanceID accountID, std::optional<std::string_view> effectiveAfterPeriod);

    foundation::AccountInstanceID accountID;
    std::optional<std::string> effectiveAfterPeriod;
    friend bool operator==(const Member&, const Member&) = default;

   private:
    struct Stored {};
    Member(Stored, foundation::AccountInstanceID accountID, std::optional<std::string> effectiveAfterPeriod)
        : accountID(std::move(accountID)), effectiveAfterPeriod(std::move(effectiveAfterPeriod)) {}
    friend Member fromJson(const kit::json::Value&, kit::json::Tag<Member>);
  };

  GlobalParticipationRoster() = default;
  // Keeps the first member of each account, in input order.
  explicit GlobalParticipationRoster(const std::vector<Member>& members);
  static GlobalParticipationRoster fromAccountIDs(const std::vector<foundation::AccountInstanceID>& accountIDs);
  static const GlobalParticipationRoster& empty();

  std::vector<foundation::AccountInstanceID> accountIDs() const;
  bool contains(const foundation::AccountInstanceID& accountID) const;
  std::optional<Member> member(const foundation::AccountInstanceID& accountID) const;
  bool isEffective(const foundation::AccountInstanceID& accountID, std::string_view period) const;
  // Whether period a comes after b: as numbers when both read as signed 64-bit integers, digit texts
  // beyond that range by length then digits (leading zeros aside); any other pair is not later.
  static bool periodIsLaterThan(std::string_view a, std::string_view b);
  // Unchanged when the account is a member already; otherwise appended with the period.
  GlobalParticipationRoster adding(const foundation::AccountInstanceID& accountID,
                                   std::optional<std::string_view> afterDistributionDonePeriod) const;
  GlobalParticipationRoster removing(const foundation::AccountInstanceID& accountID) const;

  // Settable; a list assigned directly (or decoded) is not reduced.
  std::vector<Member> members;
  friend bool operator==(const GlobalParticipationRoster&, const GlobalParticipationRoster&) = default;
};

kit::json::Value toJson(const GlobalParticipationRoster::Member& value);
GlobalParticipationRoster::Member fromJson(const kit::json::Value& value, kit::json::Tag<GlobalParticipationRoster::Member>);
kit::json::Value toJson(const GlobalParticipationRoster& value);
GlobalParticipationRoster fromJson(const kit::json::Value& value, kit::json::Tag<GlobalParticipationRoster>);

enum class GlobalParticipationRowStatus {
  participating,
  notLoggedIn,
  disabled,
  joinsNextPeriod,
  runningOwnPlanThisPeriod,
  notSelected,
};
std::optional<std::string_view> rowExplanation(GlobalParticipationRowStatus status);
bool receivesShareThisPeriod(GlobalParticipationRowStatus status);

struct GlobalParticipationRow {
  foundation::AccountInstanceID accountID;
  std::string accountName;
  bool selected = false;
  GlobalParticipationRowStatus status = GlobalParticipationRowStatus::notSelected;
  std::optional<kit::Decimal> availableAmount;
  std::optional<std::string_view> rowExplanation() const { return assistant::rowExplanation(status); }
  friend bool operator==(const GlobalParticipationRow&, const GlobalParticipationRow&) = default;
};

struct GlobalParticipationRosterDomain {
  struct AccountFact {
    foundation::AccountInstanceID accountID;
    std::string accountName;
    bool archived = false;
    bool distributionDisabled = false;
    bool loggedIn = false;
    bool ownPlanLockedThisPeriod = false;
    std::optional<kit::Decimal> availableAmount;
    friend bool operator==(const AccountFact&, const AccountFact&) = default;
  };

  // Archived accounts left out; logged-in accounts first, each group in input order.
  static std::vector<GlobalParticipationRow> rows(const std::vector<AccountFact>& facts,
                                                  const GlobalParticipationRoster& roster,
                                                  std::string_view targetPeriod);
  static GlobalParticipationRowStatus status(const AccountFact& fact, const GlobalParticipationRoster& roster,
                                             std::string_view targetPeriod);
  static std::vector<foundation::AccountInstanceID> participatingAccountIDs(const std::vector<AccountFact>& facts,
                                                                            const GlobalParticipationRoster& roster,
                                                                            std::string_view targetPeriod);
  // "已选 n 个 · 可用额度合计 m".
  static std::string selectionSummaryText(const std::vector<GlobalParticipationRow>& rows);
  // Rounded to whole units, halves away from zero.
  static std::string amountText(const kit::Decimal& value);
};

}  // namespace orv::assistant
