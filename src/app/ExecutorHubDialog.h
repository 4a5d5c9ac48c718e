#pragma once

// The hub settings of the application menu ("中转站设置…"). With an installed hub server directory
// that lists servers, the hub is reached through the directory: the hub pairing dialog, filled from
// the distributor node. Otherwise a small form of the hub's address and port, saved into the root's
// hub endpoint. Every dialog opens as a sheet of the given window when it has none attached, else
// application-modal. No state survives a presentation. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Asio.h"

namespace Gtk {
class Window;
}

namespace orv::hub {
struct HubServerDirectory;
}

namespace orv::executor {
class ExecutorRoot;
}

namespace orv::ui {
class V3Dialog;
}

namespace orv::app {

namespace ExecutorHubDialog {

inline constexpr const char* kHeading = "中转站设置";
inline constexpr const char* kDetail = "登录后自动使用当前用户名和密码对接，无需另填主体口令。";
inline constexpr const char* kHostLabel = "地址";
inline constexpr const char* kPortLabel = "端口";
inline constexpr const char* kSaveTitle = "保存";
inline constexpr const char* kCancelTitle = "取消";
inline constexpr const char* kSaveFailedText = "设置未保存，请先点「调度停止」并检查地址";
inline constexpr const char* kIdentitySuffix = "-调度机";
inline constexpr const char* kPeerName = "策略机";
inline constexpr int kFormWidth = 320;
inline constexpr int kFormHeight = 110;
inline constexpr int kFormSpacing = 8;

// Shows the hub settings for `root` over `parent` (the main window, or none) and returns at once; the
// dialogs and the tasks they start run on the main thread. Returns the address form (for tests); none
// when the pairing dialog opens instead (once the distributor has answered).
std::shared_ptr<ui::V3Dialog> present(std::shared_ptr<executor::ExecutorRoot> root, Gtk::Window* parent);

// Whether the pairing dialog applies: a directory is installed and lists at least one server.
bool usesPairing(const std::optional<hub::HubServerDirectory>& directory);

// The port field's text as a port: a decimal number from 0 to 65535 (an optional "+" before the
// digits), else 0, which the save refuses (letters, nothing, "70000").
std::uint16_t portOf(std::string_view text);

// The form's save: the host exactly as typed and portOf(portText) into the root's endpoint. None when
// saved, else the text to show (kSaveFailedText, whatever the error was).
asio::awaitable<std::optional<std::string>> save(std::shared_ptr<executor::ExecutorRoot> root, std::string host,
                                                 std::string portText);

}  // namespace ExecutorHubDialog

}  // namespace orv::app
