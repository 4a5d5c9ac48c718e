#include "executor/DistributionSettingsStore.h"

#include <cerrno>
#include <limits>
#include <utility>

#include "kit/AtomicFile.h"
#include "kit/FileError.h"
#include "kit/Files.h"
#include "kit/Json.h"
#include "strategy/V3EditableSettingsError.h"

namespace orv::executor {

namespace json = kit::json;
using strategy::V3EditableSettingsError;

namespace {

constexpr std::size_t kSettingsDocumentMaxBytes = 1 << 20;

void settingsText(const json::Value& values, std::string_view key, std::string& out) {
  const json::Value* member = values.find(key);
  if (member == nullptr || member->isNull()) return;
  out = member->asString();
}

void settingsOptionalText(const json::Value& values, std::string_view key, std::optional<std::string>& out) {
  const json::Value* member = values.find(key);
  if (member == nullptr || member->isNull()) return;
  out = member->asString();
}

DistributionSettingsValues decodeSettingsValues(const json::Value& object) {
  DistributionSettingsValues values;
  if (const json::Value* revision = object.find("revision"); revision != nullptr && !revision->isNull()) {
    values.revision = revision->asUint64();
  }
  settingsText(object, "amountModeText", values.amountModeText);
  settingsText(object, "finalRoundingText", values.finalRoundingText);
  settingsText(object, "presetOddsText", values.presetOddsText);
  settingsText(object, "orvane20RebateText", values.orvane20RebateText);
  settingsText(object, "orvaneDiskRebateText", values.orvaneDiskRebateText);
  settingsOptionalText(object, "methodText", values.methodText);
  settingsOptionalText(object, "preparationText", values.preparationText);
  settingsOptionalText(object, "oddsCheckText", values.oddsCheckText);
  settingsText(object, "runValueText", values.runValueText);
  settingsText(object, "stopModeText", values.stopModeText);
  if (const json::Value* on = object.find("monitorConfirmationOn"); on != nullptr && !on->isNull()) {
    values.monitorConfirmationOn = on->asBool();
  }
  return values;
}

}  // namespace

std::optional<DistributionSettingsDocument> decodeDistributionSettingsDocument(std::string_view bytes) noexcept {
  try {
    const json::Value root = json::parse(bytes);
    if (!root.isObject()) return std::nullopt;
    const json::Value* schema = root.find("schema");
    const json::Value* user = root.find("userID");
    const json::Value* values = root.find("values");
    if (schema == nullptr || user == nullptr || values == nullptr) return std::nullopt;
    if (!schema->isString() || !user->isString() || !values->isObject()) return std::nullopt;
    const auto uuid = kit::Uuid::parse(user->asString());
    if (!uuid) return std::nullopt;
    return DistributionSettingsDocument{schema->asString(), *uuid, decodeSettingsValues(*values)};
  } catch (...) {
    return std::nullopt;
  }
}

namespace {

json::Value settingsValuesJson(const DistributionSettingsValues& values) {
  json::Value body = json::Value::object();
  body.set("revision", values.revision);
  body.set("amountModeText", values.amountModeText);
  body.set("finalRoundingText", values.finalRoundingText);
  body.set("presetOddsText", values.presetOddsText);
  body.set("orvane20RebateText", values.orvane20RebateText);
  body.set("orvaneDiskRebateText", values.orvaneDiskRebateText);
  if (values.methodText) body.set("methodText", *values.methodText);
  if (values.preparationText) body.set("preparationText", *values.preparationText);
  if (values.oddsCheckText) body.set("oddsCheckText", *values.oddsCheckText);
  body.set("runValueText", values.runValueText);
  body.set("stopModeText", values.stopModeText);
  body.set("monitorConfirmationOn", values.monitorConfirmationOn);
  return body;
}

}  // namespace

std::string encodeDistributionSettingsDocument(const kit::Uuid& userID, const DistributionSettingsValues& values,
                                               const json::Value* stored) {
  json::Value body = settingsValuesJson(values);
  json::Value document = json::Value::object();
  document.set("schema", std::string(kDistributionSettingsSchema));
  document.set("userID", userID.upperString());
  if (stored != nullptr && stored->isObject()) {
    // Every value key we write, the optional texts included: one of ours left unset stays unset.
    DistributionSettingsValues full = values;
    full.methodText = full.methodText.value_or("");
    full.preparationText = full.preparationText.value_or("");
    full.oddsCheckText = full.oddsCheckText.value_or("");
    if (const json::Value* storedValues = stored->find("values")) {
      json::carryUnknownMembers(body, *storedValues, settingsValuesJson(full));
    }
    json::carryUnknownMembers(document, *stored, [](std::string_view key) {
      return key == "schema" || key == "userID" || key == "values";
    });
  }
  document.set("values", std::move(body));
  return json::write(document, json::WriteOptions{.indent = false, .sortKeys = true});
}

DistributionSettingsPresentationSnapshot settingsPresentation(const DistributionSettingsValues& values) {
  DistributionSettingsPresentationSnapshot snapshot;
  snapshot.revision = values.revision;
  snapshot.amountModeText = values.amountModeText;
  snapshot.finalRoundingText = values.finalRoundingText;
  snapshot.presetOddsText = values.presetOddsText;
  snapshot.orvane20RebateText = values.orvane20RebateText;
  snapshot.orvaneDiskRebateText = values.orvaneDiskRebateText;
  snapshot.methodText = values.method();
  snapshot.preparationText = values.preparation();
  snapshot.oddsCheckText = values.oddsCheck();
  return snapshot;
}

V3DistributionSettingsStore::V3DistributionSettingsStore(asio::any_io_executor executor, std::filesystem::path root,
                                                         kit::FileSystem& fs)
    : Actor(std::move(executor)), root_(std::move(root)), fs_(fs) {}

std::filesystem::path V3DistributionSettingsStore::url(const kit::Uuid& userID) const {
  return root_ / userID.upperString() / "Global" / "Distribution" / "settings.json";
}

asio::awaitable<DistributionSettingsValues> V3DistributionSettingsStore::values(foundation::UserID userID) {
  return onStrand(doValues(userID));
}

asio::awaitable<void> V3DistributionSettingsStore::saveRunValue(foundation::UserID userID, std::string text) {
  return onStrand(doSaveRun(userID, std::move(text), std::nullopt, std::nullopt));
}

asio::awaitable<void> V3DistributionSettingsStore::saveMonitorConfirmation(foundation::UserID userID, bool on) {
  return onStrand(doSaveRun(userID, std::nullopt, std::nullopt, on));
}

asio::awaitable<void> V3DistributionSettingsStore::saveRunConfiguration(foundation::UserID userID,
                                                                        std::string runValue,
                                                                        std::string stopMode) {
  return onStrand(doSaveRun(userID, std::move(runValue), std::move(stopMode), std::nullopt));
}

asio::awaitable<DistributionSettingsValues> V3DistributionSettingsStore::save(foundation::UserID userID,
                                                                              DistributionSettingsDraft draft) {
  return onStrand(doSave(userID, std::move(draft)));
}

asio::awaitable<DistributionSettingsValues> V3DistributionSettingsStore::doValues(foundation::UserID userID) {
  co_return read(userID.rawValue());
}

asio::awaitable<void> V3DistributionSettingsStore::doSaveRun(foundation::UserID userID,
                                                             std::optional<std::string> runValue,
                                                             std::optional<std::string> stopMode,
                                                             std::optional<bool> monitor) {
  Values next = read(userID.rawValue());
  if (runValue) next.runValueText = std::move(*runValue);
  if (stopMode) next.stopModeText = std::move(*stopMode);
  if (monitor) next.monitorConfirmationOn = *monitor;
  persist(userID.rawValue(), next);
  co_return;
}

asio::awaitable<DistributionSettingsValues> V3DistributionSettingsStore::doSave(foundation::UserID userID,
                                                                               DistributionSettingsDraft draft) {
  const Values current = read(userID.rawValue());
  if (draft.expectedRevision != current.revision) {
    throw V3EditableSettingsError(V3EditableSettingsError::Kind::unavailable);
  }
  // The revision is the form's concurrency token: one that cannot be raised would wrap to a value an
  // old form may hold, so the save is refused and nothing is written.
  if (current.revision == std::numeric_limits<std::uint64_t>::max()) {
    throw V3EditableSettingsError(V3EditableSettingsError::Kind::unavailable);
  }
  Values next = current;
  next.amountModeText = std::string(toString(draft.amountMode));
  next.finalRoundingText = std::move(draft.finalRoundingText);
  next.presetOddsText = std::move(draft.presetOddsText);
  next.orvane20RebateText = std::move(draft.orvane20RebateText);
  next.orvaneDiskRebateText = std::move(draft.orvaneDiskRebateText);
  next.methodText = std::move(draft.methodText);
  next.preparationText = std::move(draft.preparationText);
  next.oddsCheckText = std::move(draft.oddsCheckText);
  next.revision = current.revision + 1;
  persist(userID.rawValue(), next);
  co_return next;
}

DistributionSettingsValues V3DistributionSettingsStore::read(const kit::Uuid& userID) {
  if (const auto cached = cache_.find(userID); cached != cache_.end()) return cached->second;
  std::optional<std::string> bytes;
  try {
    bytes = kit::readFileIfPresent(url(userID), kSettingsDocumentMaxBytes, fs_);
  } catch (const std::exception&) {
    return Values{};
  }
  if (!bytes) return Values{};
  auto document = decodeDistributionSettingsDocument(*bytes);
  if (!document || document->schema != kDistributionSettingsSchema || document->userID != userID) return Values{};
  cache_[userID] = document->values;
  return document->values;
}

void V3DistributionSettingsStore::persist(const kit::Uuid& userID, const Values& values) {
  const std::filesystem::path path = url(userID);
  kit::FileStatus status;
  const int found = fs_.stat(path, status, false);
  // What a newer program stored beside our fields is kept through the rewrite.
  std::optional<json::Value> stored;
  if (found == 0) {
    std::optional<DistributionSettingsDocument> document;
    try {
      const std::string bytes = kit::readFile(path, kSettingsDocumentMaxBytes, fs_);
      document = decodeDistributionSettingsDocument(bytes);
      if (document) stored = json::parse(bytes);
    } catch (const std::exception&) {
      document.reset();
    }
    if (!document || document->schema != kDistributionSettingsSchema || document->userID != userID) {
      throw V3EditableSettingsError(V3EditableSettingsError::Kind::corrupt);
    }
  } else if (found != -ENOENT && found != -ENOTDIR) {
    throw V3EditableSettingsError(V3EditableSettingsError::Kind::corrupt);
  }
  kit::ensureDirectoryBelow(root_, std::filesystem::path(userID.upperString()) / "Global" / "Distribution", fs_);
  kit::AtomicFile::write(path, encodeDistributionSettingsDocument(userID, values, stored ? &*stored : nullptr), fs_);
  if (const int changed = fs_.chmod(path, 0600); changed < 0) {
    throw kit::FileError::fromSystem(-changed, path, "chmod");
  }
  cache_[userID] = values;
}

}  // namespace orv::executor
