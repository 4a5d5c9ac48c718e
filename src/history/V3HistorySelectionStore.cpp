#include "history/V3HistorySelectionStore.h"

#include "kit/AtomicFile.h"
#include "kit/Files.h"
#include "kit/Json.h"

namespace orv::history {

namespace {

[[noreturn]] void corrupt() { throw V3HistoryCollectionException(V3HistoryCollectionFailure::corruptSelectionStore); }

}  // namespace

V3HistoryFileSelectionStore::V3HistoryFileSelectionStore(asio::any_io_executor executor, std::filesystem::path fileURL,
                                                         kit::FileSystem& fileManager,
                                                         std::chrono::steady_clock::duration lockTimeout)
    : kit::Actor(std::move(executor)), fileURL_(std::move(fileURL)), fileManager_(fileManager), lockTimeout_(lockTimeout) {}

std::filesystem::path V3HistoryFileSelectionStore::lockFileOf(const std::filesystem::path& document) {
  auto lock = document;
  lock += ".lock";
  return lock;
}

kit::FileLock V3HistoryFileSelectionStore::lockDocument(const std::filesystem::path& document,
                                                        std::chrono::steady_clock::duration timeout, kit::FileSystem& fs) {
  return kit::FileLock::acquire(lockFileOf(document), timeout, kit::FileLock::Mode::exclusive, fs);
}

std::map<std::string, V3HistoryNetworkSelection> V3HistoryFileSelectionStore::decodeDocument(std::string_view bytes) {
  std::map<std::string, V3HistoryNetworkSelection> selections;
  try {
    const auto document = kit::json::parse(bytes);
    if (document.at("schema").asString() != currentSchema) corrupt();
    for (const auto& [key, value] : document.at("selections").asObject()) {
      selections.insert_or_assign(key, V3HistoryNetworkSelection::fromJson(value));
    }
  } catch (const V3HistoryCollectionException&) {
    throw;
  } catch (const std::exception&) {
    corrupt();
  }
  return selections;
}

std::string V3HistoryFileSelectionStore::encodeDocument(const std::map<std::string, V3HistoryNetworkSelection>& selections) {
  auto entries = kit::json::Value::object();
  for (const auto& [key, selection] : selections) entries.set(key, selection.toJson());
  auto document = kit::json::Value::object();
  document.set("schema", std::string(currentSchema));
  document.set("selections", std::move(entries));
  return kit::json::write(document, {.indent = false, .sortKeys = true});
}

std::map<std::string, V3HistoryNetworkSelection> V3HistoryFileSelectionStore::readDocument() const {
  std::optional<std::string> bytes;
  try {
    bytes = kit::readFileIfPresent(fileURL_, maxDocumentBytes, fileManager_);
  } catch (const std::exception&) {
    corrupt();  // unreadable or larger than any document of ours
  }
  if (!bytes) return {};
  return decodeDocument(*bytes);
}

asio::awaitable<std::optional<V3HistoryNetworkSelection>> V3HistoryFileSelectionStore::selection(kit::Uuid userID) {
  return onStrand(doSelection(userID));
}

asio::awaitable<void> V3HistoryFileSelectionStore::save(V3HistoryNetworkSelection selection, kit::Uuid userID) {
  return onStrand(doSave(std::move(selection), userID));
}

asio::awaitable<std::optional<V3HistoryNetworkSelection>> V3HistoryFileSelectionStore::doSelection(kit::Uuid userID) {
  const auto selections = readDocument();
  const auto found = selections.find(userID.lowerString());
  if (found == selections.end()) co_return std::nullopt;
  co_return found->second.normalized();
}

asio::awaitable<void> V3HistoryFileSelectionStore::doSave(V3HistoryNetworkSelection selection, kit::Uuid userID) {
  kit::ensureDirectory(fileURL_.parent_path(), fileManager_);
  const auto lock = lockDocument(fileURL_, lockTimeout_, fileManager_);
  auto selections = readDocument();
  selections.insert_or_assign(userID.lowerString(), selection.normalized());
  kit::AtomicFile::write(fileURL_, encodeDocument(selections), fileManager_);
  co_return;
}

}  // namespace orv::history
