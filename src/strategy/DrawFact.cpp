#include "strategy/DrawFact.h"

#include "strategy/ContractJson.h"

namespace orv::strategy {

kit::json::Value toJson(const DrawFact& fact) {
  kit::json::Value drawnAt;
  try {
    drawnAt = detail::instantToJson(fact.drawnAt);
  } catch (const kit::json::Error& e) {
    throw e.inKey("drawnAt");
  }
  return kit::json::ObjectWriter()
      .field("period", fact.period)
      .field("drawnAt", drawnAt)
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
