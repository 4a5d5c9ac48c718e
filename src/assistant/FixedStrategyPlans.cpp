#include "assistant/FixedStrategyPlans.h"

#include <algorithm>
#include <limits>
#include <set>

#include "assistant/ExecutionVocabulary.h"
#include "kit/Base64.h"
#include "kit/InstantJson.h"
#include "kit/Text.h"

namespace orv::assistant {

namespace {

using kit::json::Since2001;
constexpr std::uint64_t kLargestRevision = std::numeric_limits<std::uint64_t>::max();

bool isJsonObjectDocument(const std::string& bytes) {
  try {
    return kit::json::parse(bytes).isObject();
  } catch (const kit::json::Error&) {
    return false;
  }
}

// A revision that cannot be raised any further refuses the change, as a conflict: the collection stays.
std::uint64_t raisedRevision(std::uint64_t revision) {
  if (revision == kLargestRevision) throw FixedStrategyPlanError(fixed_error::Conflict{});
  return revision + 1;
}

}  // namespace

std::optional<FixedStrategyPlanID> FixedStrategyPlanID::make(std::string_view text) {
  const bool valid = !text.empty() && text.size() <= 100 && std::all_of(text.begin(), text.end(), [](char c) {
                       return kit::text::isAsciiLetterOrDigit(static_cast<unsigned char>(c)) || c == '_' || c == '-';
                     });
  if (!valid) return std::nullopt;
  return FixedStrategyPlanID(std::string(text));
}

FixedStrategyPlan FixedStrategyPlan::make(FixedStrategyPlanID id, std::string name, FixedStrategyPlanSource source,
                                          std::string lotteryType, std::string gameplay, bool enabled,
                                          std::int64_t position, std::string configurationJSON,
                                          std::uint64_t revision, kit::Instant createdAt, kit::Instant updatedAt) {
  FixedStrategyPlan plan{std::move(id),       std::move(name),     source,   std::move(lotteryType),
                         std::move(gameplay), enabled,             position, std::move(configurationJSON),
                         revision,            createdAt,           updatedAt};
  plan.validate();
  return plan;
}

void FixedStrategyPlan::validate() const {
  const bool valid = !kit::text::trim(name).empty() && name.size() <= 100 && !lotteryType.empty() &&
                     !gameplay.empty() && position >= 0 && revision != 0 && isJsonObjectDocument(configurationJSON);
  if (!valid) throw FixedStrategyPlanError(fixed_error::InvalidPlan{});
}

FixedStrategyPlanCollection::FixedStrategyPlanCollection(std::vector<FixedStrategyPlan> plans) {
  if (plans.size() > maximumCount) throw FixedStrategyPlanError(fixed_error::MaximumExceeded{});
  std::set<FixedStrategyPlanID> ids;
  for (const auto& plan : plans) ids.insert(plan.id);
  if (ids.size() < plans.size()) throw FixedStrategyPlanError(fixed_error::DuplicateID{});
  for (const auto& plan : plans) plan.validate();
  std::sort(plans.begin(), plans.end(),
            [](const FixedStrategyPlan& a, const FixedStrategyPlan& b) { return a.position < b.position; });
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (plans[i].position != static_cast<std::int64_t>(i)) throw FixedStrategyPlanError(fixed_error::InvalidOrdering{});
  }
  plans_ = std::move(plans);
}

std::size_t FixedStrategyPlanCollection::indexFor(const FixedStrategyPlanID& id, std::uint64_t expectedRevision) const {
  const auto found = std::find_if(plans_.begin(), plans_.end(), [&](const FixedStrategyPlan& p) { return p.id == id; });
  if (found == plans_.end() || found->revision != expectedRevision)
    throw FixedStrategyPlanError(fixed_error::Conflict{});
  return static_cast<std::size_t>(found - plans_.begin());
}

void FixedStrategyPlanCollection::insert(FixedStrategyPlan plan) {
  if (plans_.size() >= maximumCount) throw FixedStrategyPlanError(fixed_error::MaximumExceeded{});
  if (std::any_of(plans_.begin(), plans_.end(), [&](const FixedStrategyPlan& p) { return p.id == plan.id; }))
    throw FixedStrategyPlanError(fixed_error::DuplicateID{});
  plan.position = static_cast<std::int64_t>(plans_.size());
  plan.validate();
  plans_.push_back(std::move(plan));
}

void FixedStrategyPlanCollection::update(FixedStrategyPlan plan, std::uint64_t expectedRevision) {
  const std::size_t index = indexFor(plan.id, expectedRevision);
  plan.position = plans_[index].position;
  plan.revision = raisedRevision(expectedRevision);
  plan.validate();
  plans_[index] = std::move(plan);
}

FixedStrategyPlan FixedStrategyPlanCollection::remove(const FixedStrategyPlanID& id, std::uint64_t expectedRevision) {
  const std::size_t index = indexFor(id, expectedRevision);
  FixedStrategyPlan removed = plans_[index];
  plans_.erase(plans_.begin() + static_cast<std::ptrdiff_t>(index));
  for (std::size_t i = 0; i < plans_.size(); ++i) plans_[i].position = static_cast<std::int64_t>(i);
  return removed;
}

void FixedStrategyPlanCollection::reorder(const std::vector<FixedStrategyPlanID>& ids) {
  if (ids.size() != plans_.size()) throw FixedStrategyPlanError(fixed_error::InvalidOrdering{});
  const std::set<FixedStrategyPlanID> given(ids.begin(), ids.end());
  std::set<FixedStrategyPlanID> held;
  for (const auto& plan : plans_) held.insert(plan.id);
  if (given != held) throw FixedStrategyPlanError(fixed_error::InvalidOrdering{});
  std::vector<FixedStrategyPlan> reordered;
  reordered.reserve(plans_.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    FixedStrategyPlan plan =
        *std::find_if(plans_.begin(), plans_.end(), [&](const FixedStrategyPlan& p) { return p.id == ids[i]; });
    if (plan.position != static_cast<std::int64_t>(i)) {
      plan.position = static_cast<std::int64_t>(i);
      plan.revision = raisedRevision(plan.revision);
    }
    reordered.push_back(std::move(plan));
  }
  plans_ = std::move(reordered);
}

void FixedStrategyPlanCollection::setEnabled(bool enabled, const FixedStrategyPlanID& id,
                                             std::uint64_t expectedRevision, kit::Instant at) {
  const std::size_t index = indexFor(id, expectedRevision);
  const std::uint64_t revision = raisedRevision(plans_[index].revision);
  plans_[index].enabled = enabled;
  plans_[index].revision = revision;
  plans_[index].updatedAt = at;
}

kit::json::Value toJson(const FixedStrategyPlanID& value) { return kit::json::Value(value.rawValue()); }

FixedStrategyPlanID fromJson(const kit::json::Value& value, kit::json::Tag<FixedStrategyPlanID>) {
  if (auto id = FixedStrategyPlanID::make(value.asString())) return std::move(*id);
  throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "", "invalid fixed strategy plan identifier");
}

kit::json::Value toJson(const FixedStrategyPlan& value) {
  return kit::json::ObjectWriter()
      .field("id", value.id)
      .field("name", value.name)
      .field("source", foundation::toJson(value.source))
      .field("lotteryType", value.lotteryType)
      .field("gameplay", value.gameplay)
      .field("enabled", value.enabled)
      .field("position", value.position)
      .field("configurationJSON", kit::base64::encode(std::string_view(value.configurationJSON)))
      .field("revision", value.revision)
      .field("createdAt", Since2001{value.createdAt})
      .field("updatedAt", Since2001{value.updatedAt})
      .take();
}

FixedStrategyPlan fromJson(const kit::json::Value& value, kit::json::Tag<FixedStrategyPlan>) {
  const kit::json::ObjectReader r(value);
  auto id = r.required<FixedStrategyPlanID>("id");
  auto name = r.required<std::string>("name");
  const auto source = r.required<FixedStrategyPlanSource>("source");
  auto lotteryType = r.required<std::string>("lotteryType");
  auto gameplay = r.required<std::string>("gameplay");
  const auto enabled = r.required<bool>("enabled");
  const auto position = r.required<std::int64_t>("position");
  const auto bytes = kit::base64::decode(r.required<std::string>("configurationJSON"));
  if (!bytes)
    throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "configurationJSON", "not standard Base64");
  const auto revision = r.required<std::uint64_t>("revision");
  const auto createdAt = r.required<Since2001>("createdAt").instant;
  const auto updatedAt = r.required<Since2001>("updatedAt").instant;
  return FixedStrategyPlan{std::move(id), std::move(name), source,   std::move(lotteryType),
                           std::move(gameplay), enabled,    position, std::string(bytes->begin(), bytes->end()),
                           revision,       createdAt,       updatedAt};
}

// ---- Account custom plans -------------------------------------------------------------------------

AccountCustomPlan AccountCustomPlan::settingParticipating(bool value, kit::Instant at) const {
  AccountCustomPlan changed = *this;
  changed.participating = value;
  changed.updatedAt = at;
  return changed;
}

kit::json::Value toJson(const AccountCustomPlanRow& value) {
  return kit::json::ObjectWriter()
      .field("selectionCode", value.selectionCode)
      .field("oddsText", value.oddsText)
      .field("realAmountText", value.realAmountText)
      .field("virtualAmountText", value.virtualAmountText)
      .take();
}

void fromJson(const kit::json::Value& value, AccountCustomPlanRow& out) {
  const kit::json::ObjectReader r(value);
  out = AccountCustomPlanRow{r.required<std::string>("selectionCode"), r.required<std::string>("oddsText"),
                             r.required<std::string>("realAmountText"), r.required<std::string>("virtualAmountText")};
}

kit::json::Value toJson(const AccountCustomPlanSingleBallRow& value) {
  return kit::json::ObjectWriter()
      .field("itemKey", value.itemKey)
      .field("oddsText", value.oddsText)
      .field("realAmountText", value.realAmountText)
      .field("virtualAmountText", value.virtualAmountText)
      .take();
}

void fromJson(const kit::json::Value& value, AccountCustomPlanSingleBallRow& out) {
  const kit::json::ObjectReader r(value);
  out = AccountCustomPlanSingleBallRow{r.required<std::string>("itemKey"), r.required<std::string>("oddsText"),
                                       r.required<std::string>("realAmountText"),
                                       r.required<std::string>("virtualAmountText")};
}

kit::json::Value toJson(const AccountCustomPlan& value) {
  return kit::json::ObjectWriter()
      .field("id", value.id)
      .field("name", value.name)
      .field("lotteryType", value.lotteryType)
      .field("gameplay", value.gameplay)
      .field("participating", value.participating)
      .field("createdAt", Since2001{value.createdAt})
      .field("updatedAt", Since2001{value.updatedAt})
      .field("rows", value.rows)
      .field("singleBallRows", value.singleBallRows)
      .field("periodText", value.periodText)
      .take();
}

void fromJson(const kit::json::Value& value, AccountCustomPlan& out) {
  const kit::json::ObjectReader r(value);
  out.id = r.required<std::string>("id");
  out.name = r.required<std::string>("name");
  out.lotteryType = r.required<std::string>("lotteryType");
  out.gameplay = r.required<std::string>("gameplay");
  out.participating = r.required<bool>("participating");
  out.createdAt = r.required<Since2001>("createdAt").instant;
  out.updatedAt = r.required<Since2001>("updatedAt").instant;
  out.rows = r.required<std::vector<AccountCustomPlanRow>>("rows");
  out.singleBallRows = r.optional<std::vector<AccountCustomPlanSingleBallRow>>("singleBallRows").value_or(
      std::vector<AccountCustomPlanSingleBallRow>{});
  out.periodText = r.required<std::string>("periodText");
}

}  // namespace orv::assistant
