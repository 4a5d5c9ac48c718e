#pragma once

// The statistics workbook export's dialogue: the save panel ("导出策略表格", "导出", the suggested
// name, *.xlsx, the data folder's "exports" when it exists), ".xlsx" added to a name without it, the
// staleness check after the choice and before any writing, the writing itself on a worker thread (the
// window stays live), and "导出失败" with the failure's text. The panel and the message come in as
// hooks, so the steps run the same under a test. Main thread.

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/FileSystem.h"
#include "strategy/V3StrategyWorkbookExporter.h"

namespace Gtk {
class Window;
}

namespace orv::ui {

struct V3StrategyWorkbookExportHooks {
  // The save panel with the proposed name and start folder: the chosen file, none when cancelled.
  std::function<asio::awaitable<std::optional<std::filesystem::path>>(std::string proposedName,
                                                                      std::optional<std::filesystem::path> folder)>
      choosePath;
  // The failure dialog: heading "导出失败", the detail text, one "知道了".
  std::function<asio::awaitable<void>(std::string detail)> showFailure;
  kit::FileSystem* fileSystem = &kit::FileSystem::real();
  const kit::Clock* clock = nullptr;  // the system clock when none
  std::optional<std::filesystem::path> dataRoot;  // kit::dataRoot of the environment when none
  asio::any_io_executor writeExecutor;  // the export's own worker thread when empty

  // The save panel and the failure dialog over `window` (the active window when none).
  static V3StrategyWorkbookExportHooks interactive(Gtk::Window* window);
};

class V3StrategyWorkbookExportDialog {
 public:
  using Result = std::variant<std::filesystem::path, std::exception_ptr>;

  // Runs the whole dialogue; `completion` (when given) learns the written file or the error; a
  // cancelled panel reports nothing.
  static void present(strategy::V3StrategyWorkbookExporter::Request request, Gtk::Window* window,
                      std::function<bool()> isStillCurrent, std::function<void(Result)> completion,
                      V3StrategyWorkbookExportHooks hooks);
  static void present(strategy::V3StrategyWorkbookExporter::Request request, Gtk::Window* window,
                      std::function<bool()> isStillCurrent, std::function<void(Result)> completion = {});
  static asio::awaitable<std::optional<Result>> run(strategy::V3StrategyWorkbookExporter::Request request,
                                                    std::function<bool()> isStillCurrent,
                                                    V3StrategyWorkbookExportHooks hooks);
};

}  // namespace orv::ui
