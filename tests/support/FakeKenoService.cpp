#include "support/FakeKenoService.h"

#include <numeric>

namespace orv::test {

FakeKenoService::FakeKenoService(std::string host) : certificate_(std::move(host)), server_(certificate_) {}

std::vector<std::int64_t> FakeKenoService::oneToTwenty() {
  std::vector<std::int64_t> numbers(20);
  std::iota(numbers.begin(), numbers.end(), 1);
  return numbers;
}

std::string FakeKenoService::nextDrawXml(std::int64_t period, const std::vector<std::int64_t>& numbers) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nextdraw>\n  <draw>" + std::to_string(period) +
                    "</draw>\n  <drawdate>2026-12-05</drawdate>\n  <numbers>\n";
  for (auto n : numbers) xml += "    <num>" + std::to_string(n) + "</num>\n";
  return xml + "  </numbers>\n</nextdraw>\n";
}

std::string FakeKenoService::pageJson(const std::vector<Row>& rows) {
  std::string json = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    if (i > 0) json += ",";
    json += R"({"drawNbr":)" + std::to_string(row.period) + R"(,"drawDate":")" + row.drawDate +
            R"(","drawTime":")" + row.drawTime + R"(","drawNbrs":[)";
    for (std::size_t k = 0; k < row.numbers.size(); ++k) json += (k > 0 ? "," : "") + std::to_string(row.numbers[k]);
    json += R"(],"drawBonus":1.0})";
  }
  return json + "]";
}

void FakeKenoService::setNextDraw(std::int64_t period, const std::vector<std::int64_t>& numbers,
                                  std::chrono::milliseconds delay) {
  HttpRoute route;
  route.body = nextDrawXml(period, numbers);
  route.headers.emplace_back("Content-Type", "text/xml");
  route.delay = delay;
  setNextDrawRoute(std::move(route));
}

void FakeKenoService::setNextDrawRoute(HttpRoute route) { server_.route(std::string(nextDrawPath), std::move(route)); }

void FakeKenoService::setPage(int count, int offset, const std::vector<Row>& rows) {
  HttpRoute route;
  route.body = pageJson(rows);
  route.headers.emplace_back("Content-Type", "application/json");
  setPageRoute(count, offset, std::move(route));
}

void FakeKenoService::setPageRoute(int count, int offset, HttpRoute route) {
  server_.route(std::string(latestDrawsPath) + std::to_string(count) + "/" + std::to_string(offset), std::move(route));
}

std::string FakeKenoService::nextDrawBase(std::string_view host) const {
  return server_.url("/services2/keno/", host);
}

std::string FakeKenoService::latestDrawsBase(std::string_view host) const {
  return server_.url(latestDrawsPath, host);
}

}  // namespace orv::test
