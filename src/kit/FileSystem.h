#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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
  flock,
  openAt,
  statAt,
  renameAt,
  unlinkAt,
  listDirectory,
  readAcl,
  rmdir,
  mkdirAt
};

std::string_view toString(FileOp op);

enum class FileType { regular, directory, symlink, other };

// A point in time of a file's status record, as the kernel keeps it.
struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  friend bool operator==(const FileTime&, const FileTime&) = default;
};

struct FileStatus {
  FileType type = FileType::other;
  std::uint64_t size = 0;
  unsigned mode = 0;  // permission bits only
  std::uint32_t owner = 0;  // user ID
  std::uint32_t group = 0;
  std::uint64_t links = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  FileTime modified;
  FileTime changed;  // status change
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
  // Removes an empty folder. Not pure, for the same reason as renameNoReplace: the default makes the
  // system call.
  virtual int rmdir(const std::filesystem::path& path);
  virtual int mkdir(const std::filesystem::path& path, unsigned mode) = 0;
  // flock(2): LOCK_EX / LOCK_SH / LOCK_UN, optionally with LOCK_NB.
  virtual int flock(int fd, int operation) = 0;

  // Calls relative to an open folder descriptor; `name` is one entry of that folder.
  virtual int openAt(int dirFd, const std::string& name, int flags, unsigned mode) = 0;
  virtual int statAt(int dirFd, const std::string& name, FileStatus& status, bool followSymlinks) = 0;
  // mkdirat(2): creates the folder `name` in the open folder with `mode` (less the umask).
  virtual int mkdirAt(int dirFd, const std::string& name, unsigned mode) = 0;
  virtual int renameAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to) = 0;
  virtual int unlinkAt(int dirFd, const std::string& name) = 0;
  // The names in the open folder, without "." and "..", in no particular order. Leaves `dirFd` open.
  virtual int listDirectory(int dirFd, std::vector<std::string>& names) = 0;
  // Whether the open file carries an access ACL with entries (the "system.posix_acl_access" attribute):
  // 1 when it does, 0 when it has none or the file system keeps none.
  virtual int hasExtendedAcl(int fd) = 0;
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
  int openAt(int dirFd, const std::string& name, int flags, unsigned mode) override;
  int statAt(int dirFd, const std::string& name, FileStatus& status, bool followSymlinks) override;
  int mkdirAt(int dirFd, const std::string& name, unsigned mode) override;
  int renameAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to) override;
  int unlinkAt(int dirFd, const std::string& name) override;
  int listDirectory(int dirFd, std::vector<std::string>& names) override;
  int hasExtendedAcl(int fd) override;
};

}  // namespace orv::kit
