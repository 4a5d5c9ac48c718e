#include "ui/V3HistoryRecordsExport.h"

#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>
#include <gtkmm/window.h>

#include <system_error>
#include <utility>

#include "kit/AtomicFile.h"
#include "kit/FileError.h"
#include "kit/MainThread.h"
#include "kit/Service.h"
#include "kit/Task.h"
#include "ui/V3Dialog.h"
#include "ui/V3Dropdown.h"
#include "ui/V3FileChooser.h"
#include "ui/V3HistoryRecordsModel.h"

namespace orv::ui {

namespace {

// The export's own writer thread (the file is the only step off the main thread).
asio::any_io_executor exportWriter() {
  static auto* pool = new asio::thread_pool(1);  // lives for the process
  return pool->get_executor();
}

// The window a dialog of the draw records goes over: the active one, else the first visible one.
Gtk::Window* activeWindow() {
  Gtk::Window* visible = nullptr;
  for (auto* window : Gtk::Window::list_toplevels()) {
    if (window == nullptr || !window->get_visible()) continue;
    if (window->is_active()) return window;
    if (visible == nullptr) visible = window;
  }
  return visible;
}

asio::awaitable<void> showModalMessage(std::string heading, std::string detail) {
  auto dialog = V3Dialog::create();
  dialog->setMessageText(std::move(heading));
  dialog->setInformativeText(std::move(detail));
  (void)co_await dialog->runModal();
}

// The save panel as an awaitable answer; none when cancelled or when no window can carry it.
asio::awaitable<std::optional<std::filesystem::path>> chooseSavePath(std::string proposedName) {
  Gtk::Window* window = activeWindow();
  if (window == nullptr) co_return std::nullopt;
  auto answer = std::make_shared<std::optional<std::filesystem::path>>();
  (void)co_await awaitAnswer([window, proposedName, answer](std::function<void(int)> done) {
    auto* dialog = makeFileChooserDialog(*window, true, "导出开奖记录", "保存", proposedName);
    dialog->signal_response().connect([dialog, answer, done = std::move(done)](int response) {
      *answer = chosenLocalPath(*dialog, response);
      destroyFileChooserDialog(dialog);
      done(response);
    });
    dialog->present();
  });
  co_return *answer;
}

}  // namespace

V3DrawRecordExportHooks V3DrawRecordExportHooks::interactive() {
  V3DrawRecordExportHooks hooks;
  hooks.choosePath = chooseSavePath;
  hooks.showMessage = showModalMessage;
  return hooks;
}

std::string exportFailureText(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const kit::FileError& e) {
    std::string text;
    switch (e.fileCode()) {
      case kit::FileErrorCode::permissionDenied: text = "没有写入所选位置的权限。"; break;
      case kit::FileErrorCode::noSpace: text = "磁盘空间不足，文件未写入。"; break;
      case kit::FileErrorCode::missing: text = "所选文件夹不存在。"; break;
      case kit::FileErrorCode::symlinkRefused:
      case kit::FileErrorCode::notRegularFile: text = "所选位置不是普通文件，不能覆盖。"; break;
      default: text = "文件未能写入。"; break;
    }
    if (e.systemError() != 0) text += "（" + std::system_category().message(e.systemError()) + "）";
    return text;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "文件未能写入。";
}

asio::awaitable<void> exportDrawRecords(std::shared_ptr<V3HistoryRecordsModel> model, V3DrawRecordExportRange range,
                                        V3DrawRecordExportHooks hooks) {
  const auto connection = model->connection();
  const auto selected = model->selectedDate();
  std::vector<history::V3HistoryRecord> records;
  if (range == V3DrawRecordExportRange::allHistory) {
    records = co_await connection.allRecordsForExport();
  } else {
    records = co_await connection.records(V3DrawRecordExportRanges::days(range, selected));
  }
  records = model->filtered(std::move(records));
  if (records.empty()) {
    co_await hooks.showMessage("没有可导出的记录", model->filterText().empty()
                                                    ? "所选时间范围内没有开奖记录。"
                                                    : "所选时间范围内没有符合当前筛选条件的记录。");
    co_return;
  }
  auto path = co_await hooks.choosePath(V3DrawRecordExportRanges::fileName(range, selected));
  if (!path) co_return;
  auto text = std::make_shared<const std::string>(drawRecordsCsv(records));
  records.clear();
  std::exception_ptr failure;
  try {
    kit::FileSystem* fs = hooks.fileSystem;
    co_await kit::runBlocking(hooks.writeExecutor ? hooks.writeExecutor : exportWriter(),
                              [target = *path, text, fs] { kit::AtomicFile::write(target, *text, *fs); });
  } catch (const boost::system::system_error& e) {
    if (e.code() == asio::error::operation_aborted) throw;
    failure = std::current_exception();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) co_await hooks.showMessage("导出失败", exportFailureText(failure));
}

asio::awaitable<std::optional<V3DrawRecordExportRange>> askDrawRecordExportRange() {
  auto dialog = V3Dialog::create();
  auto* dropdown = Gtk::make_managed<V3Dropdown>(false);
  for (const auto range : V3DrawRecordExportRanges::all) dropdown->addItem(V3DrawRecordExportRanges::title(range));
  dropdown->setFixedSize(280, 30);
  dropdown->set_name("v3-history-export-range");
  dialog->setMessageText("选择历史导出时间");
  dialog->setInformativeText("日期和导出内的开奖时间均固定使用北京时间，不跟随电脑本地时区。");
  dialog->setAccessoryView(dropdown);
  dialog->addButton("继续导出");
  dialog->addButton("取消");
  Gtk::Window* window = activeWindow();
  int answer = 0;
  if (window != nullptr) {
    answer = co_await awaitAnswer([window, dialog](std::function<void(int)> done) {
      dialog->beginSheetModal(SheetHost::of(*window), std::move(done));
    });
  } else {
    answer = co_await dialog->runModal();
  }
  const int index = dropdown->indexOfSelectedItem();
  if (answer != 1000 || index < 0 || index > 3) co_return std::nullopt;
  co_return static_cast<V3DrawRecordExportRange>(index);
}

void V3HistoryRecordsModel::exportVisibleRecords() {
  std::weak_ptr<V3HistoryRecordsModel> weak = weak_from_this();
  asio::co_spawn(
      kit::mainthread::executor(),
      [](std::weak_ptr<V3HistoryRecordsModel> weak) -> asio::awaitable<void> {
        const auto range = co_await askDrawRecordExportRange();
        if (!range) co_return;
        auto model = weak.lock();
        if (!model) co_return;
        co_await exportDrawRecords(std::move(model), *range, V3DrawRecordExportHooks::interactive());
      }(weak),
      asio::detached);
}

void V3HistoryRecordsModel::verifyVisibleRecords() {
  auto records = records_.toVector();
  asio::co_spawn(
      kit::mainthread::executor(),
      [](history::V3HistoryRuntimeConnection connection, std::vector<history::V3HistoryRecord> records) -> asio::awaitable<void> {
        const auto checked = records.size();
        const auto inconsistent = co_await connection.verify(std::move(records));
        if (inconsistent != 0) {
          co_await showModalMessage("发现异常", "有 " + std::to_string(inconsistent) + " 条记录换算不一致。");
        } else {
          co_await showModalMessage("核对完成", "当前显示的 " + std::to_string(checked) + " 条记录换算一致。");
        }
      }(connection_, std::move(records)),
      asio::detached);
}

}  // namespace orv::ui
