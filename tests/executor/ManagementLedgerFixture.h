#pragma once

// A real ledger holding cycle C of 3312345: 甲号 two completed commands with receipts, 乙号 one command
// waiting for a person, plan total 100.

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "distribution/DistributionLedgerStore.h"
#include "distribution/LedgerTestSupport.h"
#include "executor/ManagementAccountRows.h"
#include "support/Patience.h"
#include "support/TempDir.h"

namespace orv::executor {

namespace managementfixture {
using distribution::DistributionLedgerStore;
using distribution::LedgerAttemptState;
using distribution::LedgerCommandState;
using distribution::LedgerResponseKind;
namespace SI = distribution::DistributionStableIdentity;

inline foundation::AccountSessionIdentity managementSession(const std::string& name) {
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

  // Runs the operation to its end on `io`. One that waits for something nothing here drives (a store on
  // another io_context, a sleeper of a clock nobody advances) fails the test by name once the patience
  // runs out, rather than holding the test program until ctest's time-out.
  template <class T>
  T run(asio::awaitable<T> operation) {
    std::exception_ptr error;
    bool done = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    if constexpr (std::is_void_v<T>) {
      boost::asio::co_spawn(io, std::move(operation), [&](std::exception_ptr e) {
        error = e;
        done = true;
      });
    } else {
      boost::asio::co_spawn(io, test::ledger::inOptional(std::move(operation)),
                            [&](std::exception_ptr e, std::optional<T> value) {
                              error = e;
                              done = true;
                              result = std::move(value);
                            });
    }
    io.restart();
    const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
    while (!done && std::chrono::steady_clock::now() < deadline) {
      if (io.run_one_until(deadline) == 0 && io.stopped()) break;
    }
    if (!done) throw std::logic_error("the operation did not finish: it waits for something nothing here runs");
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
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
