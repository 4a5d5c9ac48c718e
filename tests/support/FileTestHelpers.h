#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "kit/FileError.h"

namespace orv::test {

// Small helpers for tests that check files on disk, bypassing the code under test.
std::string slurp(const std::filesystem::path& path);
void spit(const std::filesystem::path& path, const std::string& bytes);
// The names in a folder.
std::set<std::string> listFolder(const std::filesystem::path& folder);
// Permission bits of a path (not following a symbolic link).
unsigned modeOf(const std::filesystem::path& path);

// The case of the FileError that `action` throws; no value when it throws none.
template <class Action>
std::optional<kit::FileErrorCode> fileErrorOf(Action&& action) {
  try {
    action();
  } catch (const kit::FileError& error) {
    return error.fileCode();
  }
  return std::nullopt;
}

// Sets the process umask for its lifetime.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(previous_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t previous_;
};

}  // namespace orv::test
