#pragma once

// Saves one statistics worksheet as a one-sheet Office Open XML workbook (".xlsx"): six XML parts
// from fixed templates (panes, column widths, verbatim styles), packed by ZipStoreWriter and put in
// place with kit::AtomicFile, so a failed export leaves the old file whole. No spreadsheet library is
// involved. The save panel and the failure dialog are the window side's (ui); everything here is pure
// or file work, safe on any thread.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Clock.h"
#include "kit/Error.h"
#include "kit/FileSystem.h"
#include "strategy/StrategyStatisticsPresentation.h"

namespace orv::strategy {

class V3StrategyWorkbookExporter {
 public:
  V3StrategyWorkbookExporter() = delete;

  struct Request {
    StrategyStatisticsWorksheet worksheet;
    // The table's columns, empty or one per header; only their role counts (amount columns give
    // numeric cells).
    std::vector<StrategyStatisticsColumn> columns;
    int frozenBusinessColumnCount = 0;  // leading columns frozen in the sheet view
    std::string fileNameTemplate;
    StrategyStatisticsSchemaKey schemaKey;
    std::uint64_t sourceRevision = 0;  // for the caller's staleness check

    friend bool operator==(const Request&, const Request&) = default;
  };

  enum class Failure { staleSnapshot, emptyWorksheet, inconsistentColumns, archiveFailed };

  // An export refused or failed for one of the cases above; message() is describe(failure).
  class Error : public kit::Error {
   public:
    explicit Error(Failure failure);
    Failure failure() const noexcept { return failure_; }

   private:
    Failure failure_;
  };

  static constexpr std::string_view fileExtension = "xlsx";

  static std::string describe(Failure failure);
  // A Failure's text; any other error's message (kit::describeError).
  static std::string describe(const std::exception_ptr& error);

  // The template trimmed, a trailing ".xlsx" dropped, "{strategy}" (first eight characters of the
  // strategy's upper-case UUID), "{date}" (yyyy-MM-dd) and "{timestamp}" (yyyyMMdd-HHmmss, both Beijing
  // time of the clock's now) and then "{worksheet}" filled in; empty: "奥凡28-<worksheet>-<timestamp>";
  // "/", "\" and ":" become "-"; ".xlsx" appended.
  static std::string suggestedFileName(const Request& request, const kit::Clock& clock);
  // <dataRoot>/exports when it is a folder; nothing is created.
  static std::optional<std::filesystem::path> defaultExportDirectory(const std::filesystem::path& dataRoot);

  // The complete archive of the worksheet. Throws Error: emptyWorksheet without headers,
  // inconsistentColumns when a row or a non-empty column list does not match the headers,
  // archiveFailed when the archive cannot be packed.
  static std::string workbookArchive(const StrategyStatisticsWorksheet& worksheet,
                                     std::span<const StrategyStatisticsColumn> columns, int frozenBusinessColumnCount);
  // Writes the archive over `target` atomically (kit::AtomicFile: a temporary of mode 0600 beside it,
  // flushed, renamed). Throws Error as workbookArchive does, archiveFailed when the temporary cannot be
  // written, kit::FileError when the target is no regular file or the rename fails.
  static void write(const Request& request, const std::filesystem::path& target,
                    kit::FileSystem& fs = kit::FileSystem::real());
  static void write(const StrategyStatisticsWorksheet& worksheet, const std::filesystem::path& target,
                    kit::FileSystem& fs = kit::FileSystem::real());
  static void write(const StrategyStatisticsWorksheet& worksheet, std::span<const StrategyStatisticsColumn> columns,
                    int frozenBusinessColumnCount, const std::filesystem::path& target,
                    kit::FileSystem& fs = kit::FileSystem::real());

  // The worksheet part; expects one cell per header in every row.
  static std::string sheetXML(std::span<const std::string> headers, std::span<const std::vector<std::string>> rows,
                              std::span<const StrategyStatisticsColumn> columns = {}, int frozenBusinessColumnCount = 0);
  // The workbook part naming the one sheet (cleaned, cut to 31 characters, escaped).
  static std::string workbookXML(std::string_view sheetName);
  static const std::string& contentTypesXML();
  static const std::string& packageRelationshipsXML();
  static const std::string& workbookRelationshipsXML();
  static const std::string& stylesXML();

  // Bijective base 26: 0 "A", 25 "Z", 26 "AA", 701 "ZZ", 702 "AAA".
  static std::string columnName(std::size_t index);
  // Characters XML forbids (C0 controls but tab, line feed and carriage return; U+FFFE, U+FFFF;
  // ill-formed UTF-8) dropped, then "&", "<", ">" and the double quote escaped.
  static std::string escape(std::string_view text);
  // The sheet name a reader accepts: forbidden characters dropped, "[]:*?/\" each replaced by "-",
  // cut to 31 characters; "Sheet1" when nothing is left.
  static std::string sheetName(std::string_view name);
  // The widest display width of the texts (a character below 128 or white space 1, any other 2) plus
  // 2, within 8 ... 48.
  static int automaticColumnWidth(std::span<const std::string> texts);
  static int displayWidth(std::string_view text);
  // The text, trimmed, as a plain decimal ("-12.50" → "-12.5"); none unless the whole trimmed text
  // reads as a decimal number.
  static std::optional<std::string> decimalXMLValue(std::string_view text);
};

}  // namespace orv::strategy
