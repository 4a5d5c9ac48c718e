#pragma once

// The data root of an executor built for the older two-folder layout: on its first start the older
// scheduler and distributor folders are copied into it whole, and the data root appears only once the
// copy is complete.

#include <filesystem>

#include "kit/FileSystem.h"
#include "kit/Uuid.h"

namespace orv::executor::ExecutorMigration {

// The user to whom migrated single-user data belongs, the same on every machine.
const kit::Uuid& user();

// Returns support/"Orvane28SplitExecutor". When nothing is there yet, first copies
// "Orvane28SplitScheduler" and "Orvane28SplitDistributor" (those present) with the marker
// "migration-complete" into a staging folder and renames it into place. Throws kit::FileError; the
// staging folder is removed on every way out and the older folders are never changed.
std::filesystem::path prepare(const std::filesystem::path& support, kit::FileSystem& fs = kit::FileSystem::real());

}  // namespace orv::executor::ExecutorMigration
