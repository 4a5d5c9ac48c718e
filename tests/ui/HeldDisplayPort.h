#pragma once

// A homepage display port for display tests: the test feeds snapshots through `source`, and every
// command the views send is recorded in `sent` and then held until the test releases it, so a test
// can look at a view while its command is still in flight.

#include <algorithm>
#include <memory>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "executor/HomepageDisplayConnection.h"
#include "executor/HomepageUICommand.h"
#include "kit/Channel.h"
#include "kit/LatestValueStream.h"

namespace orv::ui::testing {

struct HeldDisplayPort {
  std::shared_ptr<kit::LatestValueStream<executor::HomepageDisplaySnapshot>> source =
      std::make_shared<kit::LatestValueStream<executor::HomepageDisplaySnapshot>>();
  std::shared_ptr<std::vector<executor::HomepageUICommand>> sent =
      std::make_shared<std::vector<executor::HomepageUICommand>>();
  std::shared_ptr<kit::Channel<bool>> releases = std::make_shared<kit::Channel<bool>>();

  executor::HomepageDisplayConnection connection() const {
    auto feed = source;
    auto list = sent;
    auto gate = releases;
    return executor::HomepageDisplayConnection::fixed(
        std::nullopt, true, [feed] { return executor::HomepageDisplaySnapshotStream::latest(feed); }, std::nullopt,
        [list, gate](executor::HomepageUICommand command) -> boost::asio::awaitable<void> {
          list->push_back(command);
          co_await gate->receive();
        });
  }
  // Lets the oldest held command finish.
  void release() { releases->trySend(true); }
  long count(const executor::HomepageUICommand& command) const {
    return std::count(sent->begin(), sent->end(), command);
  }
};

}  // namespace orv::ui::testing
