#include "history/V3FeedMessages.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "history/Orvane2Draw.h"
#include "history/V3FeedURLError.h"

namespace orv::history {

namespace {

namespace json = kit::json;

[[noreturn]] void unparsable(std::string_view detail) { throw V3FeedURLError::cannotParseResponse(detail); }

// The member of that key unless it is absent or null.
const json::Value* present(const json::Value& object, std::string_view key) {
  const json::Value* value = object.find(key);
  return value && !value->isNull() ? value : nullptr;
}

const json::Value& required(const json::Value& object, std::string_view key) {
  const json::Value* value = present(object, key);
  if (!value) unparsable(key);
  return *value;
}

double feedNumber(const json::Value& value) {
  if (!value.isNumber()) unparsable("number");
  const std::string& text = value.numberText();
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) unparsable("number");
  return number;
}

std::vector<std::int64_t> feedIntegers(const json::Value& value) {
  std::vector<std::int64_t> numbers;
  numbers.reserve(value.size());
  for (const json::Value& element : value.asArray()) numbers.push_back(element.asInt64());
  return numbers;
}

FeedDraw decodeDraw(const json::Value& value) {
  if (!value.isObject()) unparsable("draw");
  FeedDraw draw;
  draw.period = required(value, "period").asInt64();
  const json::Value& openAt = required(value, "openAt");
  draw.openAt = feedNumber(openAt);
  draw.openAtText = openAt.numberText();
  draw.bizDay = required(value, "bizDay").asString();
  draw.raw20 = feedIntegers(required(value, "raw20"));
  draw.balls = feedIntegers(required(value, "balls"));
  draw.source = required(value, "source").asString();
  if (const auto* receivedAt = present(value, "receivedAt")) {
    (void)feedNumber(*receivedAt);
    draw.receivedAt = *receivedAt;
  }
  return draw;
}

FeedEvent decodeEvent(const json::Value& value) {
  if (!value.isObject()) unparsable("event");
  return FeedEvent{required(value, "seq").asInt64(), decodeDraw(required(value, "draw"))};
}

FeedStatus decodeStatus(const json::Value& value) {
  if (!value.isObject()) unparsable("status");
  FeedStatus status;
  if (const auto* v = present(value, "error")) status.error = v->asString();
  if (const auto* v = present(value, "errorSeverity")) status.errorSeverity = v->asString();
  if (const auto* v = present(value, "latestPeriod")) status.latestPeriod = v->asInt64();
  if (const auto* v = present(value, "updatedAt")) (void)feedNumber(*v);
  if (const auto* v = present(value, "status")) status.status = v->asString();
  if (const auto* v = present(value, "officialResumeAt")) status.officialResumeAt = feedNumber(*v);
  return status;
}

std::optional<FeedMessage::Type> messageType(std::string_view text) {
  using T = FeedMessage::Type;
  if (text == "snapshot") return T::snapshot;
  if (text == "history") return T::history;
  if (text == "replay") return T::replay;
  if (text == "knownAbsent") return T::knownAbsent;
  if (text == "ready") return T::ready;
  if (text == "draw") return T::draw;
  if (text == "status") return T::status;
  return std::nullopt;
}

FeedMessage decodeMessage(const json::Value& value) {
  if (!value.isObject()) unparsable("message");
  FeedMessage message;
  const auto type = messageType(required(value, "type").asString());
  if (!type) unparsable("type");
  message.type = *type;
  if (const auto* v = present(value, "feedEpoch")) message.feedEpoch = v->asString();
  if (const auto* v = present(value, "capabilities")) {
    std::vector<std::string> capabilities;
    for (const json::Value& c : v->asArray()) capabilities.push_back(c.asString());
    message.capabilities = std::move(capabilities);
  }
  if (const auto* v = present(value, "sentAt")) {
    (void)feedNumber(*v);
    message.sentAt = *v;
  }
  if (const auto* v = present(value, "event")) message.event = decodeEvent(*v);
  if (const auto* v = present(value, "draws")) {
    std::vector<FeedDraw> draws;
    draws.reserve(v->size());
    for (const json::Value& d : v->asArray()) draws.push_back(decodeDraw(d));
    message.draws = std::move(draws);
  }
  if (const auto* v = present(value, "events")) {
    std::vector<FeedEvent> events;
    for (const json::Value& e : v->asArray()) events.push_back(decodeEvent(e));
    message.events = std::move(events);
  }
  if (const auto* v = present(value, "seq")) message.seq = v->asInt64();
  if (const auto* v = present(value, "status")) message.status = decodeStatus(*v);
  if (const auto* v = present(value, "periods")) message.periods = feedIntegers(*v);
  if (const auto* v = present(value, "batchID")) message.batchID = v->asInt64();
  return message;
}

}  // namespace

Orvane2HistoryRecord FeedDraw::record() const {
  Orvane2HistoryRecord record;
  record.draw = Orvane2Converter::compute(raw20);
  if (period <= 0 || !std::isfinite(openAt)) unparsable("draw period or open time");
  const std::vector<std::int64_t> converted{record.draw.ball1, record.draw.ball2, record.draw.ball3};
  if (balls != converted) unparsable("draw balls");
  record.openAt = kit::Instant::fromSecondsSince1970(openAt);
  if (bizDay != Orvane2BizDay::string(record.openAt)) unparsable("draw business day");
  record.period = period;
  record.bizDay = bizDay;
  record.raw20 = raw20;
  record.source = "server";
  return record;
}

FeedMessage FeedMessage::decode(std::string_view bytes) {
  try {
    return decodeMessage(json::parse(bytes));
  } catch (const V3FeedURLError&) {
    throw;
  } catch (const std::exception& e) {
    unparsable(e.what());
  }
}

bool FeedMessage::offers(std::string_view capability) const {
  if (!capabilities) return false;
  for (const auto& c : *capabilities) {
    if (c == capability) return true;
  }
  return false;
}

std::string FeedCheckpoint::encoded() const {
  json::Value document = json::Value::object();
  if (epoch) document.set("epoch", json::Value(*epoch));
  document.set("seq", json::Value(seq));
  return json::write(document);
}

std::optional<FeedCheckpoint> FeedCheckpoint::decode(std::string_view text) {
  try {
    const json::Value value = json::parse(text);
    FeedCheckpoint checkpoint;
    if (value.isNumber()) {
      checkpoint.seq = value.asInt64();
    } else {
      if (const auto* epoch = present(value, "epoch")) checkpoint.epoch = epoch->asString();
      checkpoint.seq = value.at("seq").asInt64();
    }
    if (checkpoint.seq < 0) checkpoint.seq = 0;
    return checkpoint;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<std::pair<std::int64_t, std::int64_t>> serverFeedMissingRanges(std::span<const std::int64_t> periods) {
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  for (const std::int64_t p : periods) {
    if (!ranges.empty() && ranges.back().second != std::numeric_limits<std::int64_t>::max() &&
        p == ranges.back().second + 1) {
      ranges.back().second = p;
    } else {
      ranges.emplace_back(p, p);
    }
  }
  if (ranges.size() <= 64) return ranges;
  return {{periods.front(), periods.back()}};
}

std::string feedHelloMessage(std::string_view client, std::string_view token, std::int64_t after,
                             std::int64_t historyAfter, const FeedHistoryInventory& inventory,
                             const std::optional<std::string>& feedEpoch) {
  json::Value ranges = json::Value::array();
  for (const auto& [low, high] : inventory.missingRanges) {
    json::Value pair = json::Value::array();
    pair.push(json::Value(low));
    pair.push(json::Value(high));
    ranges.push(std::move(pair));
  }
  json::Value held = json::Value::object();
  held.set("first", json::Value(inventory.first));
  held.set("last", json::Value(inventory.last));
  held.set("missingRanges", std::move(ranges));

  json::Value hello = json::Value::object();
  hello.set("type", json::Value("hello"));
  hello.set("client", json::Value(client));
  hello.set("token", json::Value(token));
  hello.set("after", json::Value(after));
  hello.set("historyAfter", json::Value(historyAfter));
  hello.set("flowControl", json::Value(true));
  hello.set("historyInventory", std::move(held));
  if (feedEpoch) hello.set("feedEpoch", json::Value(*feedEpoch));
  return json::write(hello);
}

std::string feedHistoryAckMessage(std::int64_t batchID) {
  json::Value ack = json::Value::object();
  ack.set("type", json::Value("historyAck"));
  ack.set("batchID", json::Value(batchID));
  return json::write(ack);
}

std::string feedResyncMessage(std::int64_t afterPeriod) {
  json::Value resync = json::Value::object();
  resync.set("type", json::Value("resync"));
  resync.set("afterPeriod", json::Value(afterPeriod));
  return json::write(resync);
}

}  // namespace orv::history
