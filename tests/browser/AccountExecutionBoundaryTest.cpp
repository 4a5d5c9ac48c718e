#include "browser/AccountExecutionBoundary.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>

#include <stdexcept>

namespace orv::browser {
namespace {

TEST(AccountExecutionBoundaryIdentityPolicyTest, OnlyTheAccountsOwnMainFrameOfThisGenerationIsAccepted) {
  const auto trusted = *TrustedWebOrigin::fromUrl("https://site.test/login");
  const auto account = foundation::AccountInstanceID::validating("6F1C2B3A-0D4E-4F5A-8B6C-7D8E9F0A1B2C");
  const std::string accountText = account.rawValue();
  struct Case {
    const char* what;
    bool mainFrame;
    std::optional<std::string> originURL;
    std::optional<std::string> accountID;
    std::optional<std::uint64_t> generation;
    bool accepted;
  };
  const Case cases[] = {
      {"everything matches", true, "https://site.test/member", accountText, 7, true},
      {"port 443 named", true, "https://site.test:443/", accountText, 7, true},
      {"a child frame", false, "https://site.test/member", accountText, 7, false},
      {"no origin", true, std::nullopt, accountText, 7, false},
      {"another host", true, "https://other.test/member", accountText, 7, false},
      {"another port", true, "https://site.test:8443/member", accountText, 7, false},
      {"plain http", true, "http://site.test/member", accountText, 7, false},
      {"no account", true, "https://site.test/member", std::nullopt, 7, false},
      {"another account", true, "https://site.test/member", "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", 7, false},
      {"the account in lower case", true, "https://site.test/member", "6f1c2b3a-0d4e-4f5a-8b6c-7d8e9f0a1b2c", 7,
       false},
      {"no generation", true, "https://site.test/member", accountText, std::nullopt, false},
      {"an older generation", true, "https://site.test/member", accountText, 6, false},
      {"a newer generation", true, "https://site.test/member", accountText, 8, false},
  };
  for (const auto& c : cases) {
    const auto origin = c.originURL ? TrustedWebOrigin::fromUrl(*c.originURL) : std::nullopt;
    EXPECT_EQ(AccountExecutionBoundaryIdentityPolicy::accepts(c.mainFrame, origin, trusted, c.accountID, account,
                                                              c.generation, 7),
              c.accepted)
        << c.what;
  }
}

// A persistence that answers after one turn of the loop, as a store write would.
asio::awaitable<void> persistAfterATurn(bool* kept, bool fails) {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  if (fails) throw std::runtime_error("disk full");
  *kept = true;
}

TEST(AccountControlledWriteApprovalGateTest, ApprovesOnlyOnceTheArmingIsKept) {
  struct Case {
    const char* what;
    std::function<asio::awaitable<void>(bool*)> persist;
    bool approved;
  };
  const Case cases[] = {
      {"returns at once", [](bool* kept) -> asio::awaitable<void> {
         *kept = true;
         co_return;
       },
       true},
      {"returns after a wait", [](bool* kept) { return persistAfterATurn(kept, false); }, true},
      {"throws at once", [](bool*) -> asio::awaitable<void> {
         throw std::runtime_error("refused");
         co_return;
       },
       false},
      {"throws after a wait", [](bool* kept) { return persistAfterATurn(kept, true); }, false},
      {"is cancelled", [](bool*) -> asio::awaitable<void> {
         throw boost::system::system_error(asio::error::operation_aborted);
         co_return;
       },
       false},
  };
  for (const auto& c : cases) {
    boost::asio::io_context io;
    bool kept = false;
    auto persist = c.persist;
    auto answer = asio::co_spawn(
        io, AccountControlledWriteApprovalGate::approve([&kept, persist] { return persist(&kept); }),
        asio::use_future);
    io.run();
    EXPECT_EQ(answer.get(), c.approved) << c.what;
    // Approval never comes before the arming was kept.
    EXPECT_EQ(kept, c.approved) << c.what;
  }
  boost::asio::io_context io;
  auto answer = asio::co_spawn(io, AccountControlledWriteApprovalGate::approve(nullptr), asio::use_future);
  io.run();
  EXPECT_FALSE(answer.get()) << "no persistence";
}

}  // namespace
}  // namespace orv::browser
