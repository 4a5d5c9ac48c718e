#include "assistant/GlobalDistributionAllocator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "kit/Crypto.h"
#include <numeric>
#include "kit/Text.h"

namespace orv::assistant {

namespace {

using foundation::ActualShare;
using Error = GlobalDistributionError;

constexpr double kEpsilon = 1e-8;
const kit::Decimal kNothing;

// Sorts keeping ties in their order by index (std::stable_sort's buffer is deprecated in this standard
// library).
template <class T, class Less>
void sortKeepingTies(std::vector<T>& values, Less less) {
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
    if (less(values[a], values[b])) return true;
    if (less(values[b], values[a])) return false;
    return a < b;
  });
  std::vector<T> sorted;
  sorted.reserve(values.size());
  for (const std::size_t i : order) sorted.push_back(std::move(values[i]));
  values = std::move(sorted);
}

struct AllocatorRow {
  const GlobalDistributionParticipant* participant;
  ActualShare share;
  double balance = 0;  // actualBalance as a float
  double unit = 0;     // the period's seeded unit of the account (swing only)
};

// One row per participant, in their order: the balance must be above zero and the share valid. The
// swing's seeded units depend only on the period and the name, so a batch computes them once.
std::vector<AllocatorRow> allocatorRows(const std::vector<GlobalDistributionParticipant>& participants,
                                        std::string_view period, bool swing);

double toDouble(const kit::Decimal& value) {
  const std::string text = value.toString();
  double out = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(out)) {
    throw Error(Error::InvalidNumericInput{});
  }
  return out;
}

// The shortest text that reads back as the same float, read as an exact decimal ("7e-15" included).
kit::Decimal toDecimal(double value) {
  if (!std::isfinite(value)) throw Error(Error::InvalidNumericInput{});
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc()) throw Error(Error::InvalidNumericInput{});
  const auto decimal = kit::Decimal::parse(std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
  if (!decimal) throw Error(Error::InvalidNumericInput{});
  return *decimal;
}

kit::Decimal exactSum(const kit::Decimal& a, const kit::Decimal& b) {
  const auto sum = kit::Decimal::tryAdd(a, b);
  if (!sum) throw Error(Error::InvalidNumericInput{});
  return *sum;
}

kit::Decimal exactDifference(const kit::Decimal& a, const kit::Decimal& b) {
  const auto difference = kit::Decimal::trySubtract(a, b);
  if (!difference) throw Error(Error::InvalidNumericInput{});
  return *difference;
}

// A float amount as an exact decimal, never above the account's exact capacity (a float capacity can
// lie a hair above the decimal it was read from).
kit::Decimal boundedDecimal(double value, const GlobalDistributionAllocator::Capacities* capacities,
                            const foundation::AccountInstanceID& accountID) {
  kit::Decimal real = toDecimal(value);
  if (capacities != nullptr) {
    const auto found = capacities->find(accountID);
    if (found != capacities->end() && real > found->second) real = found->second;
  }
  return real;
}

GlobalDistributionAllocation allocationOf(const AllocatorRow& row, const kit::Decimal& real, std::string_view itemKey,
                                          ActualShare::RoundingUnit rounding) {
  return GlobalDistributionAllocation{row.participant->accountID, row.participant->accountName, real,
                                      row.share.virtualAmount(real, row.participant->accountName, itemKey, rounding)};
}

// Float passes can place a hair more than the total: the last allocation gives back an overshoot below
// the tolerance (its virtual amount computed again); any larger overshoot is refused. Returns the
// amount placed.
kit::Decimal settleOvershoot(std::vector<GlobalDistributionAllocation>& allocations, const AllocatorRow* lastRow,
                             const kit::Decimal& total, std::string_view itemKey, ActualShare::RoundingUnit rounding) {
  kit::Decimal allocated;
  for (const auto& allocation : allocations) allocated = exactSum(allocated, allocation.realAmount);
  if (!(allocated > total)) return allocated;
  const kit::Decimal excess = exactDifference(allocated, total);
  if (excess < GlobalDistributionAllocator::allocationResidueTolerance() && !allocations.empty() &&
      excess < allocations.back().realAmount) {
    allocations.back() =
        allocationOf(*lastRow, exactDifference(allocations.back().realAmount, excess), itemKey, rounding);
    return total;
  }
  throw Error(Error::InvalidNumericInput{});
}

GlobalDistributionResult equalSplit(const kit::Decimal& total, std::string_view itemKey,
                                    const std::vector<AllocatorRow>& rows, ActualShare::RoundingUnit rounding) {
  const kit::Decimal count(static_cast<std::int64_t>(rows.size()));
  const auto quotient = kit::Decimal::tryDivide(total, count);
  const auto per = quotient ? quotient->tryRounded(8, kit::RoundingMode::towardZero) : std::nullopt;
  if (!per) throw Error(Error::InvalidNumericInput{});
  const auto others = kit::Decimal::tryMultiply(*per, kit::Decimal(static_cast<std::int64_t>(rows.size()) - 1));
  if (!others) throw Error(Error::InvalidNumericInput{});
  const kit::Decimal last = exactDifference(total, *others);
  if (!(last > kNothing) || (rows.size() > 1 && !(*per > kNothing))) throw Error(Error::InvalidAmount{});
  GlobalDistributionResult result{{}, kNothing};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Errors name the caller's item key (never a fixed stand-in) so they point at the item.
    result.allocations.push_back(allocationOf(rows[i], i + 1 == rows.size() ? last : *per, itemKey, rounding));
  }
  return result;
}

GlobalDistributionResult equalWithCapacities(const kit::Decimal& total, std::string_view itemKey,
                                             const std::vector<AllocatorRow>& rows,
                                             const GlobalDistributionAllocator::Capacities& capacities,
                                             ActualShare::RoundingUnit rounding) {
  const std::size_t n = rows.size();
  double remaining = toDouble(total);
  std::vector<double> cap(n, 0.0);
  std::vector<double> given(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const auto found = capacities.find(rows[i].participant->accountID);
    if (found != capacities.end()) cap[i] = toDouble(found->second);
  }
  for (std::size_t pass = 0; pass < n + 2; ++pass) {
    if (remaining <= kEpsilon) continue;
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < n; ++i) {
      if (given[i] + kEpsilon < cap[i]) open.push_back(i);
    }
    if (open.empty()) break;
    const double part = remaining / static_cast<double>(open.size());
    double distributed = 0;
    for (const std::size_t i : open) {
      const double add = std::min(part, cap[i] - given[i]);
      given[i] += add;
      distributed += add;
    }
    if (!(distributed > kEpsilon)) break;
    remaining = std::max(0.0, remaining - distributed);
  }
  GlobalDistributionResult result{{}, kNothing};
  const AllocatorRow* lastRow = nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    if (!(given[i] > kEpsilon)) continue;
    const kit::Decimal real = boundedDecimal(given[i], &capacities, rows[i].participant->accountID);
    if (!(real > kNothing)) continue;
    result.allocations.push_back(allocationOf(rows[i], real, itemKey, rounding));
    lastRow = &rows[i];
  }
  // Equal float parts can add up to more than the total (10 over 3 is 3 × 3.3333333333333335): the
  // last one gives the overshoot back, so that the split never places more than the plan.
  const kit::Decimal allocated = settleOvershoot(result.allocations, lastRow, total, itemKey, rounding);
  result.unallocatedAmount = exactDifference(total, allocated);
  return result;
}

struct RankedRow {
  const AllocatorRow* row;
  double weight;
  double capacity;
  double score;
};

GlobalDistributionResult swingSplit(const kit::Decimal& total, std::string_view period, std::string_view itemKey,
                                    const std::vector<AllocatorRow>& rows, const kit::Decimal& percent,
                                    const std::optional<GlobalDistributionAllocator::Capacities>& capacities,
                                    ActualShare::RoundingUnit rounding) {
  const double t = toDouble(total);
  const double p = toDouble(percent) / 100;
  double b = 0;
  for (const auto& row : rows) b += row.balance;
  std::vector<RankedRow> ranked;
  ranked.reserve(rows.size());
  for (const auto& row : rows) {
    const double balance = row.balance;
    const double u = row.unit;
    const double target = t * balance / b * p;
    double capacity = target;
    if (capacities) {
      const auto found = capacities->find(row.participant->accountID);
      capacity = found == capacities->end() ? 0.0 : std::min(target, toDouble(found->second));
    }
    const double weight = balance * (u * p);
    ranked.push_back(RankedRow{&row, weight, capacity, weight});
  }
  sortKeepingTies(ranked, [](const RankedRow& x, const RankedRow& y) {
    if (x.score != y.score) return x.score > y.score;
    const auto& a = *x.row->participant;
    const auto& c = *y.row->participant;
    if (a.actualBalance != c.actualBalance) return a.actualBalance > c.actualBalance;
    return a.order < c.order;
  });
  const std::size_t n = ranked.size();
  std::vector<double> given(n, 0.0);
  double remaining = t;
  for (std::size_t pass = 0; pass < n + 2; ++pass) {
    if (remaining <= kEpsilon) continue;
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < n; ++i) {
      if (given[i] + kEpsilon < ranked[i].capacity) open.push_back(i);
    }
    if (open.empty()) break;
    double w = 0;
    for (const std::size_t i : open) w += std::max(0.0, ranked[i].weight);
    if (!(w > 0)) break;
    double distributed = 0;
    for (const std::size_t i : open) {
      const double want = remaining * ranked[i].weight / w;
      const double add = std::min(want, ranked[i].capacity - given[i]);
      given[i] += add;
      distributed += add;
    }
    if (!(distributed > kEpsilon)) break;
    remaining = std::max(0.0, remaining - distributed);
  }
  GlobalDistributionResult result{{}, kNothing};
  const AllocatorRow* lastRow = nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    if (capacities && !(given[i] > kEpsilon)) continue;
    const kit::Decimal real =
        boundedDecimal(given[i], capacities ? &*capacities : nullptr, ranked[i].row->participant->accountID);
    if (!(real > kNothing)) throw Error(Error::InvalidAmount{});
    result.allocations.push_back(allocationOf(*ranked[i].row, real, itemKey, rounding));
    lastRow = ranked[i].row;
  }
  const kit::Decimal allocated = settleOvershoot(result.allocations, lastRow, total, itemKey, rounding);
  result.unallocatedAmount = exactDifference(total, allocated);
  return result;
}

// Participants by ascending order; equal orders keep their input order.
std::vector<GlobalDistributionParticipant> sortedByOrder(std::vector<GlobalDistributionParticipant> participants) {
  sortKeepingTies(participants, [](const auto& a, const auto& b) { return a.order < b.order; });
  return participants;
}

std::string checkedBatchID(std::string_view batchID, std::uint64_t planRevision,
                           const std::vector<GlobalDistributionBatchItem>& items) {
  std::string trimmed = kit::text::trim(batchID);
  if (trimmed.empty() || planRevision == 0 || items.empty()) throw Error(Error::InvalidAmount{});
  std::set<std::string_view> keys;
  for (const auto& item : items) {
    if (item.itemKey.empty() || !(item.total > kNothing) || !keys.insert(item.itemKey).second) {
      throw Error(Error::InvalidAmount{});
    }
  }
  return trimmed;
}

std::string limitKey(const foundation::AccountInstanceID& accountID, std::string_view itemKey) {
  return accountID.rawValue() + "|" + std::string(itemKey);
}

std::string fingerprint(const std::string& batchID, std::string_view period,
                        const GlobalDistributionConfigurationSnapshot& configuration, std::uint64_t planRevision,
                        const std::vector<GlobalDistributionParticipant>& sortedParticipants,
                        const std::vector<GlobalDistributionBatchItem>& items,
                        const std::vector<DistributionPlayLimit>* playLimits) {
  std::vector<std::string> parts{batchID,
                                 std::string(period),
                                 std::string(foundation::toString(configuration.configuration.mode)),
                                 distributionAmountText(configuration.configuration.swingPercent),
                                 std::to_string(configuration.revision),
                                 std::to_string(planRevision)};
  for (const auto& participant : sortedParticipants) {
    parts.push_back(participant.accountID.rawValue());
    parts.push_back(participant.accountName);
    parts.push_back(distributionAmountText(participant.actualBalance));
    parts.push_back(participant.actualShare);
    if (playLimits != nullptr) parts.emplace_back(foundation::toString(participant.actualBalanceSource));
  }
  for (const auto& item : items) parts.push_back(item.itemKey + ":" + distributionAmountText(item.total));
  if (playLimits != nullptr) {
    std::vector<const DistributionPlayLimit*> sorted;
    for (const auto& limit : *playLimits) sorted.push_back(&limit);
    sortKeepingTies(sorted, [](const auto* a, const auto* b) {
      if (a->accountID.rawValue() != b->accountID.rawValue()) return a->accountID.rawValue() < b->accountID.rawValue();
      return a->itemKey < b->itemKey;  // UTF-8 bytes compare in code point order
    });
    for (const auto* limit : sorted) {
      parts.push_back(limit->accountID.rawValue() + ":" + limit->itemKey + ":" + limit->play + ":" +
                      distributionAmountText(limit->singleLimit) + ":" + distributionAmountText(limit->periodLimit) +
                      ":" + distributionAmountText(limit->occupiedInPeriod));
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += '|';
    joined += parts[i];
  }
  return kit::crypto::sha256Hex(joined);
}

std::vector<AllocatorRow> allocatorRows(const std::vector<GlobalDistributionParticipant>& participants,
                                        std::string_view period, bool swing) {
  std::vector<AllocatorRow> rows;
  rows.reserve(participants.size());
  for (const auto& participant : participants) {
    if (!(participant.actualBalance > kNothing)) throw Error(Error::InvalidNumericInput{});
    AllocatorRow row{&participant, ActualShare::make(participant.actualShare, participant.accountName), 0, 0};
    if (swing) {
      row.balance = toDouble(participant.actualBalance);
      std::string seed(period);
      seed += '|';
      seed += participant.accountName;
      seed += "|actual-balance-swing";
      row.unit = GlobalDistributionAllocator::seededUnit(seed);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

GlobalDistributionResult allocateRows(const kit::Decimal& total, std::string_view period, std::string_view itemKey,
                                      const std::vector<AllocatorRow>& rows,
                                      const GlobalDistributionConfiguration& configuration,
                                      const std::optional<GlobalDistributionAllocator::Capacities>& capacities,
                                      ActualShare::RoundingUnit rounding) {
  if (!(total > kNothing)) throw Error(Error::InvalidAmount{});
  if (rows.empty()) return GlobalDistributionResult{{}, total};
  if (configuration.mode == GlobalDistributionMode::swing) {
    return swingSplit(total, period, itemKey, rows, configuration.swingPercent, capacities, rounding);
  }
  if (capacities) return equalWithCapacities(total, itemKey, rows, *capacities, rounding);
  return equalSplit(total, itemKey, rows, rounding);
}

}  // namespace

const kit::Decimal& GlobalDistributionAllocator::allocationResidueTolerance() {
  static const kit::Decimal value = kit::Decimal::fromText("0.0000001");
  return value;
}

std::uint32_t GlobalDistributionAllocator::hash32(std::string_view text) {
  std::uint32_t h = 2166136261u;
  for (const std::string_view cluster : kit::text::graphemeClusters(text)) {
    const std::u32string scalars = kit::text::codePoints(cluster);
    if (scalars.empty()) continue;
    const auto scalar = static_cast<std::uint32_t>(scalars.front());
    const std::uint32_t unit = scalar <= 0xFFFF ? scalar : 0xD800u + ((scalar - 0x10000u) >> 10);
    h = (h ^ unit) * 16777619u;
  }
  return h;
}

double GlobalDistributionAllocator::seededUnit(std::string_view text) {
  return static_cast<double>(hash32(text)) / 4294967295.0;
}

GlobalDistributionResult GlobalDistributionAllocator::allocate(
    const kit::Decimal& total, std::string_view period, std::string_view itemKey,
    const std::vector<GlobalDistributionParticipant>& participants,
    const GlobalDistributionConfiguration& configuration, const std::optional<Capacities>& realCapacityByAccount,
    ActualShare::RoundingUnit rounding) {
  if (!(total > kNothing)) throw Error(Error::InvalidAmount{});
  const auto rows = allocatorRows(participants, period, configuration.mode == GlobalDistributionMode::swing);
  return allocateRows(total, period, itemKey, rows, configuration, realCapacityByAccount, rounding);
}

FrozenGlobalDistributionBatch GlobalDistributionAllocator::freezeBatch(
    std::string_view batchID, std::string_view period, std::uint64_t planRevision,
    const std::vector<GlobalDistributionBatchItem>& items,
    const std::vector<GlobalDistributionParticipant>& participants,
    const GlobalDistributionConfigurationSnapshot& configuration) {
  std::string trimmedID = checkedBatchID(batchID, planRevision, items);
  auto sorted = sortedByOrder(participants);
  std::string generation = fingerprint(trimmedID, period, configuration, planRevision, sorted, items, nullptr);
  // The split follows the sorted participants, the same order the fingerprint hashes: two callers that
  // list the same participants differently get one generation and one split.
  std::vector<FrozenGlobalDistributionItem> frozen;
  for (const auto& item : items) {
    frozen.push_back({item.itemKey, allocate(item.total, period, item.itemKey, sorted, configuration.configuration,
                                             std::nullopt)});
  }
  return FrozenGlobalDistributionBatch{std::move(trimmedID), std::string(period), std::move(generation),
                                       planRevision,         configuration,       std::move(sorted),
                                       std::move(frozen)};
}

FrozenGlobalDistributionBatch GlobalDistributionAllocator::freezeBatchWithPlayLimits(
    std::string_view batchID, std::string_view period, std::uint64_t planRevision,
    const std::vector<GlobalDistributionBatchItem>& items,
    const std::vector<GlobalDistributionParticipant>& participants,
    const GlobalDistributionConfigurationSnapshot& configuration, const std::vector<DistributionPlayLimit>& playLimits,
    ActualShare::RoundingUnit rounding) {
  std::string trimmedID = checkedBatchID(batchID, planRevision, items);
  auto sorted = sortedByOrder(participants);
  std::map<std::string, std::optional<DistributionPlayLimit>> limits;
  for (const auto& limit : playLimits) {
    if (!limits.emplace(limitKey(limit.accountID, limit.itemKey), limit).second) {
      throw Error(Error::InvalidCapacity{});
    }
  }
  std::vector<ActualShare> shares;
  shares.reserve(sorted.size());
  for (const auto& participant : sorted) shares.push_back(ActualShare::make(participant.actualShare, participant.accountName));
  // Built once for the batch; the first item would refuse the same balances and shares.
  const auto rows = allocatorRows(sorted, period, configuration.configuration.mode == GlobalDistributionMode::swing);

  std::map<foundation::AccountInstanceID, kit::Decimal> used;
  std::vector<FrozenGlobalDistributionItem> frozen;
  std::vector<DistributionPlayLimitShortfall> shortfalls;
  for (const auto& item : items) {
    Capacities capacities;
    std::map<foundation::AccountInstanceID, DistributionAccountRemaining::Reason> reasons;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      const auto& participant = sorted[i];
      const auto found = limits.find(limitKey(participant.accountID, item.itemKey));
      static const std::optional<DistributionPlayLimit> kNoLimit;
      const auto& limit = found == limits.end() ? kNoLimit : found->second;
      const auto usedHere = used.find(participant.accountID);
      const kit::Decimal remainingBalance =
          usedHere == used.end() ? participant.actualBalance : exactDifference(participant.actualBalance, usedHere->second);
      auto capacity = DistributionPlayLimitCapacity::capacity(limit, shares[i].ratio, kNothing, remainingBalance);
      capacities.insert_or_assign(participant.accountID, capacity.real);
      reasons.insert_or_assign(participant.accountID, capacity.reason);
    }
    auto result = allocateRows(item.total, period, item.itemKey, rows, configuration.configuration, capacities, rounding);
    kit::Decimal allocatedReal;
    for (const auto& allocation : result.allocations) {
      auto& accountUsed = used[allocation.accountID];
      accountUsed = exactSum(accountUsed, allocation.realAmount);
      allocatedReal = exactSum(allocatedReal, allocation.realAmount);
    }
    if (result.unallocatedAmount > allocationResidueTolerance()) {
      std::string play = item.itemKey;
      for (const auto& participant : sorted) {
        const auto found = limits.find(limitKey(participant.accountID, item.itemKey));
        if (found != limits.end()) {
          play = found->second->play;
          break;
        }
      }
      std::vector<DistributionAccountRemaining> remaining;
      for (const auto& participant : sorted) {
        kit::Decimal taken;
        for (const auto& allocation : result.allocations) {
          if (allocation.accountID == participant.accountID) {
            taken = allocation.realAmount;
            break;
          }
        }
        const auto capacity = capacities.find(participant.accountID);
        const kit::Decimal left =
            exactDifference(capacity == capacities.end() ? kNothing : capacity->second, taken);
        const auto reason = reasons.find(participant.accountID);
        remaining.push_back({participant.accountName, left > kNothing ? left : kNothing,
                             reason == reasons.end() ? DistributionAccountRemaining::Reason::limitUnavailable
                                                     : reason->second});
      }
      shortfalls.push_back({item.itemKey, play, item.total, allocatedReal, result.unallocatedAmount,
                            std::move(remaining)});
    }
    frozen.push_back({item.itemKey, std::move(result)});
  }
  std::string generation = fingerprint(trimmedID, period, configuration, planRevision, sorted, items, &playLimits);
  if (!shortfalls.empty()) throw Error(Error::PlayLimitShortfall{std::move(shortfalls)});
  return FrozenGlobalDistributionBatch{std::move(trimmedID), std::string(period), std::move(generation),
                                       planRevision,         configuration,       std::move(sorted),
                                       std::move(frozen)};
}

}  // namespace orv::assistant
