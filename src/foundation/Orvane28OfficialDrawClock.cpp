#include "foundation/Orvane28OfficialDrawClock.h"

#include <charconv>
#include <utility>

#include "foundation/Orvane28OfficialDrawClockError.h"
#include "kit/AtomicFile.h"
#include "kit/Files.h"
#include "kit/Json.h"

namespace orv::foundation {
namespace {

// The clock document is a few hundred bytes; anything much larger is not one.
constexpr std::size_t kMaxDocumentBytes = 64 * 1024;

[[noreturn]] void fail(Orvane28OfficialDrawClockError error) { throw Orvane28OfficialDrawClockException(error); }

// A period text as an anchor takes it: optional sign, decimal digits (leading zeros allowed), nothing
// trimmed, within the signed 64-bit range, and not negative.
std::optional<std::int64_t> anchorPeriod(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (negative && value != 0) return std::nullopt;
  return value;
}

}  // namespace

Orvane28OfficialDrawClock::Orvane28OfficialDrawClock(asio::any_io_executor executor, const kit::Clock& clock,
                                                     std::optional<std::filesystem::path> persistencePath,
                                                     kit::FileSystem& fileSystem)
    : Actor(std::move(executor)),
      clock_(clock),
      persistencePath_(std::move(persistencePath)),
      fileSystem_(fileSystem) {
  if (!persistencePath_) return;
  const auto text = kit::readFileIfPresent(*persistencePath_, kMaxDocumentBytes, fileSystem_);
  if (!text) return;
  const auto document = kit::json::parse(*text);
  const kit::json::ObjectReader r(document);
  const auto schema = r.required<std::string>("schema");
  const auto zone = r.required<std::string>("timeZoneID");
  const auto cadence = r.required<std::int64_t>("cadenceSeconds");
  const auto anchor = r.required<Orvane28OfficialPeriodAnchor>("anchor");
  if (schema != kSchema || zone != Orvane28OfficialDrawSchedule::timeZoneIdentifier ||
      cadence != static_cast<std::int64_t>(Orvane28OfficialDrawSchedule::cadenceSeconds) || anchor.period < 0 ||
      !schedule_.isOfficialSlot(anchor.scheduledOpenAt)) {
    fail(Orvane28OfficialDrawClockError::corruptAnchor);
  }
  adopt(anchor);
}

asio::awaitable<Orvane28OfficialDrawSlot> Orvane28OfficialDrawClock::snapshot(kit::Instant at) {
  return onStrand(doSnapshot(at));
}

asio::awaitable<std::optional<kit::Instant>> Orvane28OfficialDrawClock::mostRecentOfficialSlot(kit::Instant at) {
  co_return schedule_.mostRecentOfficialSlot(at);
}

asio::awaitable<std::optional<Orvane28OfficialPeriodAnchor>> Orvane28OfficialDrawClock::savedAnchor() {
  return onStrand(doSavedAnchor());
}

asio::awaitable<void> Orvane28OfficialDrawClock::saveManualAnchor(std::string period, kit::Instant scheduledOpenAt,
                                                                  std::optional<kit::Instant> savedAt) {
  return onStrand(doSaveManualAnchor(std::move(period), scheduledOpenAt, savedAt));
}

asio::awaitable<Orvane28OfficialPeriodVerificationOutcome> Orvane28OfficialDrawClock::verifyPlatformPeriod(
    std::string period, kit::Instant scheduledOpenAt, kit::Instant verifiedAt) {
  return onStrand(doVerifyPlatformPeriod(std::move(period), scheduledOpenAt, verifiedAt));
}

const Orvane28OfficialPeriodAnchor* Orvane28OfficialDrawClock::baseAnchor() const {
  if (calculationAnchor_) return &*calculationAnchor_;
  return anchor_ ? &*anchor_ : nullptr;
}

asio::awaitable<Orvane28OfficialDrawSlot> Orvane28OfficialDrawClock::doSnapshot(kit::Instant at) {
  const auto* base = baseAnchor();
  auto slot = schedule_.slot(at, base ? std::optional(*base) : std::nullopt);
  if (base && anchor_ && slot.currentPeriod && slot.scheduledOpenAt) {
    // Count from the latest slot at or before `at` next time: the slot before the current period's.
    std::int64_t current = 0;
    const auto& text = *slot.currentPeriod;
    std::from_chars(text.data(), text.data() + text.size(), current);
    if (const auto previous = schedule_.addingOfficialSlots(-1, *slot.scheduledOpenAt)) {
      calculationAnchor_ = Orvane28OfficialPeriodAnchor{current - 1, *previous, anchor_->verifiedAt};
    }
  }
  co_return slot;
}

asio::awaitable<std::optional<Orvane28OfficialPeriodAnchor>> Orvane28OfficialDrawClock::doSavedAnchor() {
  co_return anchor_;
}

std::int64_t Orvane28OfficialDrawClock::checkedAnchorPeriod(const std::string& period,
                                                            kit::Instant scheduledOpenAt) const {
  const auto number = anchorPeriod(period);
  if (!number) fail(Orvane28OfficialDrawClockError::invalidPeriod);
  if (schedule_.isOfficialBreak(scheduledOpenAt)) fail(Orvane28OfficialDrawClockError::anchorInsideOfficialBreak);
  if (!schedule_.isOfficialSlot(scheduledOpenAt)) fail(Orvane28OfficialDrawClockError::anchorNotOnOfficialSlot);
  return *number;
}

asio::awaitable<void> Orvane28OfficialDrawClock::doSaveManualAnchor(std::string period, kit::Instant scheduledOpenAt,
                                                                    std::optional<kit::Instant> savedAt) {
  const Orvane28OfficialPeriodAnchor anchor{checkedAnchorPeriod(period, scheduledOpenAt), scheduledOpenAt,
                                            savedAt.value_or(clock_.now())};
  persist(anchor);
  adopt(anchor);
  co_return;
}

asio::awaitable<Orvane28OfficialPeriodVerificationOutcome> Orvane28OfficialDrawClock::doVerifyPlatformPeriod(
    std::string period, kit::Instant scheduledOpenAt, kit::Instant verifiedAt) {
  const auto observed = checkedAnchorPeriod(period, scheduledOpenAt);
  if (!anchor_) {
    const Orvane28OfficialPeriodAnchor anchor{observed, scheduledOpenAt, verifiedAt};
    persist(anchor);
    adopt(anchor);
    co_return Orvane28OfficialPeriodInitialAnchorSaved{};
  }
  // Compared as numbers: "007" is period 7.
  const auto predicted = schedule_.slot(verifiedAt, *baseAnchor()).currentPeriod;
  const auto observedText = std::to_string(observed);
  if (predicted == observedText) co_return Orvane28OfficialPeriodMatched{};
  co_return Orvane28OfficialPeriodMismatch{predicted.value_or(""), observedText};
}

void Orvane28OfficialDrawClock::adopt(const Orvane28OfficialPeriodAnchor& anchor) {
  anchor_ = anchor;
  calculationAnchor_ = anchor;
}

void Orvane28OfficialDrawClock::persist(const Orvane28OfficialPeriodAnchor& anchor) const {
  if (!persistencePath_) return;
  const auto document = kit::json::ObjectWriter()
                            .field("schema", kSchema)
                            .field("timeZoneID", Orvane28OfficialDrawSchedule::timeZoneIdentifier)
                            .field("cadenceSeconds", static_cast<std::int64_t>(Orvane28OfficialDrawSchedule::cadenceSeconds))
                            .field("anchor", anchor)
                            .take();
  const auto bytes = kit::json::write(document, {.indent = true, .sortKeys = true});
  kit::ensureDirectory(persistencePath_->parent_path(), fileSystem_);
  kit::AtomicFile::write(*persistencePath_, bytes, fileSystem_);
}

}  // namespace orv::foundation
