#include "foundation/AccountPlatformReadPort.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "VocabularyFixtures.h"
#include "foundation/AccountPlatformReadFailure.h"

namespace orv::foundation {
namespace {

using namespace fixtures;

TEST(AccountPlatformReadPortTest, DisconnectedPortFailsReadsAsUnavailable) {
  const AccountPlatformReadPort port = AccountPlatformReadPort::disconnected(session(4));
  EXPECT_EQ(port.identity, session(4));

  std::optional<AccountPlatformReadFailure> failure;
  bool cancelled = false;
  boost::asio::io_context context;
  boost::asio::co_spawn(
      context,
      [&]() -> boost::asio::awaitable<void> {
        const AccountFactsRequest request{RequestID(uuid(1)), session(4), AccountFactsRequestKind::initialDisplay(),
                                          std::nullopt, kit::Instant{0}};
        try {
          co_await port.read(request);
        } catch (const AccountPlatformReadError& error) {
          failure = error.failure();
        }
        co_await port.cancel(request.requestID);
        cancelled = true;
      },
      boost::asio::detached);
  context.run();
  EXPECT_EQ(failure, AccountPlatformReadFailure::unavailable);
  EXPECT_TRUE(cancelled);
}

}  // namespace
}  // namespace orv::foundation
