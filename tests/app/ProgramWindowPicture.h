#pragma once

// A window's pixels as an X server holds them, for tests that drive the built program from outside
// and must know when a window has been drawn or a sheet has come over it. Xlib stays inside the .cpp:
// its macros (None, Status, Bool, Window, ...) must not reach the tests compiled in one batch.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orv::app {

struct ProgramPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  bool empty() const { return pixels.empty(); }
  // Something is drawn: not one colour all over.
  bool drawn() const {
    for (const auto pixel : pixels) {
      if (pixel != pixels.front()) return true;
    }
    return false;
  }
  // The share of pixels that differ from `other` (1 when the sizes differ or nothing was read).
  double changeFrom(const ProgramPicture& other) const {
    if (width != other.width || height != other.height || pixels.empty()) return 1.0;
    std::size_t changed = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) changed += pixels[i] != other.pixels[i] ? 1 : 0;
    return static_cast<double>(changed) / static_cast<double>(pixels.size());
  }
};

// The window (its id in decimal, as xdotool prints it) on `display` (":N"). Empty when it cannot be
// read: not mapped, gone, or the display refused.
ProgramPicture readProgramPicture(const std::string& display, const std::string& window);

// Writes the picture as a PNG file (for a failure's report); false when it could not.
bool writeProgramPicture(const ProgramPicture& picture, const std::string& path);

}  // namespace orv::app
