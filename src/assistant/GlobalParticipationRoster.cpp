#include "assistant/GlobalParticipationRoster.h"

#include <charconv>

#include "kit/Text.h"

namespace orv::assistant {

namespace {

std::optional<std::int64_t> rosterPeriodNumber(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || !kit::text::isAsciiDigits(digits)) return std::nullopt;
  std::int64_t value = 0;
  const char* begin = text.data() + (text.front() == '+' ? 1 : 0);
  const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view withoutLeadingZeros(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return digits;
}

}  // namespace

GlobalParticipationRoster::Member::Member(foundation::AccountInstanceID accountID,
                                          std::optional<std::string_view> effectiveAfterPeriod)
    : accountID(std::move(accountID)) {
  if (effectiveAfterPeriod) {
    std::string trimmed = kit::text::trim(*effectiveAfterPeriod);
    if (!trimmed.empty()) this->effectiveAfterPeriod = std::move(trimmed);
  }
}

GlobalParticipationRoster::GlobalParticipationRoster(const std::vector<Member>& list) {
  for (const auto& candidate : list) {
    if (!contains(candidate.accountID)) members.push_back(candidate);
  }
}

GlobalParticipationRoster GlobalParticipationRoster::fromAccountIDs(
    const std::vector<foundation::AccountInstanceID>& accountIDs) {
  std::vector<Member> list;
  for (const auto& id : accountIDs) list.emplace_back(id, std::nullopt);
  return GlobalParticipationRoster(list);
}

const GlobalParticipationRoster& GlobalParticipationRoster::empty() {
  static const GlobalParticipationRoster roster;
  return roster;
}

std::vector<foundation::AccountInstanceID> GlobalParticipationRoster::accountIDs() const {
  std::vector<foundation::AccountInstanceID> ids;
  for (const auto& m : members) ids.push_back(m.accountID);
  return ids;
}

bool GlobalParticipationRoster::contains(const foundation::AccountInstanceID& accountID) const {
  return member(accountID).has_value();
}

std::optional<GlobalParticipationRoster::Member> GlobalParticipationRoster::member(
    const foundation::AccountInstanceID& accountID) const {
  for (const auto& m : members) {
    if (m.accountID == accountID) return m;
  }
  return std::nullopt;
}

bool GlobalParticipationRoster::periodIsLaterThan(std::string_view a, std::string_view b) {
  const std::string left = kit::text::trim(a);
  const std::string right = kit::text::trim(b);
  const auto x = rosterPeriodNumber(left);
  const auto y = rosterPeriodNumber(right);
  if (x && y) return *x > *y;
  // Two digit texts beyond the 64-bit range still have an order; anything else has none, so a period
  // that cannot be compared never makes a membership effective early.
  if (!left.empty() && !right.empty() && kit::text::isAsciiDigits(left) && kit::text::isAsciiDigits(right)) {
    const std::string_view l = withoutLeadingZeros(left);
    const std::string_view r = withoutLeadingZeros(right);
    if (l.size() != r.size()) return l.size() > r.size();
    return l > r;
  }
  return false;
}

bool GlobalParticipationRoster::isEffective(const foundation::AccountInstanceID& accountID,
                                            std::string_view period) const {
  const auto found = member(accountID);
  if (!found) return false;
  if (!found->effectiveAfterPeriod) return true;
  return periodIsLaterThan(period, *found->effectiveAfterPeriod);
}

GlobalParticipationRoster GlobalParticipationRoster::adding(
    const foundation::AccountInstanceID& accountID, std::optional<std::string_view> afterDistributionDonePeriod) const {
  if (contains(accountID)) return *this;
  auto list = members;
  list.emplace_back(accountID, afterDistributionDonePeriod);
  return GlobalParticipationRoster(list);
}

GlobalParticipationRoster GlobalParticipationRoster::removing(const foundation::AccountInstanceID& accountID) const {
  std::vector<Member> list;
  for (const auto& m : members) {
    if (m.accountID != accountID) list.push_back(m);
  }
  return GlobalParticipationRoster(list);
}

kit::json::Value toJson(const GlobalParticipationRoster::Member& value) {
  return kit::json::ObjectWriter()
      .field("accountID", value.accountID)
      .field("effectiveAfterPeriod", value.effectiveAfterPeriod)
      .take();
}

GlobalParticipationRoster::Member fromJson(const kit::json::Value& value,
                                           kit::json::Tag<GlobalParticipationRoster::Member>) {
  const kit::json::ObjectReader reader(value);
  // Stored values are taken as they stand: a stored period is neither trimmed nor dropped.
  return GlobalParticipationRoster::Member(GlobalParticipationRoster::Member::Stored{},
                                           reader.required<foundation::AccountInstanceID>("accountID"),
                                           reader.optional<std::string>("effectiveAfterPeriod"));
}

kit::json::Value toJson(const GlobalParticipationRoster& value) {
  return kit::json::ObjectWriter().field("members", value.members).take();
}

GlobalParticipationRoster fromJson(const kit::json::Value& value, kit::json::Tag<GlobalParticipationRoster>) {
  const kit::json::ObjectReader reader(value);
  GlobalParticipationRoster roster;
  roster.members = reader.required<std::vector<GlobalParticipationRoster::Member>>("members");
  return roster;
}

std::optional<std::string_view> rowExplanation(GlobalParticipationRowStatus status) {
  switch (status) {
    case GlobalParticipationRowStatus::notLoggedIn:
      return "未登录 —— 登录后才能参与";
    case GlobalParticipationRowStatus::disabled:
      return "已停用 —— 到账号设置里启用后才有资格参与（在名单里，本期会跳过它）";
    case GlobalParticipationRowStatus::joinsNextPeriod:
      return "（本期分销已完成，从下期开始参与）";
    case GlobalParticipationRowStatus::runningOwnPlanThisPeriod:
      return "（本期在跑自己的计划，从下期开始参与）";
    case GlobalParticipationRowStatus::participating:
    case GlobalParticipationRowStatus::notSelected:
      break;
  }
  return std::nullopt;
}

bool receivesShareThisPeriod(GlobalParticipationRowStatus status) {
  return status == GlobalParticipationRowStatus::participating;
}

GlobalParticipationRowStatus GlobalParticipationRosterDomain::status(const AccountFact& fact,
                                                                     const GlobalParticipationRoster& roster,
                                                                     std::string_view targetPeriod) {
  using S = GlobalParticipationRowStatus;
  if (!roster.contains(fact.accountID)) return S::notSelected;
  if (!fact.loggedIn) return S::notLoggedIn;
  if (fact.distributionDisabled) return S::disabled;
  if (!roster.isEffective(fact.accountID, targetPeriod)) return S::joinsNextPeriod;
  if (fact.ownPlanLockedThisPeriod) return S::runningOwnPlanThisPeriod;
  return S::participating;
}

std::vector<GlobalParticipationRow> GlobalParticipationRosterDomain::rows(const std::vector<AccountFact>& facts,
                                                                          const GlobalParticipationRoster& roster,
                                                                          std::string_view targetPeriod) {
  std::vector<GlobalParticipationRow> result;
  for (const bool loggedIn : {true, false}) {
    for (const auto& fact : facts) {
      if (fact.archived || fact.loggedIn != loggedIn) continue;
      result.push_back(GlobalParticipationRow{fact.accountID, fact.accountName, roster.contains(fact.accountID),
                                              status(fact, roster, targetPeriod), fact.availableAmount});
    }
  }
  return result;
}

std::vector<foundation::AccountInstanceID> GlobalParticipationRosterDomain::participatingAccountIDs(
    const std::vector<AccountFact>& facts, const GlobalParticipationRoster& roster, std::string_view targetPeriod) {
  std::vector<foundation::AccountInstanceID> ids;
  for (const auto& row : rows(facts, roster, targetPeriod)) {
    if (receivesShareThisPeriod(row.status)) ids.push_back(row.accountID);
  }
  return ids;
}

std::string GlobalParticipationRosterDomain::selectionSummaryText(const std::vector<GlobalParticipationRow>& rows) {
  std::size_t count = 0;
  kit::Decimal sum;
  for (const auto& row : rows) {
    if (!receivesShareThisPeriod(row.status)) continue;
    ++count;
    if (row.availableAmount) sum = kit::Decimal::roundingAdd(sum, *row.availableAmount).value_or(sum);
  }
  return "已选 " + std::to_string(count) + " 个 · 可用额度合计 " + amountText(sum);
}

std::string GlobalParticipationRosterDomain::amountText(const kit::Decimal& value) {
  const auto rounded = value.tryRounded(0, kit::RoundingMode::halfAwayFromZero);
  return rounded ? rounded->normalized().toString() : value.toString();
}

}  // namespace orv::assistant
