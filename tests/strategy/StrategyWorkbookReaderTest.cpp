// The exported workbook read back by real spreadsheet readers: LibreOffice (headless, converting to
// CSV) and python3's openpyxl, both installed by scripts/bootstrap.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "../support/TempDir.h"
#include "strategy/V3StrategyWorkbookExporter.h"

namespace orv::strategy {
namespace {

// One CSV file as rows of fields (RFC 4180 quoting).
std::vector<std::vector<std::string>> readerCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1);
  std::string field;
  bool quoted = false;
  bool fieldStarted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
      fieldStarted = true;
    } else if (c == ',') {
      rows.back().push_back(field);
      field.clear();
      fieldStarted = false;
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      rows.back().push_back(field);
      field.clear();
      fieldStarted = false;
      rows.emplace_back();
    } else {
      field += c;
      fieldStarted = true;
    }
  }
  if (fieldStarted || !rows.back().empty()) rows.back().push_back(field);
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

std::string readerRun(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  std::array<char, 4096> buffer{};
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
  *status = ::pclose(pipe);
  return output;
}

struct ReaderWorkbook {
  StrategyStatisticsWorksheet sheet{
      "逐期明细",
      {"期号", "开奖时间", "号码", "总和", "本期盈亏", "结果", "备注", "当日盈亏"},
      {{"3300001", "08:30", "3+5+8=16", "16", "-12.50", "命中", "a<b>&\"c'", "1250"},
       {"3300002", "08:33", "0+0+0=0", "0", "—", "未中", "中文 text", "+3.5"},
       {"3300003", "08:36", "9+9+9=27", "27", "0.00", "未投注", "", "-0.25"}}};
  std::vector<StrategyStatisticsColumn> columns;
  ReaderWorkbook() {
    const std::vector<StrategyStatisticsDisplayRole> roles{
        StrategyStatisticsDisplayRole::text,   StrategyStatisticsDisplayRole::text,
        StrategyStatisticsDisplayRole::text,   StrategyStatisticsDisplayRole::text,
        StrategyStatisticsDisplayRole::amount, StrategyStatisticsDisplayRole::result,
        StrategyStatisticsDisplayRole::text,   StrategyStatisticsDisplayRole::amount};
    for (std::size_t i = 0; i < roles.size(); ++i) {
      columns.push_back({"c" + std::to_string(i), sheet.headers[i], roles[i], 80, StrategyStatisticsAlignment::center, "—"});
    }
  }
};

TEST(StrategyWorkbookReaderTest, LibreOfficeReadsTheSheetBackAsWritten) {
  test::TempDir dir;
  ReaderWorkbook workbook;
  const auto target = dir.path() / "workbook.xlsx";
  V3StrategyWorkbookExporter::write(workbook.sheet, workbook.columns, 4, target);
  const auto profile = dir.path() / "profile";
  const std::string command = "timeout 180 soffice --headless --norestore -env:UserInstallation=file://" + profile.string() +
                              " --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' --outdir '" +
                              dir.path().string() + "' '" + target.string() + "' 2>&1";
  int status = 0;
  const std::string log = readerRun(command, &status);
  ASSERT_EQ(status, 0) << log;
  std::ifstream in(dir.path() / "workbook.csv", std::ios::binary);
  ASSERT_TRUE(in) << log;
  std::stringstream text;
  text << in.rdbuf();
  auto expected = workbook.sheet.rows;
  expected.insert(expected.begin(), workbook.sheet.headers);
  // Amount cells are numbers: LibreOffice shows them in its general format.
  expected[1][4] = "-12.5";
  expected[3][4] = "0";
  expected[2][7] = "3.5";
  EXPECT_EQ(readerCsv(text.str()), expected);
}

TEST(StrategyWorkbookReaderTest, OpenpyxlSeesTheNamePaneWidthsAndNumbers) {
  test::TempDir dir;
  ReaderWorkbook workbook;
  const auto target = dir.path() / "workbook.xlsx";
  V3StrategyWorkbookExporter::write(workbook.sheet, workbook.columns, 4, target);
  const auto script = dir.path() / "read.py";
  std::ofstream(script) << R"(import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
print(len(wb.worksheets))
print(ws.title)
print(ws.freeze_panes)
print(ws.column_dimensions['A'].width, ws.column_dimensions['C'].width)
print(repr(ws['E2'].value), repr(ws['E3'].value), repr(ws['H4'].value), repr(ws['G2'].value))
print(ws.max_row, ws.max_column, ws.auto_filter.ref)
)";
  int status = 0;
  const std::string output = readerRun("/usr/bin/python3 '" + script.string() + "' '" + target.string() + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << output;
  EXPECT_EQ(output,
            "1\n"
            "逐期明细\n"
            "E2\n"
            "9.0 10.0\n"
            "-12.5 '—' -0.25 'a<b>&\"c\\''\n"
            "4 8 A1:H4\n");
}

}  // namespace
}  // namespace orv::strategy
