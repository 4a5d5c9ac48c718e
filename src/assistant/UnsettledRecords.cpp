#include "assistant/UnsettledRecords.h"

#include <algorithm>

#include "assistant/ExecutionVocabulary.h"

namespace orv::assistant {

std::optional<PersistedUnsettledVerificationProof> PersistedUnsettledVerificationProof::make(
    foundation::AccountInstanceID accountInstanceID, std::uint64_t snapshotGeneration, kit::Uuid requestNonce,
    std::vector<std::int64_t> visitedPages, std::int64_t pageSize, std::int64_t lastPageRecordCount,
    std::int64_t fetchedRecordCount, std::optional<std::int64_t> reportedTotal, std::int64_t recordCount) {
  const bool pagesValid = std::all_of(visitedPages.begin(), visitedPages.end(), [](std::int64_t p) { return p > 0; });
  if (snapshotGeneration == 0 || !pagesValid || pageSize < 0 || lastPageRecordCount < 0 || fetchedRecordCount < 0 ||
      (reportedTotal && *reportedTotal < 0) || recordCount < 0) {
    return std::nullopt;
  }
  PersistedUnsettledVerificationProof proof(std::move(accountInstanceID));
  proof.snapshotGeneration_ = snapshotGeneration;
  proof.requestNonce_ = requestNonce;
  proof.visitedPages_ = std::move(visitedPages);
  proof.pageSize_ = pageSize;
  proof.lastPageRecordCount_ = lastPageRecordCount;
  proof.fetchedRecordCount_ = fetchedRecordCount;
  proof.reportedTotal_ = reportedTotal;
  proof.recordCount_ = recordCount;
  return proof;
}

kit::json::Value toJson(const PersistedUnsettledVerificationProof& proof) {
  return kit::json::ObjectWriter()
      .field("accountInstanceID", foundation::toJson(proof.accountInstanceID()))
      .field("snapshotGeneration", proof.snapshotGeneration())
      .field("requestNonce", proof.requestNonce().upperString())
      .field("visitedPages", proof.visitedPages())
      .field("pageSize", proof.pageSize())
      .field("lastPageRecordCount", proof.lastPageRecordCount())
      .field("fetchedRecordCount", proof.fetchedRecordCount())
      .field("reportedTotal", proof.reportedTotal())
      .field("recordCount", proof.recordCount())
      .take();
}

PersistedUnsettledVerificationProof fromJson(const kit::json::Value& value,
                                             kit::json::Tag<PersistedUnsettledVerificationProof>) {
  const kit::json::ObjectReader reader(value);
  auto instance = reader.required<foundation::AccountInstanceID>("accountInstanceID");
  const auto generation = reader.required<std::uint64_t>("snapshotGeneration");
  const auto nonceText = reader.required<std::string>("requestNonce");
  const auto nonce = kit::Uuid::parse(nonceText);
  if (!nonce) {
    throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", "invalid UUID").inKey("requestNonce");
  }
  auto pages = reader.required<std::vector<std::int64_t>>("visitedPages");
  const auto pageSize = reader.required<std::int64_t>("pageSize");
  const auto lastPage = reader.required<std::int64_t>("lastPageRecordCount");
  const auto fetched = reader.required<std::int64_t>("fetchedRecordCount");
  const auto reported = reader.optional<std::int64_t>("reportedTotal");
  const auto count = reader.required<std::int64_t>("recordCount");
  auto proof = PersistedUnsettledVerificationProof::make(std::move(instance), generation, *nonce, std::move(pages),
                                                         pageSize, lastPage, fetched, reported, count);
  if (!proof) {
    throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", std::string(kInvalidUnsettledProofFields));
  }
  return std::move(*proof);
}

kit::json::Value toJson(const UnsettledRecord& record) {
  return kit::json::ObjectWriter()
      .field("oddNo", record.oddNo)
      .field("period", record.period)
      .field("lotteryProduct", foundation::toJson(record.lotteryProduct))
      .field("gameplay", foundation::toJson(record.gameplay))
      .field("market", record.market)
      .field("itemKey", record.itemKey)
      .field("virtualAmount", record.virtualAmount)
      .field("odds", record.odds)
      .field("content", record.content)
      .field("betTime", record.betTime)
      .field("rebatePercent", record.rebatePercent)
      .field("potentialWin", record.potentialWin)
      .field("finished", record.finished)
      .field("platformLotteryNameBlank", record.platformLotteryNameBlank)
      .take();
}

void fromJson(const kit::json::Value& value, UnsettledRecord& record) {
  const kit::json::ObjectReader reader(value);
  record.oddNo = reader.required<std::string>("oddNo");
  record.period = reader.required<std::string>("period");
  record.lotteryProduct = reader.required<foundation::LotteryProduct>("lotteryProduct");
  record.gameplay = reader.required<foundation::Gameplay>("gameplay");
  record.market = reader.required<std::string>("market");
  record.itemKey = reader.required<std::string>("itemKey");
  record.virtualAmount = reader.required<std::int64_t>("virtualAmount");
  record.odds = reader.optional<kit::Decimal>("odds");
  record.content = reader.optional<std::string>("content").value_or("");
  record.betTime = reader.optional<std::string>("betTime").value_or("");
  record.rebatePercent = reader.optional<kit::Decimal>("rebatePercent");
  record.potentialWin = reader.optional<kit::Decimal>("potentialWin");
  record.finished = reader.optional<kit::Decimal>("finished").value_or(kit::Decimal());
  record.platformLotteryNameBlank = reader.optional<bool>("platformLotteryNameBlank").value_or(false);
}

}  // namespace orv::assistant
