#include "kit/SettingsStore.h"

#include "kit/AtomicFile.h"
#include "kit/FileError.h"
#include "kit/Files.h"
#include "kit/Json.h"

namespace orv::kit {

SettingsStore::SettingsStore() : fs_(&FileSystem::real()) { loaded_ = true; }

SettingsStore::SettingsStore(std::filesystem::path file, FileSystem& fs) : file_(std::move(file)), fs_(&fs) {}

void SettingsStore::loadLocked() const {
  if (loaded_) return;
  loaded_ = true;
  std::optional<std::string> text;
  try {
    text = readFileIfPresent(*file_, kMaxFileBytes, *fs_);
  } catch (const Error&) {
    damaged_ = true;
    return;
  }
  if (!text) return;
  try {
    json::Value document = json::parse(*text);
    if (!document.isObject()) {
      damaged_ = true;
      return;
    }
    for (const auto& [key, value] : document.asObject()) {
      if (value.isString()) values_[key] = value.asString();
    }
    rawDocument_ = std::move(*text);
  } catch (const json::Error&) {
    damaged_ = true;
  }
}

std::optional<std::string> SettingsStore::string(std::string_view key) const {
  std::lock_guard lock(mutex_);
  loadLocked();
  auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

bool SettingsStore::fileIsDamaged() const {
  std::lock_guard lock(mutex_);
  loadLocked();
  return damaged_;
}

bool SettingsStore::set(std::string_view key, std::optional<std::string> value) {
  std::lock_guard lock(mutex_);
  loadLocked();
  auto found = values_.find(key);
  if (value) {
    if (found != values_.end() && found->second == *value) return true;
    values_[std::string(key)] = *value;
  } else {
    if (found == values_.end()) return true;
    values_.erase(found);
  }
  if (!file_) return true;
  if (damaged_) return false;
  try {
    // Members of other kinds that an older or newer program wrote stay as they were.
    json::Value document = rawDocument_.empty() ? json::Value::object() : json::parse(rawDocument_);
    if (value) {
      document.set(std::string(key), json::Value(*value));
    } else {
      document.erase(key);
    }
    std::string text = json::write(document, {.indent = true, .sortKeys = true});
    text.push_back('\n');
    ensureDirectory(file_->parent_path(), *fs_);
    AtomicFile::write(*file_, text, *fs_);
    rawDocument_ = std::move(text);
    return true;
  } catch (const Error&) {
    return false;
  }
}

}  // namespace orv::kit
