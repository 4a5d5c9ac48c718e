#include "foundation/OverviewAllocation.h"

#include <unordered_map>
#include <utility>

namespace orv::foundation {

namespace {

kit::json::Value itemAmountsToJson(const ItemRealAmounts& amounts) {
  kit::json::Value object = kit::json::Value::object();
  for (const auto& [key, amount] : amounts) object.set(key, kit::json::Value(amount));
  return object;
}

ItemRealAmounts itemAmountsFromJson(const kit::json::Value& value) {
  ItemRealAmounts amounts;
  for (const auto& [key, member] : value.asObject()) {
    try {
      amounts.insert_or_assign(key, kit::json::decode<kit::Decimal>(member));
    } catch (const kit::json::Error& error) {
      throw error.inKey(key);
    }
  }
  return amounts;
}

// A string-keyed object whose values are read by `read`.
template <class Read>
auto keyedFromJson(const kit::json::Value& value, Read read) {
  std::map<std::string, decltype(read(value))> map;
  for (const auto& [key, member] : value.asObject()) {
    try {
      map.insert_or_assign(key, read(member));
    } catch (const kit::json::Error& error) {
      throw error.inKey(key);
    }
  }
  return map;
}

template <class Map, class Write>
kit::json::Value keyedToJson(const Map& map, Write write) {
  kit::json::Value object = kit::json::Value::object();
  for (const auto& [key, member] : map) object.set(key, write(member));
  return object;
}

template <class Key, class Value>
const Value* lookUp(const std::unordered_map<Key, Value>& map, const Key& key) {
  const auto found = map.find(key);
  return found == map.end() ? nullptr : &found->second;
}

}  // namespace

kit::json::Value toJson(const OverviewAllocation& allocation) {
  return kit::json::ObjectWriter()
      .field("account", allocation.account)
      .field("accountInstanceID", allocation.accountInstanceID)
      .field("period", allocation.period)
      .field("lotteryProduct", allocation.lotteryProduct)
      .field("gameplay", allocation.gameplay)
      .field("itemKey", allocation.itemKey)
      .field("realAmount", allocation.realAmount)
      .field("suggestedVirtualAmount", allocation.suggestedVirtualAmount)
      .field("odds", allocation.odds)
      .field("oddsText", allocation.oddsText)
      .field("version", allocation.version)
      .take();
}

OverviewAllocation fromJson(const kit::json::Value& value, kit::json::Tag<OverviewAllocation>) {
  const kit::json::ObjectReader reader(value);
  OverviewAllocation allocation{
      .account = reader.required<std::string>("account"),
      .accountInstanceID = reader.required<AccountInstanceID>("accountInstanceID"),
      .period = reader.required<std::string>("period"),
      .lotteryProduct = reader.required<LotteryProduct>("lotteryProduct"),
      .gameplay = reader.required<Gameplay>("gameplay"),
      .itemKey = reader.required<std::string>("itemKey"),
      .realAmount = reader.required<kit::Decimal>("realAmount"),
      .suggestedVirtualAmount = reader.optional<std::int64_t>("suggestedVirtualAmount"),
      .odds = reader.optional<kit::Decimal>("odds"),
      .oddsText = reader.required<std::string>("oddsText"),
      .version = reader.required<std::int64_t>("version"),
  };
  return allocation;
}

kit::json::Value toJson(const AccountBatchExpectation& expectation) {
  return kit::json::ObjectWriter()
      .field("accountInstanceID", expectation.accountInstanceID)
      .field("accountName", expectation.accountName)
      .take();
}

AccountBatchExpectation fromJson(const kit::json::Value& value, kit::json::Tag<AccountBatchExpectation>) {
  const kit::json::ObjectReader reader(value);
  auto id = reader.required<AccountInstanceID>("accountInstanceID");
  return AccountBatchExpectation{std::move(id), reader.required<std::string>("accountName")};
}

DistributionBatchGuard DistributionBatchGuard::fromInstances(
    std::string batchID, std::string period, std::vector<AccountBatchExpectation> expectedAccountEntries,
    std::vector<AccountInstanceID> readyAccountInstanceIDs,
    std::vector<AccountInstanceID> missingAccountInstanceIDs,
    std::map<AccountInstanceID, ItemRealAmounts> accountRealByInstance, ItemRealAmounts totalRealByItem,
    bool complete, std::vector<std::string> incompleteItems) {
  std::unordered_map<AccountInstanceID, std::string> nameByID;
  std::map<std::string, AccountInstanceID> idByName;
  for (const AccountBatchExpectation& entry : expectedAccountEntries) {
    nameByID.try_emplace(entry.accountInstanceID, entry.accountName);
    idByName.try_emplace(entry.accountName, entry.accountInstanceID);
  }
  const auto names = [&](const std::vector<AccountInstanceID>& ids) {
    std::vector<std::string> result;
    for (const AccountInstanceID& id : ids) {
      if (const std::string* name = lookUp(nameByID, id)) result.push_back(*name);
    }
    return result;
  };

  DistributionBatchGuard guard;
  guard.expectedAccounts.reserve(expectedAccountEntries.size());
  for (const AccountBatchExpectation& entry : expectedAccountEntries) {
    guard.expectedAccounts.push_back(entry.accountName);
    if (guard.accountRealByItem.contains(entry.accountName)) continue;
    const auto amounts = accountRealByInstance.find(entry.accountInstanceID);
    guard.accountRealByItem.emplace(
        entry.accountName, amounts == accountRealByInstance.end() ? ItemRealAmounts{} : amounts->second);
  }
  guard.expectedAccountInstances = std::move(idByName);
  guard.readyAccounts = names(readyAccountInstanceIDs);
  guard.missingAccounts = names(missingAccountInstanceIDs);
  guard.batchID = std::move(batchID);
  guard.period = std::move(period);
  guard.expectedAccountEntries = std::move(expectedAccountEntries);
  guard.readyAccountInstanceIDs = std::move(readyAccountInstanceIDs);
  guard.missingAccountInstanceIDs = std::move(missingAccountInstanceIDs);
  guard.accountRealByInstance = std::move(accountRealByInstance);
  guard.totalRealByItem = std::move(totalRealByItem);
  guard.complete = complete;
  guard.incompleteItems = std::move(incompleteItems);
  return guard;
}

DistributionBatchGuard DistributionBatchGuard::fromNames(
    std::string batchID, std::string period, std::vector<std::string> expectedAccounts,
    std::map<std::string, AccountInstanceID> expectedAccountInstances, std::vector<std::string> readyAccounts,
    std::vector<std::string> missingAccounts, std::map<std::string, ItemRealAmounts> accountRealByItem,
    ItemRealAmounts totalRealByItem, bool complete, std::vector<std::string> incompleteItems) {
  DistributionBatchGuard guard;
  for (const std::string& name : expectedAccounts) {
    const auto id = expectedAccountInstances.find(name);
    if (id != expectedAccountInstances.end()) guard.expectedAccountEntries.push_back({id->second, name});
  }
  std::unordered_map<AccountInstanceID, std::string> nameByID;
  for (const AccountBatchExpectation& entry : guard.expectedAccountEntries) {
    nameByID.try_emplace(entry.accountInstanceID, entry.accountName);
  }
  const auto ids = [&](const std::vector<std::string>& names) {
    std::vector<AccountInstanceID> result;
    for (const std::string& name : names) {
      const auto id = expectedAccountInstances.find(name);
      if (id != expectedAccountInstances.end()) result.push_back(id->second);
    }
    return result;
  };
  guard.readyAccountInstanceIDs = ids(readyAccounts);
  guard.missingAccountInstanceIDs = ids(missingAccounts);
  for (const AccountBatchExpectation& entry : guard.expectedAccountEntries) {
    if (guard.accountRealByInstance.contains(entry.accountInstanceID)) continue;
    const auto amounts = accountRealByItem.find(nameByID.at(entry.accountInstanceID));
    guard.accountRealByInstance.emplace(
        entry.accountInstanceID, amounts == accountRealByItem.end() ? ItemRealAmounts{} : amounts->second);
  }
  guard.batchID = std::move(batchID);
  guard.period = std::move(period);
  guard.expectedAccounts = std::move(expectedAccounts);
  guard.expectedAccountInstances = std::move(expectedAccountInstances);
  guard.readyAccounts = std::move(readyAccounts);
  guard.missingAccounts = std::move(missingAccounts);
  guard.accountRealByItem = std::move(accountRealByItem);
  guard.totalRealByItem = std::move(totalRealByItem);
  guard.complete = complete;
  guard.incompleteItems = std::move(incompleteItems);
  return guard;
}

kit::json::Value toJson(const DistributionBatchGuard& guard) {
  std::map<AccountInstanceID, kit::json::Value> realByInstance;
  for (const auto& [id, amounts] : guard.accountRealByInstance)
    realByInstance.emplace(id, itemAmountsToJson(amounts));
  return kit::json::ObjectWriter()
      .field("batchID", guard.batchID)
      .field("period", guard.period)
      .field("expectedAccountEntries", guard.expectedAccountEntries)
      .field("readyAccountInstanceIDs", guard.readyAccountInstanceIDs)
      .field("missingAccountInstanceIDs", guard.missingAccountInstanceIDs)
      .field("accountRealByInstance", toJson(realByInstance))
      .field("expectedAccounts", guard.expectedAccounts)
      .field("expectedAccountInstances", keyedToJson(guard.expectedAccountInstances,
                                                     [](const AccountInstanceID& id) { return toJson(id); }))
      .field("readyAccounts", guard.readyAccounts)
      .field("missingAccounts", guard.missingAccounts)
      .field("accountRealByItem", keyedToJson(guard.accountRealByItem, itemAmountsToJson))
      .field("totalRealByItem", itemAmountsToJson(guard.totalRealByItem))
      .field("complete", guard.complete)
      .field("incompleteItems", guard.incompleteItems)
      .take();
}

DistributionBatchGuard fromJson(const kit::json::Value& value, kit::json::Tag<DistributionBatchGuard>) {
  const kit::json::ObjectReader reader(value);
  // A required member read by `read`, its errors under the member's key.
  const auto member = [&reader](std::string_view key, auto read) {
    const auto json = reader.required<kit::json::Value>(key);
    try {
      return read(json);
    } catch (const kit::json::Error& error) {
      throw error.inKey(key);
    }
  };
  const auto instanceFromJson = [](const kit::json::Value& v) {
    return kit::json::decode<AccountInstanceID>(v);
  };
  const auto amountsByNameFromJson = [](const kit::json::Value& v) {
    return keyedFromJson(v, itemAmountsFromJson);
  };

  DistributionBatchGuard guard;
  guard.batchID = reader.required<std::string>("batchID");
  guard.period = reader.required<std::string>("period");
  guard.expectedAccountEntries =
      reader.required<std::vector<AccountBatchExpectation>>("expectedAccountEntries");
  guard.readyAccountInstanceIDs = reader.required<std::vector<AccountInstanceID>>("readyAccountInstanceIDs");
  guard.missingAccountInstanceIDs =
      reader.required<std::vector<AccountInstanceID>>("missingAccountInstanceIDs");
  guard.accountRealByInstance = member("accountRealByInstance", [](const kit::json::Value& v) {
    std::map<AccountInstanceID, ItemRealAmounts> amountsByID;
    for (const auto& [id, amounts] : kit::json::decode<std::map<AccountInstanceID, kit::json::Value>>(v)) {
      try {
        amountsByID.emplace(id, itemAmountsFromJson(amounts));
      } catch (const kit::json::Error& error) {
        throw error.inKey(id.rawValue());
      }
    }
    return amountsByID;
  });
  guard.expectedAccounts = reader.required<std::vector<std::string>>("expectedAccounts");
  guard.expectedAccountInstances = member("expectedAccountInstances", [&](const kit::json::Value& v) {
    return keyedFromJson(v, instanceFromJson);
  });
  guard.readyAccounts = reader.required<std::vector<std::string>>("readyAccounts");
  guard.missingAccounts = reader.required<std::vector<std::string>>("missingAccounts");
  guard.accountRealByItem = member("accountRealByItem", amountsByNameFromJson);
  guard.totalRealByItem = member("totalRealByItem", itemAmountsFromJson);
  guard.complete = reader.required<bool>("complete");
  guard.incompleteItems = reader.required<std::vector<std::string>>("incompleteItems");
  return guard;
}

}  // namespace orv::foundation
