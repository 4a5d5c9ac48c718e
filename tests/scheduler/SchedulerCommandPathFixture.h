#pragma once

// The scheduler model's command path on the model fixture: user U with account A (enabled, group "U",
// online) and B (disabled), the draw clock open for period 3300001, a real write port over a scripted
// page submitter that logs every request it would send, and the in-process receipt hook.

#include <boost/asio/detached.hpp>

#include <deque>
#include <fcntl.h>
#include <unistd.h>

#include "SchedulerModelFixture.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerLedger.h"

namespace orv::scheduler::smodeltest {

inline constexpr const char* kCmdPeriod = "3300001";

// One scripted page answer.
struct CmdPageStep {
  enum class Kind { answer, failBeforeBoundary, failAfterBoundary, hang } kind = Kind::answer;
  // answer: the page's result; its period and receipt items are filled from the request when left empty.
  std::optional<platform::V3PlatformSubmissionResult> result;
};

inline platform::V3PlatformSubmissionResult cmdExactResult() {
  platform::V3PlatformSubmissionResult r;
  r.sendInvoked = r.transportOK = r.recognized = r.accepted = true;
  r.status = 200;
  r.reason = "accepted_receipt";
  return r;
}

inline platform::V3PlatformSubmissionResult cmdRefusedResult() {
  platform::V3PlatformSubmissionResult r;
  r.sendInvoked = r.transportOK = r.recognized = true;
  r.accepted = false;
  r.status = 200;
  r.message = "余额不足";
  r.reason = "platform_rejected";
  return r;
}

inline SchedulerCommand cmdCommand(std::string id, const AccountID& account, std::string product = "orvane20",
                                   std::string key = "5", std::string odds = "1.95", std::string node = "local-executor") {
  const auto play = "sum." + key;
  return SchedulerCommand{std::move(id), std::move(node), account.rawValue().upperString(), std::move(product), play,
                          std::move(key), "10", "10", "A", std::move(odds), "0.5"};
}

inline hub::HubMessage cmdMessage(const std::vector<SchedulerCommand>& commands, std::string group = "U",
                                  std::string period = kCmdPeriod) {
  hub::JSONValue::Array list;
  for (const auto& command : commands) list.push_back(hub::JSONValue::fromJson(toJson(command)));
  hub::HubMessage message("commands", std::move(period),
                          hub::JSONObject{{"cycle_id", "cycle-1"}, {"plan_id", "plan-1"}, {"commands", hub::JSONValue(list)}});
  message.group = std::move(group);
  message.role = "distributor";
  message.node = "distributor-1";
  return message;
}

class SchedulerCommandPathFixture : public SchedulerModelFixture {
 protected:
  void SetUp() override {
    SchedulerModelFixture::SetUp();
    addUser();
    addAccount(kSmodelA, "甲号");
    addAccount(kSmodelB, "乙号", /*disabled=*/true);
    probe.scripted[kSmodelA.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
    probe.scripted[kSmodelB.rawValue()] = {Outcome{Outcome::Kind::skipped, {}}};
    openClock(120);
  }

  // The clock in period 3300001 with the draw `seconds` from now, the seal lead absent.
  void openClock(double seconds) {
    timing.snapshot = history::V3DrawTimingSnapshot{};
    timing.snapshot->currentPeriod = kCmdPeriod;
    timing.snapshot->marketPhase = "正常";
    timing.snapshot->scheduledOpenAt = clock.now().plus(seconds);
    timing.snapshot->submissionDelayMilliseconds = 0;
  }

  // Signs in embedded (or not), binds the accounts to group "U", starts the clock and brings A online.
  void start(bool embedded = true) {
    model->embedded = embedded;
    bindPorts();
    signIn();
    if (embedded) {
      model->bindLocalUserGroup("U");
    } else {
      auto next = model->preferences.get();
      for (const auto& id : {kSmodelA, kSmodelB}) {
        next.assignments.insert_or_assign(id.rawValue().upperString(), SchedulerAssignment::to("U"));
      }
      model->ledger()->save(next);
      model->preferences = next;
    }
    run(model->prepareLocalClock(false));
    browsers.facts.insert_or_assign(kSmodelA.rawValue(), smodelFacts(5000));
    reportOnline(sessionA);
  }

  void bindPorts() {
    model->executionAllowed = [this](const std::string& group) { return allowed && group == "U"; };
    model->localReceipt = [this](hub::HubMessage message) -> asio::awaitable<void> {
      if (receiptDelay != kit::Clock::Duration{}) co_await clock.sleepFor(receiptDelay);
      if (onReceipt) onReceipt(message);
      receipts.push_back(message);
      if (!receiptLog.empty()) appendSynced(receiptLog, message.toLine());
      if (afterReceipt) afterReceipt(message);
      co_return;
    };
    model->execution.readExecutionOdds = [this](UserID, kit::Uuid, foundation::ProductID, std::string,
                                                std::vector<std::string>) -> asio::awaitable<std::map<std::string, std::string>> {
      ++oddsReads;
      if (!pageOdds) throw kit::Error("read_failed", "读取失败");
      co_return *pageOdds;
    };
    model->execution.submitExecution = [this](UserID, kit::Uuid, platform::V3PlatformSubmissionRequest request,
                                              platform::V3PlatformWritePort::Callback arm,
                                              platform::V3PlatformWritePort::Callback started)
        -> asio::awaitable<platform::V3PlatformSubmissionResult> {
      CmdPageStep step;
      if (!page.empty()) {
        step = page.front();
        page.pop_front();
      }
      if (step.kind == CmdPageStep::Kind::failBeforeBoundary) throw kit::Error("page_failed", "页面失败");
      co_await arm(clock.now());
      co_await started(clock.now());
      logRequest(request);
      if (afterLog) afterLog(static_cast<int>(requests.size()));
      if (step.kind == CmdPageStep::Kind::failAfterBoundary) throw kit::Error("page_failed", "页面失败");
      if (step.kind == CmdPageStep::Kind::hang) co_await clock.sleepFor(std::chrono::seconds(10));
      auto result = step.result.value_or(cmdExactResult());
      if (result.responsePeriod.empty()) result.responsePeriod = request.period;
      if (result.receiptItems.empty() && result.accepted) {
        int n = 0;
        for (const auto& row : request.rows) result.receiptItems.push_back({"N" + std::to_string(++orderNumber) + "-" + std::to_string(n++), row.odds});
      }
      co_return result;
    };
    model->execution.readPeriodFacts = [this](UserID, kit::Uuid id) -> asio::awaitable<foundation::AccountPlatformFacts> {
      if (factsDelay != kit::Clock::Duration{}) co_await clock.sleepFor(factsDelay);
      auto found = browsers.facts.find(id);
      if (found == browsers.facts.end()) throw kit::Error("read_failed", "读取失败");
      co_return found->second;
    };
    model->execution.openPlatformVerification = [this](UserID, kit::Uuid, foundation::PeriodID) -> asio::awaitable<void> {
      ++verifications;
      if (verificationFails) throw kit::Error("notOnline", "该账号尚未登录，或登录会话已变化。请先恢复账号登录。");
      co_return;
    };
    model->execution.announceManualAssistance = [this] { ++announcements; };
  }

  // The request as the page would send it: one line, written and synced before the page answers.
  void logRequest(const platform::V3PlatformSubmissionRequest& request) {
    std::string line = request.product + " " + request.period;
    for (const auto& row : request.rows) line += " " + row.itemKey + "=" + row.amount + "@" + row.odds;
    requests.push_back(line);
    if (!requestLog.empty()) appendSynced(requestLog, line);
  }

  static void appendSynced(const std::string& path, std::string line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return;
    line += "\n";
    (void)!::write(fd, line.data(), line.size());
    ::fsync(fd);
    ::close(fd);
  }

  // Freezes one batch of A (group "U", period 3300001) straight into the ledger.
  SchedulerBatch freezeA(std::vector<SchedulerCommand> commands = {}) {
    if (commands.empty()) commands = {cmdCommand("c-" + std::to_string(++commandNumber), kSmodelA)};
    auto batch = SchedulerBatch::create("U", kCmdPeriod, "cycle-1", "plan-1", std::move(commands), clock.now());
    for (const auto& command : batch.commands) batch.lockedOdds.insert_or_assign(command.command_id, command.odds);
    if (!model->ledger()->freeze(batch)) throw std::logic_error("not frozen");
    return batch;
  }

  // The period of the clock and of the model.
  void setPeriod(const std::string& period) {
    timing.snapshot->currentPeriod = period;
    model->currentPeriod = period;
  }

  SchedulerBatch stored(const std::string& id) { return *model->ledger()->batch(id); }

  static SchedulerError::Kind kindOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const SchedulerError& e) {
      return e.kind();
    }
    throw std::logic_error("no scheduler error");
  }

  AccountSessionIdentity sessionA{kSmodelUser, kSmodelA, 1, foundation::SessionInstanceID(kit::Uuid::random())};
  bool allowed = true;
  std::deque<CmdPageStep> page;
  std::optional<std::map<std::string, std::string>> pageOdds;
  std::vector<std::string> requests;
  std::string requestLog;
  std::string receiptLog;
  std::function<void(int request)> afterLog;
  std::function<void(const hub::HubMessage&)> afterReceipt;
  std::vector<hub::HubMessage> receipts;
  std::function<void(const hub::HubMessage&)> onReceipt;
  kit::Clock::Duration receiptDelay{};
  kit::Clock::Duration factsDelay{};
  int oddsReads = 0;
  int verifications = 0;
  bool verificationFails = false;
  int announcements = 0;
  int orderNumber = 0;
  int commandNumber = 0;
};

}  // namespace orv::scheduler::smodeltest
