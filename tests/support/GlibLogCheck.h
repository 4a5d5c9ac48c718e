#pragma once

// In the display test programs, every GLib or GTK warning and critical fails the test that caused it.
// A log writer (installed before main() by tests/support/entry) records each message of level WARNING
// or CRITICAL from the GLib, GLib-GObject, GLib-GIO, Gdk, Gtk, Gsk, Pango and WebKit domains, prints it
// as GLib would, and the test fails at its end with the list. The messages that come from the system
// and not from this program are named, each with its reason, in tests/support/glib-log-allow.txt (the
// file that ORV_GLIB_LOG_ALLOW names instead, if set).

#include <string>
#include <vector>

namespace orv::test::gliblog {

struct Message {
  std::string domain;
  std::string level;  // "WARNING" or "CRITICAL"
  std::string text;
};

// Installs the writer and the check at each test's end; later calls do nothing.
void install();
// The messages recorded since the running test began (allowed ones are not recorded).
std::vector<Message> recorded();

}  // namespace orv::test::gliblog
