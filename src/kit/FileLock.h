#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include "kit/FileHandle.h"
#include "kit/FileSystem.h"

namespace orv::kit {

// An flock() on a lock file, respected by every process that locks the same file. Waiting has a
// deadline, never an endless wait; the lock is released when the object goes away. Blocking: the
// actor layer calls it on its blocking pool.
class FileLock {
 public:
  enum class Mode { exclusive, shared };

  // Opens or creates `lockFile` (mode 0600, not through a symbolic link) and locks it, trying again with
  // a short back-off until `timeout` has passed. Throws FileError: lockTimeout when another holder kept
  // the lock, or the case of the failed open or flock.
  static FileLock acquire(const std::filesystem::path& lockFile, std::chrono::steady_clock::duration timeout,
                          Mode mode = Mode::exclusive, FileSystem& fs = FileSystem::real());

  // One attempt: no value when another holder has the lock.
  static std::optional<FileLock> tryAcquire(const std::filesystem::path& lockFile,
                                            Mode mode = Mode::exclusive, FileSystem& fs = FileSystem::real());

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;
  ~FileLock() = default;  // closing the descriptor releases the lock

  // Releases the lock now; later calls do nothing.
  void release() noexcept { file_.reset(); }
  bool isHeld() const noexcept { return file_.isOpen(); }
  // The locked descriptor, for callers that check the lock file itself (owner, mode, links).
  int fd() const noexcept { return file_.fd(); }
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  FileLock(std::filesystem::path path, FileHandle file) : path_(std::move(path)), file_(std::move(file)) {}

  std::filesystem::path path_;
  FileHandle file_;
};

}  // namespace orv::kit
