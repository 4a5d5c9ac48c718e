#include "kit/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <thread>

#include "kit/FileError.h"

namespace orv::kit {

namespace {

constexpr auto kFirstPause = std::chrono::milliseconds(1);
constexpr auto kLongestPause = std::chrono::milliseconds(25);

FileHandle openLockFile(const std::filesystem::path& lockFile, FileSystem& fs) {
  int fd;
  do {
    fd = fs.open(lockFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  } while (fd == -EINTR);
  if (fd < 0) throw FileError::fromSystem(-fd, lockFile, toString(FileOp::open));
  return FileHandle(fs, fd);
}

// True when locked, false when another holder has the lock.
bool tryLock(const FileHandle& file, const std::filesystem::path& lockFile, FileLock::Mode mode,
             FileSystem& fs) {
  const int operation = (mode == FileLock::Mode::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  int rc;
  do {
    rc = fs.flock(file.fd(), operation);
  } while (rc == -EINTR);
  if (rc == 0) return true;
  if (rc == -EWOULDBLOCK) return false;
  throw FileError::fromSystem(-rc, lockFile, toString(FileOp::flock));
}

}  // namespace

FileLock FileLock::acquire(const std::filesystem::path& lockFile, std::chrono::steady_clock::duration timeout,
                           Mode mode, FileSystem& fs) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  FileHandle file = openLockFile(lockFile, fs);
  std::chrono::steady_clock::duration pause = kFirstPause;
  while (!tryLock(file, lockFile, mode, fs)) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) throw FileError(FileErrorCode::lockTimeout, lockFile, toString(FileOp::flock));
    std::this_thread::sleep_for(std::min(pause, deadline - now));
    pause = std::min<std::chrono::steady_clock::duration>(pause * 2, kLongestPause);
  }
  return FileLock(lockFile, std::move(file));
}

std::optional<FileLock> FileLock::tryAcquire(const std::filesystem::path& lockFile, Mode mode,
                                             FileSystem& fs) {
  FileHandle file = openLockFile(lockFile, fs);
  if (!tryLock(file, lockFile, mode, fs)) return std::nullopt;
  return FileLock(lockFile, std::move(file));
}

}  // namespace orv::kit
