#include "ui/V3OddsCheckPromptCenter.h"

#include <gdkmm/surface.h>
#include <gdkmm/toplevel.h>

#include <charconv>

#include "kit/MainThread.h"
#include "ui/SheetHost.h"
#include "ui/V3Dialog.h"
#include "ui/V3EditPanel.h"
#include "ui/V3OddsDecisionTable.h"

namespace orv::ui {

using executor::V3OddsCheckOutcome;
using executor::V3OddsCheckPrompt;

namespace {

bool oddsPromptMinimized(Gtk::Window& window) {
  auto surface = window.get_surface();
  auto toplevel = std::dynamic_pointer_cast<Gdk::Toplevel>(surface);
  return toplevel && (toplevel->get_state() & Gdk::Toplevel::State::MINIMIZED) == Gdk::Toplevel::State::MINIMIZED;
}

bool oddsPromptIsLive(Gtk::Window* window) {
  if (window == nullptr) return false;
  for (auto* w : Gtk::Window::list_toplevels()) {
    if (w == window) return true;
  }
  return false;
}

std::string oddsPromptBool(bool value) { return value ? "true" : "false"; }

std::string oddsPromptPlainNumber(double value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string oddsPromptDetail(const V3OddsCheckPrompt& prompt) {
  std::string detail = "计划 " + prompt.strategyName;
  if (prompt.isUnknown) {
    if (!prompt.isPre) detail += "｜" + prompt.period;
    detail += "｜当前赔率证据未取得，未计入偏差次数。";
  }
  return detail;
}

}  // namespace

V3OddsCheckPromptCenter::V3OddsCheckPromptCenter(kit::Clock& clock, OddsPromptQueue::Speaker speak,
                                                 OddsPromptQueue::LogSink log)
    : queue_(std::make_shared<OddsPromptQueue>(kit::mainthread::executor(), clock, *this, std::move(log),
                                               std::move(speak))) {}

V3OddsCheckPromptCenter::~V3OddsCheckPromptCenter() {
  queue_.reset();  // answers whatever is still open, before the presenter goes
}

bool V3OddsCheckPromptCenter::usable(Gtk::Window* window) {
  return window != nullptr && window->get_visible() && !oddsPromptMinimized(*window) && window->get_opacity() > 0;
}

Gtk::Window* V3OddsCheckPromptCenter::presentationHost() {
  Gtk::Window* provided = hostWindowProvider ? hostWindowProvider() : nullptr;
  if (usable(provided)) return provided;
  auto windows = Gtk::Window::list_toplevels();
  for (auto* w : windows) {
    if (w->is_active() && usable(w) && !w->get_modal()) return w;
  }
  for (auto* w : windows) {
    if (usable(w) && !w->get_modal() && w->get_decorated() && !w->get_title().empty()) return w;
  }
  return nullptr;
}

void V3OddsCheckPromptCenter::reviveProviderWindow() {
  Gtk::Window* provided = hostWindowProvider ? hostWindowProvider() : nullptr;
  if (provided == nullptr) return;
  // present() unhides, unminimizes and raises.
  if (!provided->get_visible() || oddsPromptMinimized(*provided)) provided->present();
}

OddsPromptPresenter::HostState V3OddsCheckPromptCenter::hostState() {
  Gtk::Window* host = presentationHost();
  if (host == nullptr) return HostState::none;
  if (auto* sheets = SheetHost::find(*host); sheets != nullptr && sheets->hasAttachedSheet()) return HostState::busy;
  return HostState::ready;
}

void V3OddsCheckPromptCenter::show(const V3OddsCheckPrompt& prompt, Ended ended) {
  Gtk::Window* host = presentationHost();
  if (host == nullptr) {
    if (ended) ended(0, {});
    return;
  }
  host->present();
  auto dialog = V3Dialog::create();
  dialog->setMessageText(prompt.accountName + (prompt.isPre ? " 提交前核对" : " 提交后核对"));
  dialog->setInformativeText(oddsPromptDetail(prompt));
  auto* table = Gtk::make_managed<V3OddsDecisionTableView>(prompt, !prompt.isUnknown);
  dialog->setAccessoryView(table);
  dialog->addButton(table->consecutiveHistoryCount() >= 3 ? "继续提交(清零统计)" : "继续提交");
  dialog->addButton(std::string(executor::rawValue(prompt.isPre ? V3OddsCheckPrompt::Decision::submitThenDisable
                                                                 : V3OddsCheckPrompt::Decision::disableAccount)));
  hostWindow_ = host;
  dialog_ = dialog;
  table_ = table;
  std::weak_ptr<V3Dialog> weakDialog = dialog;
  dialog->beginSheetModal(SheetHost::of(*host), [this, weakDialog, table, ended = std::move(ended)](int code) {
    // The dialog lives until this handler has run, and with it its card and the table.
    std::vector<std::string> keys;
    if (auto d = weakDialog.lock(); d && d->accessoryView() == table) keys = table->selectedItemKeys();
    if (dialog_.lock() == weakDialog.lock()) {
      dialog_.reset();
      table_ = nullptr;
    }
    if (ended) ended(code, std::move(keys));
  });
}

SheetHost* V3OddsCheckPromptCenter::activeHost() {
  if (!oddsPromptIsLive(hostWindow_)) {
    hostWindow_ = nullptr;
    return nullptr;
  }
  return SheetHost::find(*hostWindow_);
}

bool V3OddsCheckPromptCenter::sheetAttached() {
  auto dialog = dialog_.lock();
  SheetHost* host = activeHost();
  if (!dialog || host == nullptr || !hostWindow_->get_visible()) return false;
  // The dialog keeps itself alive exactly while its sheet is open.
  return host->hasAttachedSheet();
}

void V3OddsCheckPromptCenter::closeSheet() {
  auto dialog = dialog_.lock();
  SheetHost* host = activeHost();
  if (dialog && host != nullptr) host->endSheet(dialog->card(), 0);
}

std::string V3OddsCheckPromptCenter::hostDiagnostics() {
  Gtk::Window* w = hostWindowProvider ? hostWindowProvider() : nullptr;
  if (w != nullptr) {
    auto* sheets = SheetHost::find(*w);
    return "visible=" + oddsPromptBool(w->get_visible()) + " mini=" + oddsPromptBool(oddsPromptMinimized(*w)) +
           " alpha=" + oddsPromptPlainNumber(w->get_opacity()) + " sheet=false attached=" +
           oddsPromptBool(sheets != nullptr && sheets->hasAttachedSheet()) + " main=" + oddsPromptBool(w->is_active());
  }
  bool active = false;
  for (auto* t : Gtk::Window::list_toplevels()) active = active || t->is_active();
  return std::string("provider=") + (hostWindowProvider ? "set" : "nil") + " window=nil main=" +
         oddsPromptBool(active) + " key=" + oddsPromptBool(active);
}

asio::awaitable<V3OddsCheckOutcome> V3OddsCheckPromptCenter::requestDecision(V3OddsCheckPrompt prompt) {
  return queue_->requestDecision(std::move(prompt));
}

void V3OddsCheckPromptCenter::cancelPrompts(const std::set<kit::Uuid>& accountIDs) { queue_->cancelPrompts(accountIDs); }

void V3OddsCheckPromptCenter::reportAccountDisableFailure(const std::string& accountName) {
  Gtk::Window* window = hostWindowProvider ? hostWindowProvider() : nullptr;
  if (window == nullptr) window = presentationHost();
  if (window == nullptr) return;
  V3SettingsAlert::presentNotice("停用账号失败", accountName + " 未能停用，请重试。", AlertStyle::warning, window);
}

executor::V3OddsCheckPromptPort V3OddsCheckPromptCenter::port() {
  // The port holds the queue weakly: after the centre is gone, requests get their automatic answer.
  std::weak_ptr<OddsPromptQueue> weakQueue = queue_;
  executor::V3OddsCheckPromptPort port;
  port.requestDecision = [weakQueue](V3OddsCheckPrompt prompt) -> asio::awaitable<V3OddsCheckOutcome> {
    if (auto queue = weakQueue.lock()) return queue->requestDecision(std::move(prompt));
    return [](V3OddsCheckPrompt p) -> asio::awaitable<V3OddsCheckOutcome> {
      co_return executor::automaticOutcome(p);
    }(std::move(prompt));
  };
  port.cancelPrompts = [weakQueue](std::set<kit::Uuid> ids) -> asio::awaitable<void> {
    return kit::mainthread::run([weakQueue, ids = std::move(ids)] {
      if (auto queue = weakQueue.lock()) queue->cancelPrompts(ids);
    });
  };
  port.reportAccountDisableFailure = [this, alive = std::weak_ptr<OddsPromptQueue>(queue_)](
                                         std::string name) -> asio::awaitable<void> {
    return kit::mainthread::run([this, alive, name = std::move(name)] {
      if (alive.lock()) reportAccountDisableFailure(name);
    });
  };
  return port;
}

}  // namespace orv::ui
