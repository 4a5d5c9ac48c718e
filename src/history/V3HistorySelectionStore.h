#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "history/V3HistoryCollectionModels.h"
#include "kit/Actor.h"
#include "kit/Asio.h"
#include "kit/FileLock.h"
#include "kit/FileSystem.h"
#include "kit/Uuid.h"

namespace orv::history {

// Where each user's route choice is kept.
class V3HistorySelectionStoring {
 public:
  virtual ~V3HistorySelectionStoring() = default;
  // The user's stored choice, normalised; none without one. Throws corruptSelectionStore.
  virtual asio::awaitable<std::optional<V3HistoryNetworkSelection>> selection(kit::Uuid userID) = 0;
  // Replaces the user's choice (normalised); other users' entries are kept.
  virtual asio::awaitable<void> save(V3HistoryNetworkSelection selection, kit::Uuid userID) = 0;
};

// The route choices of every user of one data folder in "history-selection.json":
// {"schema":"orvane28.v3.history-selection.v1","selections":{"<lower-case user id>":{…}}}, written
// compact with sorted keys, mode 0600, replaced whole. Every call reads the document again. A
// document that exists but cannot be used is never written over.
//
// Several writers share the file (more than one store object, and other code of the program that
// rewrites the document), so every save holds an exclusive lock on "history-selection.json.lock"
// beside it from its read to its write; other writers take the same lock through lockDocument().
class V3HistoryFileSelectionStore final : public kit::Actor, public V3HistorySelectionStoring {
 public:
  static constexpr std::string_view currentSchema = "orvane28.v3.history-selection.v1";
  static constexpr std::size_t maxDocumentBytes = 1024 * 1024;
  static constexpr std::chrono::seconds defaultLockTimeout{5};

  V3HistoryFileSelectionStore(asio::any_io_executor executor, std::filesystem::path fileURL,
                              kit::FileSystem& fileManager = kit::FileSystem::real(),
                              std::chrono::steady_clock::duration lockTimeout = defaultLockTimeout);

  const std::filesystem::path& fileURL() const { return fileURL_; }

  asio::awaitable<std::optional<V3HistoryNetworkSelection>> selection(kit::Uuid userID) override;
  asio::awaitable<void> save(V3HistoryNetworkSelection selection, kit::Uuid userID) override;

  // The lock file of a document.
  static std::filesystem::path lockFileOf(const std::filesystem::path& document);
  // Takes the writers' lock of `document` (its folder must exist); throws kit::FileError when it is
  // not free before the timeout.
  static kit::FileLock lockDocument(const std::filesystem::path& document, std::chrono::steady_clock::duration timeout,
                                    kit::FileSystem& fs = kit::FileSystem::real());

  // The document's content: user key → choice as written. Throws corruptSelectionStore.
  static std::map<std::string, V3HistoryNetworkSelection> decodeDocument(std::string_view bytes);
  static std::string encodeDocument(const std::map<std::string, V3HistoryNetworkSelection>& selections);

 private:
  std::map<std::string, V3HistoryNetworkSelection> readDocument() const;
  asio::awaitable<std::optional<V3HistoryNetworkSelection>> doSelection(kit::Uuid userID);
  asio::awaitable<void> doSave(V3HistoryNetworkSelection selection, kit::Uuid userID);

  std::filesystem::path fileURL_;
  kit::FileSystem& fileManager_;
  std::chrono::steady_clock::duration lockTimeout_;
};

}  // namespace orv::history
