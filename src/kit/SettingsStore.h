#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kit/FileSystem.h"

namespace orv::kit {

// The per-user settings: text values under text keys, kept in one small JSON object file
// ("user-defaults.json" in the data root, mode 0600), written whole and atomically on every change.
//
// The file is read once, on first use. A missing file is an empty store. A file that cannot be read
// or does not parse as an object of strings is left exactly as it is: the store then answers from
// memory only, and changes are kept for this run but not written (set() returns false), so a damaged
// file is never replaced by a nearly empty one. Members that are not strings are kept as they are.
// Thread-safe: any thread may read and write.
class SettingsStore {
 public:
  static constexpr std::string_view kFileName = "user-defaults.json";
  static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

  // A store in memory only (tests, and a program without a data root).
  SettingsStore();
  // A store backed by `file`; its folder is made (0700) when a change is first written.
  explicit SettingsStore(std::filesystem::path file, FileSystem& fs = FileSystem::real());
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  std::optional<std::string> string(std::string_view key) const;
  // Stores `value` under `key`; none removes the key. Returns whether the change reached the file
  // (always true for a store in memory only); the value is kept in memory either way.
  bool set(std::string_view key, std::optional<std::string> value);
  bool remove(std::string_view key) { return set(key, std::nullopt); }

  // Whether the file was found damaged and is being left alone.
  bool fileIsDamaged() const;
  const std::optional<std::filesystem::path>& file() const { return file_; }

 private:
  void loadLocked() const;

  std::optional<std::filesystem::path> file_;
  FileSystem* fs_;
  mutable std::mutex mutex_;
  mutable bool loaded_ = false;
  mutable bool damaged_ = false;
  mutable std::string rawDocument_;  // the members as they stand, JSON text of an object
  mutable std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace orv::kit
