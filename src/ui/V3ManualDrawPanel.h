#pragma once

// The manual draw panel: a transparent layer over the whole content of the window that holds the
// control which opened it (the window's sheet overlay), with a small card under that control in which
// the user types the three balls of a draw whose result is missing. It asks the user's draw history
// runtime for the ticket of the draw that waits for a manual result, shows its period and time, sums
// the balls as they are typed and hands ticket and balls back; while open it follows the runtime's
// snapshots and stops accepting input when the result arrives by itself or the user changes. A press
// outside the card closes it. At most one panel is open per draw history runtime (its scopeID). Tab
// stays inside the shown panel (its name "v3-manual-draw-panel"). Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <array>
#include <optional>

#include "history/V3HistoryRuntimeConnection.h"
#include "kit/TaskSet.h"
#include "ui/SettingsControls.h"

namespace orv::ui {

class V3ManualDrawPanel : public Gtk::Box {
 public:
  // An empty layer: no card, no runtime (hosts and tests that lay out their own content).
  V3ManualDrawPanel();
  // A panel of the connection's runtime with its card, not yet open (show() opens panels).
  explicit V3ManualDrawPanel(history::V3HistoryRuntimeConnection connection);
  ~V3ManualDrawPanel() override;

  // Opens the panel of the connection's runtime near `anchor`, or closes it when one is open (in any
  // window). Nothing when the anchor is in no window.
  static void show(const history::V3HistoryRuntimeConnection& connection, Gtk::Widget& anchor);
  // Closes this panel; safe to call more than once.
  void dismiss();

  // The open panel in the window of `anchor`, if any.
  static V3ManualDrawPanel* openPanelForValidation(Gtk::Widget& anchor);
  std::optional<kit::Uuid> scopeForValidation() const { return scope_; }
  Gtk::Widget* cardForValidation() { return card_; }
  Gtk::Entry& fieldForValidation(int index) { return *fields_.at(static_cast<std::size_t>(index)); }
  Gtk::Label& periodForValidation() { return *period_; }
  Gtk::Label& timeForValidation() { return *time_; }
  Gtk::Label& sumForValidation() { return *sum_; }
  Gtk::Label& statusForValidation() { return *status_; }
  V3SettingsActionButton& confirmForValidation() { return *confirm_; }
  void submit();

 private:
  void buildCard();
  void load();
  void updateSum();
  void leave();  // stops the loading task and leaves the registry
  void applySnapshot(const history::V3HistoryRuntimeSnapshot& snapshot);

  static asio::awaitable<void> loadBody(kit::OwnerRef<V3ManualDrawPanel> self,
                                        history::V3HistoryRuntimeConnection connection);
  static asio::awaitable<void> submitBody(kit::OwnerRef<V3ManualDrawPanel> self,
                                          history::V3HistoryRuntimeConnection connection,
                                          history::V3ManualDrawTicket ticket, std::vector<std::int64_t> balls);

  std::optional<history::V3HistoryRuntimeConnection> connection_;
  std::optional<kit::Uuid> scope_;
  std::optional<history::V3ManualDrawTicket> ticket_;
  Gtk::Box* card_ = nullptr;
  Gtk::Label* period_ = nullptr;
  Gtk::Label* time_ = nullptr;
  Gtk::Label* sum_ = nullptr;
  Gtk::Label* status_ = nullptr;
  std::array<Gtk::Entry*, 3> fields_{};
  V3SettingsActionButton* confirm_ = nullptr;
  bool dismissed_ = false;
  bool loadingStopped_ = false;
  // The submission is not cancelled: it ends and applies only while the panel lives. The loading
  // task is cancelled on dismissal and when the panel leaves its window.
  kit::Lifeline lifeline_;
  kit::TaskSet loading_;
};

}  // namespace orv::ui
