#include "executor/PendingPlanSource.h"

#include <set>

#include "kit/Uuid.h"

namespace orv::executor {

foundation::StrategyID PendingPlanSource::hubStrategyID() {
  static const auto id = *kit::Uuid::parse("00000000-0000-4000-8000-000000000028");
  return foundation::StrategyID(id);
}

strategy::StrategyDescriptor PendingPlanSource::hubPlanDescriptor() {
  return strategy::StrategyDescriptor(hubStrategyID(), 1, "中转站计划",
                                      {*foundation::ProductID::make("orvane20"),
                                       *foundation::ProductID::make("orvane_disk")});
}

PendingPlanSource::PendingPlanSource(asio::any_io_executor executor)
    : Actor(std::move(executor)), box_(hubPlanDescriptor()) {}

std::shared_ptr<PendingPlanSource> PendingPlanSource::create(asio::any_io_executor executor) {
  return std::shared_ptr<PendingPlanSource>(new PendingPlanSource(std::move(executor)));
}

strategy::StrategyDescriptor PendingPlanSource::descriptor() const { return box_.current(); }

asio::awaitable<void> PendingPlanSource::set(strategy::StrategyPlan plan, foundation::PeriodID period,
                                             std::string name) {
  return onStrand(doSet(shared_from_this(), std::move(plan), std::move(period), std::move(name)));
}

asio::awaitable<void> PendingPlanSource::doSet(std::shared_ptr<PendingPlanSource> self, strategy::StrategyPlan plan,
                                               foundation::PeriodID period, std::string name) {
  std::set<foundation::ProductID> products;
  for (const auto& entry : plan.entries) products.insert(entry.productID);
  auto described = strategy::StrategyDescriptor(plan.strategyID, 1, std::move(name), std::move(products));
  self->pending_ = Pending{std::move(period), std::move(plan)};
  self->box_.replace(std::move(described));
  co_return;
}

asio::awaitable<std::optional<strategy::StrategyPlan>> PendingPlanSource::makePlan(strategy::DrawFact draw) {
  return onStrand(doMakePlan(shared_from_this(), std::move(draw)));
}

asio::awaitable<std::optional<strategy::StrategyPlan>> PendingPlanSource::doMakePlan(
    std::shared_ptr<PendingPlanSource> self, strategy::DrawFact draw) {
  if (self->pending_ && self->pending_->period == draw.period) co_return self->pending_->plan;
  co_return std::nullopt;
}

namespace {
asio::awaitable<std::optional<strategy::StrategyPlan>> pendingPlanSourceForward(std::shared_ptr<PendingPlanSource> source,
                                                                                strategy::DrawFact draw) {
  co_return co_await source->makePlan(std::move(draw));
}
}  // namespace

distribution::StrategyPlanSource PendingPlanSource::port() {
  auto source = shared_from_this();
  return {descriptor(),
          [source](strategy::DrawFact draw) { return pendingPlanSourceForward(source, std::move(draw)); },
          [source] { return source->descriptor(); }};
}

}  // namespace orv::executor
