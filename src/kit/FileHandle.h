#pragma once

#include <utility>

#include "kit/FileSystem.h"

namespace orv::kit {

// An open file descriptor, closed through its FileSystem when the handle goes away.
class FileHandle {
 public:
  FileHandle() = default;
  FileHandle(FileSystem& fs, int fd) : fs_(&fs), fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fs_(other.fs_), fd_(std::exchange(other.fd_, -1)) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      reset();
      fs_ = other.fs_;
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { reset(); }

  int fd() const noexcept { return fd_; }
  bool isOpen() const noexcept { return fd_ >= 0; }

  // Closes now and returns the result of close (0 or -errno), for callers that must know that the
  // data reached the file system.
  int close() noexcept { return fd_ < 0 ? 0 : fs_->close(std::exchange(fd_, -1)); }
  void reset() noexcept { (void)close(); }

 private:
  FileSystem* fs_ = nullptr;
  int fd_ = -1;
};

}  // namespace orv::kit
