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

std::string_view toString(V3HistoryRuntimeFailure failure) {
  switch (failure) {
    case V3HistoryRuntimeFailure::noActiveUser: return "noActiveUser";
    case V3HistoryRuntimeFailure::noSoftwareProxySelected: return "noSoftwareProxySelected";
    case V3HistoryRuntimeFailure::noHealthyRoute: return "noHealthyRoute";
    case V3HistoryRuntimeFailure::invalidProxy: return "invalidProxy";
    case V3HistoryRuntimeFailure::storeUnavailable: return "storeUnavailable";
    case V3HistoryRuntimeFailure::superseded: return "superseded";
  }
  return "superseded";
}

V3HistoryRuntimeException::V3HistoryRuntimeException(V3HistoryRuntimeFailure failure)
    : kit::Error(std::string(toString(failure))), failure_(failure) {}

}  // namespace orv::history
