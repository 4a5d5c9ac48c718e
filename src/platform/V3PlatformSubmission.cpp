#include "platform/V3PlatformSubmission.h"

#include <algorithm>
#include <charconv>
#include <regex>

#include "browser/BrowserErrors.h"
#include "capture/AccountCapturedAPIConfigurationStore.h"
#include "foundation/BetPlanKeyCodeMapper.h"
#include "kit/DiagnosticLog.h"
#include "kit/Text.h"
#include "strategy/StrategyPlayCatalog.h"

namespace orv::platform {

namespace resources {
extern const std::string_view kOrderPageScript;
}

namespace {

std::int64_t integerOfNumber(const kit::json::Value* value) {
  if (!value || !value->isNumber()) return 0;
  try {
    auto text = value->asDecimal().normalized().toString();
    if (const auto dot = text.find('.'); dot != std::string::npos) text.resize(dot);
    std::int64_t out = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (error != std::errc() || end != text.data() + text.size()) return 0;
    return out;
  } catch (const std::exception&) {
    return 0;
  }
}

bool isTrueValue(const kit::json::Value* value) { return value && value->isBool() && value->asBool(); }

std::string textOf(const kit::json::Value* value) {
  if (!value) return {};
  if (value->isString()) return value->asString();
  if (value->isNumber()) {
    try {
      return value->asDecimal().toString();
    } catch (const std::exception&) {
      return {};
    }
  }
  if (value->isBool()) return value->asBool() ? "true" : "false";
  return {};
}

bool isOrderNumber(std::string_view text) {
  return text.size() >= 2 && text.front() == 'N' && kit::text::isAsciiDigits(text.substr(1));
}

std::string boolText(bool value) { return value ? "true" : "false"; }

// "minus_" for a leading "-", then 1 to 10 ASCII digits.
bool isErrorNumber(std::string_view text) {
  if (text.starts_with("minus_")) text.remove_prefix(6);
  return !text.empty() && text.size() <= 10 && kit::text::isAsciiDigits(text);
}

std::string errorNumber(int code) {
  std::string text = std::to_string(code);
  if (code < 0) text = "minus_" + text.substr(1);
  return text;
}

}  // namespace

V3PlatformSubmissionRequest::V3PlatformSubmissionRequest(std::string product_, std::string period_, std::vector<Row> rows_,
                                                         std::string cacheBuster_, int timeoutMilliseconds_)
    : product(std::move(product_)),
      period(std::move(period_)),
      rows(std::move(rows_)),
      cacheBuster(std::move(cacheBuster_)),
      timeoutMilliseconds(std::clamp(timeoutMilliseconds_, minimumTimeoutMilliseconds, maximumTimeoutMilliseconds)) {}

V3PlatformSubmissionResult::Diagnostic::Diagnostic(std::string event_, bool sendReturned_, std::int64_t readyState_,
                                                   bool responseObserved_, std::int64_t elapsedMilliseconds_,
                                                   bool pageChanged_, bool online_)
    : event(std::move(event_)),
      sendReturned(sendReturned_),
      readyState(std::clamp<std::int64_t>(readyState_, 0, 4)),
      responseObserved(responseObserved_),
      elapsedMilliseconds(std::clamp<std::int64_t>(elapsedMilliseconds_, 0, 120000)),
      pageChanged(pageChanged_),
      online(online_) {
  static constexpr std::string_view kEvents[] = {"load", "error", "timeout", "abort", "exception", "csp"};
  if (std::find(std::begin(kEvents), std::end(kEvents), event) == std::end(kEvents)) event = "unknown";
}

std::string V3PlatformSubmissionResult::Diagnostic::safeSummary() const {
  return "event=" + event + ",send_returned=" + boolText(sendReturned) + ",ready_state=" + std::to_string(readyState) +
         ",response_observed=" + boolText(responseObserved) + ",elapsed_ms=" + std::to_string(elapsedMilliseconds) +
         ",page_changed=" + boolText(pageChanged) + ",online=" + boolText(online);
}

std::string_view toString(V3PlatformSubmissionErrorCase c) {
  switch (c) {
    case V3PlatformSubmissionErrorCase::itemInvalid: return "item_invalid";
    case V3PlatformSubmissionErrorCase::contractMissing: return "contract_missing";
    case V3PlatformSubmissionErrorCase::marketMissing: return "market_missing";
    case V3PlatformSubmissionErrorCase::robotChallenge: return "robot_challenge";
    case V3PlatformSubmissionErrorCase::notOnline: return "not_logged_in";
    case V3PlatformSubmissionErrorCase::noResult: return "no_result";
  }
  return "adapter_error";
}

V3PlatformSubmissionError::V3PlatformSubmissionError(V3PlatformSubmissionErrorCase c, std::string item)
    : kit::Error(std::string(toString(c))), case_(c), item_(std::move(item)) {}

std::string_view V3AccountPlatformSubmitter::lotteryType(std::string_view product) {
  return product == "orvane20" ? "AFN282" : "AFN28WEB";
}

void V3AccountPlatformSubmitter::validate(const V3PlatformSubmissionRequest& request, std::string_view market) {
  if (request.period.empty() || request.period.size() > 18 || !kit::text::isAsciiDigits(request.period) ||
      request.rows.empty()) {
    throw V3PlatformSubmissionError::itemInvalid("period");
  }
  if (market != "A" && market != "B" && market != "C" && market != "D") {
    throw V3PlatformSubmissionError(V3PlatformSubmissionErrorCase::marketMissing);
  }
}

std::string V3AccountPlatformSubmitter::keyCode(std::string_view itemKey) {
  using strategy::StrategyPlayCatalog;
  const auto canonical = StrategyPlayCatalog::canonicalOddsKey(itemKey);
  const auto entry = StrategyPlayCatalog::entryByOddsKey(canonical);
  try {
    if (entry && entry->board == strategy::StrategyPlayEntry::Board::single) {
      if (!canonical.starts_with("ball")) return foundation::BetPlanKeyCodeMapper::singleKeyCode(canonical);
      std::string_view rest = std::string_view(canonical).substr(4);
      std::vector<std::string_view> parts;
      while (!rest.empty()) {
        if (parts.size() == 1) {
          parts.push_back(rest);
          break;
        }
        const auto cut = rest.find('_');
        const auto piece = rest.substr(0, cut);
        if (!piece.empty()) parts.push_back(piece);
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
      }
      if (parts.size() != 2) throw V3PlatformSubmissionError::itemInvalid(std::string(itemKey));
      return foundation::BetPlanKeyCodeMapper::singleKeyCode("(Q" + std::string(parts[0]) + ") " + std::string(parts[1]));
    }
    std::string_view main = canonical;
    if (main.starts_with("sum_")) main.remove_prefix(4);
    return foundation::BetPlanKeyCodeMapper::mainKeyCode(main);
  } catch (const V3PlatformSubmissionError&) {
    throw;
  } catch (const std::exception&) {
    throw V3PlatformSubmissionError::itemInvalid(std::string(itemKey));
  }
}

std::vector<V3PlatformFormField> V3AccountPlatformSubmitter::makeFields(
    const std::vector<V3PlatformSubmissionRequest::Row>& rows, std::string_view lotteryType, std::string_view betNumber,
    std::string_view market) {
  std::vector<V3PlatformFormField> fields;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto prefix = "betdata[" + std::to_string(i) + "][";
    fields.push_back({prefix + "Amount]", rows[i].amount});
    fields.push_back({prefix + "KeyCode]", keyCode(rows[i].itemKey)});
    fields.push_back({prefix + "Odds]", rows[i].odds});
  }
  fields.push_back({"lotteryType", std::string(lotteryType)});
  fields.push_back({"betNum", std::string(betNumber)});
  fields.push_back({"prompt", "true"});
  fields.push_back({"gt", std::string(market)});
  return fields;
}

V3PlatformSubmissionResult V3AccountPlatformSubmitter::decodeAnswer(const kit::json::Value& answer) {
  if (!answer.isObject()) throw V3PlatformSubmissionError(V3PlatformSubmissionErrorCase::noResult);
  V3PlatformSubmissionResult result;
  if (const auto* items = answer.find("receiptItems"); items && items->isArray()) {
    for (const auto& item : items->asArray()) {
      if (!item.isObject()) continue;
      V3PlatformSubmissionResult::ReceiptItem read{textOf(item.find("oddNo")), textOf(item.find("odds"))};
      if (isOrderNumber(read.oddNo)) result.receiptItems.push_back(std::move(read));
    }
  }
  if (const auto* d = answer.find("diagnostic"); d && d->isObject()) {
    const auto* event = d->find("event");
    result.diagnostic.emplace(event && event->isString() ? event->asString() : "unknown", isTrueValue(d->find("sendReturned")),
                              integerOfNumber(d->find("readyState")), isTrueValue(d->find("responseObserved")),
                              integerOfNumber(d->find("elapsedMilliseconds")), isTrueValue(d->find("pageChanged")),
                              isTrueValue(d->find("online")));
  }
  result.sendInvoked = isTrueValue(answer.find("sendInvoked"));
  result.transportOK = isTrueValue(answer.find("transportOK"));
  result.recognized = isTrueValue(answer.find("recognized"));
  result.accepted = isTrueValue(answer.find("accepted"));
  result.status = integerOfNumber(answer.find("status"));
  if (const auto* period = answer.find("responsePeriod"); period && period->isString()) {
    result.responsePeriod = period->asString();
  }
  if (const auto* message = answer.find("message"); message && message->isString()) {
    result.message = kit::text::graphemePrefix(message->asString(), 160);
  }
  const auto* reason = answer.find("reason");
  result.reason = kit::text::graphemePrefix(reason && reason->isString() ? reason->asString() : "response_unknown", 64);
  return result;
}

kit::json::Value V3AccountPlatformSubmitter::scriptArguments(const V3PlatformSubmissionRequest& request,
                                                             std::string_view path,
                                                             const std::vector<V3PlatformFormField>& fields) {
  kit::json::Array list;
  for (const auto& field : fields) {
    kit::json::Value entry = kit::json::Value::object();
    entry.set("name", kit::json::Value(field.name));
    entry.set("value", kit::json::Value(field.value));
    list.push_back(std::move(entry));
  }
  kit::json::Value spec = kit::json::Value::object();
  spec.set("path", kit::json::Value(std::string(path)));
  spec.set("method", kit::json::Value("POST"));
  spec.set("fields", kit::json::Value::array(std::move(list)));
  kit::json::Value arguments = kit::json::Value::object();
  arguments.set("requestTimeoutMs", kit::json::Value(request.timeoutMilliseconds));
  arguments.set("requestSpec", std::move(spec));
  arguments.set("expectedPeriod", kit::json::Value(request.period));
  arguments.set("expectedItemCount", kit::json::Value(static_cast<std::int64_t>(request.rows.size())));
  arguments.set("cacheBuster", kit::json::Value(request.cacheBuster));
  return arguments;
}

std::string_view V3AccountPlatformSubmitter::script() { return resources::kOrderPageScript; }

asio::awaitable<V3PlatformSubmissionResult> V3AccountPlatformSubmitter::submit(
    const kit::Uuid& accountID, browser::HumanVerifiedCaptureBrowser& browser, std::filesystem::path directory,
    std::string market, V3PlatformSubmissionRequest request, foundation::AccountPlatformBetNumberIssuer& betNumbers,
    browser::HumanVerifiedCaptureBrowser::BoundaryCallback armBeforeBoundary,
    browser::HumanVerifiedCaptureBrowser::BoundaryCallback crossedBoundary, kit::Clock& clock) {
  validate(request, market);
  const auto id = foundation::AccountInstanceID::make(accountID.upperString());
  if (!id) throw V3PlatformSubmissionError(V3PlatformSubmissionErrorCase::contractMissing);
  std::optional<std::string> path;
  {
    capture::AccountCapturedAPIConfigurationStore store(co_await asio::this_coro::executor, std::move(directory), clock);
    path = co_await store.uniqueExecutionEndpointPath(capture::AccountCaptureEndpoint::confirmBet, *id);
  }
  if (!path) throw V3PlatformSubmissionError(V3PlatformSubmissionErrorCase::contractMissing);
  const auto type = lotteryType(request.product);
  const auto betNumber = betNumbers.next();
  const auto fields = makeFields(request.rows, type, betNumber, market);
  auto answer = co_await browser.callControlledSameOriginWriteJavaScript(
      std::string(script()), scriptArguments(request, *path, fields), std::move(armBeforeBoundary),
      std::move(crossedBoundary), std::chrono::milliseconds(request.timeoutMilliseconds));
  if (!answer) throw V3PlatformSubmissionError(V3PlatformSubmissionErrorCase::noResult);
  co_return decodeAnswer(*answer);
}

std::string V3PlatformSubmissionReasons::reasonCode(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const V3PlatformSubmissionError& e) {
    return std::string(toString(e.errorCase()));
  } catch (const browser::ControlledWriteError& e) {
    switch (e.errorCase()) {
      case browser::AccountControlledWriteError::captureNotRunning: return "capture_not_running";
      case browser::AccountControlledWriteError::untrustedMainDocument: return "untrusted_document";
      case browser::AccountControlledWriteError::boundaryNotObserved: return "boundary_not_observed";
      case browser::AccountControlledWriteError::boundaryRejected: return "boundary_rejected";
      case browser::AccountControlledWriteError::boundaryTimedOut: return "boundary_timed_out";
    }
  } catch (const browser::WebViewScriptError& e) {
    return std::string(e.domain() == browser::WebViewScriptError::Domain::webKit ? "webkit_error_" : "url_error_") +
           errorNumber(e.code());
  } catch (...) {
  }
  return "adapter_error";
}

std::string V3PlatformSubmissionReasons::loggedReason(std::string_view reason) {
  static constexpr std::string_view kKnown[] = {
      "accepted_receipt",  "response_unknown",    "transport_failed",      "timeout",
      "aborted",           "csp_blocked",         "script_failed",         "transport_unknown",
      "started_ack_failed", "no_result",          "not_logged_in",         "robot_challenge",
      "contract_missing",  "market_missing",      "item_invalid",          "capture_not_running",
      "untrusted_document", "boundary_not_observed", "boundary_rejected",  "boundary_timed_out",
      "adapter_error"};
  if (std::find(std::begin(kKnown), std::end(kKnown), reason) != std::end(kKnown)) return std::string(reason);
  for (std::string_view prefix : {std::string_view("webkit_error_"), std::string_view("url_error_")}) {
    if (reason.starts_with(prefix) && isErrorNumber(reason.substr(prefix.size()))) return std::string(reason);
  }
  return "unknown";
}

std::string V3PlatformSubmissionReasons::logText(const foundation::AccountSubmissionCommand& command, bool armed,
                                                 bool started, std::optional<bool> sendInvoked, std::int64_t status,
                                                 std::string_view reason,
                                                 const std::optional<V3PlatformSubmissionResult::Diagnostic>& diagnostic) {
  const auto& identity = command.identity;
  return "account=" + identity.session.accountID.rawValue().lowerString() +
         " attempt=" + identity.actionID.rawValue().lowerString() + " period=" + identity.targetPeriod.rawValue() +
         " armed=" + boolText(armed) + " started_ack=" + boolText(started) +
         " send_invoked=" + (sendInvoked ? boolText(*sendInvoked) : std::string("unknown")) +
         " http=" + std::to_string(status) + " reason=" + loggedReason(reason) + " " +
         (diagnostic ? diagnostic->safeSummary() : std::string("diagnostic=unavailable"));
}

void V3PlatformSubmissionReasons::log(const foundation::AccountSubmissionCommand& command, bool armed, bool started,
                                      std::optional<bool> sendInvoked, std::int64_t status, std::string_view reason,
                                      const std::optional<V3PlatformSubmissionResult::Diagnostic>& diagnostic) {
  kit::writeLog(kit::DiagnosticSeverity::notice, "v3-submit",
                logText(command, armed, started, sendInvoked, status, reason, diagnostic));
}

}  // namespace orv::platform
