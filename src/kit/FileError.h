#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "kit/Error.h"

namespace orv::kit {

// The cases of a failed file operation. A caller tells them apart to decide what to do with a state
// file: a missing file starts fresh, while a file that is unreadable, too large or a symbolic link is
// left where it is and reported.
enum class FileErrorCode {
  missing,           // "file_missing": the file or a folder on its path does not exist
  symlinkRefused,    // "file_symlink_refused": a symbolic link where a real file or folder must be
  notRegularFile,    // "file_not_regular": a folder, device or pipe where a regular file must be
  notDirectory,      // "file_not_directory": something other than a folder where a folder must be
  tooLarge,          // "file_too_large": larger than the reader's cap, not read
  permissionDenied,  // "file_permission_denied"
  noSpace,           // "file_no_space": the disk or the user's quota is full
  invalidPath,       // "file_invalid_path": a path that the program must not build (empty, "..", absolute)
  lockTimeout,       // "file_lock_timeout": another process held the lock until the deadline
  ioFailed,          // "file_io_failed": any other failure of the system
};

std::string_view toString(FileErrorCode code);

// A failed file operation: `code()` is the stored word of the case; `path()` the file concerned;
// `systemError()` the errno behind it (0 where none); `operation()` the system call that failed.
// `what()` names all of them for the log. The user message is empty: the caller knows what the file is.
class FileError : public Error {
 public:
  FileError(FileErrorCode code, std::filesystem::path path, std::string_view operation, int systemError = 0);

  FileErrorCode fileCode() const noexcept { return fileCode_; }
  const std::filesystem::path& path() const noexcept { return path_; }
  const std::string& operation() const noexcept { return operation_; }
  int systemError() const noexcept { return systemError_; }

  const char* what() const noexcept override { return what_.c_str(); }

  // The case for an errno value returned by `operation` on `path`.
  static FileError fromSystem(int systemError, std::filesystem::path path, std::string_view operation);

 private:
  FileErrorCode fileCode_;
  std::filesystem::path path_;
  std::string operation_;
  int systemError_;
  std::string what_;
};

}  // namespace orv::kit
