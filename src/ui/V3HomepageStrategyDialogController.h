#pragma once

// The strategy library, import, monitor-confirmation and run-settings panels of one homepage model as
// the main window's shell opens them (a stand-in: the panels are built with the strategy dialogs). It
// records the titles of the panels asked for, in order.

#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "executor/HomepageStrategyConnection.h"

namespace orv::ui {

class V3HomepageDisplayModel;

class V3HomepageStrategyDialogController {
 public:
  explicit V3HomepageStrategyDialogController(std::shared_ptr<V3HomepageDisplayModel> model);

  void presentLibrary(Gtk::Window* from);
  void presentImport(Gtk::Window* from);
  void presentMonitor(Gtk::Window* from);
  void presentRunSettings(const executor::HomepageStrategyLibraryItem& item, Gtk::Window* from);

  const std::vector<std::string>& visiblePanelTitlesForValidation() const { return presented_; }

 private:
  std::weak_ptr<V3HomepageDisplayModel> model_;
  std::vector<std::string> presented_;
};

}  // namespace orv::ui
