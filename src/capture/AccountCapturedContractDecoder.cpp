#include "capture/AccountCapturedContractDecoder.h"

#include <exception>

#include "kit/Text.h"

namespace orv::capture {

namespace {

const kit::json::Value* member(const kit::json::Value& object, std::string_view key) {
  return object.isObject() ? object.find(key) : nullptr;
}

const kit::json::Value* objectMember(const kit::json::Value& object, std::string_view key) {
  const kit::json::Value* value = member(object, key);
  return value != nullptr && value->isObject() ? value : nullptr;
}

std::optional<AccountCaptureEndpoint> endpointOf(const kit::json::Value& payload) {
  const auto text = AccountCapturedContractDecoder::string(member(payload, "endpoint"));
  if (!text) return std::nullopt;
  return parseRawValue<AccountCaptureEndpoint>(*text);
}

std::optional<AccountCapturedRequestContract> historyRequest(const kit::json::Value& payload) {
  const kit::json::Value* shape = objectMember(payload, "historyContract");
  if (shape == nullptr) return std::nullopt;
  return AccountCapturedContractDecoder::requestContract(*shape, payload);
}

}  // namespace

std::optional<std::string> AccountCapturedContractDecoder::string(const kit::json::Value* value) {
  if (value == nullptr || !value->isString() || value->asString().size() > maximumTextBytes) return std::nullopt;
  return value->asString();
}

std::optional<StringMap> AccountCapturedContractDecoder::stringDictionary(const kit::json::Value* value) {
  if (value == nullptr || !value->isObject()) return std::nullopt;
  StringMap out;
  for (const auto& [key, entry] : value->asObject()) {
    auto text = string(&entry);
    if (!text) return std::nullopt;
    out.insert_or_assign(key, std::move(*text));
  }
  return out;
}

std::optional<AccountCapturedRequestContract> AccountCapturedContractDecoder::requestContract(
    const kit::json::Value& shape, const kit::json::Value& payload) {
  const auto method = string(member(shape, "method"));
  if (!method) return std::nullopt;
  auto path = string(member(shape, "path"));
  if (!path) path = string(member(payload, "path"));
  if (!path) return std::nullopt;
  auto query = stringDictionary(member(shape, "queryParameters"));
  if (!query) return std::nullopt;
  auto form = stringDictionary(member(shape, "formParameters"));
  if (!form) return std::nullopt;
  AccountCapturedRequestContract contract{kit::text::toUpper(*method), std::move(*path), std::move(*query),
                                          std::move(*form)};
  if (!contract.isValid()) return std::nullopt;
  return contract;
}

std::optional<AccountCapturedRealtimeContract> AccountCapturedContractDecoder::realtimeContract(
    const kit::json::Value& payload) {
  try {
    const auto endpoint = endpointOf(payload);
    if (!endpoint) return std::nullopt;
    const auto readEndpoint = AccountRealtimeReadEndpoints::make(*endpoint);
    if (!readEndpoint) return std::nullopt;
    const auto request = historyRequest(payload);
    if (!request) return std::nullopt;
    return AccountCapturedRealtimeContract::captured(*readEndpoint, request->path, request->method,
                                                     request->queryParameters);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<AccountCapturedOddsContract> AccountCapturedContractDecoder::oddsContract(const kit::json::Value& payload) {
  try {
    const auto endpoint = endpointOf(payload);
    if (!endpoint) return std::nullopt;
    const auto request = historyRequest(payload);
    if (!request) return std::nullopt;
    const auto playGroup = string(member(payload, "playGroup"));
    return AccountCapturedOddsContract::captured(*endpoint, request->path, request->method, request->queryParameters,
                                                 request->formParameters, playGroup);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<AccountCapturedInformationContract> AccountCapturedContractDecoder::informationContract(
    const kit::json::Value& payload, kit::Instant observedAt) {
  try {
    const kit::json::Value* shape = objectMember(payload, "informationContract");
    if (shape == nullptr) return std::nullopt;
    auto request = requestContract(*shape, payload);
    if (!request) return std::nullopt;
    auto product = string(member(payload, "lotteryProduct"));
    if (!product) return std::nullopt;
    AccountCapturedInformationContract contract{std::move(*product), std::move(*request), observedAt};
    if (!contract.isComplete()) return std::nullopt;
    return contract;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<AccountCapturedSubmissionResponseEvidence> AccountCapturedContractDecoder::submissionResponseEvidence(
    const kit::json::Value& payload) {
  const kit::json::Value* shape = objectMember(payload, "submissionResponse");
  if (shape == nullptr) return std::nullopt;
  const auto flag = [&](std::string_view key) -> std::optional<bool> {
    const kit::json::Value* value = member(*shape, key);
    if (value == nullptr || !value->isBool()) return std::nullopt;
    return value->asBool();
  };
  AccountCapturedSubmissionResponseEvidence evidence;
  const auto statusOK = flag("statusOK");
  if (!statusOK) return std::nullopt;
  const auto recognizedJSON = flag("recognizedJSON");
  if (!recognizedJSON) return std::nullopt;
  const auto accepted = flag("accepted");
  if (!accepted) return std::nullopt;
  const auto hasInstallment = flag("hasInstallment");
  if (!hasInstallment) return std::nullopt;
  const kit::json::Value* count = member(*shape, "itemCount");
  if (count == nullptr || !count->isNumber()) return std::nullopt;
  try {
    evidence.itemCount = count->asInt64();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const auto matches = flag("matchesRequestItemCount");
  if (!matches) return std::nullopt;
  const auto oddNo = flag("allItemsHaveOddNo");
  if (!oddNo) return std::nullopt;
  const auto odds = flag("allItemsHaveOdds");
  if (!odds) return std::nullopt;
  const auto unique = flag("oddNosAreUnique");
  if (!unique) return std::nullopt;
  evidence.statusOK = *statusOK;
  evidence.recognizedJSON = *recognizedJSON;
  evidence.accepted = *accepted;
  evidence.hasInstallment = *hasInstallment;
  evidence.matchesRequestItemCount = *matches;
  evidence.allItemsHaveOddNo = *oddNo;
  evidence.allItemsHaveOdds = *odds;
  evidence.oddNosAreUnique = *unique;
  if (!evidence.isComplete()) return std::nullopt;
  return evidence;
}

std::optional<AccountCapturedSubmissionContract> AccountCapturedContractDecoder::submissionContract(
    const kit::json::Value& payload) {
  try {
    const auto endpoint = string(member(payload, "endpoint"));
    if (endpoint != "confirmBet") return std::nullopt;
    const auto request = historyRequest(payload);
    if (!request) return std::nullopt;
    auto product = string(member(payload, "lotteryProduct"));
    if (!product) return std::nullopt;
    auto playGroup = string(member(payload, "playGroup"));
    if (!playGroup) return std::nullopt;
    auto evidence = submissionResponseEvidence(payload);
    if (!evidence) return std::nullopt;
    return AccountCapturedSubmissionContract::captured(std::move(*product), std::move(*playGroup), *request,
                                                       std::move(evidence));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<AccountCapturedUnsettledContract> AccountCapturedContractDecoder::unsettledContract(
    const kit::json::Value& payload) {
  try {
    const auto endpoint = string(member(payload, "endpoint"));
    if (endpoint != "uncheckBetList") return std::nullopt;
    const auto request = historyRequest(payload);
    if (!request) return std::nullopt;
    return AccountCapturedUnsettledContract::captured(*request);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<kit::json::Value> AccountCapturedContractDecoder::payloadOfMessage(std::string_view messageJson) {
  if (messageJson.size() > maximumMessageBytes) return std::nullopt;
  try {
    kit::json::Value message = kit::json::parse(messageJson, kit::json::ParseOptions{.maxDepth = maximumMessageDepth});
    kit::json::Value* payload = message.isObject() ? message.find("payload") : nullptr;
    if (payload == nullptr || !payload->isObject()) return std::nullopt;
    return std::move(*payload);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace orv::capture
