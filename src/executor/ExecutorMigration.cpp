#include "executor/ExecutorMigration.h"

#include <fcntl.h>

#include <string>
#include <system_error>
#include <vector>

#include "kit/FileError.h"
#include "kit/FileHandle.h"
#include "kit/Files.h"

namespace orv::executor::ExecutorMigration {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTarget = "Orvane28SplitExecutor";
constexpr const char* kOlderFolders[] = {"Orvane28SplitScheduler", "Orvane28SplitDistributor"};
constexpr const char* kMarker = "migration-complete";

void check(int result, const fs::path& path, std::string_view operation) {
  if (result < 0) throw kit::FileError::fromSystem(-result, path, operation);
}

void writeAll(kit::FileSystem& files, int fd, const char* data, std::size_t size, const fs::path& path) {
  while (size > 0) {
    const auto written = files.write(fd, data, size);
    if (written == -EINTR) continue;
    check(static_cast<int>(written < 0 ? written : 0), path, "write");
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void copyFile(kit::FileSystem& files, const fs::path& from, const fs::path& to, unsigned mode) {
  kit::FileHandle source(files, files.open(from, O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0));
  check(source.fd(), from, "open");
  kit::FileHandle target(files, files.open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777u));
  check(target.fd(), to, "open");
  std::vector<char> buffer(1 << 16);
  while (true) {
    const auto got = files.read(source.fd(), buffer.data(), buffer.size());
    if (got == -EINTR) continue;
    check(static_cast<int>(got < 0 ? got : 0), from, "read");
    if (got == 0) break;
    writeAll(files, target.fd(), buffer.data(), static_cast<std::size_t>(got), to);
  }
  check(target.close(), to, "close");
}

// The whole tree under `from` (a folder) to the new folder `to`, file modes kept.
void copyTree(kit::FileSystem& files, const fs::path& from, const fs::path& to) {
  check(files.mkdir(to, 0700), to, "mkdir");
  kit::FileHandle folder(files, files.open(from, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW, 0));
  check(folder.fd(), from, "open");
  std::vector<std::string> names;
  check(files.listDirectory(folder.fd(), names), from, "listDirectory");
  for (const auto& name : names) {
    kit::FileStatus status;
    check(files.statAt(folder.fd(), name, status, false), from / name, "statAt");
    switch (status.type) {
      case kit::FileType::directory:
        copyTree(files, from / name, to / name);
        break;
      case kit::FileType::regular:
        copyFile(files, from / name, to / name, status.mode);
        break;
      case kit::FileType::symlink: {
        std::error_code error;
        fs::copy_symlink(from / name, to / name, error);
        if (error) throw kit::FileError::fromSystem(error.value(), from / name, "copy_symlink");
        break;
      }
      case kit::FileType::other:
        break;  // sockets and pipes hold no data to carry over
    }
  }
}

void writeMarker(kit::FileSystem& files, const fs::path& path) {
  kit::FileHandle marker(files, files.open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  check(marker.fd(), path, "open");
  writeAll(files, marker.fd(), "1", 1, path);
  check(marker.close(), path, "close");
}

// Removes the staging folder at the end, whatever happened; a failure to remove it is ignored.
struct StagingCleanup {
  fs::path path;
  ~StagingCleanup() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

}  // namespace

const kit::Uuid& user() {
  static const kit::Uuid fixed = *kit::Uuid::parse("00000000-0000-4000-8000-000000000028");
  return fixed;
}

fs::path prepare(const fs::path& support, kit::FileSystem& files) {
  const fs::path target = support / kTarget;
  kit::FileStatus existing;
  if (files.stat(target, existing, false) == 0) return target;

  const fs::path staging = support / (".executor-migration-" + kit::Uuid::random().upperString());
  kit::ensureDirectory(support, files);
  check(files.mkdir(staging, 0700), staging, "mkdir");
  StagingCleanup cleanup{staging};
  for (const char* name : kOlderFolders) {
    kit::FileStatus status;
    if (files.stat(support / name, status, true) != 0 || status.type != kit::FileType::directory) continue;
    copyTree(files, support / name, staging / name);
  }
  writeMarker(files, staging / kMarker);
  check(files.renameNoReplace(staging, target), target, "rename");
  cleanup.path.clear();
  return target;
}

}  // namespace orv::executor::ExecutorMigration
