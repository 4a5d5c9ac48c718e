#include "kit/Files.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "kit/FileError.h"
#include "kit/FileHandle.h"

namespace orv::kit {

namespace {

constexpr unsigned kFolderMode = 0700;
constexpr std::size_t kReadChunk = 64 * 1024;

FileHandle openForReading(const std::filesystem::path& path, FileSystem& fs) {
  // O_NONBLOCK: opening a pipe must not wait for a writer; fstat refuses it afterwards.
  const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int fd;
  do {
    fd = fs.open(path, flags, 0);
  } while (fd == -EINTR);
  if (fd < 0) throw FileError::fromSystem(-fd, path, toString(FileOp::open));
  return FileHandle(fs, fd);
}

std::string readOpenFile(const FileHandle& file, const std::filesystem::path& path, std::size_t maxBytes,
                         FileSystem& fs) {
  FileStatus status;
  if (const int rc = fs.fstat(file.fd(), status); rc < 0) {
    throw FileError::fromSystem(-rc, path, toString(FileOp::fstat));
  }
  if (status.type != FileType::regular) {
    throw FileError(FileErrorCode::notRegularFile, path, toString(FileOp::fstat));
  }
  if (status.size > maxBytes) throw FileError(FileErrorCode::tooLarge, path, toString(FileOp::fstat));

  // The file may grow while it is read: read at most one byte past the cap to notice.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(status.size));
  std::vector<char> chunk(std::min(kReadChunk, maxBytes + 1));
  while (true) {
    const std::size_t want = std::min(chunk.size(), maxBytes + 1 - bytes.size());
    const std::int64_t n = fs.read(file.fd(), chunk.data(), want);
    if (n == -EINTR) continue;
    if (n < 0) throw FileError::fromSystem(static_cast<int>(-n), path, toString(FileOp::read));
    if (n == 0) break;
    bytes.append(chunk.data(), static_cast<std::size_t>(n));
    if (bytes.size() > maxBytes) throw FileError(FileErrorCode::tooLarge, path, toString(FileOp::read));
  }
  return bytes;
}

// Makes one folder of mode 0700 if it is missing; else checks that it is a folder, and with
// `refuseSymlink` that it is not a symbolic link to one.
void ensureOneDirectory(const std::filesystem::path& folder, bool refuseSymlink, FileSystem& fs) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    FileStatus status;
    const int rc = fs.stat(folder, status, !refuseSymlink);
    if (rc == 0) {
      if (status.type == FileType::symlink) {
        throw FileError(FileErrorCode::symlinkRefused, folder, toString(FileOp::stat));
      }
      if (status.type != FileType::directory) {
        throw FileError(FileErrorCode::notDirectory, folder, toString(FileOp::stat));
      }
      return;
    }
    if (rc != -ENOENT) throw FileError::fromSystem(-rc, folder, toString(FileOp::stat));

    const int made = fs.mkdir(folder, kFolderMode);
    if (made == -EEXIST) continue;  // made by someone else meanwhile: check what it is
    if (made < 0) throw FileError::fromSystem(-made, folder, toString(FileOp::mkdir));
    // The umask may have taken bits away; the mode is exactly 0700 either way.
    if (const int changed = fs.chmod(folder, kFolderMode); changed < 0) {
      throw FileError::fromSystem(-changed, folder, toString(FileOp::chmod));
    }
    return;
  }
  throw FileError(FileErrorCode::ioFailed, folder, toString(FileOp::mkdir), EEXIST);
}

}  // namespace

std::string readFile(const std::filesystem::path& path, std::size_t maxBytes, FileSystem& fs) {
  const FileHandle file = openForReading(path, fs);
  return readOpenFile(file, path, maxBytes, fs);
}

std::optional<std::string> readFileIfPresent(const std::filesystem::path& path, std::size_t maxBytes,
                                             FileSystem& fs) {
  try {
    return readFile(path, maxBytes, fs);
  } catch (const FileError& error) {
    if (error.fileCode() == FileErrorCode::missing) return std::nullopt;
    throw;
  }
}

void ensureDirectory(const std::filesystem::path& folder, FileSystem& fs) {
  std::vector<std::filesystem::path> parts;
  for (const auto& part : folder) {
    if (!part.empty()) parts.push_back(part);  // a trailing separator gives an empty last part
  }
  if (parts.empty()) throw FileError(FileErrorCode::invalidPath, folder, toString(FileOp::mkdir));

  std::filesystem::path current;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    current /= parts[i];
    if (current == current.root_path()) continue;
    ensureOneDirectory(current, /*refuseSymlink=*/i + 1 == parts.size(), fs);
  }
}

std::filesystem::path ensureDirectoryBelow(const std::filesystem::path& base,
                                           const std::filesystem::path& relative, FileSystem& fs) {
  std::vector<std::filesystem::path> names;
  for (const auto& part : relative) names.push_back(part);
  const bool plain = !names.empty() && !relative.has_root_path() &&
                     std::all_of(names.begin(), names.end(), [](const std::filesystem::path& name) {
                       const std::string& text = name.native();
                       return !text.empty() && text != "." && text != ".." &&
                              text.find('\0') == std::string::npos && text.find('/') == std::string::npos;
                     });
  if (!plain) throw FileError(FileErrorCode::invalidPath, relative, toString(FileOp::mkdir));

  ensureDirectory(base, fs);
  std::filesystem::path current = base;
  for (const auto& name : names) {
    current /= name;
    ensureOneDirectory(current, /*refuseSymlink=*/true, fs);
  }
  return current;
}

}  // namespace orv::kit
