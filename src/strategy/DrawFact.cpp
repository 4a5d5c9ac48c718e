#include "strategy/DrawFact.h"

#include "strategy/ContractJson.h"

namespace orv::strategy {

kit::json::Value toJson(const DrawFact& fact) {
  return kit::json::ObjectWriter()
      .field("period", fact.period)
      .field("drawnAt", detail::instantToJson(fact.drawnAt))
      .field("values", fact.values)
      .take();
}

DrawFact fromJson(const kit::json::Value& json, kit::json::Tag<DrawFact>) {
  const kit::json::ObjectReader reader(json);
  return DrawFact{reader.required<foundation::PeriodID>("period"),
                  detail::requiredMember(reader, "drawnAt", detail::instantFromJson),
                  reader.required<std::vector<std::int64_t>>("values")};
}

}  // namespace orv::strategy
