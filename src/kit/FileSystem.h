#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace orv::kit {

// The system calls that the file layer makes, each with a name, so that a test can make one of them fail.
enum class FileOp {
  open,
  close,
  read,
  write,
  fsync,
  fsyncDirectory,
  stat,
  fstat,
  fchmod,
  chmod,
  rename,
  unlink,
  mkdir,
  flock
};

std::string_view toString(FileOp op);

enum class FileType { regular, directory, symlink, other };

struct FileStatus {
  FileType type = FileType::other;
  std::uint64_t size = 0;
  unsigned mode = 0;  // permission bits only
};

// The file operations seam. The real implementation calls POSIX; tests replace it to inject faults that
// cannot be provoked for real (tests run as root, where a read-only folder does not stop a write).
// Every call returns a non-negative result, or the negated errno on failure. `open`, `read` and `write`
// may be interrupted (-EINTR) and `read`/`write` may transfer fewer bytes than asked: callers loop.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The process-wide POSIX implementation.
  static FileSystem& real();

  virtual int open(const std::filesystem::path& path, int flags, unsigned mode) = 0;
  virtual int close(int fd) = 0;
  virtual std::int64_t read(int fd, void* buffer, std::size_t size) = 0;
  virtual std::int64_t write(int fd, const void* data, std::size_t size) = 0;
  virtual int fsync(int fd) = 0;
  // Makes a folder's entries (a rename, a new file) durable.
  virtual int fsyncDirectory(const std::filesystem::path& folder) = 0;
  virtual int stat(const std::filesystem::path& path, FileStatus& status, bool followSymlinks) = 0;
  virtual int fstat(int fd, FileStatus& status) = 0;
  virtual int fchmod(int fd, unsigned mode) = 0;
  virtual int chmod(const std::filesystem::path& path, unsigned mode) = 0;
  virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  // A rename that never replaces: fails with -EEXIST when `to` exists (renameat2 RENAME_NOREPLACE).
  // Fault injection counts it as a rename. Not pure, so that a seam written before it still builds:
  // the default makes the system call.
  virtual int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
  virtual int unlink(const std::filesystem::path& path) = 0;
  virtual int mkdir(const std::filesystem::path& path, unsigned mode) = 0;
  // flock(2): LOCK_EX / LOCK_SH / LOCK_UN, optionally with LOCK_NB.
  virtual int flock(int fd, int operation) = 0;
};

// The POSIX implementation, for a fake that passes most calls through.
class PosixFileSystem : public FileSystem {
 public:
  int open(const std::filesystem::path& path, int flags, unsigned mode) override;
  int close(int fd) override;
  std::int64_t read(int fd, void* buffer, std::size_t size) override;
  std::int64_t write(int fd, const void* data, std::size_t size) override;
  int fsync(int fd) override;
  int fsyncDirectory(const std::filesystem::path& folder) override;
  int stat(const std::filesystem::path& path, FileStatus& status, bool followSymlinks) override;
  int fstat(int fd, FileStatus& status) override;
  int fchmod(int fd, unsigned mode) override;
  int chmod(const std::filesystem::path& path, unsigned mode) override;
  int rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  int unlink(const std::filesystem::path& path) override;
  int mkdir(const std::filesystem::path& path, unsigned mode) override;
  int flock(int fd, int operation) override;
};

}  // namespace orv::kit
