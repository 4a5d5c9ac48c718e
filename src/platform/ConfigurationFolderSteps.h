#pragma once

// Folder steps of the account configuration files, all through the kit's file seam so that a test can
// make any one of them fail: listing, whole-tree copy and removal, and a move that never replaces
// its target and makes both parent folders durable. Every failure throws kit::FileError.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "kit/FileSystem.h"

namespace orv::platform::folder_steps {

// Whether anything, even a dangling link, exists at the path.
bool existsAt(const std::filesystem::path& path, kit::FileSystem& fs);
bool isFolder(const std::filesystem::path& path, kit::FileSystem& fs);
// The folder's entries, hidden ones included, sorted by name.
std::vector<std::string> list(const std::filesystem::path& folder, kit::FileSystem& fs);
// Makes the folder and each missing parent (0700).
void makeFolders(const std::filesystem::path& folder, kit::FileSystem& fs);
// Removes the path with everything below it; a missing path is no error. Links are removed, never
// followed.
void removeTree(const std::filesystem::path& path, kit::FileSystem& fs);
// Copies a folder's regular files and folders (0700 folders, 0600 files, each file written atomically)
// into `to`, which must not exist. Links and special files are skipped. `afterFile` runs after each
// file.
void copyTree(const std::filesystem::path& from, const std::filesystem::path& to, kit::FileSystem& fs,
              const std::function<void()>& afterFile = {});
// Renames `from` to `to`, refusing to replace anything at `to` (file_io_failed with EEXIST), then
// flushes both parent folders.
void move(const std::filesystem::path& from, const std::filesystem::path& to, kit::FileSystem& fs);

}  // namespace orv::platform::folder_steps
