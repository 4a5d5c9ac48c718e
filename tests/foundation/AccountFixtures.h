#pragma once

// Builders of account configuration and feature values for tests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/AccountFeatureRoute.h"
#include "foundation/RedactedAccountRuntimeSnapshot.h"
#include "kit/Instant.h"

namespace orv::foundation::fixtures {

// A fixed instant, 2025-01-01T00:00:00Z.
inline constexpr kit::Instant kT0 = kit::Instant::fromSecondsSince1970(1735689600);

// The error of type E that `f` throws, or none when it throws nothing.
template <class E, class F>
std::optional<E> thrown(F&& f) {
  try {
    f();
  } catch (const E& error) {
    return error;
  }
  return std::nullopt;
}

inline AccountInstanceID instance(std::string_view text = "account-000001") {
  return AccountInstanceID::validating(text);
}

inline AccountConfigurationRevision revision(std::uint64_t value) {
  return AccountConfigurationRevision::validating(value);
}

inline AccountFeatureRoute route(std::uint64_t configurationRevision, std::uint64_t browserGeneration,
                                 std::string_view id = "account-000001") {
  return AccountFeatureRoute{instance(id), revision(configurationRevision),
                             AccountBrowserGeneration::validating(browserGeneration)};
}

inline RedactedAccountRuntimeSnapshot runtimeSnapshot(const AccountInstanceID& id,
                                                      std::uint64_t configurationRevision,
                                                      kit::Instant observedAt,
                                                      std::optional<std::string> period = "3300123") {
  return RedactedAccountRuntimeSnapshot{id,           revision(configurationRevision),
                                        std::nullopt, std::nullopt,
                                        std::nullopt, std::move(period),
                                        std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt,
                                        observedAt};
}

}  // namespace orv::foundation::fixtures
