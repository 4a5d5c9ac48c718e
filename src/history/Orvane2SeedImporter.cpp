#include "history/Orvane2SeedImporter.h"

#include "kit/Files.h"

namespace orv::history {

namespace {

// Cuts at `separator`, keeping empty pieces.
std::vector<std::string_view> cutKeepingEmpty(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const auto at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

std::vector<std::string_view> cutDroppingEmpty(std::string_view text, char separator) {
  auto pieces = cutKeepingEmpty(text, separator);
  std::erase_if(pieces, [](std::string_view piece) { return piece.empty(); });
  return pieces;
}

// An optional sign, then decimal digits only, within 64 bits.
std::optional<std::int64_t> readInteger(std::string_view text) {
  const auto numbers = Orvane2HistoryStore::parseRaw20(text);
  // parseRaw20 splits at commas; a piece without commas reads as itself or not at all.
  if (text.find(',') != std::string_view::npos || numbers.size() != 1) return std::nullopt;
  return numbers.front();
}

std::int64_t daysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(std::int64_t y, std::int64_t m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
      codePoint = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
      codePoint = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
      codePoint = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if ((length == 2 && codePoint < 0x80) || (length == 3 && codePoint < 0x800) ||
        (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF)) ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

std::optional<kit::Instant> Orvane2SeedImporter::parseBeijing(std::string_view text, const kit::TimeZone& zone) {
  const auto parts = cutDroppingEmpty(text, ' ');
  if (parts.size() != 2) return std::nullopt;
  const auto datePieces = cutDroppingEmpty(parts[0], '-');
  const auto timePieces = cutDroppingEmpty(parts[1], ':');
  if (datePieces.size() != 3 || timePieces.size() != 3) return std::nullopt;
  std::int64_t v[6];
  for (int i = 0; i < 3; ++i) {
    const auto date = readInteger(datePieces[static_cast<std::size_t>(i)]);
    const auto time = readInteger(timePieces[static_cast<std::size_t>(i)]);
    if (!date || !time) return std::nullopt;
    v[i] = *date;
    v[i + 3] = *time;
  }
  // A date or time that does not exist is refused, never rolled into a neighbouring one.
  const auto [year, month, day, hour, minute, second] = std::tuple{v[0], v[1], v[2], v[3], v[4], v[5]};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
    return std::nullopt;
  }
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
  const std::int64_t local = daysFromCivil(year, month, day) * 86'400 + hour * 3'600 + minute * 60 + second;
  return kit::Instant::fromSecondsSince1970(static_cast<double>(zone.instantOf(local)));
}

std::optional<Orvane2SeedImporter::Row> Orvane2SeedImporter::readLine(std::string_view line,
                                                                      const kit::TimeZone& beijing) {
  const auto quoted = cutKeepingEmpty(line, '"');
  if (quoted.size() < 2) return std::nullopt;
  const auto fields = cutKeepingEmpty(quoted[0], ',');
  if (fields.size() < 11) return std::nullopt;
  const auto period = readInteger(fields[0]);
  if (!period) return std::nullopt;
  std::vector<std::int64_t> numbers;
  for (const auto piece : cutDroppingEmpty(quoted[1], ',')) {
    if (const auto value = readInteger(piece)) numbers.push_back(*value);
  }
  if (numbers.size() != 20) return std::nullopt;
  const auto openAt = parseBeijing(fields[1], beijing);
  if (!openAt) return std::nullopt;
  return Row{*period, *openAt, std::move(numbers)};
}

asio::awaitable<Orvane2SeedImporter::Summary> Orvane2SeedImporter::importCSV(
    std::filesystem::path path, std::shared_ptr<Orvane2HistoryStore> into, std::string minBizDay,
    std::int64_t batchSize) {
  const std::string text = kit::readFile(path, maximumFileBytes);
  if (!isUtf8(text)) throw kit::Error("fileNotUtf8", "种子文件不是 UTF-8 文本");
  auto lines = cutDroppingEmpty(text, '\n');
  Summary summary;
  if (lines.size() <= 1) co_return summary;
  const auto beijing = kit::TimeZone::locate("Asia/Shanghai");
  const std::size_t batch = batchSize <= 1 ? 1 : static_cast<std::size_t>(std::min<std::int64_t>(batchSize, 1 << 20));
  std::vector<Orvane2HistoryRecord> pending;
  pending.reserve(batch);

  auto write = [&]() -> asio::awaitable<void> {
    const auto report = co_await into->insertChecked(pending);
    summary.imported += report.inserted;
    if (!report.conflictPeriods.empty()) throw Orvane2HistoryWriteConflict(report.conflictPeriods, "seed");
    pending.clear();
  };

  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto row = readLine(lines[i], beijing);
    if (!row) {
      ++summary.malformed;
      continue;
    }
    std::string bizDay = Orvane2BizDay::string(row->openAt);
    if (bizDay < minBizDay) {
      ++summary.skippedBeforeStart;
      continue;
    }
    Orvane2Draw draw;
    try {
      draw = Orvane2Converter::compute(row->numbers);
    } catch (const Orvane2ConverterFailure&) {
      ++summary.malformed;
      continue;
    }
    pending.push_back(Orvane2HistoryRecord{row->period, row->openAt, std::move(bizDay), std::move(row->numbers),
                                           std::move(draw), "seed"});
    ++summary.parsed;
    if (pending.size() >= batch) co_await write();
  }
  if (!pending.empty()) co_await write();
  co_return summary;
}

}  // namespace orv::history
