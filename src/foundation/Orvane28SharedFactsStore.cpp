#include "foundation/Orvane28SharedFactsStore.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "foundation/Orvane28DrawPeriodOrder.h"
#include "foundation/Orvane28StateDocument.h"
#include "kit/Json.h"

namespace orv::foundation {

namespace json = kit::json;

namespace {

using PublishOutcome = Orvane28OfficialDrawPublishOutcome;

constexpr std::size_t kMaximumFactsDocumentBytes = 64u << 20;

bool hasThreeBalls(const Orvane28DrawResult& result) {
  return result.balls.size() == 3 &&
         std::all_of(result.balls.begin(), result.balls.end(), [](std::int64_t ball) { return ball >= 0 && ball <= 9; });
}

bool isManualPeriod(std::string_view period) {
  const auto number = parseDrawPeriod(period);
  return number && number->value() > 0;
}

bool hasOfficialShape(const Orvane28DrawResult& result) {
  return parseDrawPeriod(result.period) && hasThreeBalls(result) && std::isfinite(result.openedAt.secondsSince1970);
}

bool hasManualShape(const Orvane28DrawResult& result) {
  return hasThreeBalls(result) && isManualPeriod(result.period) && std::isfinite(result.openedAt.secondsSince1970);
}

bool isAcceptableEntry(const std::string& key, const Orvane28ManualDrawEntry& entry) {
  if (entry.original.period != key || !isManualPeriod(key) || !hasThreeBalls(entry.original)) return false;
  return !entry.official || (entry.official->period == key && hasThreeBalls(*entry.official));
}

}  // namespace

Orvane28SharedFactsStore::Orvane28SharedFactsStore(asio::any_io_executor executor,
                                                   std::optional<std::filesystem::path> path,
                                                   kit::FileSystem& fileSystem)
    : Actor(std::move(executor)), path_(std::move(path)), fileSystem_(&fileSystem) {
  if (path_) {
    try {
      if (const auto document = readStateDocument(*path_, kMaximumFactsDocumentBytes, *fileSystem_)) {
        const json::ObjectReader r(*document);
        if (r.required<std::string>("schema") != kSchema) throw Orvane28SharedFactsPersistenceException();
        value_ = r.required<Orvane28SharedFactsSnapshot>("snapshot");
        if (const auto* draws = r.find("manualDraws"); draws != nullptr && !draws->isNull()) {
          for (const auto& [key, entryValue] : draws->asObject()) {
            auto entry = json::decode<Orvane28ManualDrawEntry>(entryValue);
            if (!isAcceptableEntry(key, entry)) throw Orvane28SharedFactsPersistenceException();
            manualDraws_.emplace(key, std::move(entry));
          }
        }
      }
    } catch (const kit::Error&) {
      throw Orvane28SharedFactsPersistenceException();
    }
  }
  stream_.publish(value_);
}

asio::awaitable<Orvane28SharedFactsSnapshot> Orvane28SharedFactsStore::snapshot() { return onStrand(doSnapshot()); }

asio::awaitable<Orvane28SharedFactsSnapshot> Orvane28SharedFactsStore::doSnapshot() { co_return value_; }

Orvane28SharedFactsReading::Updates Orvane28SharedFactsStore::updates() { return stream_.subscribe(); }

asio::awaitable<void> Orvane28SharedFactsStore::publish(std::optional<std::string> currentPeriod,
                                                        std::optional<std::string> nextPeriod,
                                                        std::optional<kit::Instant> scheduledOpenAt,
                                                        std::optional<Orvane28DrawResult> latestResult,
                                                        kit::Instant at) {
  return onStrand(doPublish(std::move(currentPeriod), std::move(nextPeriod), scheduledOpenAt, std::move(latestResult), at));
}

asio::awaitable<void> Orvane28SharedFactsStore::doPublish(std::optional<std::string> currentPeriod,
                                                          std::optional<std::string> nextPeriod,
                                                          std::optional<kit::Instant> scheduledOpenAt,
                                                          std::optional<Orvane28DrawResult> latestResult,
                                                          kit::Instant at) {
  auto next = nextSnapshot(at);
  next.currentPeriod = std::move(currentPeriod);
  next.nextPeriod = std::move(nextPeriod);
  next.scheduledOpenAt = scheduledOpenAt;
  next.latestResult = std::move(latestResult);
  commit(std::move(next));
  co_return;
}

asio::awaitable<PublishOutcome> Orvane28SharedFactsStore::publishOfficialDraw(Orvane28DrawResult result, kit::Instant at) {
  return onStrand(doPublishOfficialDraw(std::move(result), at));
}

asio::awaitable<PublishOutcome> Orvane28SharedFactsStore::doPublishOfficialDraw(Orvane28DrawResult result, kit::Instant at) {
  if (!hasOfficialShape(result)) co_return PublishOutcome::rejectedConflict;
  const auto& latest = value_.latestResult;

  // The official result of a pending manual entry confirms it, whatever the entry's balls.
  if (const auto pending = manualDraws_.find(result.period); pending != manualDraws_.end() && !pending->second.official) {
    auto draws = manualDraws_;
    auto& entry = draws.at(result.period);
    entry.official = result;
    entry.verifiedAt = at;
    auto next = nextSnapshot(at);
    if (!latest || compareDrawPeriods(result.period, latest->period) >= 0) next.latestResult = result;
    commit(std::move(next), &draws);
    co_return PublishOutcome::accepted;
  }

  if (latest) {
    const int order = compareDrawPeriods(result.period, latest->period);
    if (order < 0) co_return PublishOutcome::rejectedStale;
    if (order == 0) co_return result == *latest ? PublishOutcome::alreadyCurrent : PublishOutcome::rejectedConflict;
  }
  auto next = nextSnapshot(at);
  next.latestResult = std::move(result);
  commit(std::move(next));
  co_return PublishOutcome::accepted;
}

asio::awaitable<std::vector<Orvane28ManualDrawEntry>> Orvane28SharedFactsStore::manualDrawEntries() {
  return onStrand(doManualDrawEntries());
}

asio::awaitable<std::vector<Orvane28ManualDrawEntry>> Orvane28SharedFactsStore::doManualDrawEntries() {
  std::vector<Orvane28ManualDrawEntry> entries;
  entries.reserve(manualDraws_.size());
  for (const auto& [period, entry] : manualDraws_) entries.push_back(entry);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return compareDrawPeriods(a.original.period, b.original.period) < 0;
  });
  co_return entries;
}

asio::awaitable<PublishOutcome> Orvane28SharedFactsStore::publishManualDraw(Orvane28DrawResult result, kit::Instant at) {
  return onStrand(doPublishManualDraw(std::move(result), at));
}

asio::awaitable<PublishOutcome> Orvane28SharedFactsStore::doPublishManualDraw(Orvane28DrawResult result, kit::Instant at) {
  if (!hasManualShape(result)) co_return PublishOutcome::rejectedConflict;
  if (value_.latestResult && compareDrawPeriods(result.period, value_.latestResult->period) <= 0) {
    co_return PublishOutcome::rejectedStale;
  }
  if (manualDraws_.contains(result.period)) co_return PublishOutcome::alreadyCurrent;

  auto draws = manualDraws_;
  draws.emplace(result.period, Orvane28ManualDrawEntry{result, at, std::nullopt, std::nullopt});
  auto next = nextSnapshot(at);
  next.latestResult = std::move(result);
  commit(std::move(next), &draws);
  co_return PublishOutcome::accepted;
}

Orvane28SharedFactsSnapshot Orvane28SharedFactsStore::nextSnapshot(kit::Instant at) const {
  // A loaded document may carry the largest revision; counting on would wrap to 0 and make the next
  // snapshot look older than every one before it. Such a document can take no further change.
  if (value_.revision == std::numeric_limits<std::uint64_t>::max()) throw Orvane28SharedFactsPersistenceException();
  auto next = value_;
  ++next.revision;
  next.updatedAt = at;
  return next;
}

void Orvane28SharedFactsStore::commit(Orvane28SharedFactsSnapshot snapshot, ManualDraws* manualDraws) {
  const ManualDraws& draws = manualDraws != nullptr ? *manualDraws : manualDraws_;
  if (path_) {
    auto document = json::ObjectWriter().field("schema", kSchema).field("snapshot", snapshot).take();
    if (!draws.empty()) {
      auto entries = json::Value::object();
      for (const auto& [period, entry] : draws) entries.set(period, toJson(entry));
      document.set("manualDraws", std::move(entries));
    }
    writeStateDocument(*path_, document, *fileSystem_);
  }
  value_ = std::move(snapshot);
  if (manualDraws != nullptr) manualDraws_ = std::move(*manualDraws);
  stream_.publish(value_);
}

}  // namespace orv::foundation
