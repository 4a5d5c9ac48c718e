#include "kit/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/xattr.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orv::kit {

std::string_view toString(FileOp op) {
  switch (op) {
    case FileOp::open:
      return "open";
    case FileOp::close:
      return "close";
    case FileOp::read:
      return "read";
    case FileOp::write:
      return "write";
    case FileOp::fsync:
      return "fsync";
    case FileOp::fsyncDirectory:
      return "fsyncDirectory";
    case FileOp::stat:
      return "stat";
    case FileOp::fstat:
      return "fstat";
    case FileOp::fchmod:
      return "fchmod";
    case FileOp::chmod:
      return "chmod";
    case FileOp::rename:
      return "rename";
    case FileOp::unlink:
      return "unlink";
    case FileOp::mkdir:
      return "mkdir";
    case FileOp::flock:
      return "flock";
    case FileOp::openAt:
      return "openat";
    case FileOp::statAt:
      return "fstatat";
    case FileOp::renameAt:
      return "renameat";
    case FileOp::unlinkAt:
      return "unlinkat";
    case FileOp::listDirectory:
      return "readdir";
    case FileOp::readAcl:
      return "fgetxattr";
    case FileOp::rmdir:
      return "rmdir";
    case FileOp::mkdirAt:
      return "mkdirat";
  }
  return "unknown";
}

FileSystem& FileSystem::real() {
  static PosixFileSystem instance;
  return instance;
}

namespace {

int result(int value) { return value < 0 ? -errno : value; }

void fill(const struct ::stat& raw, FileStatus& status) {
  if (S_ISREG(raw.st_mode)) {
    status.type = FileType::regular;
  } else if (S_ISDIR(raw.st_mode)) {
    status.type = FileType::directory;
  } else if (S_ISLNK(raw.st_mode)) {
    status.type = FileType::symlink;
  } else {
    status.type = FileType::other;
  }
  status.size = raw.st_size < 0 ? 0 : static_cast<std::uint64_t>(raw.st_size);
  status.mode = raw.st_mode & 07777;
  status.owner = raw.st_uid;
  status.group = raw.st_gid;
  status.links = raw.st_nlink;
  status.device = raw.st_dev;
  status.inode = raw.st_ino;
  status.modified = FileTime{raw.st_mtim.tv_sec, raw.st_mtim.tv_nsec};
  status.changed = FileTime{raw.st_ctim.tv_sec, raw.st_ctim.tv_nsec};
}

}  // namespace

int PosixFileSystem::open(const std::filesystem::path& path, int flags, unsigned mode) {
  return result(::open(path.c_str(), flags, static_cast<mode_t>(mode)));
}

int PosixFileSystem::close(int fd) {
  // Linux releases the descriptor even when close reports EINTR: never retry.
  const int rc = ::close(fd);
  return rc < 0 && errno != EINTR ? -errno : 0;
}

std::int64_t PosixFileSystem::read(int fd, void* buffer, std::size_t size) {
  const ssize_t n = ::read(fd, buffer, size);
  return n < 0 ? -errno : n;
}

std::int64_t PosixFileSystem::write(int fd, const void* data, std::size_t size) {
  const ssize_t n = ::write(fd, data, size);
  return n < 0 ? -errno : n;
}

int PosixFileSystem::fsync(int fd) { return result(::fsync(fd)); }

int PosixFileSystem::fsyncDirectory(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  int rc = ::fsync(fd);
  const int error = rc < 0 ? errno : 0;
  ::close(fd);
  // Some file systems cannot sync a folder; their entries are as durable as they get.
  if (error == EINVAL || error == ENOTSUP) return 0;
  return -error;
}

int PosixFileSystem::stat(const std::filesystem::path& path, FileStatus& status, bool followSymlinks) {
  struct ::stat raw {};
  const int rc = followSymlinks ? ::stat(path.c_str(), &raw) : ::lstat(path.c_str(), &raw);
  if (rc < 0) return -errno;
  fill(raw, status);
  return 0;
}

int PosixFileSystem::fstat(int fd, FileStatus& status) {
  struct ::stat raw {};
  if (::fstat(fd, &raw) < 0) return -errno;
  fill(raw, status);
  return 0;
}

int PosixFileSystem::fchmod(int fd, unsigned mode) { return result(::fchmod(fd, static_cast<mode_t>(mode))); }

int PosixFileSystem::chmod(const std::filesystem::path& path, unsigned mode) {
  return result(::chmod(path.c_str(), static_cast<mode_t>(mode)));
}

int PosixFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return result(::rename(from.c_str(), to.c_str()));
}

int FileSystem::renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  return result(::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
}

int PosixFileSystem::unlink(const std::filesystem::path& path) { return result(::unlink(path.c_str())); }

int FileSystem::rmdir(const std::filesystem::path& path) { return result(::rmdir(path.c_str())); }

int PosixFileSystem::mkdir(const std::filesystem::path& path, unsigned mode) {
  return result(::mkdir(path.c_str(), static_cast<mode_t>(mode)));
}

int PosixFileSystem::flock(int fd, int operation) { return result(::flock(fd, operation)); }

int PosixFileSystem::openAt(int dirFd, const std::string& name, int flags, unsigned mode) {
  return result(::openat(dirFd, name.c_str(), flags, static_cast<mode_t>(mode)));
}

int PosixFileSystem::statAt(int dirFd, const std::string& name, FileStatus& status, bool followSymlinks) {
  struct ::stat raw {};
  if (::fstatat(dirFd, name.c_str(), &raw, followSymlinks ? 0 : AT_SYMLINK_NOFOLLOW) < 0) return -errno;
  fill(raw, status);
  return 0;
}

int PosixFileSystem::mkdirAt(int dirFd, const std::string& name, unsigned mode) {
  return result(::mkdirat(dirFd, name.c_str(), static_cast<mode_t>(mode)));
}

int PosixFileSystem::renameAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to) {
  return result(::renameat(fromDirFd, from.c_str(), toDirFd, to.c_str()));
}

int PosixFileSystem::unlinkAt(int dirFd, const std::string& name) {
  return result(::unlinkat(dirFd, name.c_str(), 0));
}

int PosixFileSystem::listDirectory(int dirFd, std::vector<std::string>& names) {
  // fdopendir takes the descriptor it is given; a duplicate leaves the caller's own open.
  const int copy = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return -errno;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    const int error = errno;
    ::close(copy);
    return -error;
  }
  ::rewinddir(dir);  // the duplicate shares its position with the caller's descriptor
  names.clear();
  int error = 0;
  while (true) {
    errno = 0;
    const struct dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  return -error;
}

int PosixFileSystem::hasExtendedAcl(int fd) {
  // The attribute holds a 4-byte header and 8 bytes per entry; it exists only for an ACL that says
  // more than the permission bits.
  const ssize_t size = ::fgetxattr(fd, "system.posix_acl_access", nullptr, 0);
  if (size < 0) {
    if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP) return 0;
    return -errno;
  }
  return size > 4 ? 1 : 0;
}

}  // namespace orv::kit
