#pragma once

// The edit panel of one proxy node, opened from its card: the proxy form filled from the node, saved
// through the proxy port when "保存" is pressed with a complete form. A node whose stored credential
// is lost asks for both fields again and is saved as a replacement of that credential.

#include <gtkmm/window.h>

#include <functional>
#include <memory>

#include "executor/V3ProxySettingsBackend.h"
#include "ui/V3EditPanel.h"

namespace orv::ui {

class V3ProxyFormView;

namespace V3ProxyEditDialog {

std::shared_ptr<V3EditPanelController> present(const executor::V3ProxyNodeSnapshot& node, Gtk::Window* from,
                                               std::shared_ptr<executor::V3ProxySettingsBackend> backend,
                                               std::function<void()> onSaved);

// The form of an open panel, for tests.
V3ProxyFormView* formOf(const V3EditPanelController& panel);

}  // namespace V3ProxyEditDialog

}  // namespace orv::ui
