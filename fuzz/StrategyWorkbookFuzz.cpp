// Feeds arbitrary texts and names to the workbook exporter: the input split at '\n' gives the sheet
// name, then the cells of a three-column sheet (headers first). Whatever the bytes (controls, U+FFFE,
// ill-formed UTF-8, markup), the archive must read back as six stored entries with good CRCs and
// well-formed XML parts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../tests/support/ZipTestReader.h"
#include "strategy/V3StrategyWorkbookExporter.h"

using orv::strategy::StrategyStatisticsColumn;
using orv::strategy::StrategyStatisticsDisplayRole;
using orv::strategy::StrategyStatisticsWorksheet;
using orv::strategy::V3StrategyWorkbookExporter;

namespace {
void check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= input.size() && pieces.size() < 64) {
    const std::size_t end = input.find('\n', start);
    pieces.emplace_back(input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  StrategyStatisticsWorksheet sheet;
  sheet.name = pieces.front();
  for (std::size_t i = 1; i < 4; ++i) sheet.headers.push_back(i < pieces.size() ? pieces[i] : std::string());
  for (std::size_t i = 4; i < pieces.size(); i += 3) {
    std::vector<std::string> row;
    for (std::size_t k = 0; k < 3; ++k) row.push_back(i + k < pieces.size() ? pieces[i + k] : std::string());
    sheet.rows.push_back(std::move(row));
  }
  const std::vector<StrategyStatisticsColumn> columns{
      {"a", "a", StrategyStatisticsDisplayRole::text, 80, {}, "—"},
      {"b", "b", StrategyStatisticsDisplayRole::amount, 80, {}, "—"},
      {"c", "c", StrategyStatisticsDisplayRole::amount, 80, {}, "—"}};
  const std::string zip = V3StrategyWorkbookExporter::workbookArchive(sheet, columns, static_cast<int>(size % 5));
  const auto entries = orv::test::readStoredZip(zip);
  check(entries && entries->size() == 6);
  for (const auto& entry : *entries) check(orv::test::xmlLooksWellFormed(entry.data));
  return 0;
}
