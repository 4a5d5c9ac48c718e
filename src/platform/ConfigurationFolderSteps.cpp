#include "platform/ConfigurationFolderSteps.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "kit/AtomicFile.h"
#include "kit/FileError.h"
#include "kit/Files.h"

namespace orv::platform::folder_steps {
namespace {

constexpr std::size_t kLargestCopiedFile = 256 * 1024 * 1024;

[[noreturn]] void failStep(int rc, const std::filesystem::path& path, kit::FileOp op) {
  throw kit::FileError::fromSystem(-rc, path, kit::toString(op));
}

}  // namespace

bool existsAt(const std::filesystem::path& path, kit::FileSystem& fs) {
  kit::FileStatus status;
  return fs.stat(path, status, false) == 0;
}

bool isFolder(const std::filesystem::path& path, kit::FileSystem& fs) {
  kit::FileStatus status;
  return fs.stat(path, status, false) == 0 && status.type == kit::FileType::directory;
}

std::vector<std::string> list(const std::filesystem::path& folder, kit::FileSystem& fs) {
  int fd = -EINTR;
  while (fd == -EINTR) fd = fs.open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW, 0);
  if (fd < 0) failStep(fd, folder, kit::FileOp::open);
  std::vector<std::string> names;
  const int rc = fs.listDirectory(fd, names);
  fs.close(fd);
  if (rc < 0) failStep(rc, folder, kit::FileOp::listDirectory);
  std::sort(names.begin(), names.end());
  return names;
}

void makeFolders(const std::filesystem::path& folder, kit::FileSystem& fs) {
  kit::ensureDirectory(folder, fs);
}

void removeTree(const std::filesystem::path& path, kit::FileSystem& fs) {
  kit::FileStatus status;
  const int rc = fs.stat(path, status, false);
  if (rc == -ENOENT) return;
  if (rc < 0) failStep(rc, path, kit::FileOp::stat);
  if (status.type != kit::FileType::directory) {
    const int removed = fs.unlink(path);
    if (removed < 0 && removed != -ENOENT) failStep(removed, path, kit::FileOp::unlink);
    return;
  }
  for (const auto& name : list(path, fs)) removeTree(path / name, fs);
  const int removed = fs.rmdir(path);
  if (removed < 0 && removed != -ENOENT) failStep(removed, path, kit::FileOp::rmdir);
}

void copyTree(const std::filesystem::path& from, const std::filesystem::path& to, kit::FileSystem& fs,
              const std::function<void()>& afterFile) {
  const int made = fs.mkdir(to, 0700);
  if (made < 0) failStep(made, to, kit::FileOp::mkdir);
  for (const auto& name : list(from, fs)) {
    kit::FileStatus status;
    const int rc = fs.stat(from / name, status, false);
    if (rc < 0) failStep(rc, from / name, kit::FileOp::stat);
    if (status.type == kit::FileType::directory) {
      copyTree(from / name, to / name, fs, afterFile);
    } else if (status.type == kit::FileType::regular) {
      kit::AtomicFile::write(to / name, kit::readFile(from / name, kLargestCopiedFile, fs), fs);
      if (afterFile) afterFile();
    }
  }
}

void move(const std::filesystem::path& from, const std::filesystem::path& to, kit::FileSystem& fs) {
  const int rc = fs.renameNoReplace(from, to);
  if (rc < 0) failStep(rc, to, kit::FileOp::rename);
  const int toParent = fs.fsyncDirectory(to.parent_path());
  if (toParent < 0) failStep(toParent, to.parent_path(), kit::FileOp::fsyncDirectory);
  if (from.parent_path() != to.parent_path()) {
    const int fromParent = fs.fsyncDirectory(from.parent_path());
    if (fromParent < 0) failStep(fromParent, from.parent_path(), kit::FileOp::fsyncDirectory);
  }
}

}  // namespace orv::platform::folder_steps
