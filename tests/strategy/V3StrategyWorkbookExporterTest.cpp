#include "strategy/V3StrategyWorkbookExporter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "../support/FaultyFileSystem.h"
#include "../support/TempDir.h"
#include "../support/ZipTestReader.h"
#include "kit/FileError.h"
#include "kit/VirtualClock.h"

namespace orv::strategy {
namespace {

using Exporter = V3StrategyWorkbookExporter;

StrategyStatisticsSchemaKey workbookKey() {
  return StrategyStatisticsSchemaKey{foundation::StrategyID(*kit::Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d")),
                                     *foundation::StrategySchemaID::make("five-cycle-track"),
                                     *foundation::StrategySchemaVersion::make(1)};
}

StrategyStatisticsColumn workbookColumn(std::string id, StrategyStatisticsDisplayRole role) {
  return StrategyStatisticsColumn{id, id, role, 80, StrategyStatisticsAlignment::center, "—"};
}

std::string readWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::size_t filesIn(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(V3StrategyWorkbookExporterTest, ColumnLettersAreBijectiveBase26) {
  const std::vector<std::pair<std::size_t, std::string>> cases{{0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"},
                                                               {701, "ZZ"}, {702, "AAA"}};
  for (const auto& [index, letters] : cases) EXPECT_EQ(Exporter::columnName(index), letters) << index;
}

TEST(V3StrategyWorkbookExporterTest, ColumnWidthsCountWideCharactersTwiceWithinTheirBounds) {
  EXPECT_EQ(Exporter::automaticColumnWidth(std::vector<std::string>{"合计盈亏额", "ab"}), 12);
  EXPECT_EQ(Exporter::automaticColumnWidth(std::vector<std::string>{"a", "b"}), 8);
  EXPECT_EQ(Exporter::automaticColumnWidth(std::vector<std::string>{std::string(100, 'w')}), 48);
  EXPECT_EQ(Exporter::automaticColumnWidth(std::vector<std::string>{}), 8);
  const std::vector<std::string> headers{"合计盈亏额", "x", std::string(60, 'w')};
  const std::string sheet = Exporter::sheetXML(headers, {});
  EXPECT_NE(sheet.find(R"(<col min="1" max="1" width="12.0" bestFit="1" customWidth="1"/>)"), std::string::npos);
  EXPECT_NE(sheet.find(R"(<col min="2" max="2" width="8.0" bestFit="1" customWidth="1"/>)"), std::string::npos);
  EXPECT_NE(sheet.find(R"(<col min="3" max="3" width="48.0" bestFit="1" customWidth="1"/>)"), std::string::npos);
}

TEST(V3StrategyWorkbookExporterTest, PanesFreezeTheHeaderAndTheBusinessColumns) {
  std::vector<std::string> ten;
  for (int i = 0; i < 10; ++i) ten.push_back("h" + std::to_string(i));
  EXPECT_NE(Exporter::sheetXML(ten, {}, {}, 4).find(
                R"(<pane xSplit="4" ySplit="1" topLeftCell="E2" activePane="bottomRight" state="frozen"/>)"),
            std::string::npos);
  EXPECT_NE(Exporter::sheetXML(ten, {}, {}, 0).find(
                R"(<sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/></sheetView>)"),
            std::string::npos);
  const std::vector<std::string> three{"a", "b", "c"};
  EXPECT_NE(Exporter::sheetXML(three, {}, {}, 9).find(R"(xSplit="3" ySplit="1" topLeftCell="D2")"), std::string::npos);
  EXPECT_NE(Exporter::sheetXML(three, {}, {}, -2).find(R"(activePane="bottomLeft")"), std::string::npos);
}

TEST(V3StrategyWorkbookExporterTest, AHeaderOnlySheetIsOneRowOfHeight24) {
  const std::vector<std::string> headers{"期号", "盈亏"};
  EXPECT_EQ(Exporter::sheetXML(headers, {}),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">\n"
            "  <sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/></sheetView></sheetViews>\n"
            "  <cols><col min=\"1\" max=\"1\" width=\"8.0\" bestFit=\"1\" customWidth=\"1\"/><col min=\"2\" max=\"2\" width=\"8.0\" bestFit=\"1\" customWidth=\"1\"/></cols>\n"
            "  <sheetData><row r=\"1\" ht=\"24\" customHeight=\"1\"><c r=\"A1\" s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">期号</t></is></c>"
            "<c r=\"B1\" s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">盈亏</t></is></c></row></sheetData>\n"
            "  <autoFilter ref=\"A1:B1\"/>\n"
            "</worksheet>");
}

TEST(V3StrategyWorkbookExporterTest, OnlyWholeDecimalsInAmountColumnsBecomeNumbers) {
  const std::vector<std::string> headers{"amount", "text"};
  const std::vector<StrategyStatisticsColumn> columns{workbookColumn("amount", StrategyStatisticsDisplayRole::amount),
                                                      workbookColumn("text", StrategyStatisticsDisplayRole::text)};
  struct Case {
    std::string text;
    std::optional<std::string> number;
  };
  const std::vector<Case> cases{{"-12.50", "-12.5"}, {"+3", "3"},   {" 7.00 ", "7"},     {"1e3", "1000"},
                                {"0.000", "0"},     {"—", {}},     {"12abc", {}},      {"1,234.5", {}},
                                {"−5", {}},         {"-", {}},     {"", {}},           {"NaN", {}}};
  for (const auto& c : cases) {
    const std::vector<std::vector<std::string>> rows{{c.text, c.text}};
    const std::string sheet = Exporter::sheetXML(headers, rows, columns);
    if (c.number) {
      EXPECT_NE(sheet.find("<c r=\"A2\" s=\"2\"><v>" + *c.number + "</v></c>"), std::string::npos) << c.text;
    } else {
      EXPECT_NE(sheet.find("<c r=\"A2\" s=\"2\" t=\"inlineStr\">"), std::string::npos) << c.text;
    }
    // A text column keeps the same text a string.
    EXPECT_NE(sheet.find("<c r=\"B2\" s=\"2\" t=\"inlineStr\">"), std::string::npos) << c.text;
  }
  // The header row is always text, also over an amount column.
  const std::vector<std::string> numericHeaders{"-1", "2"};
  EXPECT_NE(Exporter::sheetXML(numericHeaders, {}, columns).find(R"(<c r="A1" s="1" t="inlineStr">)"), std::string::npos);
}

TEST(V3StrategyWorkbookExporterTest, EscapingDropsWhatXmlCannotCarry) {
  EXPECT_EQ(Exporter::escape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c'");
  EXPECT_EQ(Exporter::escape("x\ty\nz\r"), "x\ty\nz\r");
  EXPECT_EQ(Exporter::escape(std::string("a\x01" "b\x1F" "c", 5)), "abc");
  EXPECT_EQ(Exporter::escape(std::string("a\0b", 3)), "ab");
  EXPECT_EQ(Exporter::escape("a\xEF\xBF\xBE" "b\xEF\xBF\xBF" "c"), "abc");  // U+FFFE, U+FFFF
  EXPECT_EQ(Exporter::escape("a\xFF" "b\xC3" "c\xED\xA0\x80" "d\xC0\xAF" "e"), "abcde");  // ill-formed UTF-8
  EXPECT_EQ(Exporter::escape("中文😀"), "中文😀");
}

TEST(V3StrategyWorkbookExporterTest, SheetNamesAreCleanedAndCutTo31Characters) {
  EXPECT_EQ(Exporter::sheetName(std::string(40, 'n')), std::string(31, 'n'));
  EXPECT_EQ(Exporter::sheetName("逐期明细[3/7]*?:\\"), "逐期明细-3-7-----");
  EXPECT_EQ(Exporter::sheetName(""), "Sheet1");
  EXPECT_EQ(Exporter::sheetName("\x01\x02"), "Sheet1");
  EXPECT_NE(Exporter::workbookXML(std::string(40, 'n')).find("<sheet name=\"" + std::string(31, 'n') + "\" sheetId=\"1\" r:id=\"rId1\"/>"),
            std::string::npos);
  EXPECT_NE(Exporter::workbookXML("A&B").find("name=\"A&amp;B\""), std::string::npos);
}

TEST(V3StrategyWorkbookExporterTest, SuggestedNamesFillTheTemplateInBeijingTime) {
  kit::VirtualClock clock(*kit::Instant::parseIso8601("2025-03-07T00:30:05Z"));  // 08:30:05 in Beijing
  Exporter::Request request{StrategyStatisticsWorksheet{"逐期明细", {"a"}, {}}, {}, 4, "", workbookKey(), 9};
  const std::vector<std::pair<std::string, std::string>> cases{
      {"策略统计-{timestamp}.xlsx", "策略统计-20250307-083005.xlsx"},
      {"{worksheet}-{date}", "逐期明细-2025-03-07.xlsx"},
      {"  {strategy}_{date}.XLSX ", "0A1B2C3D_2025-03-07.xlsx"},
      {"", "奥凡28-逐期明细-20250307-083005.xlsx"},
      {"   ", "奥凡28-逐期明细-20250307-083005.xlsx"},
      {"a/b\\c:d", "a-b-c-d.xlsx"},
  };
  for (const auto& [pattern, expected] : cases) {
    request.fileNameTemplate = pattern;
    EXPECT_EQ(Exporter::suggestedFileName(request, clock), expected) << pattern;
  }
  request.worksheet.name = "日/总:览";
  request.fileNameTemplate = "";
  EXPECT_EQ(Exporter::suggestedFileName(request, clock), "奥凡28-日-总-览-20250307-083005.xlsx");
}

TEST(V3StrategyWorkbookExporterTest, TheDefaultFolderIsExportsUnderTheDataRootWhenItExists) {
  test::TempDir root;
  EXPECT_FALSE(Exporter::defaultExportDirectory(root.path()));
  EXPECT_FALSE(std::filesystem::exists(root.path() / "exports"));
  std::ofstream(root.path() / "exports") << "a file";
  EXPECT_FALSE(Exporter::defaultExportDirectory(root.path()));
  std::filesystem::remove(root.path() / "exports");
  std::filesystem::create_directory(root.path() / "exports");
  EXPECT_EQ(Exporter::defaultExportDirectory(root.path()), root.path() / "exports");
}

TEST(V3StrategyWorkbookExporterTest, RefusedWorksheetsWriteNothing) {
  test::TempDir dir;
  const auto target = dir.path() / "out.xlsx";
  const auto columns = std::vector<StrategyStatisticsColumn>{workbookColumn("a", StrategyStatisticsDisplayRole::text)};
  struct Case {
    StrategyStatisticsWorksheet sheet;
    std::vector<StrategyStatisticsColumn> columns;
    Exporter::Failure failure;
  };
  const std::vector<Case> cases{
      {{"s", {}, {}}, {}, Exporter::Failure::emptyWorksheet},
      {{"s", {"a", "b"}, {{"1", "2"}, {"1"}}}, {}, Exporter::Failure::inconsistentColumns},
      {{"s", {"a", "b"}, {{"1", "2", "3"}}}, {}, Exporter::Failure::inconsistentColumns},
      {{"s", {"a", "b"}, {{"1", "2"}}}, columns, Exporter::Failure::inconsistentColumns},
  };
  for (const auto& c : cases) {
    try {
      Exporter::write(c.sheet, c.columns, 0, target);
      ADD_FAILURE() << "written";
    } catch (const Exporter::Error& e) {
      EXPECT_EQ(e.failure(), c.failure);
      EXPECT_EQ(Exporter::describe(std::current_exception()), Exporter::describe(c.failure));
    }
    EXPECT_EQ(filesIn(dir.path()), 0u);
  }
  EXPECT_EQ(Exporter::describe(Exporter::Failure::inconsistentColumns), "工作表的行列数与表头不一致，已拒绝写入。");
}

TEST(V3StrategyWorkbookExporterTest, TheWorkbookHoldsSixStoredPartsInOrder) {
  const StrategyStatisticsWorksheet sheet{"逐期明细", {"期号", "盈亏"}, {{"3300001", "-12.50"}, {"3300002", "—"}}};
  const std::vector<StrategyStatisticsColumn> columns{workbookColumn("period", StrategyStatisticsDisplayRole::text),
                                                      workbookColumn("profit", StrategyStatisticsDisplayRole::amount)};
  const std::string zip = Exporter::workbookArchive(sheet, columns, 1);
  std::string why;
  const auto entries = test::readStoredZip(zip, &why);
  ASSERT_TRUE(entries) << why;
  std::vector<std::string> names;
  for (const auto& entry : *entries) {
    names.push_back(entry.name);
    EXPECT_TRUE(test::xmlLooksWellFormed(entry.data, &why)) << entry.name << ": " << why;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                             "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/worksheets/sheet1.xml"}));
  EXPECT_EQ((*entries)[1].data,
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)");
  EXPECT_EQ((*entries)[3].data,
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)");
  EXPECT_NE((*entries)[4].data.find(R"(<cellXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="0" fontId="1" fillId="2" borderId="0" xfId="0" applyAlignment="1"><alignment horizontal="center" vertical="center"/></xf>)"),
            std::string::npos);
  EXPECT_NE((*entries)[5].data.find("<c r=\"B2\" s=\"2\"><v>-12.5</v></c>"), std::string::npos);
  EXPECT_NE((*entries)[5].data.find("<autoFilter ref=\"A1:B3\"/>"), std::string::npos);
}

TEST(V3StrategyWorkbookExporterTest, WritingReplacesTheFileWithAPrivateOne) {
  test::TempDir dir;
  const auto target = dir.path() / "out.xlsx";
  std::ofstream(target) << "old";
  const StrategyStatisticsWorksheet sheet{"s", {"a"}, {{"1"}}};
  Exporter::write(sheet, target);
  EXPECT_TRUE(test::readStoredZip(readWholeFile(target)));
  struct stat status {};
  ASSERT_EQ(::stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(filesIn(dir.path()), 1u);
}

TEST(V3StrategyWorkbookExporterTest, AFailedRenameKeepsTheOldFileAndLeavesNoTemporary) {
  test::TempDir dir;
  const auto target = dir.path() / "out.xlsx";
  std::ofstream(target) << "old";
  test::FaultyFileSystem fs;
  fs.fail(kit::FileOp::rename, EIO);
  const StrategyStatisticsWorksheet sheet{"s", {"a"}, {{"1"}}};
  EXPECT_THROW(Exporter::write(sheet, target, fs), kit::FileError);
  EXPECT_EQ(readWholeFile(target), "old");
  EXPECT_EQ(filesIn(dir.path()), 1u);
  // A temporary that cannot be written is the archive's failure; the old file stays too.
  test::FaultyFileSystem full;
  full.fail(kit::FileOp::write, ENOSPC);
  try {
    Exporter::write(sheet, target, full);
    ADD_FAILURE() << "written";
  } catch (const Exporter::Error& e) {
    EXPECT_EQ(e.failure(), Exporter::Failure::archiveFailed);
  }
  EXPECT_EQ(readWholeFile(target), "old");
  EXPECT_EQ(filesIn(dir.path()), 1u);
}

}  // namespace
}  // namespace orv::strategy
