#pragma once

// The platform's open-order (unsettled) rows and the proof that a read of them was complete, as an
// execution record keeps them. The verification that produces them is not built yet.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/AccountInstanceID.h"
#include "foundation/LotteryProduct.h"
#include "kit/Decimal.h"
#include "kit/Json.h"
#include "kit/Uuid.h"

namespace orv::assistant {

// The proof that a paged read of an account's open-order list was complete, bound to the query.
// Every value satisfies: snapshotGeneration > 0, every visited page > 0, the counts not negative,
// reportedTotal absent or not negative.
class PersistedUnsettledVerificationProof {
 public:
  // Nothing when a value breaks the rules above; the values are stored unchanged otherwise.
  static std::optional<PersistedUnsettledVerificationProof> make(
      foundation::AccountInstanceID accountInstanceID, std::uint64_t snapshotGeneration, kit::Uuid requestNonce,
      std::vector<std::int64_t> visitedPages, std::int64_t pageSize, std::int64_t lastPageRecordCount,
      std::int64_t fetchedRecordCount, std::optional<std::int64_t> reportedTotal, std::int64_t recordCount);

  const foundation::AccountInstanceID& accountInstanceID() const noexcept { return accountInstanceID_; }
  std::uint64_t snapshotGeneration() const noexcept { return snapshotGeneration_; }
  const kit::Uuid& requestNonce() const noexcept { return requestNonce_; }
  const std::vector<std::int64_t>& visitedPages() const noexcept { return visitedPages_; }
  std::int64_t pageSize() const noexcept { return pageSize_; }
  std::int64_t lastPageRecordCount() const noexcept { return lastPageRecordCount_; }
  std::int64_t fetchedRecordCount() const noexcept { return fetchedRecordCount_; }
  const std::optional<std::int64_t>& reportedTotal() const noexcept { return reportedTotal_; }
  std::int64_t recordCount() const noexcept { return recordCount_; }

  friend bool operator==(const PersistedUnsettledVerificationProof&,
                         const PersistedUnsettledVerificationProof&) = default;

 private:
  explicit PersistedUnsettledVerificationProof(foundation::AccountInstanceID accountInstanceID) noexcept
      : accountInstanceID_(std::move(accountInstanceID)) {}

  foundation::AccountInstanceID accountInstanceID_;
  std::uint64_t snapshotGeneration_ = 0;
  kit::Uuid requestNonce_;
  std::vector<std::int64_t> visitedPages_;
  std::int64_t pageSize_ = 0;
  std::int64_t lastPageRecordCount_ = 0;
  std::int64_t fetchedRecordCount_ = 0;
  std::optional<std::int64_t> reportedTotal_;
  std::int64_t recordCount_ = 0;
};

// Keys are the field names, "reportedTotal" only when present; the nonce in upper-case canonical text.
// Reading requires every other key, then applies the rules: values they refuse are dataCorrupted
// "持久化未结分页证明字段无效".
kit::json::Value toJson(const PersistedUnsettledVerificationProof& proof);
PersistedUnsettledVerificationProof fromJson(const kit::json::Value& value,
                                             kit::json::Tag<PersistedUnsettledVerificationProof>);

inline constexpr std::string_view kInvalidUnsettledProofFields = "持久化未结分页证明字段无效";

// One row of the platform's open-order list.
struct UnsettledRecord {
  std::string oddNo;
  std::string period;  // as the platform lists it; may be blank
  foundation::LotteryProduct lotteryProduct = foundation::LotteryProduct::orvane20;
  foundation::Gameplay gameplay = foundation::Gameplay::main;
  std::string market;  // may be blank
  std::string itemKey;
  std::int64_t virtualAmount = 0;
  std::optional<kit::Decimal> odds;
  std::string content;  // empty when the platform gave none
  std::string betTime;  // as the platform writes it; empty when none
  std::optional<kit::Decimal> rebatePercent;
  std::optional<kit::Decimal> potentialWin;
  kit::Decimal finished;  // 0 while still open
  bool platformLotteryNameBlank = false;

  friend bool operator==(const UnsettledRecord&, const UnsettledRecord&) = default;
};

// Keys are the field names. "odds", "rebatePercent" and "potentialWin" are written only when present;
// reading takes a missing or null "content" and "betTime" as "", "finished" as 0 and
// "platformLotteryNameBlank" as false; every other key but the three optional numbers is required.
kit::json::Value toJson(const UnsettledRecord& record);
void fromJson(const kit::json::Value& value, UnsettledRecord& record);

}  // namespace orv::assistant
