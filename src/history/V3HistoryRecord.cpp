#include "history/V3HistoryRecord.h"

namespace orv::history {

std::string_view toString(V3HistoryRuntimeErrorSeverity severity) {
  return severity == V3HistoryRuntimeErrorSeverity::transient ? "transient" : "data";
}

std::optional<V3HistoryRuntimeErrorSeverity> severityFromString(std::string_view text) {
  if (text == "transient") return V3HistoryRuntimeErrorSeverity::transient;
  if (text == "data") return V3HistoryRuntimeErrorSeverity::data;
  return std::nullopt;
}

}  // namespace orv::history
