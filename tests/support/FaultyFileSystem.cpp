#include "support/FaultyFileSystem.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace orv::test {

using kit::FileOp;

void FaultyFileSystem::fail(FileOp op, int error, int skip, bool always) {
  faults_[op] = Fault{error, skip, always};
}

int FaultyFileSystem::calls(FileOp op) const {
  const auto found = calls_.find(op);
  return found == calls_.end() ? 0 : found->second;
}

std::optional<int> FaultyFileSystem::injected(FileOp op) {
  ++calls_[op];
  const auto found = faults_.find(op);
  if (found == faults_.end()) return std::nullopt;
  Fault& fault = found->second;
  if (fault.skip > 0) {
    --fault.skip;
    return std::nullopt;
  }
  const int error = fault.error;
  if (!fault.always) faults_.erase(found);
  return error;
}

int FaultyFileSystem::open(const std::filesystem::path& path, int flags, unsigned mode) {
  if (auto error = injected(FileOp::open)) return -*error;
  return PosixFileSystem::open(path, flags, mode);
}

int FaultyFileSystem::close(int fd) {
  if (auto error = injected(FileOp::close)) {
    ::close(fd);  // as on Linux: the descriptor is gone even when close reports an error
    return -*error;
  }
  return PosixFileSystem::close(fd);
}

std::int64_t FaultyFileSystem::read(int fd, void* buffer, std::size_t size) {
  if (auto error = injected(FileOp::read)) return -*error;
  return PosixFileSystem::read(fd, buffer, transferLimit_ > 0 ? std::min(size, transferLimit_) : size);
}

std::int64_t FaultyFileSystem::write(int fd, const void* data, std::size_t size) {
  if (auto error = injected(FileOp::write)) return -*error;
  return PosixFileSystem::write(fd, data, transferLimit_ > 0 ? std::min(size, transferLimit_) : size);
}

int FaultyFileSystem::fsync(int fd) {
  if (auto error = injected(FileOp::fsync)) return -*error;
  return PosixFileSystem::fsync(fd);
}

int FaultyFileSystem::fsyncDirectory(const std::filesystem::path& folder) {
  if (auto error = injected(FileOp::fsyncDirectory)) return -*error;
  return PosixFileSystem::fsyncDirectory(folder);
}

int FaultyFileSystem::stat(const std::filesystem::path& path, kit::FileStatus& status, bool followSymlinks) {
  if (auto error = injected(FileOp::stat)) return -*error;
  return PosixFileSystem::stat(path, status, followSymlinks);
}

int FaultyFileSystem::fstat(int fd, kit::FileStatus& status) {
  if (auto error = injected(FileOp::fstat)) return -*error;
  return PosixFileSystem::fstat(fd, status);
}

int FaultyFileSystem::fchmod(int fd, unsigned mode) {
  if (auto error = injected(FileOp::fchmod)) return -*error;
  return PosixFileSystem::fchmod(fd, mode);
}

int FaultyFileSystem::chmod(const std::filesystem::path& path, unsigned mode) {
  if (auto error = injected(FileOp::chmod)) return -*error;
  return PosixFileSystem::chmod(path, mode);
}

int FaultyFileSystem::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto error = injected(FileOp::rename)) return -*error;
  return PosixFileSystem::rename(from, to);
}

int FaultyFileSystem::renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (auto error = injected(FileOp::rename)) return -*error;
  return PosixFileSystem::renameNoReplace(from, to);
}

int FaultyFileSystem::rmdir(const std::filesystem::path& path) {
  if (auto error = injected(FileOp::rmdir)) return -*error;
  return PosixFileSystem::rmdir(path);
}

int FaultyFileSystem::unlink(const std::filesystem::path& path) {
  if (auto error = injected(FileOp::unlink)) return -*error;
  return PosixFileSystem::unlink(path);
}

int FaultyFileSystem::mkdir(const std::filesystem::path& path, unsigned mode) {
  if (auto error = injected(FileOp::mkdir)) return -*error;
  return PosixFileSystem::mkdir(path, mode);
}

int FaultyFileSystem::flock(int fd, int operation) {
  if (auto error = injected(FileOp::flock)) return -*error;
  return PosixFileSystem::flock(fd, operation);
}

int FaultyFileSystem::openAt(int dirFd, const std::string& name, int flags, unsigned mode) {
  if (auto error = injected(FileOp::openAt)) return -*error;
  return PosixFileSystem::openAt(dirFd, name, flags, mode);
}

int FaultyFileSystem::statAt(int dirFd, const std::string& name, kit::FileStatus& status, bool followSymlinks) {
  if (auto error = injected(FileOp::statAt)) return -*error;
  return PosixFileSystem::statAt(dirFd, name, status, followSymlinks);
}

int FaultyFileSystem::mkdirAt(int dirFd, const std::string& name, unsigned mode) {
  if (auto error = injected(FileOp::mkdirAt)) return -*error;
  return PosixFileSystem::mkdirAt(dirFd, name, mode);
}

int FaultyFileSystem::renameAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to) {
  if (auto error = injected(FileOp::renameAt)) return -*error;
  return PosixFileSystem::renameAt(fromDirFd, from, toDirFd, to);
}

int FaultyFileSystem::unlinkAt(int dirFd, const std::string& name) {
  if (auto error = injected(FileOp::unlinkAt)) return -*error;
  return PosixFileSystem::unlinkAt(dirFd, name);
}

int FaultyFileSystem::listDirectory(int dirFd, std::vector<std::string>& names) {
  if (auto error = injected(FileOp::listDirectory)) return -*error;
  return PosixFileSystem::listDirectory(dirFd, names);
}

int FaultyFileSystem::hasExtendedAcl(int fd) {
  if (auto error = injected(FileOp::readAcl)) return -*error;
  if (reportAcl_) return 1;
  return PosixFileSystem::hasExtendedAcl(fd);
}

void expectFault(FaultyFileSystem& fs, const InjectedFault& fault, const std::function<void()>& action) {
  const std::string op(kit::toString(fault.op));
  fs.fail(fault.op, fault.error);
  try {
    action();
    ADD_FAILURE() << "no error from a failed " << op;
  } catch (const kit::FileError& error) {
    EXPECT_EQ(error.fileCode(), fault.expected) << op;
    EXPECT_EQ(error.operation(), op);
    EXPECT_EQ(error.systemError(), fault.error) << op;
  }
}

}  // namespace orv::test
