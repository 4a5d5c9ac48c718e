#include "ui/V3HubPairingDialog.h"

#include <utility>

#include "hub/HubServerDirectory.h"
#include "ui/SettingsControls.h"
#include "ui/SheetHost.h"
#include "ui/V3Dialog.h"

namespace orv::ui::V3HubPairingDialog {

std::vector<std::string> bodyLines(const std::string& identity, bool connected,
                                   const std::optional<std::string>& currentServerID,
                                   const std::optional<hub::HubLinkHealth>& health, const std::string& peerName,
                                   const std::vector<std::optional<std::string>>& serverIDs,
                                   std::optional<std::int64_t> preferredLine) {
  std::optional<std::int64_t> current;
  if (currentServerID) {
    for (std::size_t i = 0; i < serverIDs.size(); ++i) {
      if (serverIDs[i] && *serverIDs[i] == *currentServerID) {
        current = static_cast<std::int64_t>(i);
        break;
      }
    }
  }
  std::string status = "已连接（主线路）";
  if (!connected) status = "未连接（自动重试中）";
  else if (current && preferredLine && *current == *preferredLine && *current > 0)
    status = "已连接（线路 " + std::to_string(*current) + "）";

  std::vector<std::string> lines{"连接身份：" + identity, "状态：" + status};
  if (connected && health) {
    if (health->rttMs) lines.push_back("往返延迟：" + std::to_string(*health->rttMs) + " 毫秒");
    if (health->peersAlive) {
      if (*health->peersAlive < 1) lines.push_back(peerName + "：不在线 ⚠︎");
      else lines.push_back(peerName + "：" + std::to_string(*health->peersAlive) + " 台在线（25 秒内有心跳）");
    }
    lines.push_back("本次启动重连：" + std::to_string(health->reconnects) + " 次");
  }
  lines.push_back("线路切换：");
  return lines;
}

std::shared_ptr<V3Dialog> present(const std::string& identity, bool connected,
                                  const std::optional<std::string>& currentServerID,
                                  const std::optional<hub::HubLinkHealth>& health, const std::string& peerName,
                                  Gtk::Window* parent, std::function<void()> onApply) {
  auto directory = hub::HubServerDirectory::shared();
  if (!directory || directory->servers.empty()) return nullptr;
  std::vector<std::optional<std::string>> ids;
  for (const auto& server : directory->servers) ids.push_back(server.id);
  const auto preferred = hub::HubServerDirectory::preferredLine();

  std::string body;
  for (const auto& line : bodyLines(identity, connected, currentServerID, health, peerName, ids, preferred)) {
    if (!body.empty()) body += '\n';
    body += line;
  }
  std::vector<std::string> labels{"主线路"};
  for (std::size_t i = 1; i < ids.size(); ++i) labels.push_back("线路 " + std::to_string(i));
  const int selected = preferred && *preferred >= 1 && *preferred < static_cast<std::int64_t>(ids.size())
                           ? static_cast<int>(*preferred)
                           : 0;
  auto* picker = Gtk::make_managed<V3DialogSegmentedControl>(std::move(labels), selected);
  picker->set_size_request(300, 24);

  auto dialog = V3Dialog::create();
  dialog->setMessageText("中转配对");
  dialog->setInformativeText(body);
  dialog->setAccessoryView(picker);
  dialog->addButton("应用并重连");
  dialog->addButton("关闭");

  // The picker is managed by the card, which lives as long as the dialog.
  std::weak_ptr<V3Dialog> weak = dialog;
  auto completion = [weak, picker, onApply = std::move(onApply)](int code) {
    if (code != 1000 || weak.expired()) return;
    const int chosen = picker->selectedSegment();
    hub::HubServerDirectory::setPreferredLine(chosen <= 0 ? std::nullopt : std::optional<std::int64_t>(chosen));
    if (onApply) onApply();
  };
  if (parent != nullptr) {
    dialog->beginSheetModal(SheetHost::of(*parent), std::move(completion));
  } else {
    dialog->presentModal([dialog, completion = std::move(completion)](int code) { completion(code); });
  }
  return dialog;
}

}  // namespace orv::ui::V3HubPairingDialog
