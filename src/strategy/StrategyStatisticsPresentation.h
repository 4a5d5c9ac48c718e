#pragma once

// The plain values of a strategy's statistics presentation: the key a statistics schema is known by,
// the per-period rows and the request a presentation adapter receives, and the schema, columns, rows,
// total rows and worksheets that the statistics workspace shows and the workbook exporter writes.
// Every value compares field by field.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/StrategySchemaVersion.h"
#include "foundation/TextIdentifier.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Json.h"

namespace orv::strategy {

// The key of one statistics presentation.
struct StrategyStatisticsSchemaKey {
  foundation::StrategyID strategyID;
  foundation::StrategySchemaID schemaID;
  foundation::StrategySchemaVersion schemaVersion;

  friend bool operator==(const StrategyStatisticsSchemaKey&, const StrategyStatisticsSchemaKey&) = default;
};

// {"strategyID": {"rawValue": UUID}, "schemaID": text, "schemaVersion": number}, all three required.
kit::json::Value toJson(const StrategyStatisticsSchemaKey& key);
StrategyStatisticsSchemaKey fromJson(const kit::json::Value& json, kit::json::Tag<StrategyStatisticsSchemaKey>);

// One executed period as a presentation adapter reads it.
struct StrategyStatisticsEvidenceRow {
  foundation::PeriodID period;
  std::string businessTimeText;
  std::string actionEvidence;
  std::string resultEvidence;
  std::string settlementState;
  std::map<std::string, std::string> stableFields;

  friend bool operator==(const StrategyStatisticsEvidenceRow&, const StrategyStatisticsEvidenceRow&) = default;
};

// What the store hands a presentation adapter: the rows of the chosen day and month with the revision
// they were read at. Both filters start absent.
struct StrategyStatisticsPresentationRequest {
  StrategyStatisticsSchemaKey key;
  std::uint64_t sourceRevision = 0;
  std::uint64_t strategyContractVersion = 0;
  std::vector<StrategyStatisticsEvidenceRow> evidenceRows;
  std::map<std::string, std::string> centralLedgerFacts;
  std::optional<std::string> detailBusinessDay;
  std::optional<std::string> overviewMonth;

  friend bool operator==(const StrategyStatisticsPresentationRequest&,
                         const StrategyStatisticsPresentationRequest&) = default;
};

// How a column's values are shown.
enum class StrategyStatisticsDisplayRole { text, amount, percentage, result, badge };
// Left, centred and right text.
enum class StrategyStatisticsAlignment { leading, center, trailing };

struct StrategyStatisticsColumn {
  std::string id;     // unique within a schema
  std::string title;  // the header
  StrategyStatisticsDisplayRole role = StrategyStatisticsDisplayRole::text;
  double width = 0;  // points
  StrategyStatisticsAlignment alignment = StrategyStatisticsAlignment::center;
  std::string emptyValue;  // shown for a missing value

  friend bool operator==(const StrategyStatisticsColumn&, const StrategyStatisticsColumn&) = default;
};

// One merged cell of a total row: the columns first to last (both included) show the total value of
// `valueColumnID` with its colour rule.
struct StrategyStatisticsTotalSpan {
  std::string firstColumnID;
  std::string lastColumnID;
  std::string valueColumnID;
  double fontSize = 0;  // points
  bool emphasized = true;

  friend bool operator==(const StrategyStatisticsTotalSpan&, const StrategyStatisticsTotalSpan&) = default;
};

// The total row of a table: `label` stands in the label column when the total row has no value there.
struct StrategyStatisticsTotalDefinition {
  std::string labelColumnID;
  std::string label;
  std::vector<StrategyStatisticsTotalSpan> spans;  // applied in order

  friend bool operator==(const StrategyStatisticsTotalDefinition&, const StrategyStatisticsTotalDefinition&) = default;
};

// The layout of one statistics table; no total definition means no total row.
struct StrategyStatisticsTableSchema {
  std::vector<StrategyStatisticsColumn> columns;  // in display order
  std::optional<StrategyStatisticsTotalDefinition> total;

  friend bool operator==(const StrategyStatisticsTableSchema&, const StrategyStatisticsTableSchema&) = default;
};

// One displayed row: cell texts by value key (normally the column id).
struct StrategyStatisticsDisplayRow {
  std::string stableID;
  std::map<std::string, std::string> values;

  friend bool operator==(const StrategyStatisticsDisplayRow&, const StrategyStatisticsDisplayRow&) = default;
};

// One worksheet of an export: the header row and rows meant to hold one text per header.
struct StrategyStatisticsWorksheet {
  std::string name;
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;

  friend bool operator==(const StrategyStatisticsWorksheet&, const StrategyStatisticsWorksheet&) = default;
};

struct StrategyStatisticsExportDefinition {
  std::string detailWorksheetName;
  std::string overviewWorksheetName;
  std::string fileNameTemplate;  // placeholders "{strategy}", "{worksheet}", "{date}", "{timestamp}"

  friend bool operator==(const StrategyStatisticsExportDefinition&, const StrategyStatisticsExportDefinition&) = default;
};

struct StrategyStatisticsPresentationSchema {
  StrategyStatisticsSchemaKey key;
  StrategyStatisticsTableSchema details;
  StrategyStatisticsTableSchema overview;
  StrategyStatisticsExportDefinition exportDefinition;  // the export of both pages

  friend bool operator==(const StrategyStatisticsPresentationSchema&,
                         const StrategyStatisticsPresentationSchema&) = default;
};

// A statistics table is accepted only with at least one column and unique column ids.
struct StrategyStatisticsProjectionValidator {
  static bool accepts(const StrategyStatisticsTableSchema& table);
};

}  // namespace orv::strategy
