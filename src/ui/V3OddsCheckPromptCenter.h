#pragma once
// The one place where odds checks become questions to the user: the queue of OddsPromptQueue shown as
// V3Dialog sheets over the program's main window, with the decision table as accessory. Main thread
// only; callers elsewhere go through port().
#include <gtkmm/window.h>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include "executor/V3OddsCheckPromptPort.h"
#include "kit/Clock.h"
#include "ui/OddsPromptQueue.h"

namespace orv::ui {

class SheetHost;
class V3Dialog;
class V3OddsDecisionTableView;

class V3OddsCheckPromptCenter final : public OddsPromptPresenter {
 public:
  // `speak` receives the voice reminders (the application hands them to its announcer); `log`
  // defaults to "[v3-prompt] " lines on standard error.
  V3OddsCheckPromptCenter(kit::Clock& clock, OddsPromptQueue::Speaker speak, OddsPromptQueue::LogSink log = {});
  ~V3OddsCheckPromptCenter() override;
  V3OddsCheckPromptCenter(const V3OddsCheckPromptCenter&) = delete;
  V3OddsCheckPromptCenter& operator=(const V3OddsCheckPromptCenter&) = delete;

  // The application's main window, once shown; a waiting prompt appears on it at the next retry.
  std::function<Gtk::Window*()> hostWindowProvider;

  // The port for callers on any executor.
  executor::V3OddsCheckPromptPort port();

  asio::awaitable<executor::V3OddsCheckOutcome> requestDecision(executor::V3OddsCheckPrompt prompt);
  void cancelPrompts(const std::set<kit::Uuid>& accountIDs);
  // "停用账号失败" on the provider's window or the host; nothing without a window.
  void reportAccountDisableFailure(const std::string& accountName);

  // A window can carry the sheet: visible, not minimized, not transparent.
  static bool usable(Gtk::Window* window);
  Gtk::Window* presentationHost();
  OddsPromptQueue& queue() { return *queue_; }
  // The dialog of the shown prompt, or none (for tests).
  std::shared_ptr<V3Dialog> activeDialogForValidation() const { return dialog_.lock(); }
  V3OddsDecisionTableView* activeTableForValidation() const { return table_; }

  // OddsPromptPresenter
  void reviveProviderWindow() override;
  HostState hostState() override;
  void show(const executor::V3OddsCheckPrompt& prompt, Ended ended) override;
  bool sheetAttached() override;
  void closeSheet() override;
  std::string hostDiagnostics() override;

 private:
  SheetHost* activeHost();

  Gtk::Window* hostWindow_ = nullptr;
  std::weak_ptr<V3Dialog> dialog_;
  V3OddsDecisionTableView* table_ = nullptr;
  std::shared_ptr<OddsPromptQueue> queue_;
};

}  // namespace orv::ui
