#pragma once

// The binding of one account form to the account settings port, for a new account or an existing one:
// it fills the form from the account and the proxy choice from the port, turns the form into the
// account's save command, saves it in a task and shows each failure as a sheet on the form's window.
// For a new account it keeps what is typed as a draft at the port (300 ms after the last change) and
// offers drafts left over from earlier. It owns the form's configuration actions.
//
// Main thread only. Made by shared_ptr: the save task and the cancel task hold the binding until they
// end, the draft-save task, the password reveal and the text-change callbacks hold it weakly. The
// binding reaches its form only while the form exists. A failure dialog is shown only when the form
// lies in a window that has a sheet host; otherwise nothing is shown.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "executor/V3AccountInfoSnapshot.h"
#include "executor/V3AccountSettingsBackend.h"
#include "executor/V3ProxySettingsBackend.h"
#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/Task.h"
#include "kit/TaskSet.h"
#include "kit/Uuid.h"
#include "platform/V3AccountFormCommand.h"

namespace Gtk {
class Window;
}

namespace orv::ui {

class V3AccountConfigurationActions;
class V3AccountFormView;

// The detail of the binding's dialogs that show no error of their own.
inline constexpr const char* kV3AccountFormFailureDetail =
    "请检查账号名称、成数、登录网址和代理选择。已保存的账号可能已变更，请重新打开编辑后重试。";
// The proxy choice's entry for a restored draft whose node is gone.
inline constexpr const char* kV3UnavailableProxyTitle = "原代理已不可用（须重新选择）";

class V3AccountFormBinding : public std::enable_shared_from_this<V3AccountFormBinding> {
 public:
  // Fills the form from `snapshot` (an existing account) or hooks its five inputs to the draft save (a
  // new account), and makes the configuration actions. The clock times the draft save's wait.
  static std::shared_ptr<V3AccountFormBinding> create(V3AccountFormView& form,
                                                      std::shared_ptr<executor::V3AccountSettingsBackend> backend,
                                                      std::optional<executor::V3AccountInfoSnapshot> snapshot,
                                                      kit::Clock& clock = kit::SystemClock::instance());
  ~V3AccountFormBinding();
  V3AccountFormBinding(const V3AccountFormBinding&) = delete;
  V3AccountFormBinding& operator=(const V3AccountFormBinding&) = delete;

  // The form, or null once it has gone.
  V3AccountFormView* form() const;
  const std::shared_ptr<executor::V3AccountSettingsBackend>& backend() const { return backend_; }
  // The account being edited; absent for a new account. Never changes.
  const std::optional<executor::V3AccountInfoSnapshot>& snapshot() const { return snapshot_; }
  // The id a new account drafts and is saved under.
  const kit::Uuid& draftID() const { return draftID_; }
  const std::shared_ptr<V3AccountConfigurationActions>& configurationActions() const { return configurationActions_; }
  // The window of the form when it has a sheet host (where the dialogs go), else null.
  Gtk::Window* sheetWindow() const;

  // Called after every save task, whether it succeeded or failed.
  std::function<void()> onSaved;

  // Reads the nodes and refills the proxy choice, keeping the chosen node. Never fails (a failure
  // shows "读取代理列表失败").
  asio::awaitable<void> loadProxies();
  // The form's save command. Throws config::V3LocalConfigurationException (invalidValue,
  // proxyNotFound). No side effects.
  platform::V3AccountFormCommand command() const;
  // Saves the form's command in a task (after a running draft save has ended); with `reset` the form
  // is cleared for the next account on success. `completed` runs after a successful save only. Does
  // nothing while a save runs.
  void save(bool reset, std::function<void()> completed = {});

  // Drafts (new accounts only; each does nothing with a snapshot).
  // Saves the draft at once, after a pending draft save has ended. Throws the command's or the port's
  // error.
  asio::awaitable<void> persistDraftNow();
  // Offers leftover drafts once per binding (continue, discard or leave them). Never fails.
  asio::awaitable<void> offerDraftRecovery();
  // Puts a stored draft into the form; throws the port's error.
  asio::awaitable<void> restoreDraft(kit::Uuid id);
  // Resets the form and throws its draft away (in a task).
  void cancelDraft();

  // For tests.
  bool isSaving() const { return saving_; }
  const std::vector<executor::V3ProxyNodeSnapshot>& proxiesForValidation() const { return proxies_; }
  bool hasPendingDraftSave() const { return draftSave_.task.isRunning(); }

 private:
  struct DraftSave {
    kit::Task task;
    std::shared_ptr<bool> cancelled;
  };

  V3AccountFormBinding(V3AccountFormView& form, std::shared_ptr<executor::V3AccountSettingsBackend> backend,
                       std::optional<executor::V3AccountInfoSnapshot> snapshot, kit::Clock& clock);
  void wire();
  void scheduleDraftSave();
  // Cancels the pending draft save and hands its task over (an empty one when none was started).
  kit::Task takeDraftSave();
  void revealPassword();
  void showError(const std::string& title, const std::optional<std::string>& detail) const;
  void hold(kit::Task task);

  static asio::awaitable<void> draftSaveBody(std::weak_ptr<V3AccountFormBinding> weak, kit::Task previous,
                                             std::shared_ptr<bool> cancelled, kit::Clock* clock);
  static asio::awaitable<void> saveBody(std::shared_ptr<V3AccountFormBinding> self,
                                        platform::V3AccountFormCommand command, bool reset,
                                        std::function<void()> completed, kit::Task previous);
  static asio::awaitable<void> cancelBody(std::shared_ptr<V3AccountFormBinding> self, kit::Uuid oldID,
                                          kit::Task previous);
  static asio::awaitable<void> loadProxiesBody(std::shared_ptr<V3AccountFormBinding> self);
  static asio::awaitable<void> persistDraftBody(std::shared_ptr<V3AccountFormBinding> self);
  static asio::awaitable<void> offerRecoveryBody(std::shared_ptr<V3AccountFormBinding> self);
  static asio::awaitable<void> restoreDraftBody(std::shared_ptr<V3AccountFormBinding> self, kit::Uuid id);

  V3AccountFormView* form_;
  kit::Lifeline::Token formAlive_;
  std::shared_ptr<executor::V3AccountSettingsBackend> backend_;
  std::optional<executor::V3AccountInfoSnapshot> snapshot_;
  kit::Clock* clock_;
  kit::Uuid draftID_;
  std::vector<executor::V3ProxyNodeSnapshot> proxies_;
  bool saving_ = false;
  DraftSave draftSave_;
  bool recoveryConsidered_ = false;
  std::shared_ptr<V3AccountConfigurationActions> configurationActions_;
  std::vector<kit::Task> held_;  // save, cancel and reveal tasks (they end on their own)
};

}  // namespace orv::ui
