#include "capture/AccountCapturedAPIConfigurationSnapshot.h"

namespace orv::capture {

namespace {

template <class T>
std::optional<std::map<std::string, T>> optionalMap(const kit::json::ObjectReader& reader, std::string_view key) {
  const kit::json::Value* member = reader.find(key);
  if (member == nullptr || member->isNull()) return std::nullopt;
  try {
    return codec::mapFromJson<T>(*member);
  } catch (const kit::json::Error& error) {
    throw error.inKey(key);
  }
}

std::optional<kit::Instant> optionalDate(const kit::json::ObjectReader& reader, std::string_view key) {
  const auto date = reader.optional<DocumentDate>(key);
  if (!date) return std::nullopt;
  return date->instant;
}

}  // namespace

kit::json::Value toJson(const AccountCapturedAPIConfigurationSnapshot& s) {
  kit::json::ObjectWriter writer;
  writer.field("schema", s.schema)
      .field("accountInstanceID", s.accountInstanceID)
      .field("platformAccountFingerprint", s.platformAccountFingerprint)
      .field("approvedOrigin", s.approvedOrigin)
      .field("endpointPaths", codec::mapToJson(s.endpointPaths))
      .field("accountInformation", s.accountInformation)
      .field("informationRevision", s.informationRevision);
  if (s.informationUpdatedAt) writer.field("informationUpdatedAt", DocumentDate{*s.informationUpdatedAt});
  writer.field("informationAutoRefreshOnLogin", s.informationAutoRefreshOnLogin);
  if (s.informationRefreshFailedAt) writer.field("informationRefreshFailedAt", DocumentDate{*s.informationRefreshFailedAt});
  writer.field("informationParserVersion", s.informationParserVersion);
  if (s.informationRequestContracts) {
    writer.field("informationRequestContracts", codec::mapToJson(*s.informationRequestContracts));
  }
  if (s.realtimeRequestContracts) writer.field("realtimeRequestContracts", codec::mapToJson(*s.realtimeRequestContracts));
  if (s.oddsRequestContracts) writer.field("oddsRequestContracts", codec::mapToJson(*s.oddsRequestContracts));
  if (s.submissionRequestContracts) {
    writer.field("submissionRequestContracts", codec::mapToJson(*s.submissionRequestContracts));
  }
  writer.field("unsettledRequestContract", s.unsettledRequestContract);
  writer.field("updatedAt", DocumentDate{s.updatedAt});
  return writer.take();
}

void fromJson(const kit::json::Value& value, AccountCapturedAPIConfigurationSnapshot& s) {
  const kit::json::ObjectReader r(value);
  s.schema = r.required<std::string>("schema");
  s.accountInstanceID = r.required<std::string>("accountInstanceID");
  s.platformAccountFingerprint = r.optional<std::string>("platformAccountFingerprint");
  s.approvedOrigin = r.required<std::string>("approvedOrigin");
  {
    const kit::json::Value* paths = r.find("endpointPaths");
    if (paths == nullptr) {
      throw kit::json::Error(kit::json::ErrorCode::keyNotFound, "endpointPaths", "missing key");
    }
    try {
      s.endpointPaths = codec::mapFromJson<std::vector<std::string>>(*paths);
    } catch (const kit::json::Error& error) {
      throw error.inKey("endpointPaths");
    }
  }
  s.accountInformation = r.optional<AccountCapturedInformation>("accountInformation");
  s.informationRevision = r.optional<std::uint64_t>("informationRevision");
  s.informationUpdatedAt = optionalDate(r, "informationUpdatedAt");
  s.informationAutoRefreshOnLogin = r.optional<bool>("informationAutoRefreshOnLogin");
  s.informationRefreshFailedAt = optionalDate(r, "informationRefreshFailedAt");
  s.informationParserVersion = r.optional<std::int64_t>("informationParserVersion");
  s.informationRequestContracts = optionalMap<AccountCapturedInformationContract>(r, "informationRequestContracts");
  s.realtimeRequestContracts = optionalMap<AccountCapturedRealtimeContract>(r, "realtimeRequestContracts");
  s.oddsRequestContracts = optionalMap<AccountCapturedOddsContract>(r, "oddsRequestContracts");
  s.submissionRequestContracts = optionalMap<AccountCapturedSubmissionContract>(r, "submissionRequestContracts");
  s.unsettledRequestContract = r.optional<AccountCapturedUnsettledContract>("unsettledRequestContract");
  s.updatedAt = r.required<DocumentDate>("updatedAt").instant;
}

namespace document {

std::string encode(const AccountCapturedAPIConfigurationSnapshot& snapshot) {
  return codec::documentText(toJson(snapshot));
}

AccountCapturedAPIConfigurationSnapshot decode(std::string_view text) {
  return kit::json::decodeText<AccountCapturedAPIConfigurationSnapshot>(text);
}

}  // namespace document

std::string_view AccountNativeExecutionRequestShape::rawValue(BetField field) {
  switch (field) {
    case BetField::amount:
      return "Amount";
    case BetField::keyCode:
      return "KeyCode";
    case BetField::odds:
      return "Odds";
  }
  return {};
}

std::optional<AccountNativeExecutionRequestShape::BetField> AccountNativeExecutionRequestShape::makeBetField(
    std::string_view rawValue) {
  if (rawValue == "Amount") return BetField::amount;
  if (rawValue == "KeyCode") return BetField::keyCode;
  if (rawValue == "Odds") return BetField::odds;
  return std::nullopt;
}

std::string AccountNativeExecutionRequestShape::betField(std::int64_t index, BetField field) {
  return "betdata[" + std::to_string(index) + "][" + std::string(rawValue(field)) + "]";
}

}  // namespace orv::capture
