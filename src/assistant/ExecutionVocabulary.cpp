#include "assistant/ExecutionVocabulary.h"

namespace orv::assistant {

std::optional<SendEvidence> sendEvidenceFromRawValue(std::int64_t value) {
  switch (value) {
    case 0:
      return SendEvidence::definitelyNotSent;
    case 1:
      return SendEvidence::unknown;
    case 2:
      return SendEvidence::sent;
    default:
      return std::nullopt;
  }
}

kit::json::Value toJson(SendEvidence evidence) { return kit::json::Value(rawValue(evidence)); }

void fromJson(const kit::json::Value& value, SendEvidence& evidence) {
  const std::string& text = value.numberText();
  std::optional<SendEvidence> parsed;
  if (text.size() == 1) parsed = sendEvidenceFromRawValue(text[0] - '0');
  if (!parsed) {
    throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", "invalid send evidence " + text);
  }
  evidence = *parsed;
}

kit::json::Value toJson(const ExecutionItemMatch& match) {
  return kit::json::ObjectWriter()
      .field("itemKey", match.itemKey)
      .field("virtualAmount", match.virtualAmount)
      .field("status", foundation::toJson(match.status))
      .field("oddNo", match.oddNo)
      .field("platformContent", match.platformContent)
      .take();
}

void fromJson(const kit::json::Value& value, ExecutionItemMatch& match) {
  const kit::json::ObjectReader reader(value);
  match.itemKey = reader.required<std::string>("itemKey");
  match.virtualAmount = reader.required<std::int64_t>("virtualAmount");
  match.status = reader.required<ExecutionItemMatchStatus>("status");
  match.oddNo = reader.required<std::string>("oddNo");
  match.platformContent = reader.required<std::string>("platformContent");
}

}  // namespace orv::assistant
