#include "capture/CaptureFolders.h"

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "kit/AtomicFile.h"
#include "kit/FileError.h"
#include "kit/Files.h"
#include "kit/Text.h"

namespace orv::capture {

CaptureUserFolders CaptureUserFolders::current() {
  CaptureUserFolders folders;
  const char* home = std::getenv("HOME");
  if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); documents != nullptr && *documents) {
    folders.documents = std::filesystem::path(documents);
  } else if (home != nullptr && *home) {
    // A minimal system has no user-dirs file.
    folders.documents = std::filesystem::path(home) / "Documents";
  }
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    folders.applicationData = std::filesystem::path(data);
  } else if (home != nullptr && *home) {
    folders.applicationData = std::filesystem::path(home) / ".local" / "share";
  }
  return folders;
}

namespace capture_files {

std::vector<std::filesystem::path> listFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator iterator(folder, error);
  if (error) throw kit::FileError::fromSystem(error.value(), folder, "opendir");
  std::vector<std::filesystem::path> entries;
  for (const auto end = std::filesystem::directory_iterator(); iterator != end; iterator.increment(error)) {
    if (error) throw kit::FileError::fromSystem(error.value(), folder, "readdir");
    const std::string name = iterator->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    entries.push_back(iterator->path());
  }
  if (error) throw kit::FileError::fromSystem(error.value(), folder, "readdir");
  return entries;
}

bool hasJsonExtension(const std::filesystem::path& path) {
  return kit::text::asciiLower(path.extension().string()) == ".json";
}

bool existsAt(const std::filesystem::path& path, kit::FileSystem& fs) {
  kit::FileStatus status;
  return fs.stat(path, status, false) >= 0;
}

void moveFile(const std::filesystem::path& from, const std::filesystem::path& to, kit::FileSystem& fs) {
  const int renamed = fs.rename(from, to);
  if (renamed >= 0) {
    fs.fsyncDirectory(to.parent_path());
    return;
  }
  if (-renamed != EXDEV) throw kit::FileError::fromSystem(-renamed, from, "rename");
  // Another file system: copy (written, flushed and renamed into place there), then remove.
  const std::string bytes = kit::readFile(from, maximumDocumentBytes, fs);
  kit::AtomicFile::write(to, bytes, fs);
  removeFile(from, fs);
}

void removeFile(const std::filesystem::path& path, kit::FileSystem& fs) {
  const int removed = fs.unlink(path);
  if (removed < 0) throw kit::FileError::fromSystem(-removed, path, "unlink");
}

kit::FileError withoutPath(const kit::FileError& error) {
  return kit::FileError(error.fileCode(), std::filesystem::path(), error.operation(), error.systemError());
}

}  // namespace capture_files

}  // namespace orv::capture
