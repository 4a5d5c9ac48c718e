#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "foundation/Orvane28DrawCollectionCoordinator.h"
#include "history/BCLCTransport.h"
#include "history/Orvane2HistoryStore.h"
#include "kit/Clock.h"
#include "kit/Instant.h"
#include "kit/Uuid.h"

namespace orv::history {

// The keno results as one source of draw samples. Each call fetches the latest draw, converts it,
// files it in the store (when there is one) as a "live" draw and reports it under `accountID`. The
// open time and business day come from the caller's slot clock, not from the keno answer.
//
// Immutable once built; calls may run concurrently (the store serialises its own writes).
class Orvane2BCLCDrawProvider final : public foundation::Orvane28DrawSampleProvider {
 public:
  // The instant of the current draw slot; callable from any task.
  using SlotTime = std::function<asio::awaitable<kit::Instant>()>;

  // The identifier of the keno source.
  static kit::Uuid bclcSourceID();

  // `store` may be null: nothing is filed then. `clock` stamps each sample's receipt.
  Orvane2BCLCDrawProvider(kit::Uuid accountID, Orvane2BCLCClient client, SlotTime currentSlotTime,
                          std::shared_ptr<Orvane2HistoryStore> store, kit::Clock& clock = kit::SystemClock::instance());

  kit::Uuid accountID() const override { return accountID_; }

  // Always a sample when it returns. Throws the client's transport and parse errors, the converter's
  // failure (before the slot time is asked and nothing stored), the store's error, or
  // Orvane2HistoryWriteConflict("live-provider") when the period is stored with other numbers (the
  // stored draw kept). A period stored with the same numbers is no failure.
  asio::awaitable<std::optional<foundation::Orvane28DrawSample>> fetchLatestDraw() override;

 private:
  kit::Uuid accountID_;
  Orvane2BCLCClient client_;
  SlotTime currentSlotTime_;
  std::shared_ptr<Orvane2HistoryStore> store_;
  kit::Clock* clock_;
};

}  // namespace orv::history
