#pragma once

// The unified distribution settings form: how odds are checked around a submission, how the next
// period's plan is prepared, how a global plan is split over the accounts, how converted amounts are
// rounded, and three timing values (minimum actual quota, seal lead, submission delay).
//
// The choices come with every homepage snapshot and are saved by sending `saveDistributionSettings`
// through the homepage model; the timing values are read from and saved to the user's draw timing
// port (the model's public draw connection). A save writes the timing values first and sends the
// draft only once they are stored. The timing values are read again each time the form is shown while
// none of its inputs holds an unsaved edit, so a seal lead changed elsewhere is never written back
// with an old value. Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "executor/HomepageDisplaySnapshot.h"
#include "executor/HomepageUICommand.h"
#include "history/V3DrawTiming.h"
#include "kit/Decimal.h"
#include "kit/TaskSet.h"
#include "kit/Uuid.h"
#include "ui/SettingsControls.h"
#include "ui/V3SettingsInput.h"

namespace orv::ui {

class V3HomepageDisplayModel;

class V3DistributionSettingsSnapshotView : public Gtk::Box {
 public:
  using Presentation = executor::DistributionSettingsPresentationSnapshot;

  // The three timing values as the form saves them.
  struct TimingValues {
    int sealSeconds = 0;
    kit::Decimal minimumQuota;
    std::int64_t submissionDelayMilliseconds = 0;
    friend bool operator==(const TimingValues&, const TimingValues&) = default;
  };
  static constexpr std::string_view kSealRefusedText = "封盘提前时间必须为 1–209 的整数秒。";
  static constexpr std::string_view kQuotaOrDelayRefusedText = "额度提醒须为非负数，提交时间须为 0–10000 的整数毫秒。";
  static constexpr std::string_view kTimingSavedText = "额度提醒、封盘时间和提交时间已保存。";
  static constexpr std::string_view kNoSnapshotText = "尚未提供设置快照";

  // The typed texts (each trimmed of white space and line breaks) as timing values, or the text that
  // refuses them. The seal lead is checked first: an integer 1–209; then the quota (ASCII digits with
  // an optional point followed by digits, not below 0) and the delay (an integer 0–10000).
  static std::variant<TimingValues, std::string> checkTiming(std::string_view seal, std::string_view quota,
                                                             std::string_view delay);
  // The draft the form sends for a presentation and the selectors' titles (none: nothing selected).
  // None without a presentation or without its revision. The amount mode is always `actual`.
  static std::optional<executor::DistributionSettingsDraft> draftFor(const std::optional<Presentation>& presentation,
                                                                     const std::optional<std::string>& rounding,
                                                                     const std::optional<std::string>& method,
                                                                     const std::optional<std::string>& preparation,
                                                                     const std::optional<std::string>& oddsCheck);

  // Registers with the model and shows its current snapshot at once. `showsHeading` false hides the
  // heading row (the settings page has its own).
  explicit V3DistributionSettingsSnapshotView(std::shared_ptr<V3HomepageDisplayModel> model,
                                              bool showsHeading = true);
  ~V3DistributionSettingsSnapshotView() override;
  V3DistributionSettingsSnapshotView(const V3DistributionSettingsSnapshotView&) = delete;
  V3DistributionSettingsSnapshotView& operator=(const V3DistributionSettingsSnapshotView&) = delete;

  // The save button's action.
  void save();

  // For tests.
  V3PillSelector& oddsSourceForValidation() { return *oddsSource_; }
  V3PillSelector& oddsCheckForValidation() { return *oddsCheck_; }
  V3PillSelector& preparationForValidation() { return *preparation_; }
  V3PillSelector& methodForValidation() { return *method_; }
  V3PillSelector& unitRoundingForValidation() { return *unitRounding_; }
  V3SettingsInput& minimumQuotaForValidation() { return *minimumQuota_; }
  V3SettingsInput& submissionDelayForValidation() { return *submissionDelay_; }
  V3SettingsInput& closeBeforeForValidation() { return *closeBefore_; }
  V3SettingsActionButton& saveButtonForValidation() { return *saveButton_; }
  const Gtk::Label& feedbackForValidation() const { return *feedback_; }
  bool feedbackIsDangerForValidation() const { return feedbackDanger_; }
  Gtk::Widget& headingForValidation() { return *heading_; }
  // The rows of the card in order (7 in the scheduler machine, else 8).
  std::vector<Gtk::Widget*> rowsForValidation() const;
  bool timingLoadedForValidation() const { return timingLoaded_; }
  bool timingLoadingForValidation() const { return timingLoading_; }

 protected:
  void on_map() override;

 private:
  void apply(const std::optional<Presentation>& presentation);
  void refreshSaveState();
  void loadTimingIfNeeded();
  void startTimingLoad();
  void setFeedbackLine();
  std::optional<executor::HomepageUICommand> draftCommand() const;
  const history::V3DrawTimingConnection& timing() const;
  // Whether an input's text differs from the value last loaded or saved.
  bool hasUnsavedTimingEdit() const;
  void rememberTimingTexts();

  static asio::awaitable<void> loadTiming(kit::OwnerRef<V3DistributionSettingsSnapshotView> self,
                                          history::V3DrawTimingConnection connection);
  static asio::awaitable<void> saveTiming(kit::OwnerRef<V3DistributionSettingsSnapshotView> self,
                                          history::V3DrawTimingConnection connection, TimingValues values,
                                          std::optional<executor::HomepageUICommand> draft);

  std::shared_ptr<V3HomepageDisplayModel> model_;
  Gtk::Box* heading_ = nullptr;
  Gtk::Box* values_ = nullptr;
  V3PillSelector* oddsSource_ = nullptr;
  V3PillSelector* oddsCheck_ = nullptr;
  V3PillSelector* preparation_ = nullptr;
  V3PillSelector* method_ = nullptr;
  V3PillSelector* unitRounding_ = nullptr;
  V3SettingsInput* minimumQuota_ = nullptr;
  V3SettingsInput* submissionDelay_ = nullptr;
  V3SettingsInput* closeBefore_ = nullptr;
  Gtk::Label* feedback_ = nullptr;
  bool feedbackDanger_ = false;
  V3SettingsActionButton* saveButton_ = nullptr;

  std::optional<std::vector<std::string>> lastAppliedKeys_;
  bool timingLoaded_ = false;
  bool timingLoading_ = false;
  bool savingTiming_ = false;
  std::optional<std::string> timingFeedback_;
  // A timing load failure's text is the timing feedback; a later successful load takes it away.
  bool timingFeedbackFromLoad_ = false;
  // After a save sent its draft: the presentation at that moment. The store's answer (a later
  // presentation with its feedback) or a command error then replaces the save's own text; an error
  // stays on the line until the next save.
  std::optional<std::optional<Presentation>> draftSentOver_;
  // The input texts (seal, quota, delay) as last loaded or saved.
  std::optional<std::array<std::string, 3>> timingTexts_;
  std::optional<Presentation> snapshot_;
  std::optional<kit::Uuid> observer_;
  // The timing load and the form's lifeline; the last member (gone first).
  kit::TaskSet tasks_;
};

}  // namespace orv::ui
