#include "app/LowQuotaDisabledSheet.h"

#include <gdk/gdk.h>
#include <giomm/application.h>
#include <gtkmm/application.h>
#include <gtkmm/window.h>

#include <string>
#include <utility>

#include "executor/ExecutorRoot.h"
#include "kit/MainThread.h"
#include "ui/SheetHost.h"
#include "ui/V3Dialog.h"

namespace orv::app {

LowQuotaDisabledSheet& LowQuotaDisabledSheet::shared() {
  static auto* sheet = new LowQuotaDisabledSheet(kit::SystemClock::instance(), &LowQuotaDisabledSheet::findMainWindow);
  return *sheet;
}

LowQuotaDisabledSheet::LowQuotaDisabledSheet(kit::Clock& clock, WindowFinder findWindow)
    : findWindow_(std::move(findWindow)) {
  queue_ = LowQuotaSheetQueue::create(
      kit::mainthread::executor(), clock,
      LowQuotaSheetQueue::Host{[this] {
                                 auto* window = findWindow_ ? findWindow_() : nullptr;
                                 return window != nullptr && isFree(*window);
                               },
                               [this](std::vector<browser::V3LowQuotaNotice> notices, std::function<void()> dismissed) {
                                 present(std::move(notices), std::move(dismissed));
                               }});
}

void LowQuotaDisabledSheet::enqueue(std::vector<browser::V3LowQuotaNotice> notices, std::function<bool()> isCurrent,
                                    LowQuotaSheetQueue::Log log) {
  queue_->enqueue(std::move(notices), std::move(isCurrent), std::move(log));
}

std::function<void(std::vector<browser::V3LowQuotaNotice>, std::function<bool()>)> LowQuotaDisabledSheet::presenter(
    std::weak_ptr<executor::ExecutorRoot> root) {
  return [root](std::vector<browser::V3LowQuotaNotice> notices, std::function<bool()> isCurrent) {
    shared().enqueue(std::move(notices), std::move(isCurrent), [root](std::string_view line) {
      if (auto r = root.lock()) r->log(line);
    });
  };
}

Gtk::Window* LowQuotaDisabledSheet::findMainWindow() {
  auto* application = dynamic_cast<Gtk::Application*>(Gio::Application::get_default().get());
  if (application == nullptr) return nullptr;
  for (auto* window : application->get_windows()) {
    if (window != nullptr && window->get_visible() && window->get_title() == kMainWindowTitle) return window;
  }
  return application->get_active_window();
}

bool LowQuotaDisabledSheet::isFree(Gtk::Window& window) {
  if (!window.get_visible()) return false;
  if (auto surface = window.get_surface(); surface && GDK_IS_TOPLEVEL(surface->gobj())) {
    if ((gdk_toplevel_get_state(GDK_TOPLEVEL(surface->gobj())) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0) return false;
  }
  auto* host = ui::SheetHost::find(window);
  return host == nullptr || !host->hasAttachedSheet();
}

void LowQuotaDisabledSheet::present(std::vector<browser::V3LowQuotaNotice> notices, std::function<void()> dismissed) {
  auto* window = findWindow_ ? findWindow_() : nullptr;
  if (window == nullptr) {  // gone between the look and now: the queue goes on
    dismissed();
    return;
  }
  auto dialog = ui::V3Dialog::create();
  dialog->alertStyle = ui::AlertStyle::warning;
  dialog->setMessageText(browser::V3LowQuotaNoticePresenter::kTitle);
  dialog->setInformativeText(browser::V3LowQuotaNoticePresenter::message(notices));
  dialog->addButton(browser::V3LowQuotaNoticePresenter::kButton);
  dialog->beginSheetModal(ui::SheetHost::of(*window), [dismissed = std::move(dismissed)](int) { dismissed(); });
}

}  // namespace orv::app
