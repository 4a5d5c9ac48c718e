#include "foundation/Orvane28OfficialTargetPeriodRevision.h"

#include <cmath>
#include <limits>
#include <utility>

#include "foundation/IsoDate.h"
#include "foundation/Orvane28StateDocument.h"
#include "foundation/PeriodNumber.h"
#include "kit/Json.h"

namespace orv::foundation {

namespace json = kit::json;

namespace {

using Snapshot = Orvane28OfficialTargetPeriodRevisionSnapshot;
using Error = Orvane28OfficialTargetPeriodRevisionError;
using Exception = Orvane28OfficialTargetPeriodRevisionException;

constexpr std::size_t kMaximumRevisionDocumentBytes = 1 << 20;

// The numbers of the current and next period texts, when they are periods and next = current + 1.
bool periodsFollowEachOther(const std::string& current, const std::string& next) {
  const auto currentNumber = PeriodNumber::parse(current);
  const auto nextNumber = PeriodNumber::parse(next);
  if (!currentNumber || !nextNumber) return false;
  const auto successor = PeriodNumber::fromValue(currentNumber->value() + 1);
  return successor && *successor == *nextNumber;
}

bool isTarget(const std::string& target, const std::string& current, const std::string& next) {
  return target == current || target == next;
}

bool isValid(const Snapshot& s) {
  return s.revision >= 1 && periodsFollowEachOther(s.currentPeriod, s.nextPeriod) &&
         isTarget(s.targetPeriod, s.currentPeriod, s.nextPeriod) && s.anchorPeriod >= 0 &&
         s.anchorVerifiedAt <= s.observedAt;
}

bool isFinite(kit::Instant instant) { return std::isfinite(instant.secondsSince1970); }

bool sameFacts(const Snapshot& held, const std::string& current, const std::string& next, const std::string& target,
               Orvane28OfficialDrawPhase phase, const Orvane28OfficialPeriodAnchor& anchor) {
  return held.currentPeriod == current && held.nextPeriod == next && held.targetPeriod == target &&
         held.phase == phase && held.anchorPeriod == anchor.period &&
         held.anchorScheduledOpenAt == anchor.scheduledOpenAt && held.anchorVerifiedAt == anchor.verifiedAt;
}

constexpr std::string_view kErrorWords[] = {"corruptDocument", "invalidObservation", "staleObservation",
                                            "revisionOverflow"};

}  // namespace

std::string_view toString(Orvane28OfficialTargetPeriodRevisionError error) {
  return kErrorWords[static_cast<std::size_t>(error)];
}

Orvane28OfficialTargetPeriodRevisionException::Orvane28OfficialTargetPeriodRevisionException(
    Orvane28OfficialTargetPeriodRevisionError error)
    : kit::Error(std::string(toString(error))), error_(error) {}

json::Value toJson(const Snapshot& snapshot) {
  return json::ObjectWriter()
      .field("revision", snapshot.revision)
      .field("currentPeriod", snapshot.currentPeriod)
      .field("nextPeriod", snapshot.nextPeriod)
      .field("targetPeriod", snapshot.targetPeriod)
      .field("phase", toString(snapshot.phase))
      .field("anchorPeriod", snapshot.anchorPeriod)
      .field("anchorScheduledOpenAt", IsoDate{snapshot.anchorScheduledOpenAt})
      .field("anchorVerifiedAt", IsoDate{snapshot.anchorVerifiedAt})
      .field("observedAt", IsoDate{snapshot.observedAt})
      .take();
}

void fromJson(const json::Value& value, Snapshot& snapshot) {
  const json::ObjectReader r(value);
  snapshot.revision = r.required<std::uint64_t>("revision");
  snapshot.currentPeriod = r.required<std::string>("currentPeriod");
  snapshot.nextPeriod = r.required<std::string>("nextPeriod");
  snapshot.targetPeriod = r.required<std::string>("targetPeriod");
  const auto phaseWord = r.required<std::string>("phase");
  const auto phase = parseRawValue<Orvane28OfficialDrawPhase>(phaseWord);
  if (!phase) throw json::Error(json::ErrorCode::dataCorrupted, "phase", "unknown phase \"" + phaseWord + "\"");
  snapshot.phase = *phase;
  snapshot.anchorPeriod = r.required<std::int64_t>("anchorPeriod");
  snapshot.anchorScheduledOpenAt = r.required<IsoDate>("anchorScheduledOpenAt").instant;
  snapshot.anchorVerifiedAt = r.required<IsoDate>("anchorVerifiedAt").instant;
  snapshot.observedAt = r.required<IsoDate>("observedAt").instant;
}

Orvane28OfficialTargetPeriodRevisionStore::Orvane28OfficialTargetPeriodRevisionStore(asio::any_io_executor executor,
                                                                                     std::filesystem::path path,
                                                                                     kit::FileSystem& fileSystem)
    : Actor(std::move(executor)), path_(std::move(path)), fileSystem_(&fileSystem) {
  try {
    const auto document = readStateDocument(path_, kMaximumRevisionDocumentBytes, *fileSystem_);
    if (!document) return;
    const json::ObjectReader r(*document);
    auto snapshot = r.required<Snapshot>("snapshot");
    if (r.required<std::string>("schema") != kSchema || !isValid(snapshot)) throw Exception(Error::corruptDocument);
    value_ = std::move(snapshot);
  } catch (const kit::Error&) {
    throw Exception(Error::corruptDocument);
  }
}

asio::awaitable<std::optional<Snapshot>> Orvane28OfficialTargetPeriodRevisionStore::snapshot() {
  return onStrand(doSnapshot());
}

asio::awaitable<std::optional<Snapshot>> Orvane28OfficialTargetPeriodRevisionStore::doSnapshot() { co_return value_; }

asio::awaitable<Snapshot> Orvane28OfficialTargetPeriodRevisionStore::observe(std::string currentPeriod,
                                                                             std::string nextPeriod,
                                                                             std::string targetPeriod,
                                                                             Orvane28OfficialDrawPhase phase,
                                                                             Orvane28OfficialPeriodAnchor anchor,
                                                                             kit::Instant observedAt) {
  return onStrand(doObserve(std::move(currentPeriod), std::move(nextPeriod), std::move(targetPeriod), phase, anchor,
                            observedAt));
}

asio::awaitable<Snapshot> Orvane28OfficialTargetPeriodRevisionStore::doObserve(std::string currentPeriod,
                                                                               std::string nextPeriod,
                                                                               std::string targetPeriod,
                                                                               Orvane28OfficialDrawPhase phase,
                                                                               Orvane28OfficialPeriodAnchor anchor,
                                                                               kit::Instant observedAt) {
  if (!periodsFollowEachOther(currentPeriod, nextPeriod) || !isTarget(targetPeriod, currentPeriod, nextPeriod) ||
      anchor.period < 0 || !isFinite(anchor.scheduledOpenAt) || !isFinite(anchor.verifiedAt) ||
      !isFinite(observedAt) || !(anchor.verifiedAt <= observedAt)) {
    throw Exception(Error::invalidObservation);
  }
  std::uint64_t revision = 1;
  if (value_) {
    if (PeriodNumber::parse(currentPeriod)->value() < PeriodNumber::parse(value_->currentPeriod)->value()) {
      throw Exception(Error::staleObservation);
    }
    if (sameFacts(*value_, currentPeriod, nextPeriod, targetPeriod, phase, anchor)) co_return *value_;
    if (value_->revision == std::numeric_limits<std::uint64_t>::max()) throw Exception(Error::revisionOverflow);
    if (observedAt < value_->observedAt) throw Exception(Error::staleObservation);
    revision = value_->revision + 1;
  }
  Snapshot next{revision,     std::move(currentPeriod),  std::move(nextPeriod), std::move(targetPeriod), phase,
                anchor.period, anchor.scheduledOpenAt, anchor.verifiedAt,    observedAt};
  persist(next);
  value_ = next;
  co_return next;
}

void Orvane28OfficialTargetPeriodRevisionStore::persist(const Snapshot& snapshot) {
  writeStateDocument(path_, json::ObjectWriter().field("schema", kSchema).field("snapshot", snapshot).take(),
                     *fileSystem_);
}

}  // namespace orv::foundation
