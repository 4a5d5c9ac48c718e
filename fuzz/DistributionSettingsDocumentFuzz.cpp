// The distribution settings document reader on arbitrary bytes: it never crashes or throws, and what
// it reads writes back into a document that reads the same; written over the document it came from,
// the members this version does not write are kept as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "executor/DistributionSettingsStore.h"
#include "kit/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orv::executor;
  namespace json = orv::kit::json;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto document = decodeDistributionSettingsDocument(bytes);
  if (!document) return 0;
  const auto again = decodeDistributionSettingsDocument(encodeDistributionSettingsDocument(document->userID, document->values));
  if (!again || again->userID != document->userID || !(again->values == document->values)) std::abort();

  const json::Value stored = json::parse(bytes);
  const std::string overText = encodeDistributionSettingsDocument(document->userID, document->values, &stored);
  const auto over = decodeDistributionSettingsDocument(overText);
  if (!over || over->userID != document->userID || !(over->values == document->values)) std::abort();
  const json::Value written = json::parse(overText);
  const json::Value ours = json::parse(encodeDistributionSettingsDocument(document->userID, document->values));
  for (const auto& [key, value] : stored.asObject()) {
    if (key == "schema" || key == "userID" || key == "values") continue;
    if (written.find(key) == nullptr || !(*written.find(key) == value)) std::abort();
  }
  static constexpr std::string_view kOurValues[] = {
      "revision", "amountModeText", "finalRoundingText", "presetOddsText", "orvane20RebateText",
      "orvaneDiskRebateText", "methodText", "preparationText", "oddsCheckText", "runValueText", "stopModeText",
      "monitorConfirmationOn"};
  for (const auto& [key, value] : stored.at("values").asObject()) {
    bool isOurs = false;
    for (const auto our : kOurValues) isOurs = isOurs || key == our;
    const json::Value* kept = written.at("values").find(key);
    if (isOurs) {
      // Ours: exactly what this version writes (an unset optional text stays unset).
      const json::Value* mine = ours.at("values").find(key);
      if ((kept == nullptr) != (mine == nullptr) || (kept != nullptr && !(*kept == *mine))) std::abort();
    } else if (kept == nullptr || !(*kept == value)) {
      std::abort();
    }
  }
  return 0;
}
