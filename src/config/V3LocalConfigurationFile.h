#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "config/V3LocalConfigurationSnapshot.h"
#include "kit/FileLock.h"
#include "kit/FileSystem.h"

namespace orv::config {

// The configuration document on disk: an owner-only folder, the file "configuration-v1.json" holding
// {"payload","payloadSHA256","schemaVersion":1} around the snapshot's JSON, and "configuration.lock".
// Every operation blocks and throws V3LocalConfigurationException; files that fail a check are
// reported and left as they are, never repaired.
class V3LocalConfigurationFile {
 public:
  V3LocalConfigurationFile() = delete;

  static constexpr std::uint64_t kMaximumFileSize = 67'108'864;  // 64 MiB, read and written
  static constexpr std::size_t kReadBufferSize = 16'384;
  static constexpr std::size_t kMaximumOrphans = 1024;
  static constexpr std::string_view kLockFileName = "configuration.lock";
  static constexpr std::string_view kTemporaryPrefix = ".configuration-";
  static constexpr std::string_view kTemporarySuffix = ".tmp";
  // How long a mutation waits for another holder of the lock before it gives up (persistenceFailed).
  static constexpr std::chrono::seconds kLockDeadline{30};

  // Answers whether the folder's entries are durable, given the open folder's descriptor.
  using DirectorySync = std::function<bool(int directoryFd)>;
  // fsync of the folder through `fs`: true exactly when it succeeds.
  static DirectorySync standardDirectorySync(kit::FileSystem& fs = kit::FileSystem::real());

  // Creates the folder and its missing parents (0700), refuses a path through a symbolic link, and
  // leaves the folder a directory of the real user with mode exactly 0700 (tightening it if needed).
  static void prepareDirectory(const std::filesystem::path& directory, kit::FileSystem& fs = kit::FileSystem::real());

  // Holds the exclusive lock on `lockFile` (a single-link 0600 regular file of the real user, created
  // when missing) while `body` runs. A holder that keeps it past `deadline` fails the call.
  template <class Body>
  static auto withLock(const std::filesystem::path& lockFile, Body&& body, kit::FileSystem& fs = kit::FileSystem::real(),
                       std::chrono::steady_clock::duration deadline = kLockDeadline) {
    kit::FileLock lock = acquireLock(lockFile, fs, deadline);
    return body();
  }
  static kit::FileLock acquireLock(const std::filesystem::path& lockFile, kit::FileSystem& fs,
                                   std::chrono::steady_clock::duration deadline = kLockDeadline);

  // Opens, checks, reads, verifies, decodes and validates the document.
  static V3LocalConfigurationSnapshot read(const std::filesystem::path& file, kit::FileSystem& fs = kit::FileSystem::real());

  // Writes the document atomically (exclusive temporary, fsync, rename, folder sync) and reads it
  // back. Fails with persistenceUncertain when everything held but the folder sync did not.
  static void persist(const V3LocalConfigurationSnapshot& snapshot, const std::filesystem::path& file,
                      const DirectorySync& directorySync, kit::FileSystem& fs = kit::FileSystem::real());

  // fstat of an open file: a single-link regular file of the real user, mode 0600, at most 64 MiB.
  static kit::FileStatus checkedFileInfo(int fd, kit::FileSystem& fs = kit::FileSystem::real());
  // Every byte up to the end, refusing more than `maximum`.
  static std::string readAll(int fd, std::uint64_t maximum, kit::FileSystem& fs = kit::FileSystem::real());
  static void writeAll(std::string_view data, int fd, kit::FileSystem& fs = kit::FileSystem::real());
  // Removes temporaries left by interrupted writes (".configuration-*.tmp"); none when there are
  // more than 1024 of them.
  static void cleanupOrphans(int directoryFd, kit::FileSystem& fs = kit::FileSystem::real());

  // The bytes of the file for a snapshot: sorted keys, compact, "/" written as "\/".
  static std::string encodeFile(const V3LocalConfigurationSnapshot& snapshot);
  static std::string encodePayload(const V3LocalConfigurationSnapshot& snapshot);
  // The envelope and payload checks of `read` on bytes already read (no validation of the document).
  static V3LocalConfigurationSnapshot decodeFile(std::string_view bytes);

  // Whether two status records describe the same, unchanged file.
  static bool unchanged(const kit::FileStatus& a, const kit::FileStatus& b);
};

}  // namespace orv::config
