#include "browser/AccountWebSessionAuthority.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <optional>
#include <vector>

#include "browser/AccountWebKitCleanupSignal.h"
#include "kit/VirtualClock.h"

namespace orv::browser {
namespace {

using foundation::AccountID;
using foundation::AccountSessionIdentity;
using foundation::SessionInstanceID;
using foundation::UserID;
using namespace std::chrono_literals;

AccountID accountStartingWith(const char* prefix) {
  std::string text = std::string(prefix) + "0000000-0000-4000-8000-000000000000";
  return AccountID(*kit::Uuid::parse(text.substr(0, 36)));
}

AccountSessionIdentity identityOf(UserID user, AccountID account, std::uint64_t generation) {
  return AccountSessionIdentity{user, account, generation, SessionInstanceID(kit::Uuid::random())};
}

TEST(AccountWebSessionAuthorityTest, SnapshotIsOrderedByTheAccountsUpperCaseText) {
  AccountWebSessionAuthority authority;
  EXPECT_TRUE(authority.snapshot().empty());
  const UserID user(kit::Uuid::random());
  // Activated out of order.
  const auto a = identityOf(user, accountStartingWith("a"), 1);
  const auto nine = identityOf(user, accountStartingWith("9"), 1);
  const auto zero = identityOf(user, accountStartingWith("0"), 1);
  authority.activate(a);
  authority.activate(nine);
  authority.activate(zero);
  EXPECT_EQ(authority.snapshot(), (std::vector<AccountSessionIdentity>{zero, nine, a}));
}

TEST(AccountWebSessionAuthorityTest, KeepsOneLiveIdentityPerAccountOfTheActiveUser) {
  AccountWebSessionAuthority authority;
  const UserID user(kit::Uuid::random());
  const UserID other(kit::Uuid::random());
  const AccountID account(kit::Uuid::random());
  const AccountID second(kit::Uuid::random());

  const auto first = identityOf(user, account, 1);
  const auto newer = identityOf(user, account, 2);
  authority.activate(first);
  authority.activate(newer);
  EXPECT_FALSE(authority.permits(first));
  EXPECT_TRUE(authority.permits(newer));

  // An older identity cannot withdraw the newer one; a user who is not active changes nothing.
  authority.invalidateIfCurrent(first);
  authority.invalidate(other, account);
  EXPECT_EQ(authority.current(user, account), newer);

  // Another user's identity drops every identity of the first user.
  const auto foreign = identityOf(other, second, 1);
  authority.activate(foreign);
  EXPECT_FALSE(authority.permits(newer));
  EXPECT_EQ(authority.activeUserID(), other);

  // The last identity gone leaves no user active, so the next activation starts from nothing.
  authority.invalidateIfCurrent(foreign);
  EXPECT_EQ(authority.activeUserID(), std::nullopt);
  authority.activate(first);
  EXPECT_EQ(authority.snapshot(), (std::vector<AccountSessionIdentity>{first}));
  authority.invalidate(user, account);
  EXPECT_EQ(authority.activeUserID(), std::nullopt);

  authority.activate(first);
  authority.invalidateAll();
  EXPECT_FALSE(authority.permits(first));
  EXPECT_EQ(authority.current(user, account), std::nullopt);
}

struct SignalFixture {
  asio::io_context io;
  kit::VirtualClock clock{io};
};

using Outcome = AccountWebKitCleanupSignal::Outcome;

// Starts a wait; its result lands in `into` (outer optional: whether it returned).
void startWait(SignalFixture& f, const std::shared_ptr<AccountWebKitCleanupSignal>& signal, std::uint64_t ms,
               std::optional<std::optional<Outcome>>& into) {
  asio::co_spawn(
      f.io,
      [](std::shared_ptr<AccountWebKitCleanupSignal> s, std::uint64_t limit,
         std::optional<std::optional<Outcome>>* out) -> asio::awaitable<void> { out->emplace(co_await s->wait(limit)); }(
          signal, ms, &into),
      asio::detached);
}

TEST(AccountWebSessionAuthorityTest, CleanupSignalResumesEachWaiterOnceWithinItsOwnLimit) {
  SignalFixture f;
  auto signal = AccountWebKitCleanupSignal::create(f.io.get_executor(), f.clock);
  std::optional<std::optional<Outcome>> shortWait;
  std::optional<std::optional<Outcome>> longWait;
  startWait(f, signal, 1000, shortWait);
  startWait(f, signal, 5000, longWait);
  f.clock.runUntilIdle();
  EXPECT_EQ(signal->waiterCount(), 2u);

  f.clock.advance(1000ms);
  ASSERT_TRUE(shortWait.has_value());
  EXPECT_EQ(*shortWait, std::nullopt);  // ran out
  EXPECT_FALSE(longWait.has_value());

  f.clock.advance(1000ms);
  signal->resolve(Outcome::success);
  f.clock.runUntilIdle();
  EXPECT_EQ(longWait, std::optional<std::optional<Outcome>>(Outcome::success));

  // A second resolution changes nothing; a late wait returns the first outcome without a timer.
  signal->resolve(Outcome::failure);
  std::optional<std::optional<Outcome>> late;
  const std::size_t sleepers = f.clock.sleeperCount();
  startWait(f, signal, 1000, late);
  f.clock.runUntilIdle();
  EXPECT_EQ(late, std::optional<std::optional<Outcome>>(Outcome::success));
  EXPECT_EQ(f.clock.sleeperCount(), sleepers);

  // The long wait's timer still runs out later and finds nothing to resume.
  f.clock.advance(5000ms);
  EXPECT_EQ(signal->outcome(), Outcome::success);
  EXPECT_EQ(signal->waiterCount(), 0u);
}

}  // namespace
}  // namespace orv::browser
