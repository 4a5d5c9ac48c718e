#include "capture/AccountCaptureParser.h"

#include <algorithm>
#include <array>
#include <exception>
#include <vector>

#include "capture/AccountCapturedRequestContract.h"
#include "capture/BrowserRedactedDiagnostics.h"
#include "kit/Text.h"
#include "kit/Url.h"

namespace orv::capture {

using foundation::AccountAPICaptureError;
using capture_text::contains;

namespace {

constexpr std::array<std::string_view, 19> kParserSensitiveFragments = {
    "set-cookie", "cookie", "authorization", "proxy-authorization", "password", "passwd", "pwd",
    "token",      "csrf",   "xsrf",          "session",             "secret",   "apikey", "api_key",
    "api-key",    "access_key", "captcha",   "验证码",              "otp"};

[[noreturn]] void fail(AccountAPICaptureError error) { throw AccountAPICaptureFailure(error); }

template <class T>
std::optional<T> optionalMember(const kit::json::ObjectReader& reader, std::string_view key) {
  return reader.optional<T>(key);
}

}  // namespace

AccountCaptureParser::AccountCaptureParser(std::ptrdiff_t maximumPayloadBytes,
                                           std::shared_ptr<foundation::RedactedDiagnosticSink> sink,
                                           asio::any_io_executor executor)
    : maximumPayloadBytes_(static_cast<std::size_t>(std::max<std::ptrdiff_t>(maximumPayloadBytes, 1))),
      sink_(std::move(sink)),
      diagnostics_(std::make_shared<BrowserDiagnosticHandOff>(std::move(executor))) {}

bool AccountCaptureParser::isSensitiveKey(std::string_view key) {
  const std::string lowered = kit::text::toLower(key);
  return std::any_of(kParserSensitiveFragments.begin(), kParserSensitiveFragments.end(),
                     [&](std::string_view fragment) { return contains(lowered, fragment); });
}

bool AccountCaptureParser::containsSensitiveKey(const kit::json::Value& root) {
  std::vector<const kit::json::Value*> pending{&root};
  while (!pending.empty()) {
    const kit::json::Value* value = pending.back();
    pending.pop_back();
    if (value->isObject()) {
      for (const auto& [key, member] : value->asObject()) {
        if (isSensitiveKey(key)) return true;
        pending.push_back(&member);
      }
    } else if (value->isArray()) {
      for (const auto& element : value->asArray()) pending.push_back(&element);
    }
  }
  return false;
}

std::optional<kit::Instant> AccountCaptureParser::parseTimestamp(std::string_view text) {
  // "YYYY-MM-DDTHH:MM:SS" then a fraction, then the zone.
  if (text.size() < 21 || text[19] != '.') return std::nullopt;
  return kit::Instant::parseIso8601(text);
}

AccountCaptureSanitizedURL AccountCaptureParser::sanitizeURL(std::string_view text) {
  const auto url = kit::Url::parse(text);
  if (!url) fail(AccountAPICaptureError::parserRejected);
  const std::string scheme = url->normalizedScheme();
  if (scheme != "http" && scheme != "https") fail(AccountAPICaptureError::parserRejected);
  const auto host = url->normalizedHost();
  if (!url->host || !host || host->empty()) fail(AccountAPICaptureError::parserRejected);
  if (url->userInfo) fail(AccountAPICaptureError::parserRejected);
  std::string origin = scheme + "://" + kit::text::asciiLower(*url->host);
  if (url->port) origin += ":" + std::to_string(*url->port);
  return {origin, url->path.empty() ? std::string("/") : url->path};
}

std::optional<AccountCaptureEndpoint> AccountCaptureParser::matchEndpoint(AccountCaptureSourceKind sourceKind,
                                                                          std::string_view path) {
  const std::string p = kit::text::toLower(path);
  if (sourceKind == AccountCaptureSourceKind::accountFields) {
    for (const std::string_view fragment : {"/home/", "/member/", "/placebet/", "/bet/"}) {
      if (contains(p, fragment)) return AccountCaptureEndpoint::accountFields;
    }
    return std::nullopt;
  }
  using E = AccountCaptureEndpoint;
  if (contains(p, "/placebet/loaddata")) return E::loadData;
  if (contains(p, "/placebet/refreshodds")) return E::refreshOdds;
  if (contains(p, "/placebet/getcurrentinstall")) return E::currentInstall;
  if (contains(p, "/placebet/queryresult")) return E::queryResult;
  if (contains(p, "/bettinglist/getuncheckbetlist")) return E::uncheckBetList;
  if (contains(p, "/bettinglist/checkedbetting")) return E::todaySettled;
  if (contains(p, "/bettinglist/historybetlist")) return E::reportQuery;
  if (contains(p, "/bettinglist/uncheckbetting") || contains(p, "/bettinglist/index")) return E::uncheckPage;
  if (contains(p, "/resulthistory/lotteryresult") || contains(p, "/lotteryresult")) return E::historyResult;
  if (contains(p, "/placebet/confirmbet") || contains(p, "/placebet/submit")) return E::confirmBet;
  if (contains(p, "/placebet/taketicket")) return E::takeTicket;
  return std::nullopt;
}

AccountCaptureObservation AccountCaptureParser::parseValidated(std::string_view bytes,
                                                               const foundation::AccountFeatureRoute& route) const {
  if (bytes.size() > maximumPayloadBytes_) fail(AccountAPICaptureError::payloadTooLarge);
  if (bytes.empty()) fail(AccountAPICaptureError::envelopeMalformed);
  kit::json::Value root;
  try {
    root = kit::json::parse(bytes);
  } catch (const std::exception&) {
    fail(AccountAPICaptureError::envelopeMalformed);
  }
  if (!root.isObject()) fail(AccountAPICaptureError::envelopeMalformed);
  if (containsSensitiveKey(root)) fail(AccountAPICaptureError::envelopeMalformed);

  std::int64_t schemaVersion = 0;
  std::uint64_t sequence = 0;
  std::string observedAtText;
  AccountCaptureSourceKind sourceKind{};
  std::string urlText;
  std::optional<std::int64_t> statusCode;
  std::optional<std::string> lotteryProduct;
  AccountCaptureFields fields;
  std::vector<AccountCaptureOddsQuote> odds;
  try {
    const kit::json::ObjectReader envelope(root);
    schemaVersion = envelope.required<std::int64_t>("schemaVersion");
    sequence = envelope.required<std::uint64_t>("sequence");
    observedAtText = envelope.required<std::string>("observedAt");
    sourceKind = envelope.required<AccountCaptureSourceKind>("sourceKind");
    urlText = envelope.required<std::string>("url");
    statusCode = optionalMember<std::int64_t>(envelope, "statusCode");
    lotteryProduct = optionalMember<std::string>(envelope, "lotteryProduct");
    if (const auto payload = optionalMember<kit::json::Value>(envelope, "payload")) {
      const kit::json::ObjectReader p(*payload);
      fields.memberAccount = p.optional<std::string>("memberAccount");
      fields.marketType = p.optional<std::string>("marketType");
      fields.balance = p.optional<std::string>("balance");
      fields.currentPeriod = p.optional<std::string>("currentPeriod");
      fields.unsettledAmount = p.optional<std::string>("unsettledAmount");
      fields.closeCountdown = p.optional<std::int64_t>("closeCountdown");
      fields.todayProfit = p.optional<std::string>("todayProfit");
      fields.drawCountdown = p.optional<std::int64_t>("drawCountdown");
      if (const auto list = p.optional<kit::json::Value>("odds")) {
        for (const auto& entry : list->asArray()) {
          const kit::json::ObjectReader quote(entry);
          odds.push_back({quote.required<std::string>("playCode"), quote.required<std::string>("value")});
        }
      }
    }
  } catch (const std::exception&) {
    fail(AccountAPICaptureError::envelopeMalformed);
  }
  if (schemaVersion != 1) fail(AccountAPICaptureError::schemaVersionUnsupported);
  const auto positiveSequence = foundation::AccountRealtimeSequence::make(sequence);
  if (!positiveSequence) fail(AccountAPICaptureError::sequenceRejected);
  const auto observedAt = parseTimestamp(observedAtText);
  if (!observedAt) fail(AccountAPICaptureError::envelopeMalformed);
  const AccountCaptureSanitizedURL url = sanitizeURL(urlText);
  const auto endpoint = matchEndpoint(sourceKind, url.path);
  if (!endpoint) fail(AccountAPICaptureError::parserRejected);
  if (sourceKind == AccountCaptureSourceKind::networkResponse) {
    if (!statusCode || *statusCode < 100 || *statusCode > 599) fail(AccountAPICaptureError::envelopeMalformed);
  } else if (statusCode) {
    fail(AccountAPICaptureError::envelopeMalformed);
  }
  if (odds.size() > maximumOddsQuotes) fail(AccountAPICaptureError::payloadTooLarge);
  if (sourceKind != AccountCaptureSourceKind::networkRequest && fields.isEmpty() && odds.empty()) {
    fail(AccountAPICaptureError::parserRejected);
  }
  std::optional<foundation::LotteryProduct> product;
  if (lotteryProduct) {
    product = foundation::parseLotteryProduct(*lotteryProduct);
    if (!product) fail(AccountAPICaptureError::parserRejected);
  }
  return AccountCaptureObservation{route,     *positiveSequence, *observedAt,      sourceKind,
                                   *endpoint, url,               statusCode,       product,
                                   fields,    std::move(odds),   std::nullopt,     std::nullopt};
}

AccountCaptureObservation AccountCaptureParser::parseFixture(std::string_view bytes,
                                                             const foundation::AccountFeatureRoute& route) const {
  using foundation::DiagnosticEventKind;
  using foundation::DiagnosticOutcome;
  using foundation::ParserDiagnosticCode;
  try {
    AccountCaptureObservation observation = parseValidated(bytes, route);
    BrowserRedactedDiagnostics::enqueue(*diagnostics_, sink_, route, DiagnosticEventKind{ParserDiagnosticCode::accepted},
                                        std::nullopt, kit::DiagnosticSeverity::informational,
                                        DiagnosticOutcome::succeeded, observation.sequence.rawValue());
    return observation;
  } catch (const AccountAPICaptureFailure& failure) {
    BrowserRedactedDiagnostics::enqueue(*diagnostics_, sink_, route, DiagnosticEventKind{ParserDiagnosticCode::rejected},
                                        BrowserRedactedDiagnostics::reason(failure.error()),
                                        kit::DiagnosticSeverity::warning, DiagnosticOutcome::rejected);
    throw;
  }
}

}  // namespace orv::capture
