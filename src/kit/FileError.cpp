#include "kit/FileError.h"

#include <cerrno>
#include <system_error>
#include <utility>

namespace orv::kit {

std::string_view toString(FileErrorCode code) {
  switch (code) {
    case FileErrorCode::missing:
      return "file_missing";
    case FileErrorCode::symlinkRefused:
      return "file_symlink_refused";
    case FileErrorCode::notRegularFile:
      return "file_not_regular";
    case FileErrorCode::notDirectory:
      return "file_not_directory";
    case FileErrorCode::tooLarge:
      return "file_too_large";
    case FileErrorCode::permissionDenied:
      return "file_permission_denied";
    case FileErrorCode::noSpace:
      return "file_no_space";
    case FileErrorCode::invalidPath:
      return "file_invalid_path";
    case FileErrorCode::lockTimeout:
      return "file_lock_timeout";
    case FileErrorCode::ioFailed:
      return "file_io_failed";
  }
  return "file_io_failed";
}

FileError::FileError(FileErrorCode code, std::filesystem::path path, std::string_view operation,
                     int systemError)
    : Error(std::string(toString(code))),
      fileCode_(code),
      path_(std::move(path)),
      operation_(operation),
      systemError_(systemError) {
  what_ = std::string(toString(code)) + ": " + operation_ + " " + path_.string();
  if (systemError_ != 0) what_ += ": " + std::system_category().message(systemError_);
}

FileError FileError::fromSystem(int systemError, std::filesystem::path path, std::string_view operation) {
  FileErrorCode code = FileErrorCode::ioFailed;
  switch (systemError) {
    case ENOENT:
      code = FileErrorCode::missing;
      break;
    case ELOOP:
      code = FileErrorCode::symlinkRefused;
      break;
    case ENOTDIR:
      code = FileErrorCode::notDirectory;
      break;
    case EISDIR:
      code = FileErrorCode::notRegularFile;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
      code = FileErrorCode::permissionDenied;
      break;
    case ENOSPC:
    case EDQUOT:
      code = FileErrorCode::noSpace;
      break;
    case EFBIG:
      code = FileErrorCode::tooLarge;
      break;
    default:
      break;
  }
  return FileError(code, std::move(path), operation, systemError);
}

}  // namespace orv::kit
