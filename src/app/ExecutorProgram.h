#pragma once

// The program's own parts of the executor root: the scheduler model with the desktop's account
// browsers, session probe and low-quota notices, blocking file work on the service's pool, everything
// else on the main thread and the system clock, and the factory hub server list carried with the
// program (if the build was given one).

#include <filesystem>
#include <optional>

#include "executor/ExecutorRoot.h"
#include "kit/Asio.h"

namespace orv::app {

// The factory "hub-servers.json" beside the program (the build folder) or in its installed data
// folder (<prefix>/share/orvane28-scheduler); none when the build carries none.
std::optional<std::filesystem::path> bundledHubServers();

// The root's options for the program on `support` (none: the user's data folder). `blockingPool`:
// the executor of the pool for blocking file work; it must outlive the root.
executor::ExecutorRoot::Options programRootOptions(std::optional<std::filesystem::path> support,
                                                   asio::any_io_executor blockingPool);

}  // namespace orv::app
