#pragma once

// The time settings section of the settings pages: the official draw day explained, the local draw
// clock's calibration (automatic, or by a drawn period), the software stop, warm-up and resume times
// with the seal lead, and the prevention of idle system sleep. It keeps no settings of its own: it
// reads and writes them through the user's draw timing port and the prevent-sleep port.

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <array>
#include <exception>
#include <functional>
#include <string>

#include "executor/V3EditableSettings.h"
#include "history/V3DrawTiming.h"
#include "kit/Asio.h"
#include "kit/TaskSet.h"
#include "ui/SettingsControls.h"
#include "ui/V3HistoryInputs.h"
#include "ui/V3SettingsInput.h"

namespace orv::ui {

// One column of a settings section: the titled group around `card`, with `actionView` at the trailing
// edge below it. The views become children of the returned stack.
Gtk::Widget* V3SettingsColumn(const std::string& title, Gtk::Widget& card, Gtk::Widget& actionView);
// Two columns side by side at equal widths, 14 apart, both from the top; as tall as the taller one.
Gtk::Widget* V3SettingsTwoColumns(Gtk::Widget& left, Gtk::Widget& right);

class V3TimeSettingsView : public Gtk::Box {
 public:
  V3TimeSettingsView(history::V3DrawTimingConnection connection, executor::V3SleepSettingsConnection sleepConnection,
                     bool sealLocked, const std::string& sealTip);
  ~V3TimeSettingsView() override;

 protected:
  // Entering a window starts a load; leaving one starts nothing.
  void root_vfunc() override;

 public:

  // The actions of "按期号校准" and "保存停盘与封盘".
  void saveAnchorAction();
  void saveSoftwareAction();

  V3SettingsInput& anchorPeriodForValidation() { return *anchorPeriod_; }
  Gtk::Label& anchorStatusForValidation() { return *anchorStatus_; }
  V3SettingsActionButton& saveAnchorForValidation() { return *saveAnchor_; }
  V3SettingsActionButton& saveSoftwareForValidation() { return *saveSoftware_; }
  V3FormattedTimeInput& softwareInputForValidation(int index) { return *softwareInputs_.at(static_cast<std::size_t>(index)); }
  V3SettingsInput& sealInputForValidation() { return *sealInput_; }
  V3SettingsSwitch& preventSleepForValidation() { return *preventSleep_; }
  Gtk::Label& runtimeStatusForValidation() { return *runtimeStatus_; }
  bool isTimingReadyForValidation() const { return timingReady_; }

 private:
  using Operation = std::function<asio::awaitable<void>()>;

  void refresh();
  void performSave(Operation operation);
  void saveSleep(bool enabled);
  void setButtonsEnabled(bool enabled);
  void setSwitchQuietly(bool on);

  static asio::awaitable<void> load(kit::OwnerRef<V3TimeSettingsView> self, history::V3DrawTimingConnection connection,
                                    executor::V3SleepSettingsConnection sleepConnection);
  static asio::awaitable<void> runSave(kit::OwnerRef<V3TimeSettingsView> self, Operation operation);
  static asio::awaitable<void> runSleepSave(kit::OwnerRef<V3TimeSettingsView> self,
                                            executor::V3SleepSettingsConnection sleepConnection, bool enabled);

  V3SettingsInput* anchorPeriod_;
  Gtk::Label* anchorStatus_;
  V3SettingsActionButton* saveAnchor_;
  std::array<V3FormattedTimeInput*, 3> softwareInputs_{};
  V3SettingsActionButton* saveSoftware_;
  V3SettingsInput* sealInput_;
  V3SettingsSwitch* preventSleep_;
  history::V3DrawTimingConnection connection_;
  executor::V3SleepSettingsConnection sleepConnection_;
  Gtk::Label* runtimeStatus_;
  bool timingReady_ = false;
  bool saving_ = false;
  bool sleepReady_ = false;
  bool savingSleep_ = false;
  const bool sealLocked_;
  // Saves are not cancelled: they run to their end and apply their outcome only while the section
  // lives. Loads are: each cancels the one before.
  kit::Lifeline lifeline_;
  kit::TaskSet loads_;
};

}  // namespace orv::ui
