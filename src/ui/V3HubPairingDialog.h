#pragma once

// The hub pairing dialog "中转配对": the link's connection identity, state, health and peer, and a
// picker of hub lines (the servers of the installed hub server directory: "主线路", "线路 1", …).
// "应用并重连" stores the chosen line as the preferred one and calls onApply; "关闭" closes it.
// Main thread only.

#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hub/HubTypes.h"

namespace orv::ui {

class V3Dialog;

namespace V3HubPairingDialog {

// Shows the dialog as a sheet of `parent`, or application-modal without one. Shows nothing (and
// returns none) when no server directory is installed or it lists no server. The dialog keeps itself
// alive while shown; it is returned for tests.
std::shared_ptr<V3Dialog> present(const std::string& identity, bool connected,
                                  const std::optional<std::string>& currentServerID,
                                  const std::optional<hub::HubLinkHealth>& health, const std::string& peerName,
                                  Gtk::Window* parent, std::function<void()> onApply);

// The dialog's detail lines for a directory of `serverIDs` (in order) and the preferred line.
std::vector<std::string> bodyLines(const std::string& identity, bool connected,
                                   const std::optional<std::string>& currentServerID,
                                   const std::optional<hub::HubLinkHealth>& health, const std::string& peerName,
                                   const std::vector<std::optional<std::string>>& serverIDs,
                                   std::optional<std::int64_t> preferredLine);

}  // namespace V3HubPairingDialog

}  // namespace orv::ui
