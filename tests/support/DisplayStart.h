#pragma once

// GTK started on the test's display, checked. A display server busy with many test programs at once may
// refuse a connection for a moment; GTK (4.8) counts itself initialised after a first gtk_init_check()
// that opened no display and answers true to every later one, so asking GTK again proves nothing. The
// display is asked again here, by opening it, for a bounded time; without one the test fails with the
// display's name, instead of crashing on GTK's first use of a display that is not there.

#include <gtk/gtk.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace orv::test {

inline constexpr std::chrono::seconds kDisplayOpenLimit{30};

// Starts GTK with a default display, or throws std::runtime_error naming the display.
inline void startGtkOnDisplay(std::chrono::milliseconds limit = kDisplayOpenLimit) {
  static std::string failure;
  static bool started = false;
  if (started) return;
  if (!failure.empty()) throw std::runtime_error(failure);
  // The program names itself before GTK starts; a test program does the same (GTK's recent-files list,
  // which a file panel writes to, wants an application name).
  if (g_get_prgname() == nullptr) g_set_prgname(program_invocation_short_name);
  if (!gtk_init_check()) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    GdkDisplay* display = nullptr;
    while (display == nullptr && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      display = gdk_display_open(nullptr);
    }
    if (display != nullptr) gdk_display_manager_set_default_display(gdk_display_manager_get(), display);
  }
  if (gdk_display_get_default() == nullptr) {
    const char* name = std::getenv("DISPLAY");
    failure = std::string("cannot open the display \"") + (name != nullptr ? name : "") + "\" (tried for " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
              " s): GTK has no display to start on";
    throw std::runtime_error(failure);
  }
  started = true;
}

}  // namespace orv::test
