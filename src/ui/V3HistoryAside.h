#pragma once

// The draw-history settings' pieces that the homepage header borrows: the route selector's set-up and
// the compact draw-collection column (route and proxy choice, status dot and text, 开始 / 暂停 / 停止),
// bound to one draw-history runtime and refreshed from its snapshots. Main thread only.

#include <gtkmm/widget.h>

#include <functional>
#include <string>
#include <vector>

#include "history/V3HistoryRuntimeConnection.h"

namespace orv::ui {

class V3PillSelector;
class V3Dropdown;

struct V3HistoryNetworkRoute {
  // Sets up the route selector (跟随系统, 软件代理) and the proxy pop-up: the segments' tips, the
  // pop-up's font and height, `initialMode` selected and the pop-up filled for it (跟随系统: one
  // disabled "使用系统当前网络"; 软件代理: "暂无可选节点" disabled without titles, else "尚未选择" and the
  // titles). Every later change of the selector refills the pop-up, then calls onModeChanged.
  static void configure(V3PillSelector& selector, V3Dropdown& picker, std::vector<std::string> proxyNodeTitles = {},
                        int initialMode = 0, std::function<void(int)> onModeChanged = {});
};

struct V3HistoryAside {
  // A new draw-collection column (managed) bound to `connection`. With `compact` it shows its first
  // three sections only and calls onSizeChanged (on the main thread) after each snapshot it shows and
  // after showing the error of a failed action.
  static Gtk::Widget* column(const history::V3HistoryRuntimeConnection& connection, bool compact,
                             std::function<void()> onSizeChanged = {});
};

}  // namespace orv::ui
