#include "ui/V3StrategyWorkbookExportDialog.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>
#include <giomm/file.h>
#include <gtkmm/filefilter.h>
#include <gtkmm/window.h>

#include "kit/DataRoot.h"
#include "kit/MainThread.h"
#include "kit/Service.h"
#include "kit/Text.h"
#include "ui/SheetHost.h"
#include "ui/V3Dialog.h"
#include "ui/V3FileChooser.h"
#include "ui/V3HistoryRecordsExport.h"

namespace orv::ui {

namespace {

using Exporter = strategy::V3StrategyWorkbookExporter;

asio::any_io_executor workbookWriter() {
  static auto* pool = new asio::thread_pool(1);  // lives for the process
  return pool->get_executor();
}

Gtk::Window* workbookWindow(Gtk::Window* window) {
  if (window != nullptr) return window;
  Gtk::Window* visible = nullptr;
  for (auto* candidate : Gtk::Window::list_toplevels()) {
    if (candidate == nullptr || !candidate->get_visible()) continue;
    if (candidate->is_active()) return candidate;
    if (visible == nullptr) visible = candidate;
  }
  return visible;
}

std::string workbookFailureText(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const Exporter::Error& e) {
    return Exporter::describe(e.failure());
  } catch (...) {
  }
  return exportFailureText(error);
}

}  // namespace

V3StrategyWorkbookExportHooks V3StrategyWorkbookExportHooks::interactive(Gtk::Window* window) {
  V3StrategyWorkbookExportHooks hooks;
  hooks.choosePath = [window](std::string proposedName,
                              std::optional<std::filesystem::path> folder) -> asio::awaitable<std::optional<std::filesystem::path>> {
    Gtk::Window* parent = workbookWindow(window);
    if (parent == nullptr) co_return std::nullopt;
    auto answer = std::make_shared<std::optional<std::filesystem::path>>();
    (void)co_await awaitAnswer([parent, proposedName, folder, answer](std::function<void(int)> done) {
      auto* dialog = makeFileChooserDialog(*parent, true, "导出策略表格", "导出", proposedName);
      auto filter = Gtk::FileFilter::create();
      filter->set_name("Excel 工作簿 (*.xlsx)");
      filter->add_pattern("*.xlsx");
      filter->add_pattern("*.XLSX");
      dialog->add_filter(filter);
      if (folder) dialog->set_current_folder(Gio::File::create_for_path(folder->string()));
      dialog->set_current_name(proposedName);
      dialog->signal_response().connect([dialog, answer, done = std::move(done)](int response) {
        *answer = chosenLocalPath(*dialog, response);
        destroyFileChooserDialog(dialog);
        done(response);
      });
      dialog->present();
    });
    co_return *answer;
  };
  hooks.showFailure = [window](std::string detail) -> asio::awaitable<void> {
    auto dialog = V3Dialog::create();
    dialog->alertStyle = AlertStyle::warning;
    dialog->setMessageText("导出失败");
    dialog->setInformativeText(std::move(detail));
    Gtk::Window* parent = workbookWindow(window);
    if (parent != nullptr) {
      (void)co_await awaitAnswer([parent, dialog](std::function<void(int)> done) {
        dialog->beginSheetModal(SheetHost::of(*parent), std::move(done));
      });
    } else {
      (void)co_await dialog->runModal();
    }
  };
  return hooks;
}

asio::awaitable<std::optional<V3StrategyWorkbookExportDialog::Result>> V3StrategyWorkbookExportDialog::run(
    Exporter::Request request, std::function<bool()> isStillCurrent, V3StrategyWorkbookExportHooks hooks) {
  const kit::Clock& clock = hooks.clock != nullptr ? *hooks.clock : kit::SystemClock::instance();
  std::optional<std::filesystem::path> folder;
  try {
    folder = Exporter::defaultExportDirectory(hooks.dataRoot ? *hooks.dataRoot
                                                             : kit::dataRoot({}, kit::processEnvironment()));
  } catch (const kit::Error&) {
  }
  auto chosen = co_await hooks.choosePath(Exporter::suggestedFileName(request, clock), folder);
  if (!chosen) co_return std::nullopt;
  std::filesystem::path target = *chosen;
  if (kit::text::toLower(target.extension().string()) != ".xlsx") target += ".xlsx";
  std::exception_ptr failure;
  if (!isStillCurrent || !isStillCurrent()) {
    failure = std::make_exception_ptr(Exporter::Error(Exporter::Failure::staleSnapshot));
  } else {
    try {
      kit::FileSystem* fs = hooks.fileSystem;
      auto shared = std::make_shared<const Exporter::Request>(std::move(request));
      co_await kit::runBlocking(hooks.writeExecutor ? hooks.writeExecutor : workbookWriter(),
                                [shared, target, fs] { Exporter::write(*shared, target, *fs); });
    } catch (const boost::system::system_error& e) {
      if (e.code() == asio::error::operation_aborted) throw;
      failure = std::current_exception();
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) {
    co_await hooks.showFailure(workbookFailureText(failure));
    co_return Result{failure};
  }
  co_return Result{target};
}

void V3StrategyWorkbookExportDialog::present(Exporter::Request request, Gtk::Window* window,
                                             std::function<bool()> isStillCurrent, std::function<void(Result)> completion) {
  present(std::move(request), window, std::move(isStillCurrent), std::move(completion),
          V3StrategyWorkbookExportHooks::interactive(window));
}

void V3StrategyWorkbookExportDialog::present(Exporter::Request request, Gtk::Window*, std::function<bool()> isStillCurrent,
                                             std::function<void(Result)> completion, V3StrategyWorkbookExportHooks hooks) {
  asio::co_spawn(
      kit::mainthread::executor(),
      [](Exporter::Request request, std::function<bool()> isStillCurrent, std::function<void(Result)> completion,
         V3StrategyWorkbookExportHooks hooks) -> asio::awaitable<void> {
        auto result = co_await run(std::move(request), std::move(isStillCurrent), std::move(hooks));
        if (result && completion) completion(std::move(*result));
      }(std::move(request), std::move(isStillCurrent), std::move(completion), std::move(hooks)),
      asio::detached);
}

}  // namespace orv::ui
