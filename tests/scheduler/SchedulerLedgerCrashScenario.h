#pragma once

// The scenario that the scheduler ledger's crash driver plays, shared with the kill tests: three batches
// of one cycle. A is armed, "sent" and finished with its receipt; B is armed, "sent" and finished as an
// explicit failure; C is refused before the boundary. Batch and command identifiers are fixed, so that a
// second run after a kill finds what the first one left.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kit/Instant.h"
#include "scheduler/SchedulerLedger.h"

namespace orv::scheduler::crash_scenario {

inline const char* const kBatchNames = "ABC";

inline std::string batchID(char name) {
  return std::string("0000000") + name + "-0000-4000-8000-000000000000";
}

inline std::vector<std::string> commandIDs(char name) {
  const int count = name == 'A' ? 2 : name == 'B' ? 1 : 3;
  std::vector<std::string> ids;
  for (int i = 1; i <= count; ++i) ids.push_back(std::string("CMD-") + name + std::to_string(i));
  return ids;
}

inline SchedulerBatch batch(char name) {
  std::vector<SchedulerCommand> commands;
  const std::string account = std::string("0000000") + name + "-1111-4000-8000-000000000000";
  for (const auto& id : commandIDs(name)) {
    commands.push_back(SchedulerCommand{id, "调度器", account, "orvane20", "sum.5", "5", "10", "10", "A", "1.95", "0"});
  }
  SchedulerBatch out = SchedulerBatch::create("U", "3300001", "cycle-1", "plan-1", std::move(commands),
                                              kit::Instant::fromSince2001(819'000'000));
  out.id = batchID(name);
  return out;
}

// The platform's record of what was sent: one line per batch whose request left, synced before the
// answer is taken.
inline void logSend(const std::string& log, char name) {
  const std::string line(1, name);
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0 || ::write(fd, line.data(), line.size()) != 1 || ::fsync(fd) != 0) std::abort();
  ::close(fd);
}

// One activation: recovery, then the cycle's batches. A batch is sent only when this run armed it.
inline void run(SchedulerLedger& ledger, const std::string& log) {
  ledger.recover();
  for (const char* name = kBatchNames; *name != 0; ++name) {
    if (!ledger.batch(batchID(*name))) ledger.freeze(batch(*name));
  }
  for (const char name : {'A', 'B'}) {
    if (ledger.batch(batchID(name))->state != SchedulerBatchState::frozen) continue;
    ledger.arm(batchID(name));
    logSend(log, name);
    if (name == 'A') {
      std::vector<hub::JSONValue> items;
      for (const auto& id : commandIDs('A')) {
        items.push_back(hub::JSONValue::object({{"command_id", id}, {"odd_no", "NO-" + id}, {"actual_odds", "1.95"}}));
      }
      ledger.finish(batchID(name), "receipt_success", "平台回执成功", items);
    } else {
      ledger.finish(batchID(name), "explicit_failure", "平台拒绝");
    }
  }
  if (ledger.batch(batchID('C'))->state == SchedulerBatchState::frozen) {
    ledger.finish(batchID('C'), "not_sent", "账号未启用或本期不属于此主体");
  }
}

}  // namespace orv::scheduler::crash_scenario
