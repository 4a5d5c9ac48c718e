#include "kit/AtomicFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "kit/FileError.h"
#include "kit/FileHandle.h"

namespace orv::kit {

namespace {

constexpr unsigned kFileMode = 0600;
constexpr int kNameAttempts = 16;

std::filesystem::path folderOf(const std::filesystem::path& target) {
  const auto folder = target.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

std::string randomSuffix() {
  std::uint64_t value = 0;
  if (::getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
    static std::atomic<std::uint64_t> counter{0};
    value = (static_cast<std::uint64_t>(::getpid()) << 40) ^
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
            ++counter;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(16, '0');
  for (char& c : text) {
    c = kHex[value & 0xf];
    value >>= 4;
  }
  return text;
}

// Removes the temporary file unless the rename has consumed it.
class TemporaryFile {
 public:
  TemporaryFile(FileSystem& fs, std::filesystem::path path) : fs_(fs), path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!renamed_) (void)fs_.unlink(path_);
  }
  const std::filesystem::path& path() const { return path_; }
  void markRenamed() { renamed_ = true; }

 private:
  FileSystem& fs_;
  std::filesystem::path path_;
  bool renamed_ = false;
};

void check(int rc, const std::filesystem::path& path, FileOp op) {
  if (rc < 0) throw FileError::fromSystem(-rc, path, toString(op));
}

void refuseUnsuitableTarget(const std::filesystem::path& target, FileSystem& fs) {
  FileStatus status;
  const int rc = fs.stat(target, status, /*followSymlinks=*/false);
  if (rc == -ENOENT) return;
  check(rc, target, FileOp::stat);
  if (status.type == FileType::symlink) {
    throw FileError(FileErrorCode::symlinkRefused, target, toString(FileOp::stat));
  }
  if (status.type != FileType::regular) {
    throw FileError(FileErrorCode::notRegularFile, target, toString(FileOp::stat));
  }
}

}  // namespace

std::string AtomicFile::temporaryPrefix(const std::filesystem::path& target) {
  return "." + target.filename().string() + ".tmp-";
}

void AtomicFile::write(const std::filesystem::path& target, std::string_view bytes, FileSystem& fs) {
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") {
    throw FileError(FileErrorCode::invalidPath, target, toString(FileOp::open));
  }
  refuseUnsuitableTarget(target, fs);

  const std::filesystem::path folder = folderOf(target);
  const std::string prefix = temporaryPrefix(target);
  std::filesystem::path temporaryPath;
  int fd = -EEXIST;
  for (int attempt = 0; attempt < kNameAttempts && (fd == -EEXIST || fd == -EINTR); ++attempt) {
    temporaryPath = folder / (prefix + randomSuffix());
    fd = fs.open(temporaryPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  }
  check(fd, temporaryPath, FileOp::open);
  TemporaryFile temporary(fs, temporaryPath);
  FileHandle file(fs, fd);

  // The umask may have taken bits away; the mode is exactly 0600 either way.
  check(fs.fchmod(file.fd(), kFileMode), temporaryPath, FileOp::fchmod);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const std::int64_t n = fs.write(file.fd(), bytes.data() + written, bytes.size() - written);
    if (n == -EINTR) continue;
    if (n < 0) check(static_cast<int>(n), temporaryPath, FileOp::write);
    if (n == 0) throw FileError(FileErrorCode::ioFailed, temporaryPath, toString(FileOp::write));
    written += static_cast<std::size_t>(n);
  }
  check(fs.fsync(file.fd()), temporaryPath, FileOp::fsync);
  check(file.close(), temporaryPath, FileOp::close);

  check(fs.rename(temporaryPath, target), target, FileOp::rename);
  temporary.markRenamed();
  check(fs.fsyncDirectory(folder), folder, FileOp::fsyncDirectory);
}

std::size_t AtomicFile::removeStaleTemporaries(const std::filesystem::path& target, FileSystem& fs) {
  const std::string prefix = temporaryPrefix(target);
  const std::filesystem::path folder = folderOf(target);
  std::size_t removed = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.size() != prefix.size() + 16 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const int rc = fs.unlink(entry->path());
    if (rc == -ENOENT) continue;
    check(rc, entry->path(), FileOp::unlink);
    ++removed;
  }
  if (error) throw FileError::fromSystem(error.value(), folder, "readdir");
  return removed;
}

}  // namespace orv::kit
