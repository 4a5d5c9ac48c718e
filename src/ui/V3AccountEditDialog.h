#pragma once

// The edit panel of one saved account, opened from its card: the account form filled from the
// account and bound to the account settings port, so that "保存" validates, saves and then closes
// the panel (a failed save leaves it open with the binding's failure sheet).

#include <gtkmm/window.h>

#include <functional>
#include <memory>

#include "executor/V3AccountInfoSnapshot.h"
#include "executor/V3AccountSettingsBackend.h"
#include "ui/V3EditPanel.h"

namespace orv::ui {

class V3AccountFormView;

namespace V3AccountEditDialog {

std::shared_ptr<V3EditPanelController> present(const executor::V3AccountInfoSnapshot& snapshot, Gtk::Window* from,
                                               std::shared_ptr<executor::V3AccountSettingsBackend> backend,
                                               std::function<void()> onSaved,
                                               std::function<void()> onViewInformation);

// The form of an open panel, for tests.
V3AccountFormView* formOf(const V3EditPanelController& panel);

}  // namespace V3AccountEditDialog

}  // namespace orv::ui
