#pragma once

// The draw collection panel bound to one user's draw history runtime: the collection route (follow
// the system network, software proxies, server push), the proxy choice, the feed server address,
// start / pause / stop with a status dot, the manual draw entry and the fact rows (current task, data
// source, run health). Everything it shows follows the runtime's snapshots; it keeps only the last
// one and the pending refresh at the official opening. The compact form (the header's drop-down)
// shows the route and control sections only. Made through V3HistoryAside::column. Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/V3HistoryRuntimeConnection.h"
#include "kit/Clock.h"
#include "kit/TaskSet.h"
#include "ui/SettingsControls.h"
#include "ui/V3ConnectedHistoryProxyPicker.h"

namespace orv::ui {

class V3HistoryRecordsModel;

// The 8 × 8 round status dot of the draw collection panels, filled with its colour.
class V3HistoryStatusDot : public Gtk::Widget {
 public:
  explicit V3HistoryStatusDot(const Rgba& color);
  void setColor(const Rgba& color);
  const Rgba& color() const { return color_; }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  Rgba color_;
};

class V3ConnectedHistoryAsideView : public Gtk::Box {
 public:
  V3ConnectedHistoryAsideView(history::V3HistoryRuntimeConnection connection, bool compact,
                              std::function<void()> onSizeChanged, kit::Clock& clock = kit::SystemClock::instance());
  ~V3ConnectedHistoryAsideView() override;

  // A runtime snapshot: route wording and selection, proxy choice, server group, facts and phase.
  void apply(const history::V3HistoryRuntimeSnapshot& snapshot);
  // The status line, dot, run buttons and the "status" and "health" rows of the snapshot's phase; may
  // schedule the refresh at the official opening (cancelling the pending one).
  void applyPhase(const history::V3HistoryRuntimeSnapshot& snapshot);
  // "filter" and "range" from the shared draw records model.
  void applyRecordsInfo();

  // The actions.
  void startClicked();
  void pauseClicked();
  void stopClicked();
  void saveServerClicked();
  void manualClicked();
  void routeChosen(int index);

  V3PillSelector& modeForValidation() { return mode_; }
  V3ConnectedHistoryProxyPicker& proxyPickerForValidation() { return proxyPicker_; }
  Gtk::Entry& serverAddressForValidation() { return serverAddress_; }
  V3SettingsActionButton& serverSaveForValidation() { return serverSave_; }
  Gtk::Label& serverHintForValidation() { return *serverHint_; }
  Gtk::Widget* serverPanelForValidation() { return serverPanel_; }
  Gtk::Label& statusForValidation() { return *status_; }
  Rgba statusColorForValidation() const { return statusColor_; }
  V3SettingsActionButton& startForValidation() { return start_; }
  V3SettingsActionButton& pauseForValidation() { return pause_; }
  V3SettingsActionButton& stopForValidation() { return stop_; }
  V3SettingsActionButton& manualForValidation() { return *manual_; }
  // By fact key; none for an unknown key.
  std::optional<std::string> valueForValidation(const std::string& key) const;
  std::optional<std::string> fieldLabelForValidation(const std::string& key) const;
  std::optional<std::string> headingForValidation(const std::string& title) const;
  // The views the container shows, in order.
  std::vector<Gtk::Widget*> shownViewsForValidation() const;
  bool openingRefreshPendingForValidation() const { return openingRefreshPending_; }
  int phaseApplicationsForValidation() const { return phaseApplications_; }

 private:
  void build();
  Gtk::Box* section(const std::string& title, const std::vector<Gtk::Widget*>& views, int spacing = 8);
  Gtk::Widget* info(const std::string& label, const std::string& key);
  void setState(const std::string& text, const Rgba& color, const std::string& startTitle, bool startEnabled,
                bool pauseEnabled, bool stopEnabled);
  void setValue(const std::string& key, const std::string& value);
  void sizeChanged();

  using Call = std::function<asio::awaitable<void>(history::V3HistoryRuntimeConnection&)>;
  static asio::awaitable<void> feed(kit::OwnerRef<V3ConnectedHistoryAsideView> self,
                                    history::V3HistoryRuntimeConnection connection,
                                    std::shared_ptr<history::V3HistorySnapshotStream> stream);
  static asio::awaitable<void> loadAddress(kit::OwnerRef<V3ConnectedHistoryAsideView> self,
                                           history::V3HistoryRuntimeConnection connection);
  static asio::awaitable<void> openingRefresh(kit::OwnerRef<V3ConnectedHistoryAsideView> self, kit::Clock::TimePoint wakeAt,
                                              std::uint64_t generation);
  static asio::awaitable<void> switchRoute(kit::OwnerRef<V3ConnectedHistoryAsideView> self,
                                           history::V3HistoryRuntimeConnection connection, int index);
  static asio::awaitable<void> saveServer(kit::OwnerRef<V3ConnectedHistoryAsideView> self,
                                          history::V3HistoryRuntimeConnection connection, std::string text);
  static asio::awaitable<void> runStart(kit::OwnerRef<V3ConnectedHistoryAsideView> self,
                                        history::V3HistoryRuntimeConnection connection, bool resume);
  static asio::awaitable<void> runCall(history::V3HistoryRuntimeConnection connection, Call call);
  static asio::awaitable<void> showFailure(Gtk::Widget* anchor, std::string title, std::string detail);

  const bool compact_;
  const std::function<void()> onSizeChanged_;
  history::V3HistoryRuntimeConnection connection_;
  kit::Clock& clock_;
  V3PillSelector mode_;
  V3ConnectedHistoryProxyPicker proxyPicker_;
  Gtk::Entry serverAddress_;
  V3SettingsActionButton serverSave_;
  Gtk::Label* serverHint_;
  Gtk::Box* serverPanel_ = nullptr;
  V3HistoryStatusDot* statusDot_;
  Gtk::Label* status_;
  Rgba statusColor_;
  V3SettingsActionButton start_;
  V3SettingsActionButton pause_;
  V3SettingsActionButton stop_;
  V3SettingsActionButton* manual_ = nullptr;
  Gtk::Box* container_ = nullptr;
  std::map<std::string, Gtk::Label*> values_;
  std::map<std::string, Gtk::Label*> headings_;
  std::map<std::string, Gtk::Label*> fieldLabels_;
  std::optional<history::V3HistoryRuntimeSnapshot> snapshot_;
  std::shared_ptr<V3HistoryRecordsModel> recordsModel_;
  std::optional<kit::Uuid> recordsObserver_;
  std::shared_ptr<history::V3HistorySnapshotStream> stream_;
  std::uint64_t openingGeneration_ = 0;
  bool openingRefreshPending_ = false;
  int phaseApplications_ = 0;
  // Saves, route switches and run calls are not cancelled: they end and apply only while the panel
  // lives. The feed, the address load and the opening refresh are cancelled with the panel.
  kit::Lifeline lifeline_;
  kit::TaskSet openingTasks_;
  kit::TaskSet tasks_;
};

}  // namespace orv::ui
