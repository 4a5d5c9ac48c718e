#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "kit/FileSystem.h"

namespace orv::kit {

// Replaces a file's content all at once: a reader, and the file after a crash or power loss, shows
// either the old or the new content, never a mix or a truncated file.
class AtomicFile {
 public:
  // Writes `bytes` to a new temporary file in the target's folder (mode 0600, a unique name, opened with
  // O_EXCL | O_NOFOLLOW | O_CLOEXEC), flushes it to disk, renames it over `target` and flushes the
  // folder. The folder must exist. A target that is a symbolic link or not a regular file is left in
  // place and refused (symlinkRefused, notRegularFile). On any failure up to the rename the old file is
  // untouched and the temporary removed; a failure to flush the folder after the rename is reported
  // too, and the target then holds the new content. Throws kit::FileError.
  static void write(const std::filesystem::path& target, std::string_view bytes,
                    FileSystem& fs = FileSystem::real());

  // The name prefix of the temporary files of `target`: ".<name>.tmp-".
  static std::string temporaryPrefix(const std::filesystem::path& target);

  // Removes the temporary files that a writer of `target` killed before its rename left behind, and
  // returns how many. Call it only where no other writer of the same target runs (at start-up, or
  // holding the target's lock).
  static std::size_t removeStaleTemporaries(const std::filesystem::path& target,
                                            FileSystem& fs = FileSystem::real());
};

}  // namespace orv::kit
