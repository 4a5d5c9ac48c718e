#pragma once

// The public keno results as an in-process transport: a list of draws, newest first, served page by
// page after a delay on the given clock, and one next-draw answer. It records every page request.

#include <string>
#include <utility>
#include <vector>

#include "history/BCLCTransport.h"
#include "kit/Clock.h"
#include "support/FakeKenoService.h"

namespace orv::history::test {

class InProcessBCLCTransport final : public BCLCTransport {
 public:
  using Row = orv::test::FakeKenoService::Row;

  explicit InProcessBCLCTransport(kit::Clock& clock) : clock_(clock) {}

  // Draws with these periods, newest first as given, numbers from `first`.
  void list(const std::vector<std::int64_t>& periods, int first = 1) {
    draws.clear();
    for (auto p : periods) {
      Row row;
      row.period = p;
      for (int i = 0; i < 20; ++i) row.numbers.push_back((first - 1 + i) % 80 + 1);
      draws.push_back(row);
    }
  }

  using BCLCTransport::latestPageJSON;
  using BCLCTransport::nextDrawXML;

  asio::awaitable<std::string> latestPageJSON(int count, int offset) override {
    pageRequests.emplace_back(count, offset);
    co_await clock_.sleepFor(kit::durationFromSeconds(pageDelaySeconds));
    std::vector<Row> rows;
    for (int i = offset; i < offset + count && i < static_cast<int>(draws.size()); ++i) {
      rows.push_back(draws[static_cast<std::size_t>(i)]);
    }
    co_return orv::test::FakeKenoService::pageJson(rows);
  }

  asio::awaitable<std::string> nextDrawXML() override {
    ++nextDrawRequests;
    co_await clock_.sleepFor(kit::durationFromSeconds(nextDrawDelaySeconds));
    co_return orv::test::FakeKenoService::nextDrawXml(nextPeriod, nextNumbers);
  }

  std::vector<Row> draws;
  double pageDelaySeconds = 0;
  std::vector<std::pair<int, int>> pageRequests;
  std::int64_t nextPeriod = 0;
  std::vector<std::int64_t> nextNumbers;
  double nextDrawDelaySeconds = 0;
  int nextDrawRequests = 0;

 private:
  kit::Clock& clock_;
};

}  // namespace orv::history::test
