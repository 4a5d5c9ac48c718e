#pragma once

// A real ledger holding cycle C of 3312345: 甲号 two completed commands with receipts, 乙号 one command
// waiting for a person, plan total 100.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "distribution/DistributionLedgerStore.h"
#include "distribution/LedgerTestSupport.h"
#include "executor/ManagementAccountRows.h"
#include "support/TempDir.h"

namespace orv::executor {

namespace managementfixture {
using distribution::DistributionLedgerStore;
using distribution::LedgerAttemptState;
using distribution::LedgerCommandState;
using distribution::LedgerResponseKind;
namespace SI = distribution::DistributionStableIdentity;

foundation::AccountSessionIdentity managementSession(const std::string& name) {
  return {foundation::UserID(SI::uuid("management/user")), foundation::AccountID(SI::uuid("management/account/" + name)),
          1, foundation::SessionInstanceID(SI::uuid("management/session/" + name))};
}

struct ManagementLedgerFixture : ::testing::Test {
  test::TempDir dir;
  boost::asio::io_context io;
  std::shared_ptr<DistributionLedgerStore> ledger;
  foundation::AccountSessionIdentity jia = managementSession("jia"), yi = managementSession("yi");
  distribution::FrozenDistributionCycleContext context = test::ledger::sampleContext("management", "3312345");
  std::map<foundation::AccountID, std::string> names{{jia.accountID, "甲号"}, {yi.accountID, "乙号"}};

  template <class T>
  T run(asio::awaitable<T> operation) {
    return test::ledger::run(io, std::move(operation));
  }

  void SetUp() override {
    ledger = DistributionLedgerStore::openNow(io.get_executor(), dir.path() / "ledger.sqlite",
                                              foundation::UserID(SI::uuid("management/user")));
    run(ledger->registerAccount(jia, true, false));
    run(ledger->registerAccount(yi, true, false));
    std::vector<distribution::FrozenDistributionCommand> commands{
        test::ledger::sampleCommand(context, jia.accountID, 1, jia.sessionInstanceID, "K1", "big"),
        test::ledger::sampleCommand(context, jia.accountID, 1, jia.sessionInstanceID, "K2"),
        test::ledger::sampleCommand(context, yi.accountID, 1, yi.sessionInstanceID, "K3")};
    run(ledger->createDraftCycle(context));
    run(ledger->freezeCycle(context, commands, kit::Decimal(100)));
  }

  std::vector<distribution::DistributionCommandID> commandsOf(const foundation::AccountID& account) {
    std::vector<distribution::DistributionCommandID> ids;
    for (const auto& fact : run(ledger->commandFacts(context.cycleID))) {
      if (fact.accountID == account) ids.push_back(fact.commandID);
    }
    return ids;
  }

  void submitAll() {
    const auto jiaIDs = commandsOf(jia.accountID);
    const foundation::ActionID first(SI::uuid("management/attempt/jia"));
    run(ledger->recordSubmissionIntent(first, context.cycleID, jia.accountID, jiaIDs));
    ASSERT_TRUE(run(ledger->markSendBoundary(first)));
    run(ledger->armBoundaryAssistanceFallback(first));
    run(ledger->stageResponse(first, LedgerResponseKind::success, test::ledger::period("3312345"), std::nullopt,
                              {{jiaIDs[0], "998", test::ledger::dec("1.96")}, {jiaIDs[1], "1002", test::ledger::dec("1.97")}}));
    run(ledger->classifyResponse(first));
    const foundation::ActionID second(SI::uuid("management/attempt/yi"));
    run(ledger->recordSubmissionIntent(second, context.cycleID, yi.accountID, commandsOf(yi.accountID)));
    ASSERT_TRUE(run(ledger->markSendBoundary(second)));
    run(ledger->armBoundaryAssistanceFallback(second));
    run(ledger->finalizeBoundaryAsPendingManual(second, "no_response"));
  }

  std::vector<DistributionManagementAccountSnapshot> sections() {
    const auto facts = run(readManagementCycleFacts(*ledger, context.cycleID));
    return facts ? managementAccountSections(*facts, names) : std::vector<DistributionManagementAccountSnapshot>{};
  }
};

}  // namespace managementfixture

using managementfixture::ManagementLedgerFixture;
using managementfixture::managementSession;

}  // namespace orv::executor
