#include "ui/V3HomepageStrategyDialogController.h"

namespace orv::ui {

V3HomepageStrategyDialogController::V3HomepageStrategyDialogController(std::shared_ptr<V3HomepageDisplayModel> model)
    : model_(model) {}

void V3HomepageStrategyDialogController::presentLibrary(Gtk::Window*) { presented_.push_back("策略库"); }
void V3HomepageStrategyDialogController::presentImport(Gtk::Window*) { presented_.push_back("导入策略"); }
void V3HomepageStrategyDialogController::presentMonitor(Gtk::Window*) { presented_.push_back("监控确认"); }
void V3HomepageStrategyDialogController::presentRunSettings(const executor::HomepageStrategyLibraryItem&,
                                                            Gtk::Window*) {
  presented_.push_back("运行设置");
}

}  // namespace orv::ui
