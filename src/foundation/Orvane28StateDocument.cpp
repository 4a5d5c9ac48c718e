#include "foundation/Orvane28StateDocument.h"

#include <string>

#include "kit/AtomicFile.h"
#include "kit/Files.h"
#include "kit/Json.h"

namespace orv::foundation {

std::optional<kit::json::Value> readStateDocument(const std::filesystem::path& path, std::size_t maximumBytes,
                                                  kit::FileSystem& fileSystem) {
  const auto text = kit::readFileIfPresent(path, maximumBytes, fileSystem);
  if (!text) return std::nullopt;
  return kit::json::parse(*text);
}

void writeStateDocument(const std::filesystem::path& path, const kit::json::Value& document,
                        kit::FileSystem& fileSystem) {
  auto text = kit::json::write(document, {.indent = true, .sortKeys = true});
  text.push_back('\n');
  if (path.has_parent_path()) kit::ensureDirectory(path.parent_path(), fileSystem);
  kit::AtomicFile::write(path, text, fileSystem);
}

}  // namespace orv::foundation
