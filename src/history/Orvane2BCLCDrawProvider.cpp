#include "history/Orvane2BCLCDrawProvider.h"

#include <stdexcept>
#include <utility>

#include "history/Orvane2Draw.h"

namespace orv::history {

kit::Uuid Orvane2BCLCDrawProvider::bclcSourceID() {
  static const kit::Uuid id = *kit::Uuid::parse("BC1C0000-0000-0000-0000-000000000001");
  return id;
}

Orvane2BCLCDrawProvider::Orvane2BCLCDrawProvider(kit::Uuid accountID, Orvane2BCLCClient client,
                                                 SlotTime currentSlotTime, std::shared_ptr<Orvane2HistoryStore> store,
                                                 kit::Clock& clock)
    : accountID_(accountID),
      client_(std::move(client)),
      currentSlotTime_(std::move(currentSlotTime)),
      store_(std::move(store)),
      clock_(&clock) {
  if (!currentSlotTime_) throw std::invalid_argument("Orvane2BCLCDrawProvider needs a slot clock");
}

asio::awaitable<std::optional<foundation::Orvane28DrawSample>> Orvane2BCLCDrawProvider::fetchLatestDraw() {
  const BCLCNextDraw latest = co_await client_.fetchLatest();
  const Orvane2Draw draw = Orvane2Converter::compute(latest.numbers);
  const kit::Instant slotTime = co_await currentSlotTime_();

  if (store_) {
    Orvane2HistoryRecord record;
    record.period = latest.period;
    record.openAt = slotTime;
    record.bizDay = Orvane2BizDay::string(slotTime, Orvane2BizDay::shanghaiCalendar());
    record.raw20 = latest.numbers;
    record.draw = draw;
    record.source = "live";
    const Orvane2InsertReport report = co_await store_->insertChecked({std::move(record)});
    if (!report.conflictPeriods.empty()) throw Orvane2HistoryWriteConflict(report.conflictPeriods, "live-provider");
  }

  co_return foundation::Orvane28DrawSample{accountID_, std::to_string(latest.period), draw.resultText(), slotTime,
                                           clock_->now()};
}

}  // namespace orv::history
