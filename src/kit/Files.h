#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "kit/FileSystem.h"

namespace orv::kit {

// Reading state files and making the program's folders. Every failure throws kit::FileError; a file
// that fails a check is left in place untouched, for the caller to report.

// Reads a whole regular file of at most `maxBytes`. The last component of `path` must not be a
// symbolic link (FileErrorCode::symlinkRefused). Throws FileErrorCode::missing when it does not exist,
// notRegularFile for a folder, pipe or device, tooLarge when it is larger than `maxBytes` (nothing
// beyond the cap is read), permissionDenied or ioFailed when it cannot be read.
std::string readFile(const std::filesystem::path& path, std::size_t maxBytes,
                     FileSystem& fs = FileSystem::real());

// As readFile, but a missing file (or a missing folder on its path) gives no value instead of an error.
std::optional<std::string> readFileIfPresent(const std::filesystem::path& path, std::size_t maxBytes,
                                             FileSystem& fs = FileSystem::real());

// Makes `folder` and each missing parent with mode 0700. Parents that exist are used as they are (the
// user's home may be a symbolic link); `folder` itself, when it exists, must be a real folder.
void ensureDirectory(const std::filesystem::path& folder, FileSystem& fs = FileSystem::real());

// Makes `base` as ensureDirectory does, then each component of `relative` below it with mode 0700.
// `relative` must consist of plain names (no "", ".", "..", root or separators: invalidPath), and none
// of them may be a symbolic link (symlinkRefused) or other than a folder (notDirectory). Returns
// base / relative.
std::filesystem::path ensureDirectoryBelow(const std::filesystem::path& base,
                                           const std::filesystem::path& relative,
                                           FileSystem& fs = FileSystem::real());

}  // namespace orv::kit
