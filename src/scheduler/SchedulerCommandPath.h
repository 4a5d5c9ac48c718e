#pragma once

// The task bodies of the scheduler model's command path (send gate, batch execution, odds prompts,
// receipts, command intake, quota reports, hub groups). Each reaches the model only through its
// OwnerRef and checks it after every wait. Private to the model's source files.
//
// The command path serves a scheduler that joins its own hub groups and the in-process distributor;
// in assigned-plan mode (embedded, placing through the distribution runtime) it lies dormant.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scheduler/SchedulerModel.h"

namespace orv::scheduler {

struct SchedulerModel::Command {
  using Self = kit::OwnerRef<SchedulerModel>;

  // The odds prompt's responses (its buttons in order) and its poll step.
  static constexpr int oddsStop = 1000;
  static constexpr int oddsContinue = 1001;
  static constexpr int oddsDisable = 1002;
  static constexpr std::chrono::milliseconds oddsPoll{200};

  // Seconds before the scheduled draw at which the account stops submitting.
  static double leadSeconds(const SchedulerModel& model, const history::V3DrawTimingSnapshot& snapshot,
                            const config::V3LocalAccountRecord& account);
  static asio::awaitable<bool> maySubmit(Self self, std::string period, config::V3LocalAccountRecord account);
  static asio::awaitable<void> arm(Self self, std::string batchID, std::string period, config::V3LocalAccountRecord account,
                                   AccountSessionIdentity identity, kit::Uuid epoch);

  static asio::awaitable<void> watchOddsPrompt(Self self, std::string period, config::V3LocalAccountRecord account,
                                               std::function<void(int)> end);
  static asio::awaitable<bool> oddsDecision(Self self, config::V3LocalAccountRecord account, SchedulerBatch batch);

  static asio::awaitable<void> execute(Self self, std::string batchID, kit::Uuid epoch);
  static asio::awaitable<void> runBatch(Self self, SchedulerBatch batch, kit::Uuid epoch,
                                        std::shared_ptr<SchedulerLedger> ledger, std::string key);
  static asio::awaitable<std::optional<std::string>> preflight(Self self, std::string period,
                                                               config::V3LocalAccountRecord account);
  static asio::awaitable<void> boundaryHook(Self self, std::string batchID, std::string period,
                                            config::V3LocalAccountRecord account, AccountSessionIdentity identity,
                                            kit::Uuid epoch);
  // One account's new batches, one after another.
  static asio::awaitable<void> runAccount(Self self, std::vector<std::string> batchIDs, kit::Uuid epoch);

  static asio::awaitable<void> flush(Self self, std::string group);
  static asio::awaitable<void> manual(Self self, std::string batchID, std::string action);
  static asio::awaitable<void> acceptCommands(Self self, hub::HubMessage message, std::string group, std::string node,
                                              kit::Uuid generation);

  static asio::awaitable<void> readQuota(Self self, config::V3LocalAccountRecord account, kit::Clock::TimePoint deadline,
                                         kit::Uuid epoch, SchedulerQuotaRequest request, std::string sourcePeriod,
                                         std::optional<AccountSessionIdentity> identity,
                                         std::shared_ptr<SchedulerQuotaBucket> bucket, bool local,
                                         std::optional<kit::Decimal> minimum);
  static asio::awaitable<void> collectQuota(Self self, std::string group, std::string sourcePeriod,
                                            SchedulerQuotaRequest request, kit::Uuid epoch, kit::Uuid reportID,
                                            std::int64_t budget, std::shared_ptr<SchedulerQuotaBucket> bucket,
                                            std::shared_ptr<std::vector<kit::Task>> reads);
  static asio::awaitable<hub::HubMessage> quotaLocal(Self self, hub::HubMessage request, std::string node);
  // Whether the account takes part in the group's reports for the target period.
  static bool quotaEligible(const SchedulerModel& model, const config::V3LocalAccountRecord& account,
                            const std::string& group, const std::string& targetPeriod);

  static asio::awaitable<void> connectGroups(Self self);
  static asio::awaitable<void> receive(Self self, hub::HubMessage message, std::string group, std::string node, kit::Uuid epoch);
  static asio::awaitable<void> connectionChanged(Self self, hub::HubConnectionState state, std::string group, kit::Uuid epoch);
};

}  // namespace orv::scheduler
