// Linked into every display test program: GLib and GTK warnings and criticals fail their test.

#include "support/GlibLogCheck.h"

namespace {

[[maybe_unused]] const bool glibLogCheckInstalled = [] {
  orv::test::gliblog::install();
  return true;
}();

}  // namespace
