#include "strategy/V3StrategyWorkbookExporter.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "foundation/Orvane28BusinessDay.h"
#include "kit/AtomicFile.h"
#include "kit/Decimal.h"
#include "kit/FileError.h"
#include "kit/Text.h"
#include "strategy/ZipStoreWriter.h"

namespace orv::strategy {

namespace {

constexpr std::string_view kXmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view kMainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kDocumentRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kPackageRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::int64_t kBeijingOffsetSeconds = 8 * 3600;

// The Beijing wall clock of an instant: date and time of day.
struct BeijingTime {
  int year;
  unsigned month, day, hour, minute, second;
};

BeijingTime beijingTime(kit::Instant t) {
  const auto instant = static_cast<std::int64_t>(std::floor(t.secondsSince1970));
  const auto& zone = foundation::Orvane28BusinessDay::beijingZone();
  const std::int64_t local = zone ? zone->localTime(instant) : instant + kBeijingOffsetSeconds;
  std::int64_t days = local / 86400;
  std::int64_t secondsOfDay = local % 86400;
  if (secondsOfDay < 0) {
    secondsOfDay += 86400;
    --days;
  }
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
  return BeijingTime{static_cast<int>(date.year()), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     static_cast<unsigned>(secondsOfDay / 3600), static_cast<unsigned>(secondsOfDay / 60 % 60),
                     static_cast<unsigned>(secondsOfDay % 60)};
}

std::string workbookTimestamp(kit::Instant t) {
  const auto b = beijingTime(t);
  char text[40];
  std::snprintf(text, sizeof text, "%04d%02u%02u-%02u%02u%02u", b.year, b.month, b.day, b.hour, b.minute, b.second);
  return text;
}

std::string workbookDateText(kit::Instant t) {
  const auto b = beijingTime(t);
  char text[24];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", b.year, b.month, b.day);
  return text;
}

void replaceAllIn(std::string& text, std::string_view what, std::string_view with) {
  std::size_t at = 0;
  while ((at = text.find(what, at)) != std::string::npos) {
    text.replace(at, what.size(), with);
    at += with.size();
  }
}

// Decodes well-formed UTF-8 scalars, skipping every byte that does not start one.
template <class Visit>
void forEachScalar(std::string_view text, Visit visit) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    char32_t c = 0;
    std::size_t length = 0;
    if (b < 0x80) {
      c = b;
      length = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      c = b & 0x1F;
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      c = b & 0x0F;
      length = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
      c = b & 0x07;
      length = 4;
    } else {
      ++i;
      continue;
    }
    if (i + length > n) {
      ++i;
      continue;
    }
    bool good = true;
    for (std::size_t k = 1; k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) {
        good = false;
        break;
      }
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not well-formed.
    if (good && ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
                 (c >= 0xD800 && c <= 0xDFFF))) {
      good = false;
    }
    if (!good) {
      ++i;
      continue;
    }
    visit(c, text.substr(i, length));
    i += length;
  }
}

bool xmlAllows(char32_t c) {
  if (c < 0x20) return c == U'\t' || c == U'\n' || c == U'\r';
  return c != 0xFFFE && c != 0xFFFF;
}

// The text with what XML cannot carry dropped.
std::string xmlClean(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  forEachScalar(text, [&](char32_t c, std::string_view bytes) {
    if (xmlAllows(c)) out += bytes;
  });
  return out;
}

void appendEscaped(std::string& out, std::string_view text) {
  forEachScalar(text, [&](char32_t c, std::string_view bytes) {
    switch (c) {
      case U'&': out += "&amp;"; break;
      case U'<': out += "&lt;"; break;
      case U'>': out += "&gt;"; break;
      case U'"': out += "&quot;"; break;
      default:
        if (xmlAllows(c)) out += bytes;
    }
  });
}

void appendNumber(std::string& out, std::size_t value) { out += std::to_string(value); }

}  // namespace

V3StrategyWorkbookExporter::Error::Error(Failure failure)
    : kit::Error(failure == Failure::staleSnapshot         ? "staleSnapshot"
                 : failure == Failure::emptyWorksheet      ? "emptyWorksheet"
                 : failure == Failure::inconsistentColumns ? "inconsistentColumns"
                                                           : "archiveFailed",
                 V3StrategyWorkbookExporter::describe(failure)),
      failure_(failure) {}

std::string V3StrategyWorkbookExporter::describe(Failure failure) {
  switch (failure) {
    case Failure::staleSnapshot:
      return "统计数据在导出前已更新，屏幕与文件口径不一致。请重新打开当前日期或月份后再导出。";
    case Failure::emptyWorksheet: return "当前页面没有可导出的表格。";
    case Failure::inconsistentColumns: return "工作表的行列数与表头不一致，已拒绝写入。";
    case Failure::archiveFailed: return "无法生成 XLSX 压缩包。";
  }
  return "无法生成 XLSX 压缩包。";
}

std::string V3StrategyWorkbookExporter::describe(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const Error& e) {
    return describe(e.failure());
  } catch (...) {
  }
  return kit::describeError(error, "文件未能写入。");
}

std::string V3StrategyWorkbookExporter::suggestedFileName(const Request& request, const kit::Clock& clock) {
  const auto now = clock.now();
  std::string name = kit::text::trim(request.fileNameTemplate);
  const std::string suffix = std::string(".") + std::string(fileExtension);
  if (name.size() >= suffix.size() && kit::text::toLower(name.substr(name.size() - suffix.size())) == suffix) {
    name.erase(name.size() - suffix.size());
  }
  replaceAllIn(name, "{strategy}", request.schemaKey.strategyID.rawValue().upperString().substr(0, 8));
  replaceAllIn(name, "{date}", workbookDateText(now));
  replaceAllIn(name, "{timestamp}", workbookTimestamp(now));
  replaceAllIn(name, "{worksheet}", request.worksheet.name);
  if (name.empty()) name = "奥凡28-" + request.worksheet.name + "-" + workbookTimestamp(now);
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ':') c = '-';
  }
  return name + suffix;
}

std::optional<std::filesystem::path> V3StrategyWorkbookExporter::defaultExportDirectory(
    const std::filesystem::path& dataRoot) {
  const auto folder = dataRoot / "exports";
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return folder;
  return std::nullopt;
}

std::string V3StrategyWorkbookExporter::columnName(std::size_t index) {
  std::string letters;
  std::size_t n = index + 1;
  while (n > 0) {
    n -= 1;
    letters.insert(letters.begin(), static_cast<char>('A' + n % 26));
    n /= 26;
  }
  return letters;
}

std::string V3StrategyWorkbookExporter::escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  appendEscaped(out, text);
  return out;
}

std::string V3StrategyWorkbookExporter::sheetName(std::string_view name) {
  std::string cleaned = xmlClean(name);
  for (char& c : cleaned) {
    if (c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\') c = '-';
  }
  cleaned = kit::text::graphemePrefix(cleaned, 31);
  if (cleaned.empty()) return "Sheet1";
  return cleaned;
}

int V3StrategyWorkbookExporter::displayWidth(std::string_view text) {
  int width = 0;
  forEachScalar(text, [&](char32_t c, std::string_view) {
    width += (c < 128 || kit::text::isTrimCharacter(c)) ? 1 : 2;
  });
  return width;
}

int V3StrategyWorkbookExporter::automaticColumnWidth(std::span<const std::string> texts) {
  int widest = 0;
  for (const auto& text : texts) widest = std::max(widest, displayWidth(text));
  return std::clamp(widest + 2, 8, 48);
}

std::optional<std::string> V3StrategyWorkbookExporter::decimalXMLValue(std::string_view text) {
  const std::string trimmed = kit::text::trim(text);
  const auto value = kit::Decimal::parse(trimmed);
  if (!value || value->isNaN()) return std::nullopt;
  return value->normalized().toString();
}

std::string V3StrategyWorkbookExporter::sheetXML(std::span<const std::string> headers,
                                                 std::span<const std::vector<std::string>> rows,
                                                 std::span<const StrategyStatisticsColumn> columns,
                                                 int frozenBusinessColumnCount) {
  const std::size_t columnCount = headers.size();
  const std::size_t frozen =
      static_cast<std::size_t>(std::clamp<std::int64_t>(frozenBusinessColumnCount, 0, static_cast<std::int64_t>(columnCount)));
  std::vector<std::string> letters;
  letters.reserve(columnCount);
  for (std::size_t i = 0; i < columnCount; ++i) letters.push_back(columnName(i));

  std::string out;
  std::size_t estimate = 512 + columnCount * 96;
  for (const auto& row : rows) {
    estimate += 48;
    for (const auto& cell : row) estimate += cell.size() + 64;
  }
  out.reserve(estimate);
  out += kXmlDeclaration;
  out += "\n<worksheet xmlns=\"";
  out += kMainNamespace;
  out += "\">\n  <sheetViews><sheetView workbookViewId=\"0\">";
  if (frozen > 0) {
    out += "<pane xSplit=\"";
    appendNumber(out, frozen);
    out += "\" ySplit=\"1\" topLeftCell=\"";
    out += columnName(frozen);
    out += "2\" activePane=\"bottomRight\" state=\"frozen\"/>";
  } else {
    out += R"(<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>)";
  }
  out += "</sheetView></sheetViews>\n  <cols>";
  for (std::size_t i = 0; i < columnCount; ++i) {
    int widest = displayWidth(headers[i]);
    for (const auto& row : rows) {
      if (i < row.size()) widest = std::max(widest, displayWidth(row[i]));
    }
    out += "<col min=\"";
    appendNumber(out, i + 1);
    out += "\" max=\"";
    appendNumber(out, i + 1);
    out += "\" width=\"";
    appendNumber(out, static_cast<std::size_t>(std::clamp(widest + 2, 8, 48)));
    out += ".0\" bestFit=\"1\" customWidth=\"1\"/>";
  }
  out += "</cols>\n  <sheetData>";
  auto appendRow = [&](std::size_t number, std::span<const std::string> cells, bool header) {
    const std::string rowNumber = std::to_string(number);
    out += "<row r=\"";
    out += rowNumber;
    out += header ? "\" ht=\"24\" customHeight=\"1\">" : "\" ht=\"22\" customHeight=\"1\">";
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const std::string reference = (i < letters.size() ? letters[i] : columnName(i)) + rowNumber;
      if (!header && i < columns.size() && columns[i].role == StrategyStatisticsDisplayRole::amount) {
        if (auto number = decimalXMLValue(cells[i])) {
          out += "<c r=\"";
          out += reference;
          out += "\" s=\"2\"><v>";
          out += *number;
          out += "</v></c>";
          continue;
        }
      }
      out += "<c r=\"";
      out += reference;
      out += header ? "\" s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                    : "\" s=\"2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
      appendEscaped(out, cells[i]);
      out += "</t></is></c>";
    }
    out += "</row>";
  };
  appendRow(1, headers, true);
  for (std::size_t k = 0; k < rows.size(); ++k) appendRow(k + 2, rows[k], false);
  out += "</sheetData>\n  <autoFilter ref=\"A1:";
  out += columnCount == 0 ? std::string("A") : letters.back();
  appendNumber(out, rows.size() + 1);
  out += "\"/>\n</worksheet>";
  return out;
}

std::string V3StrategyWorkbookExporter::workbookXML(std::string_view name) {
  std::string out(kXmlDeclaration);
  out += "<workbook xmlns=\"";
  out += kMainNamespace;
  out += "\" xmlns:r=\"";
  out += kDocumentRelationshipsNamespace;
  out += "\"><sheets><sheet name=\"";
  out += escape(sheetName(name));
  out += "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  return out;
}

const std::string& V3StrategyWorkbookExporter::contentTypesXML() {
  static const std::string part =
      std::string(kXmlDeclaration) +
      R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
      R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
      R"(<Default Extension="xml" ContentType="application/xml"/>)"
      R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
      R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
      R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
      R"(</Types>)";
  return part;
}

const std::string& V3StrategyWorkbookExporter::packageRelationshipsXML() {
  static const std::string part =
      std::string(kXmlDeclaration) + "<Relationships xmlns=\"" + std::string(kPackageRelationshipsNamespace) +
      "\"><Relationship Id=\"rId1\" Type=\"" + std::string(kDocumentRelationshipsNamespace) +
      "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  return part;
}

const std::string& V3StrategyWorkbookExporter::workbookRelationshipsXML() {
  static const std::string part =
      std::string(kXmlDeclaration) + "<Relationships xmlns=\"" + std::string(kPackageRelationshipsNamespace) +
      "\"><Relationship Id=\"rId1\" Type=\"" + std::string(kDocumentRelationshipsNamespace) +
      "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" +
      std::string(kDocumentRelationshipsNamespace) + "/styles\" Target=\"styles.xml\"/></Relationships>";
  return part;
}

const std::string& V3StrategyWorkbookExporter::stylesXML() {
  static const std::string part =
      std::string(kXmlDeclaration) + "<styleSheet xmlns=\"" + std::string(kMainNamespace) + "\">" +
      R"(<fonts count="2"><font><sz val="11"/><name val="Arial"/></font><font><b/><color rgb="FF24324A"/><sz val="11"/><name val="Arial"/></font></fonts>)"
      R"(<fills count="3"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill><fill><patternFill patternType="solid"><fgColor rgb="FFDCEEFF"/><bgColor indexed="64"/></patternFill></fill></fills>)"
      R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
      R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
      R"(<cellXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="0" fontId="1" fillId="2" borderId="0" xfId="0" applyAlignment="1"><alignment horizontal="center" vertical="center"/></xf><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" applyAlignment="1"><alignment horizontal="center" vertical="center"/></xf></cellXfs>)"
      R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
      "</styleSheet>";
  return part;
}

std::string V3StrategyWorkbookExporter::workbookArchive(const StrategyStatisticsWorksheet& worksheet,
                                                        std::span<const StrategyStatisticsColumn> columns,
                                                        int frozenBusinessColumnCount) {
  if (worksheet.headers.empty()) throw Error(Failure::emptyWorksheet);
  for (const auto& row : worksheet.rows) {
    if (row.size() != worksheet.headers.size()) throw Error(Failure::inconsistentColumns);
  }
  if (!columns.empty() && columns.size() != worksheet.headers.size()) throw Error(Failure::inconsistentColumns);
  try {
    std::vector<ZipStoreEntry> entries;
    entries.reserve(6);
    entries.push_back({"[Content_Types].xml", contentTypesXML()});
    entries.push_back({"_rels/.rels", packageRelationshipsXML()});
    entries.push_back({"xl/workbook.xml", workbookXML(worksheet.name)});
    entries.push_back({"xl/_rels/workbook.xml.rels", workbookRelationshipsXML()});
    entries.push_back({"xl/styles.xml", stylesXML()});
    entries.push_back({"xl/worksheets/sheet1.xml",
                       sheetXML(worksheet.headers, worksheet.rows, columns, frozenBusinessColumnCount)});
    return ZipStoreWriter::archive(entries);
  } catch (const kit::Error&) {
    throw Error(Failure::archiveFailed);
  }
}

void V3StrategyWorkbookExporter::write(const Request& request, const std::filesystem::path& target, kit::FileSystem& fs) {
  write(request.worksheet, request.columns, request.frozenBusinessColumnCount, target, fs);
}

void V3StrategyWorkbookExporter::write(const StrategyStatisticsWorksheet& worksheet, const std::filesystem::path& target,
                                       kit::FileSystem& fs) {
  write(worksheet, {}, 0, target, fs);
}

void V3StrategyWorkbookExporter::write(const StrategyStatisticsWorksheet& worksheet,
                                       std::span<const StrategyStatisticsColumn> columns, int frozenBusinessColumnCount,
                                       const std::filesystem::path& target, kit::FileSystem& fs) {
  const std::string archive = workbookArchive(worksheet, columns, frozenBusinessColumnCount);
  try {
    kit::AtomicFile::write(target, archive, fs);
  } catch (const kit::FileError& e) {
    // The target itself refused, or the step that replaces it: the file system's own error. Anything
    // earlier is the temporary copy that could not be written.
    const bool targetStep = e.fileCode() == kit::FileErrorCode::symlinkRefused ||
                            e.fileCode() == kit::FileErrorCode::notRegularFile || e.operation() == "rename" ||
                            e.operation() == "fsyncDirectory";
    if (targetStep) throw;
    throw Error(Failure::archiveFailed);
  }
}

}  // namespace orv::strategy
