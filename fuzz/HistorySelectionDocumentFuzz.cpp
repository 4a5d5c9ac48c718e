// The route selection document reader on arbitrary bytes: it never crashes, fails only with the
// corrupt-document error, and what it reads writes back into a document it reads the same way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "history/V3HistorySelectionStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using orv::history::V3HistoryFileSelectionStore;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const auto selections = V3HistoryFileSelectionStore::decodeDocument(bytes);
    const auto again = V3HistoryFileSelectionStore::decodeDocument(V3HistoryFileSelectionStore::encodeDocument(selections));
    if (again != selections) std::abort();
  } catch (const orv::history::V3HistoryCollectionException& e) {
    if (e.failure() != orv::history::V3HistoryCollectionFailure::corruptSelectionStore) std::abort();
  }
  return 0;
}
