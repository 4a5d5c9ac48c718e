#pragma once

// The public keno results as they unfold over the official schedule: period p belongs to the slot
// `p - anchorPeriod` official slots after the anchor slot and is published `publishDelay` seconds
// after it (per period overridable). A period can be left out for good, or answered with
// placeholder numbers for its first k next-draw answers. Requests wait their delay on the clock.

#include <algorithm>
#include <climits>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "HistoryTestSupport.h"
#include "foundation/Orvane28OfficialDrawSchedule.h"
#include "history/BCLCTransport.h"
#include "kit/Clock.h"
#include "support/FakeKenoService.h"

namespace orv::history::test {

class SlotKenoTransport final : public BCLCTransport {
 public:
  SlotKenoTransport(kit::Clock& clock, std::int64_t anchorPeriod, kit::Instant anchorSlot)
      : clock_(clock), anchorPeriod_(anchorPeriod), anchorSlot_(anchorSlot) {}

  kit::Instant slotOf(std::int64_t period) const {
    return *schedule_.addingOfficialSlots(period - anchorPeriod_, anchorSlot_);
  }
  static std::vector<std::int64_t> numbersOf(std::int64_t period) {
    return numbersFrom(static_cast<int>(period % 60) + 1);
  }

  // Numbers the slots of these periods (call before use; periods outside answer nothing).
  void cover(std::int64_t from, std::int64_t to) {
    table_.clear();
    firstPeriod = from;
    for (std::int64_t p = from; p <= to; ++p) table_.emplace_back(slotOf(p).secondsSince1970, p);
  }
  // The newest published period at `now` (0 when none).
  std::int64_t newestAt(kit::Instant now) const {
    auto it = std::upper_bound(table_.begin(), table_.end(), std::make_pair(now.secondsSince1970, INT64_MAX));
    while (it != table_.begin()) {
      --it;
      if (published(it->second, now)) return it->second;
    }
    return 0;
  }
  bool published(std::int64_t period, kit::Instant now) const {
    if (omitted.contains(period) || period < firstPeriod) return false;
    const auto late = lateBy.find(period);
    const double delay = late == lateBy.end() ? publishDelay : late->second;
    return slotOf(period).plus(delay) <= now;
  }

  using BCLCTransport::latestPageJSON;
  using BCLCTransport::nextDrawXML;

  asio::awaitable<std::string> nextDrawXML() override {
    nextRequests.push_back(clock_.now());
    co_await clock_.sleepFor(kit::durationFromSeconds(nextDelay));
    if (failNext) throw BCLCURLError(BCLCURLErrorCode::timedOut);
    const auto p = newestAt(clock_.now());
    auto numbers = numbersOf(p);
    if (auto it = placeholderAnswers.find(p); it != placeholderAnswers.end() && it->second > 0) {
      --it->second;
      numbers.assign(20, 1);
    }
    co_return orv::test::FakeKenoService::nextDrawXml(p, numbers);
  }

  // Lets placeholder numbers through the checked request too, as a route that does not check does.
  asio::awaitable<std::string> nextDrawXML(std::int64_t minimumPeriod) override {
    if (passInvalidNumbers) return nextDrawXML();
    return BCLCTransport::nextDrawXML(minimumPeriod);
  }

  asio::awaitable<std::string> latestPageJSON(int count, int offset) override {
    pageRequests.push_back(clock_.now());
    co_await clock_.sleepFor(kit::durationFromSeconds(pageDelay));
    std::vector<orv::test::FakeKenoService::Row> rows;
    const auto now = clock_.now();
    int skipped = 0;
    for (std::int64_t p = newestAt(now); p >= firstPeriod && p > 0 && static_cast<int>(rows.size()) < count; --p) {
      if (!published(p, now)) continue;
      if (skipped++ < offset) continue;
      rows.push_back(row(p));
    }
    co_return orv::test::FakeKenoService::pageJson(rows);
  }

  asio::awaitable<void> warmUpConnection() override {
    warmUps.push_back(clock_.now());
    co_return;
  }

  orv::test::FakeKenoService::Row row(std::int64_t p) const {
    orv::test::FakeKenoService::Row r;
    r.period = p;
    r.numbers = numbersOf(p);
    const auto slot = slotOf(p);
    const std::time_t local =
        static_cast<std::time_t>(slot.secondsSince1970) + schedule_.utcOffsetSeconds(slot);
    std::tm tm{};
    gmtime_r(&local, &tm);
    char date[32];
    char time[32];
    std::strftime(date, sizeof date, "%b %d, %Y", &tm);
    std::strftime(time, sizeof time, "%I:%M:%S %p", &tm);
    r.drawDate = date;
    r.drawTime = time;
    return r;
  }

  double publishDelay = 2;
  std::map<std::int64_t, double> lateBy;
  std::set<std::int64_t> omitted;
  std::map<std::int64_t, int> placeholderAnswers;
  std::int64_t firstPeriod = 1;
  double nextDelay = 0;
  double pageDelay = 0;
  bool failNext = false;
  bool passInvalidNumbers = false;
  std::vector<kit::Instant> nextRequests;
  std::vector<kit::Instant> pageRequests;
  std::vector<kit::Instant> warmUps;

 private:
  kit::Clock& clock_;
  foundation::Orvane28OfficialDrawSchedule schedule_;
  std::int64_t anchorPeriod_;
  kit::Instant anchorSlot_;
  std::vector<std::pair<double, std::int64_t>> table_;
};

}  // namespace orv::history::test
