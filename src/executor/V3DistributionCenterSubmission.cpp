// The center's platform submission of a frozen cycle: one task per account (admission, the odds
// check before the write, the seal guard, the scheduler's write, the period's submission record, the
// odds check after the write, the end of the run), the plan receipt summary, and the center as its
// write ports and odds decisions see it.

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

#include "distribution/LedgerCrashPoint.h"
#include "executor/V3DistributionCenter.h"
#include "kit/AsyncNotifier.h"
#include "kit/Error.h"

namespace orv::executor {

namespace {

using distribution::DistributionCommandID;
using distribution::DistributionCycleID;
using distribution::FrozenDistributionCommand;
using distribution::PreparedUnifiedDistributionCycle;
using foundation::AccountID;

// The points where a crash test may end the process (the ledger's named-point hook).
constexpr std::string_view kPreCheckAbandoned = "precheck_abandoned";
constexpr std::string_view kSubmissionRecorded = "submission_recorded";
constexpr std::string_view kSubmissionReportWritten = "submission_report_written";

constexpr const char* kNotSubmittedReason = "部分或全部明细未提交成功（失败、放弃或结果待确认）";
constexpr const char* kSealNote = "已过封盘点，本期放弃（未发平台请求）";

std::string submissionErrorDescription(std::exception_ptr error) { return kit::describeError(error); }

bool noteHas(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string plainDecimal(const kit::Decimal& value) { return value.normalized().toString(); }

using Wiring = V3DistributionWriteWiring;

}  // namespace

// ---- Completion signal of one submission task

struct V3DistributionCenter::SubmissionEnd {
  std::atomic<bool> done{false};
  kit::AsyncNotifier ended;

  void finish() {
    done.store(true);
    ended.notifyAll();
  }
  asio::awaitable<void> wait() {
    for (;;) {
      const auto seen = ended.generation();
      if (done.load()) co_return;
      co_await ended.waitChange(seen);
    }
  }
};

// ---- Report retention

void V3DistributionCenter::retainReportCycle(const DistributionCycleID& cycleID) {
  if (std::find(reportCycleOrder_.begin(), reportCycleOrder_.end(), cycleID) == reportCycleOrder_.end()) {
    reportCycleOrder_.push_back(cycleID);
  }
  while (reportCycleOrder_.size() > 8) {
    submissionReportLines_.erase(reportCycleOrder_.front());
    reportCyclePeriods_.erase(reportCycleOrder_.front());
    reportCycleOrder_.erase(reportCycleOrder_.begin());
  }
}

void V3DistributionCenter::finishSubmissionTask(const kit::Uuid& token) {
  submissionTasks_.erase(token);
  submissionAccounts_.erase(token);
  submissionCycles_.erase(token);
}

// ---- The run of one account

struct V3DistributionCenter::SubmissionRun {
  using Center = V3DistributionCenter;
  using Weak = std::weak_ptr<Center>;

  // Clears the task's bookkeeping and signals its end, on every way out of the task.
  struct Finish {
    Weak center;
    kit::Uuid token;
    std::shared_ptr<SubmissionEnd> end;
    ~Finish() {
      if (auto c = center.lock()) c->finishSubmissionTask(token);
      end->finish();
    }
  };

  static asio::awaitable<void> task(Weak center, kit::Uuid token, std::shared_ptr<SubmissionEnd> end,
                                    PreparedUnifiedDistributionCycle cycle, DistributionCycleID cycleID,
                                    foundation::PeriodID drawPeriod) {
    Finish finish{center, token, std::move(end)};
    co_await Center::submitPlatformAccount(std::move(center), std::move(cycle), std::move(cycleID),
                                           std::move(drawPeriod));
  }

  // The decision after the write; the run does not wait for it.
  static void startPostCheck(Center& c, V3OddsCheckPrompt prompt, const AccountID& account,
                             std::uint64_t generation) {
    c.postCheckTasks_.insert_or_assign(
        account, kit::Task::start(c.strand(),
                                  V3OddsDecisions::finishPostCheck(c.oddsDecisionHost(), c.oddsCheck_, std::move(prompt),
                                                                   account, generation),
                                  "center.finishPostCheck"));
  }

  // The run still belongs to the live distribution: the cycle is current (or any cycle may be
  // written in the assigned-plans mode) and the center is still there.
  static bool cycleStillCurrent(const Weak& center, const DistributionCycleID& cycleID) {
    const auto c = center.lock();
    if (!c) return false;
    return c->assignedPlansOnly() || c->currentCycleID_ == cycleID;
  }

  static std::string accountName(const std::map<AccountID, std::string>& names, const AccountID& account) {
    const auto it = names.find(account);
    return it == names.end() ? shortAccountName(account.rawValue()) : it->second;
  }

  static std::vector<AccountID> byName(std::vector<AccountID> accounts, const std::map<AccountID, std::string>& names) {
    const auto nameOf = [&](const AccountID& account) {
      const auto it = names.find(account);
      return it == names.end() ? std::string() : it->second;
    };
    std::sort(accounts.begin(), accounts.end(), [&](const AccountID& a, const AccountID& b) {
      const auto na = nameOf(a), nb = nameOf(b);
      if (Wiring::accountNameOrder(na, nb)) return true;
      if (Wiring::accountNameOrder(nb, na)) return false;
      return a < b;
    });
    return accounts;
  }

  static std::string settingsSummary(const DistributionSettingsValues& v) {
    return "分销方式 " + v.method() + "｜金额 " + v.amountModeText + "｜虚货取整 " + v.finalRoundingText +
           "｜准备方式 " + v.preparation() + "｜赔率核对 " + v.oddsCheck() + "｜奥凡2.0 " + v.orvane20RebateText +
           "｜网盘 " + v.orvaneDiskRebateText;
  }

  static std::string commandLine(const FrozenDistributionCommand& command) {
    return "  " + Wiring::playTitle(command.playID) + " @ " + command.frozenOdds.rawValue() + "  权重 " +
           std::to_string(command.allocationWeightPercent) + "%  实货 " + command.allocatedReal.rawValue() +
           " → 虚货 " + command.finalVirtual.rawValue() + "（股比 " + command.shareRatio.rawValue() + "）  " +
           (command.productID.rawValue() == "orvane20" ? "奥凡2.0" : "网盘") + " " + command.market + "盘 退水 " +
           command.rebate.rawValue();
  }

  // Every retained cycle of the period, oldest retained first; each cycle's accounts by upper-case
  // UUID text. One account's cycle never wipes the period's other accounts from the file.
  static std::vector<std::string> periodLines(const Center& c, const foundation::PeriodID& period) {
    std::vector<std::string> lines;
    for (const auto& cycleID : c.reportCycleOrder_) {
      const auto periodIt = c.reportCyclePeriods_.find(cycleID);
      if (periodIt == c.reportCyclePeriods_.end() || periodIt->second != period) continue;
      const auto linesIt = c.submissionReportLines_.find(cycleID);
      if (linesIt == c.submissionReportLines_.end()) continue;
      std::vector<std::pair<AccountID, const std::vector<std::string>*>> accounts;
      for (const auto& [account, accountLines] : linesIt->second) accounts.emplace_back(account, &accountLines);
      std::sort(accounts.begin(), accounts.end(),
                [](const auto& a, const auto& b) { return Wiring::accountBlockOrder(a.first, b.first); });
      for (const auto& [account, accountLines] : accounts) {
        lines.insert(lines.end(), accountLines->begin(), accountLines->end());
      }
    }
    return lines;
  }
};

asio::awaitable<void> V3DistributionCenter::submitPlatformAccount(std::weak_ptr<V3DistributionCenter> center,
                                                                  PreparedUnifiedDistributionCycle cycle,
                                                                  DistributionCycleID cycleID,
                                                                  foundation::PeriodID drawPeriod) {
  using Run = SubmissionRun;
  using Decision = V3OddsCheckPrompt::Decision;

  // The collaborators are fixed for the center's life; the center itself is only held for one step.
  std::shared_ptr<distribution::UnifiedDistributionScheduler> scheduler;
  std::shared_ptr<distribution::DistributionLedgerStore> ledger;
  std::shared_ptr<distribution::AccountStateSnapshotStore> store;
  std::shared_ptr<V3DistributionSettingsStore> settingsStore;
  V3DistributionCenterPorts ports;
  V3AccountFactsHubPort hub;
  std::optional<foundation::UserID> userID;
  {
    const auto c = center.lock();
    if (!c) co_return;
    scheduler = c->scheduler_;
    ledger = c->ledger_;
    store = c->hub_.store;
    hub = c->hub_;
    settingsStore = c->settings_;
    ports = c->ports_;
    userID = c->userID_;
  }
  const auto& period = cycle.context.targetPeriod;

  // ---- Admission
  const auto generation = co_await scheduler->executionGeneration();
  if (!co_await scheduler->isExecutionCurrent(generation)) co_return;
  if (!Run::cycleStillCurrent(center, cycleID)) co_return;

  // ---- Gathering
  std::vector<AccountID> runAccounts;
  std::map<AccountID, std::vector<FrozenDistributionCommand>> commandsByAccount;
  for (const auto& command : cycle.commands) {
    auto& list = commandsByAccount[command.accountID];
    if (list.empty()) runAccounts.push_back(command.accountID);
    list.push_back(command);
  }
  std::map<AccountID, distribution::AccountDistributionSnapshot> snapshotsByAccount;
  for (auto& snapshot : co_await store->allSnapshots()) {
    auto account = snapshot.identity.accountID;
    snapshotsByAccount.insert_or_assign(std::move(account), std::move(snapshot));
  }
  std::map<AccountID, std::string> accountNames;
  for (const auto& info : co_await ports.accountsProvider()) accountNames.insert_or_assign(AccountID(info.id), info.name);
  const auto values = co_await settingsStore->values(*userID);
  std::string strategyName;
  {
    const auto c = center.lock();
    if (!c) co_return;
    strategyName = c->remotePlanName_;
  }
  std::map<AccountID, std::set<DistributionCommandID>> includedCommandIDs;
  std::map<AccountID, std::string> preCheckNotes;
  std::vector<V3OddsCheckPrompt> disableAfterSubmitPrompts;
  bool pausePlanRequested = false;

  const auto abandon = [&](const std::vector<FrozenDistributionCommand>& commands) -> asio::awaitable<void> {
    if (commands.empty()) co_return;
    std::vector<DistributionCommandID> ids;
    for (const auto& command : commands) ids.push_back(command.commandID);
    try {
      co_await ledger->abandonCommands(cycleID, std::move(ids));
    } catch (...) {
      // The included set still keeps them from being written.
    }
  };

  // ---- The odds check before the write
  if (values.oddsCheck() == "提交前核对") {
    bool counted = false;
    for (const auto& account : Run::byName(runAccounts, accountNames)) {
      if (!snapshotsByAccount.contains(account)) continue;
      const auto& commands = commandsByAccount[account];
      const auto nameIt = accountNames.find(account);
      const std::string name = nameIt == accountNames.end() ? std::string() : nameIt->second;

      std::map<std::string, kit::Decimal> readOdds;
      bool incomplete = false;
      std::vector<foundation::ProductID> products;
      for (const auto& command : commands) {
        if (std::find(products.begin(), products.end(), command.productID) == products.end()) {
          products.push_back(command.productID);
        }
      }
      for (const auto& product : products) {
        std::vector<std::string> keys;
        for (const auto& command : commands) {
          if (command.productID == product) keys.push_back(command.itemKey);
        }
        std::map<std::string, std::string> answer;
        std::exception_ptr failure;
        try {
          answer = co_await ports.oddsReader(account, product, period.rawValue(), keys);
        } catch (...) {
          failure = std::current_exception();
        }
        if (failure) {
          log("提交前核对：" + name + " 读赔率失败 " + submissionErrorDescription(failure));
          incomplete = true;
          continue;
        }
        for (const auto& [key, text] : answer) {
          if (const auto odds = Wiring::decimal(text)) readOdds.insert_or_assign(product.rawValue() + "|" + key, *odds);
        }
        for (const auto& key : keys) {
          if (!readOdds.contains(product.rawValue() + "|" + key)) incomplete = true;
        }
      }
      if (!co_await scheduler->isExecutionCurrent(generation) || !Run::cycleStillCurrent(center, cycleID)) co_return;

      std::vector<V3OddsCheckPrompt::Item> items;
      for (const auto& command : commands) items.push_back(Wiring::rowBeforeWrite(command, readOdds));
      const auto lower = Wiring::deviatingRows(items).size();
      if (!incomplete && lower == 0) {
        preCheckNotes[account] = "提交前核对：赔率一致";
        continue;
      }

      V3OddsCheckPrompt prompt;
      {
        const auto c = center.lock();
        if (!c) co_return;
        if (lower > 0 && !counted) counted = c->oddsCheck_->pre.advance(period.rawValue());
        const auto history = c->oddsCheck_->deviationHistory.find(account);
        prompt.history = Wiring::consecutiveHistory(history == c->oddsCheck_->deviationHistory.end()
                                                        ? std::vector<V3OddsCheckPrompt::History>{}
                                                        : history->second,
                                                    period.rawValue());
        prompt.promptNumber = c->oddsCheck_->pre.number;
      }
      const auto seal = co_await ports.sealInfo();
      prompt.accountID = account.rawValue();
      prompt.accountName = name.empty() ? std::string("未知账号") : name;
      prompt.strategyName = strategyName;
      prompt.period = period.rawValue();
      prompt.isPre = true;
      prompt.isUnknown = incomplete && lower == 0;
      prompt.items = items;
      if (seal.scheduledOpenAt) prompt.expiresAt = seal.scheduledOpenAt->plus(-static_cast<double>(seal.sealSeconds));

      // Without an open time (or at the seal) the prompt is not asked: the period is given up as at an
      // expiry; otherwise the answer races the seal.
      V3OddsDecisionHost decisionHost;
      {
        const auto c = center.lock();
        if (!c) co_return;
        decisionHost = c->oddsDecisionHost();
      }
      const auto outcome = co_await V3OddsDecisions::requestOddsDecision(std::move(decisionHost), prompt);
      if (!co_await scheduler->isExecutionCurrent(generation) || !Run::cycleStillCurrent(center, cycleID)) co_return;
      if (lower > 0) {
        const auto c = center.lock();
        if (!c) co_return;
        c->oddsCheck_->recordDeviation(account, Wiring::historyEntry(period.rawValue(), items));
      }

      switch (outcome.decision) {
        case Decision::stopPeriod:
        case Decision::disableAccount:
          co_await abandon(commands);
          includedCommandIDs[account] = {};
          preCheckNotes[account] = std::string("提交前核对：停止本期") + (outcome.automatic ? "（封盘自动）" : "");
          break;
        case Decision::pauseStrategy:
          co_await abandon(commands);
          includedCommandIDs[account] = {};
          preCheckNotes[account] = "提交前核对：暂停本计划（本期放弃，分销停止）";
          pausePlanRequested = true;
          break;
        case Decision::continuePlan:
        case Decision::submitThenDisable: {
          if (outcome.decision == Decision::submitThenDisable) disableAfterSubmitPrompts.push_back(prompt);
          const auto [ticked, unticked] = Wiring::selectedCommands(commands, outcome);
          if (ticked.empty()) {
            co_await abandon(commands);
            includedCommandIDs[account] = {};
            preCheckNotes[account] = "提交前核对：继续提交但没有勾选任何项，本期放弃";
            break;
          }
          co_await abandon(unticked);
          auto& included = includedCommandIDs[account];
          included.clear();
          for (const auto& command : ticked) included.insert(command.commandID);
          preCheckNotes[account] = std::string("提交前核对：继续提交") + (outcome.automatic ? "（自动）" : "") +
                                   "，跳过 " + std::to_string(unticked.size()) + " 项";
          const auto c = center.lock();
          if (!c) co_return;
          c->oddsCheck_->pre.resetAboveTwo();
          break;
        }
      }
      if (includedCommandIDs[account].size() < commands.size()) distribution::LedgerCrashPoint::reach(kPreCheckAbandoned);
    }
  }

  // ---- Admission again, then the write
  if (!co_await scheduler->isExecutionCurrent(generation)) co_return;
  if (!Run::cycleStillCurrent(center, cycleID)) co_return;

  distribution::UnifiedDistributionScheduler::WritePorts writePorts;
  distribution::UnifiedDistributionScheduler::AttemptIDs attemptIDs;
  {
    const auto c = center.lock();
    if (!c) co_return;
    const auto host = c->writePortHost();
    for (const auto& account : runAccounts) {
      const auto snapshot = snapshotsByAccount.find(account);
      if (snapshot == snapshotsByAccount.end()) continue;
      if (const auto note = preCheckNotes.find(account);
          note != preCheckNotes.end() && (noteHas(note->second, "本期放弃") || noteHas(note->second, "停止本期"))) {
        continue;
      }
      writePorts.insert_or_assign(account,
                                  Wiring::writePort(host, snapshot->second.identity,
                                                    Wiring::writeItemKeys(commandsByAccount[account]), cycleID)
                                      .port());
      attemptIDs.insert_or_assign(account, foundation::ActionID(kit::Uuid::random()));
    }
  }

  // The seal guard: nothing leaves at or after the seal point.
  if (!writePorts.empty()) {
    const auto seal = co_await ports.sealInfo();
    kit::Instant now;
    {
      const auto c = center.lock();
      if (!c) co_return;
      now = c->clock_.now();
    }
    if (seal.scheduledOpenAt && now >= seal.scheduledOpenAt->plus(-static_cast<double>(seal.sealSeconds))) {
      for (const auto& [account, port] : writePorts) {
        co_await abandon(commandsByAccount[account]);
        includedCommandIDs[account] = {};
        preCheckNotes[account] = kSealNote;
      }
      writePorts.clear();
      attemptIDs.clear();
      log(period.rawValue() + " 期已过封盘点，真实提交取消");
    }
  }

  const std::optional<AccountID> onlyAccount =
      cycle.commands.empty() ? std::nullopt : std::optional<AccountID>(cycle.commands.front().accountID);
  distribution::UnifiedSchedulerSubmissionReport report;
  {
    std::exception_ptr failure;
    try {
      report = co_await scheduler->submitFrozenCycle(
          writePorts, attemptIDs, onlyAccount, cycleID,
          includedCommandIDs.empty()
              ? std::nullopt
              : std::optional<std::map<AccountID, std::set<DistributionCommandID>>>(includedCommandIDs));
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
      log(period.rawValue() + " 期提交未进行：" + submissionErrorDescription(failure));
      co_return;
    }
  }
  distribution::LedgerCrashPoint::reach(kSubmissionRecorded);

  // ---- Accounts disabled after their write
  for (const auto& prompt : disableAfterSubmitPrompts) {
    V3OddsDecisionHost decisionHost;
    {
      const auto c = center.lock();
      if (!c) co_return;
      decisionHost = c->oddsDecisionHost();
    }
    const bool disabled = co_await V3OddsDecisions::disablePromptAccount(std::move(decisionHost), prompt);
    preCheckNotes[AccountID(prompt.accountID)] += disabled ? "；本次提交处理结束，账号已停用" : "；账号停用失败";
  }
  co_await ports.onCycleChanged();

  // ---- The account's section of the period's submission record
  std::vector<std::string> reportLines;
  std::vector<std::string> summaryParts;
  {
    const auto c = center.lock();
    if (!c) co_return;
    reportLines = {drawPeriod.rawValue() + " 期开奖后分配，" + Wiring::timestampText(c->clock_.now()) + " 提交", "策略：" + strategyName,
                   "分销设置：" + Run::settingsSummary(values),
                   "平台提交（回执直判：平台成功+期号一致+订单齐全 → 回执成功，平台明确拒绝 → 明确失败，其余 → 待人工确认）",
                   ""};
  }
  bool postCounted = false;
  std::vector<AccountID> reportAccounts;
  for (const auto& [account, commands] : commandsByAccount) reportAccounts.push_back(account);
  for (const auto& account : Run::byName(reportAccounts, accountNames)) {
    const auto& commands = commandsByAccount[account];
    const auto name = Run::accountName(accountNames, account);
    std::string state;
    if (const auto it = report.states.find(account); it != report.states.end()) {
      state = Wiring::attemptStateText(it->second);
    } else if (const auto code = report.failureCodes.find(account); code != report.failureCodes.end()) {
      state = Wiring::localFailureText(code->second);
    } else if (const auto note = preCheckNotes.find(account); note != preCheckNotes.end()) {
      state = note->second;
    } else {
      state = "—";
    }

    // Receipts of the account's attempts; those of successful attempts feed the check after the write.
    std::vector<distribution::LedgerReceiptFact> allFacts, successFacts;
    if (const auto attempts = report.attemptsByAccount.find(account); attempts != report.attemptsByAccount.end()) {
      for (const auto& attempt : attempts->second) {
        std::vector<distribution::LedgerReceiptFact> facts;
        try {
          facts = co_await ledger->receiptFacts(attempt);
        } catch (...) {
          continue;
        }
        const auto attemptState = report.statesByAttempt.find(attempt);
        const bool success = attemptState != report.statesByAttempt.end() &&
                             attemptState->second == distribution::LedgerAttemptState::receiptSuccess;
        allFacts.insert(allFacts.end(), facts.begin(), facts.end());
        if (success) successFacts.insert(successFacts.end(), facts.begin(), facts.end());
      }
    }
    const auto receipts = Wiring::receiptFactMap(allFacts);
    const auto successReceipts = Wiring::receiptFactMap(successFacts);

    if (values.oddsCheck() == "提交后核对") {
      std::vector<V3OddsCheckPrompt::Item> items;
      for (const auto& command : commands) items.push_back(Wiring::rowAfterWrite(command, successReceipts));
      const auto lower = Wiring::deviatingRows(items).size();
      if (lower > 0) {
        const auto c = center.lock();
        if (!c) co_return;
        auto& state = *c->oddsCheck_;
        if (!postCounted) postCounted = state.post.advance(period.rawValue());
        const auto history = state.deviationHistory.find(account);
        V3OddsCheckPrompt prompt;
        prompt.accountID = account.rawValue();
        prompt.accountName = name;
        prompt.strategyName = strategyName;
        prompt.period = period.rawValue();
        prompt.isPre = false;
        prompt.isUnknown = false;
        prompt.items = items;
        prompt.history = Wiring::consecutiveHistory(
            history == state.deviationHistory.end() ? std::vector<V3OddsCheckPrompt::History>{} : history->second,
            period.rawValue());
        prompt.promptNumber = state.post.number;
        state.recordDeviation(account, Wiring::historyEntry(period.rawValue(), items));
        if (state.postPromptAccounts.insert(account).second) Run::startPostCheck(*c, std::move(prompt), account, generation);
        reportLines.push_back("  提交后核对：" + std::to_string(lower) + " 项实际赔率低于预设，已交核对提示处理");
      }
    }

    std::optional<std::string> note;
    {
      const auto c = center.lock();
      if (!c) co_return;
      note = c->submissionNotes_->take(account);
    }
    const std::string channel = note ? *note : writePorts.contains(account) ? std::string("平台回执") : std::string("未提交");
    reportLines.push_back("【" + name + "】" + state + "（" + channel + "）");
    if (const auto pre = preCheckNotes.find(account); pre != preCheckNotes.end()) reportLines.push_back("  " + pre->second);
    const auto included = includedCommandIDs.find(account);
    for (const auto& command : commands) {
      auto line = Run::commandLine(command);
      if (const auto receipt = receipts.find(command.commandID); receipt != receipts.end()) {
        line += "  → 订单号 " + receipt->second.oddNo + "  实际赔率 " + receipt->second.actualOdds.rawValue();
      } else if (included != includedCommandIDs.end() && !included->second.contains(command.commandID)) {
        line += "  —— 未提交（人工跳过/本期放弃）";
      }
      reportLines.push_back(std::move(line));
    }
    reportLines.push_back("  合计虚货 " + plainDecimal(Wiring::virtualTotal(commands)) + "  " + std::to_string(commands.size()) + " 项");
    reportLines.push_back("");
    summaryParts.push_back(name + " " + state);
  }

  // ---- Storing and writing the period's record, in one step
  if (onlyAccount) {
    const auto c = center.lock();
    if (!c) co_return;
    c->retainReportCycle(cycleID);
    if (std::find(c->reportCycleOrder_.begin(), c->reportCycleOrder_.end(), cycleID) != c->reportCycleOrder_.end()) {
      c->reportCyclePeriods_.insert_or_assign(cycleID, period);
      c->submissionReportLines_[cycleID].insert_or_assign(*onlyAccount, reportLines);
    }
    c->reportWriter_->writeSubmission(period, Run::periodLines(*c, period));
    distribution::LedgerCrashPoint::reach(kSubmissionReportWritten);
  }

  std::string joined;
  for (const auto& part : summaryParts) {
    if (!joined.empty()) joined += "；";
    joined += part;
  }
  log(period.rawValue() + " 期平台提交：" + joined);

  // ---- End of the run
  if (pausePlanRequested) {
    try {
      co_await scheduler->stop();
    } catch (...) {
      // The run state is told and shown as stopped all the same.
    }
    co_await hub.setDistributionRunState(distribution::DistributionRuntimeState::stopped);
    {
      const auto c = center.lock();
      if (!c) co_return;
      c->progress_ = "已停止（人工暂停本计划）";
    }
    log("人工选择“暂停本计划”，分销已停止");
  }
  co_await ports.onCycleChanged();
}

// ---- Submission of a frozen cycle

asio::awaitable<void> V3DistributionCenter::submitPlatform(PreparedUnifiedDistributionCycle cycle,
                                                           DistributionCycleID cycleID, foundation::PeriodID drawPeriod) {
  return onStrand(doSubmitPlatform(shared_from_this(), std::move(cycle), std::move(cycleID), std::move(drawPeriod)));
}

asio::awaitable<void> V3DistributionCenter::doSubmitPlatform(Self self, PreparedUnifiedDistributionCycle cycle,
                                                             DistributionCycleID cycleID,
                                                             foundation::PeriodID drawPeriod) {
  self->retainReportCycle(cycleID);
  std::vector<AccountID> order;
  std::map<AccountID, std::vector<FrozenDistributionCommand>> groups;
  for (const auto& command : cycle.commands) {
    auto& group = groups[command.accountID];
    if (group.empty()) order.push_back(command.accountID);
    group.push_back(command);
  }
  for (const auto& account : order) {
    const auto token = kit::Uuid::random();
    PreparedUnifiedDistributionCycle accountCycle{cycle.context, cycle.allocation, std::move(groups[account])};
    self->submissionAccounts_.insert_or_assign(token, account);
    self->submissionCycles_.insert_or_assign(token, cycleID);
    auto end = std::make_shared<SubmissionEnd>();
    auto task = kit::Task::start(self->strand(),
                                 SubmissionRun::task(self, token, end, std::move(accountCycle), cycleID, drawPeriod),
                                 "center.submitPlatformAccount");
    // The body starts behind this step, so its entries are all in place before it can remove them.
    self->submissionTasks_.insert_or_assign(token, SubmissionTask{std::move(task), std::move(end)});
  }
  co_return;
}

asio::awaitable<V3DistributionCenter::PlanReceiptSummary> V3DistributionCenter::planReceiptSummary(
    std::optional<DistributionCycleID> cycleID) {
  return onStrand(doPlanReceiptSummary(shared_from_this(), std::move(cycleID)));
}

asio::awaitable<V3DistributionCenter::PlanReceiptSummary> V3DistributionCenter::doPlanReceiptSummary(
    Self self, std::optional<DistributionCycleID> cycleID) {
  if (!cycleID) co_return PlanReceiptSummary{0, 0, "计划未提交：" + self->progress_};
  std::vector<std::shared_ptr<SubmissionEnd>> ends;
  for (const auto& [token, cycle] : self->submissionCycles_) {
    if (cycle != *cycleID) continue;
    if (const auto task = self->submissionTasks_.find(token); task != self->submissionTasks_.end()) {
      ends.push_back(task->second.end);
    }
  }
  for (const auto& end : ends) co_await end->wait();
  std::vector<distribution::LedgerCommandFact> facts;
  std::exception_ptr failure;
  try {
    facts = co_await self->ledger_->commandFacts(*cycleID);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (kit::isOperationAborted(failure)) std::rethrow_exception(failure);
    co_return PlanReceiptSummary{0, 0, "提交结果读取失败，不能确认成功"};
  }
  const int total = static_cast<int>(facts.size());
  const int ok = static_cast<int>(std::count_if(facts.begin(), facts.end(), [](const auto& fact) {
    return fact.state == distribution::LedgerCommandState::completed;
  }));
  co_return PlanReceiptSummary{ok, total, ok == total && ok > 0 ? std::string() : std::string(kNotSubmittedReason)};
}

// ---- The center as its ports see it

V3WritePortHost V3DistributionCenter::writePortHost() {
  const std::weak_ptr<V3DistributionCenter> weak = shared_from_this();
  V3WritePortHost host;
  host.owner = weak;
  host.strand = strand();
  host.clock = &clock_;
  host.ledger = ledger_;
  host.notes = submissionNotes_;
  host.platformSubmitter = ports_.platformSubmitter;
  host.assignedPlansOnly = [weak] {
    const auto c = weak.lock();
    return c && c->assignedPlansOnly();
  };
  host.currentCycleID = [weak]() -> std::optional<DistributionCycleID> {
    const auto c = weak.lock();
    if (!c) return std::nullopt;
    return c->currentCycleID_;
  };
  host.sealInfo = ports_.sealInfo;
  host.currentMarketPeriod = ports_.currentMarketPeriod;
  return host;
}

V3OddsDecisionHost V3DistributionCenter::oddsDecisionHost() {
  V3OddsDecisionHost host;
  host.clock = &clock_;
  host.oddsDecision = ports_.oddsDecision;
  host.prompts = prompts_;
  host.disableAccount = ports_.disableAccount;
  host.onCycleChanged = ports_.onCycleChanged;
  host.isExecutionCurrent = [scheduler = scheduler_](std::uint64_t epoch) { return scheduler->isExecutionCurrent(epoch); };
  host.log = [](std::string_view message) { log(message); };
  return host;
}

asio::awaitable<std::optional<foundation::AccountPlatformWritePort>> V3DistributionCenter::retryWritePort(
    AccountID accountID, std::optional<DistributionCycleID> cycleID) {
  return onStrand(doRetryWritePort(shared_from_this(), std::move(accountID), std::move(cycleID)));
}

asio::awaitable<std::optional<foundation::AccountPlatformWritePort>> V3DistributionCenter::doRetryWritePort(
    Self self, AccountID accountID, std::optional<DistributionCycleID> cycleID) {
  co_return co_await V3DistributionWriteWiring::retryWritePort(self->writePortHost(), self->hub_.store,
                                                               std::move(accountID), std::move(cycleID));
}

}  // namespace orv::executor
