#pragma once

// The draw records' CSV export: the range's records read in one call of the history port, kept by the
// list's filter (substring rule, newest period first, every matching record whatever page is shown),
// offered under "奥凡28开奖记录-<range>-<selected day>.csv" in a save panel and written atomically off
// the main thread. The dialogs come in as hooks, so the steps run the same under a test.

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kit/Asio.h"
#include "kit/FileSystem.h"
#include "ui/V3DrawRecordTexts.h"

namespace orv::ui {

class V3HistoryRecordsModel;

struct V3DrawRecordExportHooks {
  // The save panel with the proposed name: the chosen file, none when cancelled.
  std::function<asio::awaitable<std::optional<std::filesystem::path>>(std::string proposedName)> choosePath;
  // A modal message with the kit's single "知道了", awaited.
  std::function<asio::awaitable<void>(std::string heading, std::string detail)> showMessage;
  kit::FileSystem* fileSystem = &kit::FileSystem::real();
  // Where the file is written; the export's own worker thread when empty.
  asio::any_io_executor writeExecutor;

  // The save panel and message dialogs over the application's active window.
  static V3DrawRecordExportHooks interactive();
};

// Exports `range` as the model stands now (selected day, filter). Runs on the main thread.
asio::awaitable<void> exportDrawRecords(std::shared_ptr<V3HistoryRecordsModel> model, V3DrawRecordExportRange range,
                                        V3DrawRecordExportHooks hooks);

// What a failed write tells the user.
std::string exportFailureText(std::exception_ptr error);

// The range dialog's answer: the chosen range, none for "取消". Shown as a sheet on the active window,
// else application-modal.
asio::awaitable<std::optional<V3DrawRecordExportRange>> askDrawRecordExportRange();

}  // namespace orv::ui
