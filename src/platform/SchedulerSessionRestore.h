#pragma once

// At start-up: whether the cookies an account's web data store kept still carry a live session on
// the betting site, probed natively without opening the account's page.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "config/V3LocalAccountRecord.h"
#include "config/V3LocalProxyRecord.h"
#include "config/V3ProxySecret.h"
#include "kit/Asio.h"
#include "kit/Clock.h"

namespace orv::platform {

class V3AccountConfigurationFiles;

namespace SchedulerSessionRestore {

struct Outcome {
  enum class Kind { restored, skipped, failed };
  Kind kind = Kind::skipped;
  // restored: "credit", and when known "unsettled", "today_profit", "pan_type".
  std::map<std::string, std::string> facts;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

struct Environment {
  // Where the accounts' web data stores lie.
  std::filesystem::path dataStoreRoot;
  const kit::Clock* clock = nullptr;
  // Trusted certificates in place of the system's store (tests).
  std::optional<std::string> caPem;
};

// Never throws: every missing piece before the probe is skipped, a probe that confirms nothing failed.
asio::awaitable<Outcome> probeOutcome(config::V3LocalAccountRecord account, std::optional<config::V3LocalProxyRecord> proxy,
                                      std::optional<config::V3ProxySecret> secret, V3AccountConfigurationFiles& files,
                                      Environment environment);

}  // namespace SchedulerSessionRestore

}  // namespace orv::platform
