#pragma once

// One account of the signed-in user as the windows list and edit it, and as the distribution cycle
// receives it: its settings as the exact texts the account form shows ("预设赔率", "不进行核对",
// "10", "1000" …). A consumer that needs a number or a rule parses or maps the text itself.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/V3LocalAccountRecord.h"
#include "config/V3LocalProxyRecord.h"
#include "foundation/AccountPlatformFacts.h"
#include "kit/Uuid.h"

namespace orv::executor {

// The proxy text of an account with a direct connection (or whose node is gone).
inline constexpr std::string_view kV3DirectProxyText = "直连（本地网络）";

// The fields up to `liveValues` are fixed when the row is built; its builder sets `facts` and
// `syncFailed` afterwards, once it has asked the facts hub.
struct V3AccountInfoSnapshot {
  kit::Uuid id;         // the account's UUID, the same as its AccountID's
  std::string name;
  bool enabled = true;  // the user lets the account take part in distribution
  std::string share;    // the account's share, as the user typed it ("10")
  std::string oddsSource;   // "预设赔率" or "盘口赔率"
  std::string oddsCheck;    // "提交前核对", "提交后核对" or "不进行核对"
  std::string proxy;        // the node's display name, or "直连（本地网络）"
  std::string loginURL;
  std::string loginAccount;
  bool showInSidebar = true;
  std::string preparation;         // "封盘准备" or "新期准备"
  std::string closeBeforeSeconds;  // integer text; empty when not set
  std::string minimumActualQuota;  // decimal text ("1000")
  std::string rounding;            // "祛除小数", "四舍五入" or "向上去整"
  std::uint64_t revision = 0;      // of the stored record the row was built from
  std::optional<kit::Uuid> proxyID;  // absent: direct connection
  std::map<std::string, std::string> liveValues;
  std::optional<foundation::AccountPlatformFacts> facts;
  bool syncFailed = false;

  // Fields 1 to 17 in order; `facts` absent and `syncFailed` false.
  static V3AccountInfoSnapshot make(kit::Uuid id, std::string name, bool enabled, std::string share,
                                    std::string oddsSource, std::string oddsCheck, std::string proxy,
                                    std::string loginURL, std::string loginAccount, bool showInSidebar,
                                    std::string preparation, std::string closeBeforeSeconds,
                                    std::string minimumActualQuota, std::string rounding, std::uint64_t revision,
                                    std::optional<kit::Uuid> proxyID,
                                    std::map<std::string, std::string> liveValues = {});

  friend bool operator==(const V3AccountInfoSnapshot&, const V3AccountInfoSnapshot&) = default;
};

// The row of one stored account: its settings (or the defaults), its proxy node's name from the
// user's `proxies` ("直连（本地网络）" without a node or when the node is gone), no live values, no
// facts and no synchronisation failure.
V3AccountInfoSnapshot v3AccountInfoRow(const config::V3LocalAccountRecord& record,
                                       const std::vector<config::V3LocalProxyRecord>& proxies);

}  // namespace orv::executor
