#pragma once

// The user's folders that the stores place their default folders under, and the file steps the
// stores share: listing without hidden entries, capped reads, moves that also work across file
// systems.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/FileError.h"
#include "kit/FileSystem.h"

namespace orv::capture {

struct CaptureUserFolders {
  // The user's documents folder: the XDG documents directory, else "$HOME/Documents".
  std::optional<std::filesystem::path> documents;
  // Where the older program kept its application data: $XDG_DATA_HOME, else "$HOME/.local/share".
  std::optional<std::filesystem::path> applicationData;

  static CaptureUserFolders current();
};

namespace capture_files {

// Largest document or template read; a larger file counts as undecodable.
inline constexpr std::size_t maximumDocumentBytes = 4 * 1024 * 1024;

// The folder's entries in listing order, hidden entries skipped, no recursion. Throws kit::FileError
// when the folder cannot be listed.
std::vector<std::filesystem::path> listFolder(const std::filesystem::path& folder);
// Whether the extension, lower-cased, is ".json".
bool hasJsonExtension(const std::filesystem::path& path);
// Whether anything (even a dangling link) exists at the path.
bool existsAt(const std::filesystem::path& path, kit::FileSystem& fs);
// Moves a file by one rename; across file systems it copies (0600, flushed), then removes the source.
void moveFile(const std::filesystem::path& from, const std::filesystem::path& to, kit::FileSystem& fs);
// Removes a file; throws kit::FileError.
void removeFile(const std::filesystem::path& path, kit::FileSystem& fs);
// The same failure without the path: the stores' callers log errors, and a path names the account's
// folder and the display name of its file.
kit::FileError withoutPath(const kit::FileError& error);

}  // namespace capture_files

}  // namespace orv::capture
