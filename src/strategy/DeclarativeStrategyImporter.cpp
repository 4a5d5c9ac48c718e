#include "strategy/DeclarativeStrategyImporter.h"

#include "kit/FileError.h"
#include "kit/Files.h"
#include "strategy/StrategyScriptError.h"

namespace orv::strategy {

DeclarativeStrategyDefinition DeclarativeStrategyImporter::decode(std::string_view document) {
  DeclarativeStrategyDefinition definition;
  try {
    definition = kit::json::decode<DeclarativeStrategyDefinition>(
        kit::json::parse(document, kit::json::ParseOptions{maxJsonDepth}));
  } catch (const kit::json::Error& e) {
    std::string rule = std::string(kit::json::toString(e.errorCode()));
    if (e.offset()) rule += " at byte " + std::to_string(*e.offset());
    if (!e.detail().empty()) rule += ": " + e.detail();
    throw StrategyScriptError(StrategyScriptErrorCase::invalidDefinition, {}, std::move(rule), e.path());
  } catch (const StrategyScriptError& e) {
    throw StrategyScriptError(StrategyScriptErrorCase::invalidDefinition, {},
                              std::string(toString(e.errorCase())) + (e.rule().empty() ? "" : ": " + e.rule()),
                              e.path());
  }
  definition.validate();
  return definition;
}

DeclarativeStrategyDefinition DeclarativeStrategyImporter::load(const std::filesystem::path& path) {
  std::string bytes;
  try {
    bytes = kit::readFile(path, maxFileBytes);
  } catch (const kit::FileError& e) {
    if (e.fileCode() == kit::FileErrorCode::tooLarge) {
      throw StrategyScriptError(StrategyScriptErrorCase::invalidDefinition, {}, "file larger than 8 MiB");
    }
    throw;
  }
  return decode(bytes);
}

void DeclarativeStrategyEngineAdapter::validateDefinition(std::string_view document) {
  DeclarativeStrategyImporter::decode(document);
}

}  // namespace orv::strategy
