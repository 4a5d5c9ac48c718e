// Letting the account lifecycle coordinator go while its work waits on the session port: the work
// either finishes against what it still holds or ends, and nothing runs into a freed coordinator.

#include <gtest/gtest.h>

#include "LifecycleDoubles.h"

namespace orv::test::config {
namespace {

TEST(AccountLifecycleRelease, ALoginWaitingOnItsPageOutlivesTheLastHolderOfTheCoordinator) {
  LifecycleHarness h;
  h.addAccount(account(kAccountA));
  h.recover();
  h.sessions->control.pause("login");
  auto login = h.start(h.coordinator->login(kAccountA));
  h.clock.runUntilIdle();
  ASSERT_EQ(h.sessions->control.waiting("login"), 1);

  std::weak_ptr<V3LocalAccountLifecycleCoordinator> gone = h.coordinator;
  h.coordinator.reset();
  h.clock.runUntilIdle();
  h.sessions->control.resume("login");
  h.clock.runUntilIdle();
  EXPECT_TRUE(login->done);
  EXPECT_TRUE(gone.expired());
}

TEST(AccountLifecycleRelease, ACallIntoAHungPageOfACoordinatorLetGoStillEndsAtItsDeadline) {
  LifecycleHarness h;
  h.addAccount(account(kAccountA));
  h.recover();
  h.run(h.coordinator->login(kAccountA));
  h.sessions->control.hang("revoke");
  auto bind = h.start(h.coordinator->bindProxy(kAccountA, std::nullopt, 1));
  h.clock.runUntilIdle();
  std::weak_ptr<V3LocalAccountLifecycleCoordinator> gone = h.coordinator;
  h.coordinator.reset();
  h.clock.runUntilIdle();
  EXPECT_FALSE(bind->done);
  h.clock.advance(std::chrono::seconds(60));
  ASSERT_TRUE(bind->done);
  EXPECT_EQ(errorOf([&] { std::rethrow_exception(bind->error); }), V3LocalConfigurationError::sessionUnavailable);
  EXPECT_EQ(h.configuration->accountRecord(kAccountA).lifecycle, V3ConfiguredAccountLifecycle::quarantined);
  EXPECT_TRUE(gone.expired());
}

}  // namespace
}  // namespace orv::test::config
