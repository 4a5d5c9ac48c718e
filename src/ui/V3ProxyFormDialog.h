#pragma once

// The new-proxy dialog "新建代理": the proxy form on a modal panel of 760 × 640 with "重置" and
// "保存并添加", adding one node through the proxy port. The panel is made at the first presentation
// and kept: Escape, Control-W and a successful save hide it, and what was typed stays until "重置" or a
// successful save. No window of the program opens it yet; whoever does sets `backend` and `onSaved`
// and calls `present`.

#include <gtkmm/window.h>

#include <functional>
#include <memory>

#include "executor/V3ProxySettingsBackend.h"
#include "ui/V3ModalPanel.h"
#include "ui/WindowRef.h"

namespace orv::ui {

class V3ProxyFormView;
class V3SettingsActionButton;

class V3ProxyFormDialogController : public std::enable_shared_from_this<V3ProxyFormDialogController> {
 public:
  static std::shared_ptr<V3ProxyFormDialogController> create();
  V3ProxyFormDialogController(const V3ProxyFormDialogController&) = delete;
  V3ProxyFormDialogController& operator=(const V3ProxyFormDialogController&) = delete;

  std::shared_ptr<executor::V3ProxySettingsBackend> backend;
  // After a node was added.
  std::function<void()> onSaved;

  // Shows the dialog over `from` (its notices go there), or in a window of its own without one (and
  // then no notice is shown).
  void present(Gtk::Window* from);
  // The panel's close request: hides the panel and answers false (the panel is never closed).
  bool windowShouldClose();

  bool savingProxy() const { return savingProxy_; }
  bool isShown() const { return panel_ && panel_->isShown(); }
  V3ModalPanel* panel() { return panel_.get(); }
  V3ProxyFormView* formView() { return form_; }
  V3SettingsActionButton* resetButtonForValidation() { return reset_; }
  V3SettingsActionButton* saveButtonForValidation() { return save_; }
  Gtk::Window* presentingWindow() const { return presentingWindow_.get(); }

 private:
  V3ProxyFormDialogController() = default;
  void build();
  void hide();
  void resetForm();
  void saveForm();

  std::shared_ptr<V3ModalPanel> panel_;
  V3ProxyFormView* form_ = nullptr;  // the panel's content holds it
  V3SettingsActionButton* reset_ = nullptr;
  V3SettingsActionButton* save_ = nullptr;
  WindowRef presentingWindow_;
  bool savingProxy_ = false;
};

}  // namespace orv::ui
