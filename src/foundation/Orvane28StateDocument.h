#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

#include "kit/FileSystem.h"

namespace orv::kit::json {
class Value;
}

namespace orv::foundation {

// The state documents of the draw facts (the shared facts document, the target-period revision file).

// The document at `path`, or no value when there is no file. Throws kit::FileError when it cannot be
// read (or is larger than `maximumBytes`) and kit::json::Error when it is not JSON.
std::optional<kit::json::Value> readStateDocument(const std::filesystem::path& path, std::size_t maximumBytes,
                                                  kit::FileSystem& fileSystem);

// Writes `document` indented with sorted keys and a final line feed: missing folders are made (0700),
// then the file is replaced atomically (0600). Throws kit::FileError; the file then holds the old or
// the new document, never a mix.
void writeStateDocument(const std::filesystem::path& path, const kit::json::Value& document,
                        kit::FileSystem& fileSystem);

}  // namespace orv::foundation
