#pragma once

// The draw-history controls beside the settings pages and in the homepage header: the route
// selector's set-up with a proxy pop-up, the live draw collection panel (full, or compact for the
// header's drop-down) and a static, unconnected column with the same sections. Main thread only.

#include <gtkmm/widget.h>

#include <functional>
#include <string>
#include <vector>

#include "history/V3HistoryRuntimeConnection.h"
#include "kit/Clock.h"
#include "ui/DesignTokens.h"

namespace orv::ui {

class V3PillSelector;
class V3Dropdown;

struct V3HistoryNetworkRoute {
  // Sets up the route selector (跟随系统, 软件代理) and the proxy pop-up: the segments' tips, the
  // pop-up's font and height, `initialMode` selected and the pop-up filled for it (跟随系统: one
  // disabled "使用系统当前网络"; any other: "暂无可选节点" disabled without titles, else "尚未选择" and
  // the titles, enabled). Every later click on the selector refills the pop-up, then calls
  // onModeChanged; the initial selection calls nothing.
  static void configure(V3PillSelector& selector, V3Dropdown& picker, std::vector<std::string> proxyNodeTitles = {},
                        int initialMode = 0, std::function<void(int)> onModeChanged = {});
};

struct V3HistoryAside {
  // A new draw collection panel (managed, a V3ConnectedHistoryAsideView) bound to `connection`. The
  // compact form shows the route and control sections only and calls onSizeChanged after each
  // snapshot it shows and after showing a failed route switch.
  static Gtk::Widget* column(const history::V3HistoryRuntimeConnection& connection, bool compact = false,
                             std::function<void()> onSizeChanged = {},
                             kit::Clock& clock = kit::SystemClock::instance());
  // A static column (managed) with the panel's sections, fixed placeholder values and disabled
  // controls; an empty status text shows "未启动".
  static Gtk::Widget* column(const std::string& statusText, const Rgba& statusColor);
};

}  // namespace orv::ui
