#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "kit/FileError.h"
#include "kit/FileSystem.h"

namespace orv::test {

// The real file system, except for the faults a test asks for: a named operation fails with an errno
// (on its n-th call from now, or on every call), and writes may be cut short to test callers' loops.
class FaultyFileSystem : public kit::PosixFileSystem {
 public:
  // Makes the next call of `op` fail with `error` after `skip` calls that succeed. With `always`, every
  // later call fails too.
  void fail(kit::FileOp op, int error, int skip = 0, bool always = false);
  // Writes and reads transfer at most `bytes` bytes per call.
  void limitTransfers(std::size_t bytes) { transferLimit_ = bytes; }
  // How many times `op` has been called (failed calls included).
  int calls(kit::FileOp op) const;

  int open(const std::filesystem::path& path, int flags, unsigned mode) override;
  int close(int fd) override;
  std::int64_t read(int fd, void* buffer, std::size_t size) override;
  std::int64_t write(int fd, const void* data, std::size_t size) override;
  int fsync(int fd) override;
  int fsyncDirectory(const std::filesystem::path& folder) override;
  int stat(const std::filesystem::path& path, kit::FileStatus& status, bool followSymlinks) override;
  int fstat(int fd, kit::FileStatus& status) override;
  int fchmod(int fd, unsigned mode) override;
  int chmod(const std::filesystem::path& path, unsigned mode) override;
  int rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) override;
  int unlink(const std::filesystem::path& path) override;
  int rmdir(const std::filesystem::path& path) override;
  int mkdir(const std::filesystem::path& path, unsigned mode) override;
  int flock(int fd, int operation) override;
  int openAt(int dirFd, const std::string& name, int flags, unsigned mode) override;
  int statAt(int dirFd, const std::string& name, kit::FileStatus& status, bool followSymlinks) override;
  int mkdirAt(int dirFd, const std::string& name, unsigned mode) override;
  int renameAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to) override;
  int unlinkAt(int dirFd, const std::string& name) override;
  int listDirectory(int dirFd, std::vector<std::string>& names) override;
  int hasExtendedAcl(int fd) override;
  // Makes every file report an access ACL with entries (tests run where setfacl may be missing).
  void reportExtendedAcl(bool on) { reportAcl_ = on; }

 private:
  struct Fault {
    int error;
    int skip;
    bool always;
  };
  // The errno that this call of `op` must fail with, if any; counts the call.
  std::optional<int> injected(kit::FileOp op);

  std::map<kit::FileOp, Fault> faults_;
  std::map<kit::FileOp, int> calls_;
  std::size_t transferLimit_ = 0;
  bool reportAcl_ = false;
};

// A failure to inject and the case it must be reported as.
struct InjectedFault {
  kit::FileOp op;
  int error;
  kit::FileErrorCode expected;
};

// Injects `fault` into `fs`, runs `action`, and checks that it throws the FileError that names the
// fault: its case, the failed operation and the errno.
void expectFault(FaultyFileSystem& fs, const InjectedFault& fault, const std::function<void()>& action);

}  // namespace orv::test
