#pragma once

// The one way outside text becomes a declarative strategy definition, and the declarative engine under
// the engine-adapter contract.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "strategy/DeclarativeStrategyDefinition.h"

namespace orv::strategy {

struct DeclarativeStrategyImporter {
  DeclarativeStrategyImporter() = delete;

  // The largest definition file `load` reads.
  static constexpr std::size_t maxFileBytes = std::size_t{8} << 20;
  // Nesting the reader follows: enough for a tree of 25 levels inside a transition assignment, so
  // that such a tree reaches the structure check; anything deeper is refused as unreadable.
  static constexpr std::size_t maxJsonDepth = 64;

  // Parses the document (the definition object at the top level, no envelope) and validates it. A
  // document that does not parse or decode is invalidDefinition (its diagnostic names the byte offset
  // or the key path); validation's own error passes through unchanged.
  static DeclarativeStrategyDefinition decode(std::string_view document);

  // Reads a file of at most 8 MiB and decodes it. A larger file is invalidDefinition; a file that
  // cannot be read throws the kit::FileError that reading it raised.
  static DeclarativeStrategyDefinition load(const std::filesystem::path& path);
};

// Not registered by the running program (nothing builds an engine registry); meets the adapter
// contract for a registry that wants it.
struct DeclarativeStrategyEngineAdapter {
  DeclarativeStrategyEngineAdapter() = delete;
  static std::string_view engineName() noexcept { return DeclarativeStrategyDefinition::engineName; }
  static std::int64_t runtimeStateVersion() noexcept { return 1; }
  // Throws exactly what DeclarativeStrategyImporter::decode throws.
  static void validateDefinition(std::string_view document);
};

}  // namespace orv::strategy
