#pragma once

// The per-user distribution settings document ("Global/Distribution/settings.json" in the user's
// folder): read with defaults, cached, saved with an optimistic revision check, never written over
// when the stored document is damaged.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "executor/HomepageDisplaySnapshot.h"
#include "executor/HomepageUICommand.h"
#include "foundation/UuidIdentifier.h"
#include "kit/Actor.h"
#include "kit/FileSystem.h"
#include "kit/Json.h"
#include "kit/Uuid.h"

namespace orv::executor {

inline constexpr std::string_view kDistributionSettingsSchema = "v3.distribution-settings.v1";

// The user's distribution settings. The optional texts are read through method(), preparation()
// and oddsCheck(), which give the defaults only when the text is absent (an empty text stays empty).
struct DistributionSettingsValues {
  std::uint64_t revision = 1;
  std::string amountModeText = "按实际金额分销";
  std::string finalRoundingText = "向上去整";
  std::string presetOddsText = "预设赔率";
  std::string orvane20RebateText = "A盘";
  std::string orvaneDiskRebateText = "A盘";
  std::optional<std::string> methodText;
  std::optional<std::string> preparationText;
  std::optional<std::string> oddsCheckText;
  std::string runValueText = "1000";
  std::string stopModeText = "软件停盘";
  bool monitorConfirmationOn = false;

  std::string method() const { return methodText.value_or("随机摇摆"); }
  std::string preparation() const { return preparationText.value_or("封盘准备"); }
  std::string oddsCheck() const { return oddsCheckText.value_or("提交后核对"); }

  friend bool operator==(const DistributionSettingsValues&, const DistributionSettingsValues&) = default;
};

// One decoded settings document: its schema text, owner and values.
struct DistributionSettingsDocument {
  std::string schema;
  kit::Uuid userID;
  DistributionSettingsValues values;
};

// Decodes a document; no value when the bytes are not a readable document (a missing top-level key,
// a value of the wrong JSON type, a userID that is not a UUID). Never throws.
std::optional<DistributionSettingsDocument> decodeDistributionSettingsDocument(std::string_view bytes) noexcept;
// One line of compact JSON with sorted keys and no null entries. Over a `stored` document, the members
// this version does not write (at the top level and among the values) are kept.
std::string encodeDistributionSettingsDocument(const kit::Uuid& userID, const DistributionSettingsValues& values,
                                               const kit::json::Value* stored = nullptr);

// The settings form's view of the values: revision always present, derived texts, no feedback, not saving.
DistributionSettingsPresentationSnapshot settingsPresentation(const DistributionSettingsValues& values);

class V3DistributionSettingsStore : public kit::Actor {
 public:
  using Values = DistributionSettingsValues;

  // `root` is the data root's "Users" folder.
  V3DistributionSettingsStore(asio::any_io_executor executor, std::filesystem::path root,
                              kit::FileSystem& fs = kit::FileSystem::real());

  // The user's current values; the defaults when the document is missing or invalid. Never fails.
  asio::awaitable<Values> values(foundation::UserID userID);
  // The three run fields; the revision stays. Throw as save() does (except the revision check).
  asio::awaitable<void> saveRunValue(foundation::UserID userID, std::string text);
  asio::awaitable<void> saveMonitorConfirmation(foundation::UserID userID, bool on);
  asio::awaitable<void> saveRunConfiguration(foundation::UserID userID, std::string runValue, std::string stopMode);
  // Saves the form's draft at the next revision and returns the stored values. Throws
  // V3EditableSettingsError(unavailable) for a stale revision (or one that cannot be raised),
  // V3EditableSettingsError(corrupt) when an invalid document is in place, kit::FileError otherwise.
  asio::awaitable<Values> save(foundation::UserID userID, DistributionSettingsDraft draft);

  // The document's path for a user.
  std::filesystem::path url(const kit::Uuid& userID) const;

 private:
  asio::awaitable<Values> doValues(foundation::UserID userID);
  asio::awaitable<void> doSaveRun(foundation::UserID userID, std::optional<std::string> runValue,
                                  std::optional<std::string> stopMode, std::optional<bool> monitor);
  asio::awaitable<Values> doSave(foundation::UserID userID, DistributionSettingsDraft draft);
  Values read(const kit::Uuid& userID);
  void persist(const kit::Uuid& userID, const Values& values);

  std::filesystem::path root_;
  kit::FileSystem& fs_;
  std::map<kit::Uuid, Values> cache_;  // on the strand
};

}  // namespace orv::executor
