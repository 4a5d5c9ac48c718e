#pragma once

// A plan and a quota report that the wire allocation accepts, as JSON that tests change before
// allocating: three accounts (two online, the third offline), a two-item plan on "orvane20",
// execution values for both products. Shared by the distributor tests and the wire benchmark.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "distributor/DistributorAllocationOptions.h"
#include "distributor/DistributorQuotaRequest.h"
#include "distributor/DistributorWireAllocation.h"
#include "hub/HubMessage.h"
#include "kit/Instant.h"
#include "kit/Json.h"

namespace orv::distributor::wire_fixtures {

inline constexpr const char* kAccountA = "6F1C2D3E-4A5B-4C6D-8E7F-0A1B2C3D4E01";
inline constexpr const char* kAccountB = "6F1C2D3E-4A5B-4C6D-8E7F-0A1B2C3D4E02";
inline constexpr const char* kAccountOffline = "6F1C2D3E-4A5B-4C6D-8E7F-0A1B2C3D4E03";

// The member under `key` (which must exist) or the element at `index`.
inline kit::json::Value& at(kit::json::Value& value, std::string_view key) { return *value.find(key); }
inline kit::json::Value& at(kit::json::Value& value, std::size_t index) { return value.asArray().at(index); }

inline kit::json::Value playJson(std::string single = "100000", std::string period = "100000") {
  auto play = kit::json::Value::object();
  play.set("single_limit", std::move(single));
  play.set("period_limit", std::move(period));
  return play;
}

// Both products with the plays "sum.13" and "big".
inline kit::json::Value productsJson(std::string total = "1000000") {
  auto products = kit::json::Value::object();
  for (const char* product : {"orvane20", "orvane_disk"}) {
    auto plays = kit::json::Value::object();
    plays.set("sum.13", playJson());
    plays.set("big", playJson());
    auto facts = kit::json::Value::object();
    facts.set("plays", std::move(plays));
    facts.set("total_period_limit", total);
    products.set(product, std::move(facts));
  }
  return products;
}

inline kit::json::Value accountJson(std::string id, bool online, std::string share = "10",
                                    std::string name = "m01") {
  auto account = kit::json::Value::object();
  account.set("account_id", std::move(id));
  account.set("online", online);
  account.set("enabled", true);
  account.set("share", std::move(share));
  account.set("market", "A");
  account.set("products", productsJson());
  account.set("name", std::move(name));
  account.set("platform_quota", "100000");
  return account;
}

inline kit::json::Value itemJson(std::string key, std::string playID, std::string amount) {
  auto item = kit::json::Value::object();
  item.set("item_key", std::move(key));
  item.set("play_id", std::move(playID));
  item.set("amount", std::move(amount));
  return item;
}

inline DistributorExecutionValues executionValues() {
  DistributorExecutionValues values;
  for (const char* product : {"orvane20", "orvane_disk"}) {
    values[product]["sum.13"] = DistributorExecutionValue{"9.8", "0.5"};
    values[product]["big"] = DistributorExecutionValue{"1.95", "0"};
  }
  return values;
}

struct WireEnvelope {
  std::string type;
  std::optional<std::string> group;
  std::optional<std::string> role;
  std::optional<std::string> node;
  std::optional<std::string> period;

  hub::HubMessage message(const kit::json::Value& data) const {
    const hub::JSONValue value = hub::JSONValue::fromJson(data);
    hub::HubMessage out(type, period, value.object() != nullptr ? *value.object() : hub::JSONObject{});
    out.group = group;
    out.role = role;
    out.node = node;
    out.id = 7;
    out.ts = "2026-12-17T10:00:00Z";
    return out;
  }
};

// Every argument of one allocation, valid until a test changes it.
struct WireScenario {
  std::string group = "g-1";
  std::string period = "3300002";
  std::string strategyNode = "strategy-1";
  std::string schedulerNode = "scheduler-1";
  std::string cycleID = "cycle-1";
  DistributorQuotaRequest request{"req-1", "3300001", "3300002", "seal_prepare", kit::Instant{1000}};
  kit::Instant receivedAt{1002};
  kit::Instant evaluatedAt{1003};
  DistributorAllocationOptions options{executionValues()};

  WireEnvelope planEnvelope{"plan", "g-1", "strategy", "strategy-1", "3300002"};
  WireEnvelope reportEnvelope{"quota_report", "g-1", "scheduler", "scheduler-1", "3300001"};
  kit::json::Value planData = [] {
    auto data = kit::json::Value::object();
    data.set("plan_id", "plan-1");
    data.set("strategy_id", "strategy-A");
    data.set("product", "orvane20");
    auto items = kit::json::Value::array();
    items.push(itemJson("sum_13", "sum.13", "100"));
    items.push(itemJson("大", "big", "50"));
    data.set("items", std::move(items));
    return data;
  }();
  kit::json::Value reportData = [] {
    auto data = kit::json::Value::object();
    data.set("request_id", "req-1");
    data.set("target_period", "3300002");
    auto accounts = kit::json::Value::array();
    accounts.push(accountJson(kAccountA, true, "10", "alpha"));
    accounts.push(accountJson(kAccountB, true, "5", "beta"));
    accounts.push(accountJson(kAccountOffline, false, "10", "gamma"));
    data.set("accounts", std::move(accounts));
    return data;
  }();

  hub::HubMessage plan() const { return planEnvelope.message(planData); }
  hub::HubMessage report() const { return reportEnvelope.message(reportData); }

  DistributorAllocationResult allocate() const {
    return DistributorWireAllocation::allocate(plan(), report(), group, period, strategyNode, schedulerNode,
                                               cycleID, request, receivedAt, evaluatedAt, options);
  }
};

}  // namespace orv::distributor::wire_fixtures
