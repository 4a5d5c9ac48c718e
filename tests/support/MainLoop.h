#pragma once

// The GLib main loop turned by a display test until something holds.

#include "support/Patience.h"

#include <glib.h>

#include <chrono>
#include <functional>

namespace orv::test {

// Runs the main loop until `condition` holds or `limit` passes (real time: pages and windows take
// what the machine gives them). A short ticker wakes the loop so that the condition is seen even when
// nothing else happens.
inline bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kPatience) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  guint ticker = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool met = condition();
  while (!met && std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, TRUE);
    met = condition();
  }
  g_source_remove(ticker);
  return met;
}

// Lets the loop turn for a while (to see that nothing more happens).
inline void runFor(std::chrono::milliseconds span) { (void)runUntil([] { return false; }, span); }

}  // namespace orv::test
