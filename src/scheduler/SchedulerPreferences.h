#pragma once

// The scheduler's one settings document of the signed-in user: the hub groups it joins, the group of
// each account (a move takes effect from the next period), the accounts logged out by hand, the preset
// odds and rebates, and the last handled hub message of each group. Kept as JSON in the ledger's
// preferences row; plain values.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/Json.h"
#include "strategy/V3FactoryOddsStandard.h"

namespace orv::scheduler {

struct SchedulerGroup {
  std::string id;  // the hub group name; the key of assignments and cursors
  std::string host;
  std::uint16_t port = 28290;
  std::string node = "调度器";
  // The group's hub token. In memory only: the JSON form always carries "" (the value lives in the
  // secret store, see SchedulerGroupTokens); a document read with a token holds it until it is moved.
  std::string token;

  friend bool operator==(const SchedulerGroup&, const SchedulerGroup&) = default;
};

// The five keys are required on reading (no default fills "port" or "node"); "token" is written "".
kit::json::Value toJson(const SchedulerGroup& group);
void fromJson(const kit::json::Value& value, SchedulerGroup& group);

struct SchedulerAssignment {
  std::string group;
  // The group that stays in force during `changedDuringPeriod`, the period of the latest move.
  std::optional<std::string> previousGroup;
  std::optional<std::string> changedDuringPeriod;

  static SchedulerAssignment to(std::string group) { return SchedulerAssignment{std::move(group), {}, {}}; }

  // The group the account belongs to in `period`.
  const std::string& effectiveGroup(std::string_view period) const;

  // Moves the account to `target` from the next period on: in `period` (the scheduler's current one)
  // it keeps the group in force at that period's start however often it is moved; without a period the
  // move holds at once. Throws SchedulerError(accountMustBeDisabled) for an enabled account, even when
  // `target` is the current group; a move to the current group changes nothing.
  void move(const std::string& target, bool enabled, const std::optional<std::string>& period);

  friend bool operator==(const SchedulerAssignment&, const SchedulerAssignment&) = default;
};

kit::json::Value toJson(const SchedulerAssignment& assignment);
void fromJson(const kit::json::Value& value, SchedulerAssignment& assignment);

// Preset odds and rebates, in the JSON shape the distributor's presets share:
// "odds": product → board ("main", "single") → canonical odds key → odds text;
// "rebates": product → rebate row → one text per market A, B, C, D (a "%" sign allowed).
struct SchedulerPresets {
  strategy::V3OddsTable odds;
  std::map<std::string, strategy::V3Rebates> rebates;

  // The factory presets: both products' factory boards and default rebates, every play of the catalog
  // with its odds and its rebate row.
  static SchedulerPresets factory();

  // The preset odds of a product and an odds key (a bare sum 0-27 is first made "sum_N"): looked up on
  // the board of the key's catalog play; absent for a key of no play or a missing level.
  std::optional<std::string> presetOdds(std::string_view product, std::string_view key) const;

  // Throws SchedulerError(invalidCommand) unless every odds text is a decimal text above 0 and every
  // rebate text, its "%" signs removed, a decimal text (0 allowed).
  void validate() const;

  friend bool operator==(const SchedulerPresets&, const SchedulerPresets&) = default;
};

kit::json::Value toJson(const SchedulerPresets& presets);
void fromJson(const kit::json::Value& value, SchedulerPresets& presets);

struct SchedulerPreferences {
  std::vector<SchedulerGroup> groups;                       // at most one per id, in order of last save
  std::map<std::string, SchedulerAssignment> assignments;  // upper-case account UUID → assignment
  std::set<std::string> manuallyLoggedOut;                 // upper-case account UUIDs
  std::optional<SchedulerPresets> presets;                 // absent until activation stores the factory's
  std::map<std::string, std::int64_t> cursors;             // group id → last handled hub message id

  // The group saved under `id`, or none.
  const SchedulerGroup* group(std::string_view id) const;

  friend bool operator==(const SchedulerPreferences&, const SchedulerPreferences&) = default;
};

// "groups", "assignments", "manuallyLoggedOut" and "cursors" required; "presets" only when present.
kit::json::Value toJson(const SchedulerPreferences& preferences);
void fromJson(const kit::json::Value& value, SchedulerPreferences& preferences);

}  // namespace orv::scheduler
