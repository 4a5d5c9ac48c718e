#include "executor/V3AccountInfoSnapshot.h"

#include <utility>

namespace orv::executor {

V3AccountInfoSnapshot V3AccountInfoSnapshot::make(kit::Uuid id, std::string name, bool enabled, std::string share,
                                                  std::string oddsSource, std::string oddsCheck, std::string proxy,
                                                  std::string loginURL, std::string loginAccount, bool showInSidebar,
                                                  std::string preparation, std::string closeBeforeSeconds,
                                                  std::string minimumActualQuota, std::string rounding,
                                                  std::uint64_t revision, std::optional<kit::Uuid> proxyID,
                                                  std::map<std::string, std::string> liveValues) {
  V3AccountInfoSnapshot row;
  row.id = id;
  row.name = std::move(name);
  row.enabled = enabled;
  row.share = std::move(share);
  row.oddsSource = std::move(oddsSource);
  row.oddsCheck = std::move(oddsCheck);
  row.proxy = std::move(proxy);
  row.loginURL = std::move(loginURL);
  row.loginAccount = std::move(loginAccount);
  row.showInSidebar = showInSidebar;
  row.preparation = std::move(preparation);
  row.closeBeforeSeconds = std::move(closeBeforeSeconds);
  row.minimumActualQuota = std::move(minimumActualQuota);
  row.rounding = std::move(rounding);
  row.revision = revision;
  row.proxyID = proxyID;
  row.liveValues = std::move(liveValues);
  return row;
}

V3AccountInfoSnapshot v3AccountInfoRow(const config::V3LocalAccountRecord& record,
                                       const std::vector<config::V3LocalProxyRecord>& proxies) {
  const config::V3LocalAccountSettings settings = record.settings.value_or(config::V3LocalAccountSettings{});
  std::string proxy(kV3DirectProxyText);
  if (record.proxyID) {
    for (const auto& node : proxies) {
      if (node.proxyID == *record.proxyID) {
        proxy = node.displayName;
        break;
      }
    }
  }
  return V3AccountInfoSnapshot::make(record.accountID.rawValue(), record.displayName, !record.userDisabled,
                                     settings.share, settings.oddsSource, settings.oddsCheck, std::move(proxy),
                                     settings.loginURL, settings.loginAccount, settings.showInSidebar,
                                     settings.preparation, settings.closeBeforeSeconds, settings.minimumActualQuota,
                                     settings.rounding, record.revision, record.proxyID);
}

}  // namespace orv::executor
