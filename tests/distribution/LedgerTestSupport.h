#pragma once

// Values and helpers shared by the ledger's tests, its crash driver and its benchmark.

#include <string>
#include <string_view>

#include "distribution/DistributionLedgerModels.h"
#include "distribution/DistributionStableIdentity.h"

namespace orv::test::ledger {

inline distribution::LedgerDecimalText dec(std::string_view text) {
  auto value = distribution::LedgerDecimalText::make(text);
  if (!value) throw std::invalid_argument("not canonical: " + std::string(text));
  return *value;
}

inline foundation::PeriodID period(std::string_view text) { return *foundation::PeriodID::make(text); }

// A context whose identifiers derive from `seed`, so a crash driver and its test agree on them.
inline distribution::FrozenDistributionCycleContext sampleContext(std::string_view seed = "cycle",
                                                                  std::string_view targetPeriod = "1001") {
  namespace SI = distribution::DistributionStableIdentity;
  const std::string s(seed);
  return {distribution::DistributionCycleID(SI::uuid(s + "/cycle")),
          foundation::StrategyID(SI::uuid(s + "/strategy")),
          foundation::StrategyInstanceID(SI::uuid(s + "/instance")),
          period(targetPeriod),
          *distribution::DistributionPlanIdentity::make(SI::digest(s + "/plan")),
          *distribution::DistributionReplaySeedDigest::make(SI::digest(s + "/seed"))};
}

// One command of `context` for an account's session; its identifier derives from the context and key.
inline distribution::FrozenDistributionCommand sampleCommand(const distribution::FrozenDistributionCycleContext& context,
                                                             const foundation::AccountID& account,
                                                             std::uint64_t generation,
                                                             const foundation::SessionInstanceID& session,
                                                             std::string itemKey, std::string_view play = "sum.13") {
  namespace SI = distribution::DistributionStableIdentity;
  const auto id = SI::uuid(SI::joined({context.cycleID.rawValue().lowerString(), account.rawValue().lowerString(),
                                       play, itemKey}));
  return {distribution::DistributionCommandID(id),
          account,
          context.targetPeriod,
          context.strategyID,
          context.strategyInstanceID,
          context.planIdentity,
          context.replaySeedDigest,
          generation,
          session,
          *foundation::ProductID::make("orvane20"),
          *foundation::PlayID::make(play),
          std::move(itemKey),
          dec("150.5"),
          dec("150.5"),
          dec("50"),
          dec("2.5"),
          100,
          distribution::DistributionInputAmountMode::actual,
          dec("200"),
          dec("200"),
          distribution::DistributionVirtualRoundingRule::halfUp,
          "A",
          dec("1.95"),
          dec("0")};
}

}  // namespace orv::test::ledger

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <optional>

#include "distribution/DistributionLedgerStore.h"

namespace orv::distribution {

// The store's insides, for tests: its connection, candidate caches and event writer.
struct DistributionLedgerStoreTestAccess {
  static DistributionLedgerSQLiteConnection& connection(DistributionLedgerStore& store) { return *store.connection_; }
  static const std::map<DistributionCycleID, std::int64_t>& manualExpiryCandidates(DistributionLedgerStore& store) {
    return store.manualExpiryCandidates_;
  }
  static const std::map<DistributionCycleID, std::int64_t>& submissionArchiveCandidates(DistributionLedgerStore& store) {
    return store.submissionArchiveCandidates_;
  }
  static LedgerCommandFact commandFact(const LedgerSQLiteRow& row) { return DistributionLedgerStore::commandFact(row); }
  static void refreshAssistance(DistributionLedgerStore& store, const foundation::AccountID& account) {
    store.connection_->transaction([&] { store.refreshAssistance(account); });
  }
  static void recordEvent(DistributionLedgerStore& store, std::string_view type, std::string_view detail) {
    store.connection_->transaction([&] { store.recordEvent(type, std::nullopt, std::nullopt, std::nullopt, detail); });
  }
};

}  // namespace orv::distribution

namespace orv::test::ledger {

template <class T>
asio::awaitable<std::optional<T>> inOptional(asio::awaitable<T> operation) {
  co_return std::optional<T>(co_await std::move(operation));
}

// Runs a store operation to its end on `io` (the store's executor) and returns its result or rethrows.
template <class T>
T run(boost::asio::io_context& io, asio::awaitable<T> operation) {
  std::exception_ptr error;
  bool done = false;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
  if constexpr (std::is_void_v<T>) {
    boost::asio::co_spawn(io, std::move(operation), [&](std::exception_ptr e) {
      error = e;
      done = true;
    });
  } else {
    boost::asio::co_spawn(io, inOptional(std::move(operation)), [&](std::exception_ptr e, std::optional<T> value) {
      error = e;
      done = true;
      result = std::move(value);
    });
  }
  io.restart();
  io.run();
  if (!done) throw std::logic_error("the operation did not finish");
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace orv::test::ledger
