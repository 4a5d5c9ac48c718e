#include "capture/AccountCaptureNormalizer.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "capture/BrowserRedactedDiagnostics.h"
#include "kit/Text.h"

namespace orv::capture {

using foundation::AccountAPICaptureError;

namespace {

[[noreturn]] void rejectObservation() { throw AccountAPICaptureFailure(AccountAPICaptureError::parserRejected); }

}  // namespace

AccountCaptureNormalizer::AccountCaptureNormalizer(std::shared_ptr<foundation::RedactedDiagnosticSink> sink,
                                                   asio::any_io_executor executor)
    : sink_(std::move(sink)), diagnostics_(std::make_shared<BrowserDiagnosticHandOff>(std::move(executor))) {}

std::optional<std::string> AccountCaptureNormalizer::normalizedText(const std::optional<std::string>& text,
                                                                    std::size_t maximumLength, bool uppercase) {
  if (!text) return std::nullopt;
  std::string trimmed = kit::text::trim(*text);
  if (trimmed.empty() || kit::text::graphemeCount(trimmed) > maximumLength) rejectObservation();
  for (const char32_t c : kit::text::codePoints(trimmed)) {
    if (kit::text::isControlOrFormat(c)) rejectObservation();
  }
  return uppercase ? kit::text::toUpper(trimmed) : trimmed;
}

std::optional<kit::Decimal> AccountCaptureNormalizer::decimal(const std::optional<std::string>& text, bool allowsNegative) {
  if (!text) return std::nullopt;
  std::string cleaned;
  for (const char c : kit::text::trim(*text)) {
    if (c != ',') cleaned += c;
  }
  if (cleaned.empty() || kit::text::graphemeCount(cleaned) > 40) rejectObservation();
  const auto value = kit::Decimal::parse(cleaned);
  if (!value || value->isNaN()) rejectObservation();
  if (value->isNegative() && !allowsNegative) rejectObservation();
  return value;
}

std::optional<std::int64_t> AccountCaptureNormalizer::countdown(const std::optional<std::int64_t>& value) {
  if (!value) return std::nullopt;
  if (*value < 0 || *value > 86400) rejectObservation();
  return value;
}

std::string AccountCaptureNormalizer::normalizedPlayCode(std::string_view code) {
  const std::string trimmed = kit::text::trim(code);
  if (trimmed.empty() || trimmed.size() > 64) rejectObservation();
  if (!std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
      })) {
    rejectObservation();
  }
  return trimmed;
}

AccountCaptureNormalizedObservation AccountCaptureNormalizer::convert(const AccountCaptureObservation& o) const {
  if (o.sourceKind == AccountCaptureSourceKind::networkResponse &&
      (!o.statusCode || *o.statusCode < 200 || *o.statusCode > 299)) {
    rejectObservation();
  }
  const auto memberAccount = normalizedText(o.fields.memberAccount, 80);
  const auto marketType = normalizedText(o.fields.marketType, 20, true);
  const auto balance = decimal(o.fields.balance, false);
  const auto currentPeriod = normalizedText(o.fields.currentPeriod, 64);
  const auto unsettled = decimal(o.fields.unsettledAmount, false);
  const auto profit = decimal(o.fields.todayProfit, true);
  const auto close = countdown(o.fields.closeCountdown);
  const auto draw = countdown(o.fields.drawCountdown);
  std::map<std::string, kit::Decimal> odds;
  for (const AccountCaptureOddsQuote& quote : o.odds) {
    const std::string code = normalizedPlayCode(quote.playCode);
    if (odds.contains(code)) rejectObservation();
    const auto value = decimal(quote.value, false);
    if (!value || value->isZero()) rejectObservation();
    odds.emplace(code, *value);
  }
  std::optional<foundation::AccountRealtimeObservation> realtime;
  if (memberAccount || marketType || balance || currentPeriod || unsettled || profit || close || draw) {
    if (!std::isfinite(o.observedAt.secondsSince1970)) rejectObservation();
    foundation::RedactedAccountRuntimeSnapshot snapshot{o.route.accountInstanceID,
                                                        o.route.configurationRevision,
                                                        memberAccount,
                                                        marketType,
                                                        balance,
                                                        currentPeriod,
                                                        unsettled,
                                                        close,
                                                        draw,
                                                        profit,
                                                        o.observedAt};
    try {
      realtime = foundation::AccountRealtimeObservation::make(o.route, o.sequence, std::move(snapshot));
    } catch (const std::exception&) {
      rejectObservation();
    }
  }
  if (o.sourceKind != AccountCaptureSourceKind::networkRequest && !realtime && odds.empty()) rejectObservation();
  return {o.route, o.sequence, o.endpoint, o.sourceKind, o.observedAt, std::move(realtime), std::move(odds)};
}

AccountCaptureNormalizedObservation AccountCaptureNormalizer::normalize(const AccountCaptureObservation& observation) const {
  using foundation::DiagnosticEventKind;
  using foundation::DiagnosticOutcome;
  using foundation::ParserDiagnosticCode;
  try {
    auto result = convert(observation);
    BrowserRedactedDiagnostics::enqueue(*diagnostics_, sink_, observation.route,
                                        DiagnosticEventKind{ParserDiagnosticCode::accepted}, std::nullopt,
                                        kit::DiagnosticSeverity::informational, DiagnosticOutcome::succeeded,
                                        observation.sequence.rawValue());
    return result;
  } catch (const AccountAPICaptureFailure&) {
    BrowserRedactedDiagnostics::enqueue(*diagnostics_, sink_, observation.route,
                                        DiagnosticEventKind{ParserDiagnosticCode::rejected},
                                        foundation::DiagnosticReasonCode::normalizationRejected,
                                        kit::DiagnosticSeverity::warning, DiagnosticOutcome::rejected,
                                        observation.sequence.rawValue());
    throw;
  }
}

}  // namespace orv::capture
