#include "config/V3LocalConfigurationFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

#include "config/V3LocalConfigurationError.h"
#include "config/V3LocalConfigurationIdentity.h"
#include "config/V3LocalConfigurationValidation.h"
#include "kit/Base64.h"
#include "kit/Crypto.h"
#include "kit/FileError.h"
#include "kit/FileHandle.h"
#include "kit/Json.h"
#include "kit/Uuid.h"

namespace orv::config {

namespace {

using kit::FileHandle;
using kit::FileStatus;
using kit::FileSystem;
using kit::FileType;

[[noreturn]] void fileFail(V3LocalConfigurationError error) { throw V3LocalConfigurationException(error); }
[[noreturn]] void filePersistenceFailed() { fileFail(V3LocalConfigurationError::persistenceFailed); }

int fileRetryOpen(const std::function<int()>& open) {
  int fd;
  do {
    fd = open();
  } while (fd == -EINTR);
  return fd;
}

FileHandle fileOpenDirectory(const std::filesystem::path& directory, FileSystem& fs) {
  const int fd = fileRetryOpen([&] { return fs.open(directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0); });
  if (fd < 0) filePersistenceFailed();
  return FileHandle(fs, fd);
}

std::string parentName(const std::filesystem::path& file) { return file.filename().string(); }

// The platform encoder writes "/" inside strings as "\/"; outside strings JSON has no "/".
void appendEscapingSlashes(std::string& out, std::string_view text) {
  std::size_t from = 0;
  for (std::size_t slash = text.find('/'); slash != std::string_view::npos; slash = text.find('/', from)) {
    out.append(text, from, slash - from);
    out += "\\/";
    from = slash + 1;
  }
  out.append(text, from);
}

std::string escapeSlashes(const std::string& json) {
  std::string out;
  out.reserve(json.size() + json.size() / 16);
  appendEscapingSlashes(out, json);
  return out;
}

std::string writeSorted(const kit::json::Value& value) {
  return escapeSlashes(kit::json::write(value, kit::json::WriteOptions{.indent = false, .sortKeys = true}));
}

// A JSON failure becomes corruptStorage; the configuration's own errors pass unchanged.
template <class F>
auto fileDecoding(F&& f) {
  try {
    return f();
  } catch (const V3LocalConfigurationException&) {
    throw;
  } catch (const std::exception&) {
    fileFail(V3LocalConfigurationError::corruptStorage);
  }
}

}  // namespace

V3LocalConfigurationFile::DirectorySync V3LocalConfigurationFile::standardDirectorySync(FileSystem& fs) {
  return [&fs](int directoryFd) { return fs.fsync(directoryFd) == 0; };
}

void V3LocalConfigurationFile::prepareDirectory(const std::filesystem::path& directory, FileSystem& fs) {
  const std::filesystem::path path = std::filesystem::absolute(directory).lexically_normal();
  std::filesystem::path partial;
  for (const auto& part : path) {
    if (part.empty()) continue;
    partial /= part;
    FileStatus status;
    const int rc = fs.stat(partial, status, false);
    if (rc == -ENOENT) {
      const int made = fs.mkdir(partial, 0700);
      if (made < 0 && made != -EEXIST) filePersistenceFailed();
    } else if (rc < 0) {
      filePersistenceFailed();
    }
  }
  // No component may be a symbolic link: the resolved path must be the path as given.
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(path, error);
  std::filesystem::path expected = path;
  if (!expected.has_filename()) expected = expected.parent_path();
  if (error || resolved != expected) filePersistenceFailed();
  FileStatus status;
  if (fs.stat(path, status, true) < 0 || status.type != FileType::directory) filePersistenceFailed();
  if (fs.chmod(path, 0700) < 0) filePersistenceFailed();
  if (fs.stat(path, status, false) < 0 || status.type != FileType::directory || status.owner != ::getuid() ||
      (status.mode & 0777) != 0700) {
    filePersistenceFailed();
  }
}

kit::FileLock V3LocalConfigurationFile::acquireLock(const std::filesystem::path& lockFile, FileSystem& fs,
                                                    std::chrono::steady_clock::duration deadline) {
  std::optional<kit::FileLock> lock;
  try {
    lock.emplace(kit::FileLock::acquire(lockFile, deadline, kit::FileLock::Mode::exclusive, fs));
  } catch (const kit::Error&) {
    filePersistenceFailed();
  }
  FileStatus status;
  if (fs.fstat(lock->fd(), status) < 0 || status.type != FileType::regular || status.owner != ::getuid() ||
      status.links != 1 || (status.mode & 0777) != 0600) {
    filePersistenceFailed();
  }
  return std::move(*lock);
}

FileStatus V3LocalConfigurationFile::checkedFileInfo(int fd, FileSystem& fs) {
  FileStatus status;
  if (fs.fstat(fd, status) < 0 || status.type != FileType::regular || status.owner != ::getuid() ||
      status.links != 1 || (status.mode & 0777) != 0600 || status.size > kMaximumFileSize) {
    filePersistenceFailed();
  }
  return status;
}

std::string V3LocalConfigurationFile::readAll(int fd, std::uint64_t maximum, FileSystem& fs) {
  std::string result;
  FileStatus status;
  if (fs.fstat(fd, status) == 0 && status.size <= maximum) result.reserve(static_cast<std::size_t>(status.size));
  std::vector<char> buffer(kReadBufferSize);
  while (true) {
    const std::int64_t n = fs.read(fd, buffer.data(), buffer.size());
    if (n == -EINTR) continue;
    if (n < 0) filePersistenceFailed();
    if (n == 0) return result;
    if (result.size() + static_cast<std::uint64_t>(n) > maximum) filePersistenceFailed();
    result.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

void V3LocalConfigurationFile::writeAll(std::string_view data, int fd, FileSystem& fs) {
  std::size_t written = 0;
  while (written < data.size()) {
    const std::int64_t n = fs.write(fd, data.data() + written, data.size() - written);
    if (n == -EINTR) continue;
    if (n <= 0) filePersistenceFailed();
    written += static_cast<std::size_t>(n);
  }
}

void V3LocalConfigurationFile::cleanupOrphans(int directoryFd, FileSystem& fs) {
  std::vector<std::string> names;
  if (fs.listDirectory(directoryFd, names) < 0) filePersistenceFailed();
  std::vector<std::string> orphans;
  for (auto& name : names) {
    if (name.size() >= kTemporaryPrefix.size() + kTemporarySuffix.size() && name.starts_with(kTemporaryPrefix) &&
        name.ends_with(kTemporarySuffix)) {
      orphans.push_back(std::move(name));
    }
  }
  std::sort(orphans.begin(), orphans.end());
  if (orphans.size() > kMaximumOrphans) filePersistenceFailed();
  for (const auto& name : orphans) {
    const int rc = fs.unlinkAt(directoryFd, name);
    if (rc < 0 && rc != -ENOENT) filePersistenceFailed();
  }
}

bool V3LocalConfigurationFile::unchanged(const FileStatus& a, const FileStatus& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.links == b.links &&
         a.modified == b.modified && a.changed == b.changed;
}

std::string V3LocalConfigurationFile::encodePayload(const V3LocalConfigurationSnapshot& snapshot) {
  try {
    return writeSorted(kit::json::encode(snapshot));
  } catch (const V3LocalConfigurationException&) {
    throw;
  } catch (const std::exception&) {
    filePersistenceFailed();
  }
}

std::string V3LocalConfigurationFile::encodeFile(const V3LocalConfigurationSnapshot& snapshot) {
  const std::string payload = encodePayload(snapshot);
  const std::string encoded = kit::base64::encode(std::string_view(payload));
  // The envelope as the sorted, compact encoder writes it, put together directly: its one large
  // value is the Base64 text, whose only character that JSON escapes here is "/".
  std::string out;
  out.reserve(encoded.size() + encoded.size() / 32 + 128);
  out += R"({"payload":")";
  appendEscapingSlashes(out, encoded);
  out += R"(","payloadSHA256":")";
  out += kit::crypto::sha256Hex(payload);
  out += R"(","schemaVersion":)";
  out += std::to_string(V3LocalConfigurationIdentity::schemaVersion);
  out += '}';
  return out;
}

V3LocalConfigurationSnapshot V3LocalConfigurationFile::decodeFile(std::string_view bytes) {
  struct Envelope {
    std::int64_t schemaVersion;
    std::string payload;
    std::string digest;
  };
  const Envelope envelope = fileDecoding([&] {
    const kit::json::Value value = kit::json::parse(bytes);
    if (!value.isObject()) throw kit::Error("not_an_object");
    const std::int64_t version = value.at("schemaVersion").asInt64();
    const auto payload = kit::base64::decode(value.at("payload").asString());
    if (!payload) throw kit::Error("payload_not_base64");
    return Envelope{version, std::string(payload->begin(), payload->end()), value.at("payloadSHA256").asString()};
  });
  if (envelope.schemaVersion != V3LocalConfigurationIdentity::schemaVersion) {
    fileFail(V3LocalConfigurationError::unsupportedSchema);
  }
  if (kit::crypto::sha256Hex(envelope.payload) != envelope.digest) fileFail(V3LocalConfigurationError::corruptStorage);
  return fileDecoding([&] { return kit::json::decode<V3LocalConfigurationSnapshot>(kit::json::parse(envelope.payload)); });
}

V3LocalConfigurationSnapshot V3LocalConfigurationFile::read(const std::filesystem::path& file, FileSystem& fs) {
  std::string bytes;
  {
    FileHandle directory = fileOpenDirectory(file.parent_path(), fs);
    const int fd = fileRetryOpen(
        [&] { return fs.openAt(directory.fd(), parentName(file), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0); });
    if (fd < 0) filePersistenceFailed();
    FileHandle handle(fs, fd);
    const FileStatus before = checkedFileInfo(fd, fs);
    bytes = readAll(fd, kMaximumFileSize, fs);
    const FileStatus after = checkedFileInfo(fd, fs);
    if (!unchanged(before, after)) filePersistenceFailed();
  }
  V3LocalConfigurationSnapshot snapshot = decodeFile(bytes);
  validateConfiguration(snapshot);
  return snapshot;
}

void V3LocalConfigurationFile::persist(const V3LocalConfigurationSnapshot& snapshot, const std::filesystem::path& file,
                                       const DirectorySync& directorySync, FileSystem& fs) {
  const std::string bytes = encodeFile(snapshot);
  const std::string name = parentName(file);
  FileHandle directory = fileOpenDirectory(file.parent_path(), fs);
  cleanupOrphans(directory.fd(), fs);

  FileStatus existing;
  const int found = fs.statAt(directory.fd(), name, existing, false);
  if (found == 0) {
    const int fd = fileRetryOpen([&] { return fs.openAt(directory.fd(), name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0); });
    if (fd < 0) filePersistenceFailed();
    FileHandle current(fs, fd);
    checkedFileInfo(fd, fs);
  } else if (found != -ENOENT) {
    filePersistenceFailed();
  }

  const std::string temporary =
      std::string(kTemporaryPrefix) + kit::Uuid::random().lowerString() + std::string(kTemporarySuffix);
  const int fd = fileRetryOpen([&] {
    return fs.openAt(directory.fd(), temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  });
  if (fd < 0) filePersistenceFailed();
  FileHandle handle(fs, fd);
  try {
    if (fs.fchmod(fd, 0600) < 0) filePersistenceFailed();
    writeAll(bytes, fd, fs);
    checkedFileInfo(fd, fs);
    if (fs.fsync(fd) < 0) filePersistenceFailed();
    if (fs.renameAt(directory.fd(), temporary, directory.fd(), name) < 0) filePersistenceFailed();
  } catch (...) {
    handle.reset();
    fs.unlinkAt(directory.fd(), temporary);
    throw;
  }
  handle.reset();
  // Committed: from here on nothing is removed.
  const bool durable = directorySync(directory.fd());
  directory.reset();
  const V3LocalConfigurationSnapshot readBack = read(file, fs);
  if (!(readBack == snapshot)) filePersistenceFailed();
  if (!durable) fileFail(V3LocalConfigurationError::persistenceUncertain);
}

}  // namespace orv::config
