// Quota reports: the live quotas and limits of a group's accounts for a distributor node's
// "quota_request", over the hub or in process. The command path: in assigned-plan mode no quota
// request reaches the model and none of this runs.

#include <boost/asio/this_coro.hpp>

#include <unordered_map>

#include "scheduler/SchedulerCommandPath.h"
#include "scheduler/SchedulerDecimalText.h"
#include "scheduler/SchedulerError.h"
#include "scheduler/SchedulerModelSupport.h"
#include "strategy/StrategyPlayCatalog.h"

namespace orv::scheduler {

using Self = kit::OwnerRef<SchedulerModel>;

namespace {

using ErrorKind = SchedulerError::Kind;

kit::Decimal squotaShare(const config::V3LocalAccountRecord& account) {
  return decimal(account.settings ? account.settings->share : std::string("10")).value_or(kit::Decimal(10));
}

// Cancels the read tasks of a report whichever way it ends.
struct SquotaReads {
  std::shared_ptr<std::vector<kit::Task>> reads;
  void cancel() const {
    for (auto& task : *reads) task.cancel();
  }
  ~SquotaReads() { cancel(); }
};

}  // namespace

hub::JSONValue SchedulerModel::quotaValue(const config::V3LocalAccountRecord& account,
                                          const foundation::AccountPlatformFacts& facts) {
  // Limits, odds and rebates repeat across plays: each distinct value is written once.
  struct Hash {
    std::size_t operator()(const kit::Decimal& d) const noexcept { return d.hash(); }
  };
  std::unordered_map<kit::Decimal, std::string, Hash> texts;
  const auto text = [&](const kit::Decimal& value) -> const std::string& {
    auto found = texts.find(value);
    if (found == texts.end()) found = texts.emplace(value, plain(value)).first;
    return found->second;
  };
  const auto& presets = preferences->presets;
  const kit::Decimal hundred(100);

  hub::JSONObject products;
  for (const auto& [productID, product] : facts.products) {
    hub::JSONObject plays;
    std::unordered_map<std::string, std::optional<std::string>> presetOdds;  // by play, for this product
    for (const auto& play : product.plays) {
      hub::JSONObject entry;
      entry.emplace("single_limit", text(play.singleLimit.value()));
      entry.emplace("period_limit", text(play.periodLimit.value()));
      if (play.odds) {
        entry.emplace("odds", text(play.odds->value()));
      } else if (presets) {
        auto found = presetOdds.find(play.playID.rawValue());
        if (found == presetOdds.end()) {
          std::optional<std::string> preset;
          if (const auto catalog = strategy::StrategyPlayCatalog::entryByPlayID(play.playID)) {
            preset = presets->presetOdds(productID.rawValue(), catalog->oddsKey);
          }
          found = presetOdds.emplace(play.playID.rawValue(), std::move(preset)).first;
        }
        if (found->second) entry.emplace("odds", *found->second);
      }
      entry.emplace("rebate", play.rebate ? text(play.rebate->value() * hundred) : std::string("0"));
      plays.insert_or_assign(play.playID.rawValue(), hub::JSONValue(std::move(entry)));
    }
    // Built by moves: an initializer list would copy every play.
    hub::JSONObject value;
    value.emplace("total_period_limit", product.totalPeriodLimit ? text(product.totalPeriodLimit->value()) : std::string("0"));
    value.emplace("plays", hub::JSONValue(std::move(plays)));
    products.insert_or_assign(productID.rawValue(), hub::JSONValue(std::move(value)));
  }

  const auto code = facts.marketCode.value_or(std::string());
  std::string market;
  if (code == "0" || code == "A") {
    market = "A";
  } else if (code == "1" || code == "B") {
    market = "B";
  } else if (code == "2" || code == "C") {
    market = "C";
  } else if (code == "3" || code == "D") {
    market = "D";
  } else {
    market = "A";
    notice = "平台盘口码未识别，本次额度报告按 A 盘标记，请核对账号。";
  }

  hub::JSONObject value;
  value.emplace("account_id", account.accountID.rawValue().upperString());
  value.emplace("name", account.displayName);
  value.emplace("online", true);
  value.emplace("enabled", true);
  value.emplace("share", account.settings ? account.settings->share : std::string("10"));
  value.emplace("market", std::move(market));
  value.emplace("platform_quota", plain(facts.platformQuota.value()));
  value.emplace("products", hub::JSONValue(std::move(products)));
  return hub::JSONValue(std::move(value));
}

std::vector<hub::JSONValue> SchedulerModel::keepEligible(std::vector<hub::JSONValue> entries, const std::string& group,
                                                         const std::string& targetPeriod) const {
  std::map<std::string, const config::V3LocalAccountRecord*, std::less<>> byText;
  for (const auto& account : accounts.get()) byText.emplace(account.accountID.rawValue().upperString(), &account);
  std::vector<hub::JSONValue> kept;
  kept.reserve(entries.size());
  for (auto& entry : entries) {
    const auto* object = entry.object();
    const auto member = object ? object->find("account_id") : hub::JSONObject::const_iterator{};
    if (!object || member == object->end()) continue;
    const auto text = member->second.string();
    if (!text) continue;
    const auto account = byText.find(*text);
    if (account == byText.end() || !Command::quotaEligible(*this, *account->second, group, targetPeriod)) continue;
    kept.push_back(std::move(entry));
  }
  return kept;
}

bool SchedulerModel::Command::quotaEligible(const SchedulerModel& model, const config::V3LocalAccountRecord& account,
                                            const std::string& group, const std::string& targetPeriod) {
  if (account.userDisabled || model.online->count(account.accountID.rawValue()) == 0) return false;
  const auto assignment = model.preferences->assignments.find(account.accountID.rawValue().upperString());
  return assignment != model.preferences->assignments.end() && assignment->second.effectiveGroup(targetPeriod) == group;
}

// One account's live facts, kept in the report when read in time and still current. `local`: the
// in-process variant (identity taken now, one minimum for all, no completion rule, no low-quota check).
asio::awaitable<void> SchedulerModel::Command::readQuota(Self self, config::V3LocalAccountRecord account,
                                                         kit::Clock::TimePoint deadline, kit::Uuid epoch,
                                                         SchedulerQuotaRequest request, std::string sourcePeriod,
                                                         std::optional<AccountSessionIdentity> identity,
                                                         std::shared_ptr<SchedulerQuotaBucket> bucket, bool local,
                                                         std::optional<kit::Decimal> minimum) {
  auto* model = self.get();
  if (!model || !model->userID.get()) co_return;
  const auto user = *model->userID.get();
  const auto id = account.accountID.rawValue();
  const auto sessionNow = [&](const SchedulerModel& m) -> std::optional<AccountSessionIdentity> {
    const auto found = m.sessions_.find(id);
    if (found == m.sessions_.end()) return std::nullopt;
    return found->second;
  };
  if (local) identity = sessionNow(*model);
  kit::Clock* clock = &model->clock_;
  auto read = model->executionPorts().readPeriodFacts;
  std::optional<foundation::AccountPlatformFacts> facts;
  try {
    facts = co_await read(user, id);
  } catch (...) {
    co_return;
  }
  model = self.get();
  if (!model) co_return;
  // The deadline is monotonic: a wall clock set forward drops no read.
  if (clock->monotonicNow() >= deadline || epoch != model->epoch_ || sessionNow(*model) != identity) co_return;
  if (!local) {
    if (!request.acceptsCompletion(model->currentPeriod.get(), sourcePeriod)) co_return;
    const auto current = std::find_if(model->accounts->begin(), model->accounts->end(),
                                      [&](const auto& record) { return record.accountID == account.accountID; });
    if (current == model->accounts->end() || current->userDisabled) co_return;
  }
  model->facts.modify([&](auto& map) { map.insert_or_assign(id, *facts); });
  if (!local) model->checkMinimumQuotas();
  const auto actual = facts->platformQuota.value() * squotaShare(account) / kit::Decimal(10);
  const auto least = local ? minimum.value_or(kit::Decimal(1000))
                           : decimal(account.settings ? account.settings->minimumActualQuota : std::string("1000"))
                                 .value_or(kit::Decimal(1000));
  if (actual < least) co_return;
  bucket->add(model->quotaValue(account, *facts));
}

void SchedulerModel::startQuotaReport(const std::string& group, const std::string& period,
                                      const SchedulerQuotaRequest& request, const kit::Uuid& epoch) {
  const auto reportID = kit::Uuid::random();
  const auto budget = SchedulerQuotaRequest::budgetMilliseconds(request.deadline_ms);
  const auto deadline = clock_.monotonicNow() + std::chrono::milliseconds(budget);
  auto bucket = std::make_shared<SchedulerQuotaBucket>();
  auto reads = std::make_shared<std::vector<kit::Task>>();
  for (const auto& account : accounts.get()) {
    if (!Command::quotaEligible(*this, account, group, request.target_period)) continue;
    std::optional<AccountSessionIdentity> identity;
    if (auto found = sessions_.find(account.accountID.rawValue()); found != sessions_.end()) identity = found->second;
    reads->push_back(kit::Task::start(options_.executor,
                                      Command::readQuota(tasks_.ref(this), account, deadline, epoch, request, period,
                                                         identity, bucket, false, std::nullopt),
                                      "scheduler.quotaRead"));
  }
  quotaTasks_.insert_or_assign(
      reportID, kit::Task::start(options_.executor,
                                 Command::collectQuota(tasks_.ref(this), group, period, request, epoch, reportID, budget,
                                                       bucket, reads),
                                 "scheduler.quotaReport"));
}

asio::awaitable<void> SchedulerModel::Command::collectQuota(Self self, std::string group, std::string sourcePeriod,
                                                            SchedulerQuotaRequest request, kit::Uuid epoch,
                                                            kit::Uuid reportID, std::int64_t budget,
                                                            std::shared_ptr<SchedulerQuotaBucket> bucket,
                                                            std::shared_ptr<std::vector<kit::Task>> reads) {
  auto* model = self.get();
  if (!model) co_return;
  struct Leave {
    Self self;
    kit::Uuid reportID;
    ~Leave() {
      auto* m = self.get();
      if (!m) return;
      if (auto found = m->quotaTasks_.find(reportID); found != m->quotaTasks_.end()) {
        m->retire(std::move(found->second));
        m->quotaTasks_.erase(found);
      }
    }
  } leave{self, reportID};
  SquotaReads cancelReads{reads};
  kit::Clock* clock = &model->clock_;
  try {
    co_await clock->sleepFor(std::chrono::milliseconds(budget));
  } catch (...) {
  }
  cancelReads.cancel();
  const auto cancelled = (co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none;
  model = self.get();
  if (cancelled || !model || epoch != model->epoch_ ||
      !request.acceptsCompletion(model->currentPeriod.get(), sourcePeriod)) {
    co_return;
  }
  hub::JSONValue::Array kept = model->keepEligible(bucket->finish(), group, request.target_period);
  const auto client = model->clients_.find(group);
  if (client == model->clients_.end() || !client->second.send) co_return;
  auto send = client->second.send;
  bool failed = false;
  try {
    co_await send("quota_report", sourcePeriod,
                  hub::JSONObject{{"request_id", request.request_id},
                                  {"target_period", request.target_period},
                                  {"accounts", hub::JSONValue(std::move(kept))},
                                  {"message", ""}});
  } catch (...) {
    failed = true;
  }
  model = self.get();
  if (failed && model) model->notice = "额度报告未发送：中转站未连线，本期不补发。";
}

asio::awaitable<hub::HubMessage> SchedulerModel::Command::quotaLocal(Self self, hub::HubMessage message, std::string node) {
  auto* model = self.get();
  if (!model || !model->embedded || !message.group || !message.period) throw SchedulerError(ErrorKind::invalidCommand);
  const auto request = SchedulerQuotaRequest::parse(message, model->currentPeriod.get());
  const auto group = *message.group;
  const auto period = *message.period;
  const auto epoch = model->epoch_;
  const auto budget = SchedulerQuotaRequest::budgetMilliseconds(request.deadline_ms);
  kit::Clock* clock = &model->clock_;
  const auto deadline = clock->monotonicNow() + std::chrono::milliseconds(budget);
  auto bucket = std::make_shared<SchedulerQuotaBucket>();
  kit::Decimal minimum(1000);
  if (model->timing_ && model->timing_->snapshot) {
    auto snapshotOf = model->timing_->snapshot;
    try {
      minimum = (co_await snapshotOf(clock->now())).minimumActualQuota.value();
    } catch (...) {
    }
    model = self.get();
    if (!model) throw SchedulerError(ErrorKind::expired);
  }
  SquotaReads reads{std::make_shared<std::vector<kit::Task>>()};
  for (const auto& account : model->accounts.get()) {
    if (!quotaEligible(*model, account, group, request.target_period)) continue;
    reads.reads->push_back(kit::Task::start(
        model->options_.executor,
        readQuota(self, account, deadline, epoch, request, period, std::nullopt, bucket, true, minimum),
        "scheduler.quotaRead"));
  }
  if (!reads.reads->empty()) co_await clock->sleepFor(std::chrono::milliseconds(budget));
  reads.cancel();
  model = self.get();
  if (!model || epoch != model->epoch_) throw SchedulerError(ErrorKind::expired);
  hub::JSONValue::Array kept;
  if (request.acceptsCompletion(model->currentPeriod.get(), period)) {
    kept = model->keepEligible(bucket->finish(), group, request.target_period);
  }
  hub::HubMessage report("quota_report", period,
                         hub::JSONObject{{"request_id", request.request_id},
                                         {"target_period", request.target_period},
                                         {"accounts", hub::JSONValue(std::move(kept))},
                                         {"message", model->currentPeriod.get() ? "" : "开奖钟尚未就绪"}});
  report.group = group;
  report.role = "scheduler";
  report.node = node;
  co_return report;
}

asio::awaitable<hub::HubMessage> SchedulerModel::quotaLocal(hub::HubMessage request, std::string node) {
  co_return co_await Command::quotaLocal(tasks_.ref(this), std::move(request), std::move(node));
}

}  // namespace orv::scheduler
