#include "executor/ManagementAccountRows.h"

#include <algorithm>
#include <set>

#include "distribution/DistributionLedgerStore.h"
#include "executor/DistributionPeriodReport.h"
#include "kit/Decimal.h"

namespace orv::executor {

namespace {

using distribution::LedgerAttemptState;
using distribution::LedgerCommandState;

bool managementIsOpen(LedgerCommandState s) {
  return s == LedgerCommandState::ready || s == LedgerCommandState::pendingManual ||
         s == LedgerCommandState::receiptPendingManual || s == LedgerCommandState::explicitFailure;
}

bool managementNeedsPerson(LedgerCommandState s) {
  return s == LedgerCommandState::pendingManual || s == LedgerCommandState::receiptPendingManual ||
         s == LedgerCommandState::explicitFailure;
}

}  // namespace

std::string playTitle(const foundation::PlayID& playID) { return StrategyPlayCatalogNames::name(playID); }

std::string_view managementStateText(LedgerCommandState state) noexcept {
  switch (state) {
    case LedgerCommandState::ready: return "已冻结·待提交";
    case LedgerCommandState::submitting: return "提交中";
    case LedgerCommandState::completed: return "已提交";
    case LedgerCommandState::explicitFailure: return "提交失败";
    case LedgerCommandState::pendingManual: return "待人工处理";
    case LedgerCommandState::receiptPendingManual: return "待人工处理";
    case LedgerCommandState::abandoned: return "本期放弃";
  }
  return "";
}

std::string managementReceiptText(const distribution::LedgerReceiptFact* receipt,
                                  const distribution::LedgerPlatformResponseFact* response,
                                  std::optional<LedgerAttemptState> state) {
  std::string head;
  if (state == LedgerAttemptState::manualConfirmed && receipt == nullptr) {
    head = "人工确认";
  } else if (response == nullptr || !response->kind) {
    head = "未收到回执";
  } else {
    switch (*response->kind) {
      case distribution::LedgerResponseKind::success: head = "成功"; break;
      case distribution::LedgerResponseKind::failure: head = "失败"; break;
      case distribution::LedgerResponseKind::empty: head = "空响应"; break;
      case distribution::LedgerResponseKind::timeout: head = "响应超时"; break;
      case distribution::LedgerResponseKind::disconnected: head = "连接中断"; break;
      case distribution::LedgerResponseKind::invalid: head = "回执不完整"; break;
    }
  }
  const std::string period = response != nullptr && response->returnedPeriod ? *response->returnedPeriod : "—";
  const std::string oddNo = receipt != nullptr ? receipt->oddNo : "—";
  const std::string odds = receipt != nullptr ? receipt->actualOdds.rawValue() : "—";
  return head + "｜期号 " + period + "｜订单 " + oddNo + "｜赔率 " + odds;
}

int naturalCompare(std::string_view a, std::string_view b) noexcept {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t ie = i, je = j;
      while (ie < a.size() && digit(a[ie])) ++ie;
      while (je < b.size() && digit(b[je])) ++je;
      std::string_view x = a.substr(i, ie - i), y = b.substr(j, je - j);
      while (x.size() > 1 && x.front() == '0') x.remove_prefix(1);
      while (y.size() > 1 && y.front() == '0') y.remove_prefix(1);
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (const int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
      i = ie;
      j = je;
      continue;
    }
    // UTF-8 byte order is code point order.
    const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::string managementTotalText(const std::vector<std::string_view>& amounts) {
  kit::Decimal sum = kit::Decimal::zero();
  for (const auto text : amounts) {
    const auto value = kit::Decimal::parse(text);
    if (!value) continue;
    if (const auto next = kit::Decimal::tryAdd(sum, *value)) sum = *next;
  }
  return sum.normalized().toString();
}

asio::awaitable<std::optional<ManagementCycleFacts>> readManagementCycleFacts(
    distribution::DistributionLedgerStore& ledger, distribution::DistributionCycleID cycleID) {
  ManagementCycleFacts facts;
  try {
    facts.commands = co_await ledger.commandFacts(cycleID);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
  if (facts.commands.empty()) co_return std::nullopt;
  try {
    facts.attempts = co_await ledger.attemptFacts(cycleID);
  } catch (const std::exception&) {
    facts.attempts.clear();
  }
  try {
    facts.responses = co_await ledger.platformResponseFacts(cycleID);
  } catch (const std::exception&) {
    facts.responses.clear();
  }
  for (const auto& attempt : facts.attempts) {
    try {
      facts.attemptCommands[attempt.attemptID] = co_await ledger.attemptCommandIDs(attempt.attemptID);
    } catch (const std::exception&) {
      facts.attemptCommands.erase(attempt.attemptID);
    }
  }
  try {
    facts.manualWindowExpired = co_await ledger.isManualProcessingExpired(cycleID);
  } catch (const std::exception&) {
    facts.manualWindowExpired = false;
  }
  for (const auto& attempt : facts.attempts) {
    try {
      facts.receipts[attempt.attemptID] = co_await ledger.receiptFacts(attempt.attemptID);
    } catch (const std::exception&) {
      facts.receipts.erase(attempt.attemptID);
    }
  }
  co_return facts;
}

std::vector<DistributionManagementAccountSnapshot> managementAccountSections(
    const ManagementCycleFacts& facts, const std::map<foundation::AccountID, std::string>& accountNames) {
  using distribution::DistributionCommandID;
  std::map<foundation::AccountID, std::vector<const distribution::LedgerCommandFact*>> byAccount;
  std::vector<foundation::AccountID> accountOrder;
  for (const auto& command : facts.commands) {
    auto& group = byAccount[command.accountID];
    if (group.empty()) accountOrder.push_back(command.accountID);
    group.push_back(&command);
  }
  std::map<foundation::AccountID, const distribution::LedgerAttemptFact*> latestAttempt;
  std::map<DistributionCommandID, const distribution::LedgerAttemptFact*> attemptByCommand;
  std::map<DistributionCommandID, const distribution::LedgerReceiptFact*> receiptByCommand;
  for (const auto& attempt : facts.attempts) {
    latestAttempt[attempt.accountID] = &attempt;
    if (const auto found = facts.attemptCommands.find(attempt.attemptID); found != facts.attemptCommands.end()) {
      for (const auto& id : found->second) attemptByCommand[id] = &attempt;
    }
  }
  for (const auto& attempt : facts.attempts) {
    if (const auto found = facts.receipts.find(attempt.attemptID); found != facts.receipts.end()) {
      for (const auto& receipt : found->second) receiptByCommand[receipt.commandID] = &receipt;
    }
  }
  const auto nameKey = [&](const foundation::AccountID& id) -> std::string_view {
    const auto found = accountNames.find(id);
    return found != accountNames.end() ? std::string_view(found->second) : std::string_view();
  };
  std::sort(accountOrder.begin(), accountOrder.end(),
            [&](const auto& a, const auto& b) { return nameKey(a) < nameKey(b); });

  std::vector<DistributionManagementAccountSnapshot> sections;
  for (const auto& accountID : accountOrder) {
    auto commands = byAccount[accountID];
    const auto oddNoOf = [&](const distribution::LedgerCommandFact* c) -> std::string_view {
      const auto found = receiptByCommand.find(c->commandID);
      return found != receiptByCommand.end() ? std::string_view(found->second->oddNo) : std::string_view();
    };
    std::sort(commands.begin(), commands.end(), [&](const auto* a, const auto* b) {
      if (const int c = naturalCompare(oddNoOf(a), oddNoOf(b)); c != 0) return c > 0;
      return a->commandID.rawValue().upperString() < b->commandID.rawValue().upperString();
    });
    const auto named = accountNames.find(accountID);
    const std::string name = named != accountNames.end() ? named->second : shortAccountName(accountID.rawValue());
    const auto attemptOf = [&](const distribution::LedgerCommandFact* c) -> const distribution::LedgerAttemptFact* {
      const auto found = attemptByCommand.find(c->commandID);
      return found != attemptByCommand.end() ? found->second : nullptr;
    };

    std::vector<DistributionManagementRowSnapshot> rows;
    std::vector<std::string_view> reals, virtuals;
    bool anySubmitting = false, anyOpen = false, anyNeedsPerson = false, anyPending = false, anyFailure = false;
    bool anyInterrupted = false, allCompleted = true, allAbandoned = true, anyReady = false;
    std::size_t receipts = 0;
    for (const auto* c : commands) {
      const auto* attempt = attemptOf(c);
      const auto receiptFound = receiptByCommand.find(c->commandID);
      const auto* receipt = receiptFound != receiptByCommand.end() ? receiptFound->second : nullptr;
      if (receipt != nullptr) ++receipts;
      const distribution::LedgerPlatformResponseFact* response = nullptr;
      if (const auto* key = receipt != nullptr ? &receipt->attemptID : attempt != nullptr ? &attempt->attemptID : nullptr) {
        if (const auto found = facts.responses.find(*key); found != facts.responses.end()) response = &found->second;
      }
      const bool interrupted = c->state == LedgerCommandState::ready && attempt != nullptr &&
                               attempt->state == LedgerAttemptState::interruptedBeforeSend;
      std::string status;
      if (facts.manualWindowExpired && managementIsOpen(c->state)) {
        status = "已封盘，处理结束";
      } else if (interrupted) {
        status = "未发出";
      } else {
        status = std::string(managementStateText(c->state));
      }
      const std::string product = c->productID.rawValue() == "orvane20"      ? "奥凡2.0"
                                  : c->productID.rawValue() == "orvane_disk" ? "奥凡网盘"
                                                                             : c->productID.rawValue();
      rows.push_back(DistributionManagementRowSnapshot::make(
          foundation::ActionID(c->commandID.rawValue()), accountID, name, c->targetPeriod,
          playTitle(c->playID) + " @ " + c->frozenOdds.rawValue(), c->allocatedReal.rawValue(),
          c->finalVirtual.rawValue(), status,
          managementReceiptText(receipt, response, attempt != nullptr ? std::optional(attempt->state) : std::nullopt),
          c->state == LedgerCommandState::completed, product));
      reals.push_back(c->allocatedReal.rawValue());
      virtuals.push_back(c->finalVirtual.rawValue());
      anySubmitting |= c->state == LedgerCommandState::submitting;
      anyOpen |= managementIsOpen(c->state);
      anyNeedsPerson |= managementNeedsPerson(c->state);
      anyPending |= c->state == LedgerCommandState::pendingManual || c->state == LedgerCommandState::receiptPendingManual;
      anyFailure |= c->state == LedgerCommandState::explicitFailure;
      anyInterrupted |= interrupted;
      allCompleted &= c->state == LedgerCommandState::completed;
      allAbandoned &= c->state == LedgerCommandState::abandoned;
      anyReady |= c->state == LedgerCommandState::ready;
    }
    std::string status;
    if (anySubmitting) {
      status = "提交中";
    } else if (facts.manualWindowExpired && anyOpen) {
      status = "已封盘，处理结束";
    } else if (anyPending) {
      status = "待人工确认";
    } else if (anyFailure) {
      status = "明确失败";
    } else if (anyInterrupted) {
      status = "未发出";
    } else if (allCompleted) {
      const auto latest = latestAttempt.find(accountID);
      status = latest != latestAttempt.end() && latest->second->state == LedgerAttemptState::manualConfirmed
                   ? "人工确认成功"
                   : "回执成功";
    } else if (allAbandoned) {
      status = "本期放弃";
    } else if (anyReady) {
      status = "未提交";
    } else {
      status = "部分处理";
    }
    const std::string verification =
        status == "回执成功" && receipts == commands.size()
            ? "回执齐全 " + std::to_string(receipts) + "/" + std::to_string(commands.size())
            : status;
    const foundation::PeriodID period = rows.front().targetPeriod;
    sections.push_back(DistributionManagementAccountSnapshot::make(
        accountID, name, period, managementTotalText(reals), managementTotalText(virtuals), status, verification,
        false, false, {}, std::move(rows), !facts.manualWindowExpired && anyOpen,
        !facts.manualWindowExpired && anyNeedsPerson));
  }
  return sections;
}

}  // namespace orv::executor
