#pragma once

// The proxy choice of the draw collection panel: a pull-down whose title sums up the chosen proxy
// nodes (or names the route in force when that route uses none) and whose list, rebuilt each time it
// opens, holds one check box per node the runtime offers. It shows what the runtime's snapshots say
// and sends every change of the choice to the runtime; it keeps no choice of its own beyond the list
// it last sent, which stands until a snapshot arrives after that send has been answered (so that a
// second tick before that snapshot keeps the first). Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/fixed.h>

#include <memory>
#include <optional>
#include <vector>

#include "history/V3HistoryRuntimeConnection.h"
#include "kit/TaskSet.h"
#include "ui/SettingsControls.h"
#include "ui/V3Dropdown.h"

namespace orv::ui {

class V3ConnectedHistoryProxyPicker : public Gtk::Box {
 public:
  explicit V3ConnectedHistoryProxyPicker(history::V3HistoryRuntimeConnection connection);
  ~V3ConnectedHistoryProxyPicker() override;

  // Keeps the snapshot; sets the title and whether the button opens.
  void apply(const history::V3HistoryRuntimeSnapshot& snapshot);
  // Rebuilds the list from the last snapshot; the button calls it before it opens.
  void menuWillOpen();
  // The action of every check box of the list: the node named by its identifier joins or leaves the
  // choice, and the new list goes to the runtime.
  void toggleNode(const V3DialogCheckbox& sender);

  V3Dropdown& buttonForValidation() { return button_; }
  // The check boxes of the list as last built, in list order.
  std::vector<V3DialogCheckbox*> checkboxesForValidation() const;

 private:
  // The chosen list in force: the one last sent while it is on its way, else the snapshot's.
  std::vector<kit::Uuid> chosen() const;
  static asio::awaitable<void> send(kit::OwnerRef<V3ConnectedHistoryProxyPicker> self,
                                    history::V3HistoryRuntimeConnection connection, std::vector<kit::Uuid> list);

  history::V3HistoryRuntimeConnection connection_;
  V3Dropdown button_{true};
  std::optional<history::V3HistoryRuntimeSnapshot> snapshot_;
  std::optional<std::vector<kit::Uuid>> sent_;  // the list last sent, until a snapshot after its answer
  int sendsOnTheirWay_ = 0;
  bool answeredSinceSnapshot_ = false;
  std::vector<std::unique_ptr<Gtk::Fixed>> rows_;
  std::vector<std::unique_ptr<V3DialogCheckbox>> boxes_;
  // Sends are not cancelled with the picker: a choice the user made still reaches the runtime.
  kit::Lifeline lifeline_;
};

}  // namespace orv::ui
