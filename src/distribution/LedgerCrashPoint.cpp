#include "distribution/LedgerCrashPoint.h"

#include <atomic>

namespace orv::distribution::LedgerCrashPoint {

namespace {
std::atomic<Hook> installed{nullptr};
}  // namespace

void install(Hook hook) noexcept { installed.store(hook, std::memory_order_release); }

void reach(std::string_view point) noexcept {
  if (const Hook hook = installed.load(std::memory_order_acquire)) hook(point);
}

}  // namespace orv::distribution::LedgerCrashPoint
