#pragma once
// One odds check between the platform submission and the prompt centre: the question
// (V3OddsCheckPrompt), the choices (Decision) and the answer (V3OddsCheckOutcome). Plain values that
// cross from the distribution cycle's strand to the main thread and back; nothing here touches GTK.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include "kit/Decimal.h"
#include "kit/Instant.h"
#include "kit/Uuid.h"

namespace orv::executor {

struct V3OddsCheckPrompt {
  // The choices. Only the prompt centre turns them into outcomes; stopPeriod arises only as an automatic
  // answer of a pre-submit prompt, pauseStrategy is never offered.
  enum class Decision { continuePlan, stopPeriod, pauseStrategy, disableAccount, submitThenDisable };

  struct Item {
    std::string itemKey;  // "<product>|<plan item key>", unique within the prompt
    std::string displayName;
    kit::Decimal lockedOdds;
    std::optional<kit::Decimal> actualOdds;  // absent when the platform gave none for the key
    std::string virtualAmount;               // shown as it is
  };

  struct OddsPair {
    kit::Decimal locked;
    std::optional<kit::Decimal> actual;
  };

  struct History {
    std::string period;
    std::map<std::string, OddsPair> odds;  // by item key
  };

  kit::Uuid accountID;
  std::string accountName;
  std::string strategyName;
  std::string period;
  bool isPre = true;
  bool isUnknown = false;
  std::vector<Item> items;
  std::vector<History> history;  // earlier deviating periods, oldest first
  int promptNumber = 1;
  std::optional<kit::Instant> expiresAt;
};

// "继续计划", "停止本期", "暂停本计划", "停用账号", "提交停用".
std::string_view rawValue(V3OddsCheckPrompt::Decision decision) noexcept;
// Exactly one of the five raw texts, else nothing.
std::optional<V3OddsCheckPrompt::Decision> parseDecision(std::string_view text) noexcept;

struct V3OddsCheckOutcome {
  V3OddsCheckPrompt::Decision decision = V3OddsCheckPrompt::Decision::continuePlan;
  std::vector<std::string> selectedItemKeys;  // ascending; empty for every automatic outcome
  bool automatic = false;

  friend bool operator==(const V3OddsCheckOutcome&, const V3OddsCheckOutcome&) = default;
};

// The answer given without the user (duplicate, expiry, cancellation): a pre-submit prompt gives up the
// period, a post-submit prompt goes on.
V3OddsCheckOutcome automaticOutcome(const V3OddsCheckPrompt& prompt);

}  // namespace orv::executor
