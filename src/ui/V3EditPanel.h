#pragma once

// The one-button notices of the settings pages, and the edit panel: a form in a card with a large
// title, a scroll area that grows with the form up to a limit, a summary and "取消"/"保存" (or one
// "关闭" when read-only), on the modal kit's panel: a card layer of its parent window, or a transient
// modal window without one. Escape and Control-W close it; Return (outside an input) and the form's input ring
// (Return, Control-S) submit.

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/SettingsControls.h"
#include "ui/V3Dialog.h"
#include "ui/V3ModalPanel.h"

namespace orv::ui {

namespace V3SettingsAlert {
// A notice with one "知道了" as a sheet of `window`. Without a window nothing is shown; the notice is
// written to the diagnostic log instead.
void presentNotice(const std::string& title, const std::string& detail, AlertStyle style, Gtk::Window* window);
// "<operation>失败" with the reason, or the default advice without one; as presentNotice otherwise.
void presentSaveFailure(const std::string& operation, Gtk::Window* window, const std::optional<std::string>& reason);
inline constexpr const char* kDefaultSaveFailureDetail = "请检查名称、地址、端口是否已被占用或格式不对，稍后重试。";
}  // namespace V3SettingsAlert

class V3EditPanelController : public std::enable_shared_from_this<V3EditPanelController> {
 public:
  static std::shared_ptr<V3EditPanelController> create();
  ~V3EditPanelController();
  V3EditPanelController(const V3EditPanelController&) = delete;
  V3EditPanelController& operator=(const V3EditPanelController&) = delete;

  // Builds and shows the panel. `content` is owned by the caller and must outlive the panel.
  // Presenting again while a panel is open closes the earlier panel first.
  void present(const std::string& title, const std::string& summary, Gtk::Widget& content, double width,
               double maxContentHeight, Gtk::Window* parent, bool showsSave, std::function<void()> onSave);
  // Hides the panel and drops the controller from the open panels; harmless when nothing is shown.
  void close();
  // What "保存" does: calls the save handler, if any; the panel stays open.
  void saveTapped();

  bool isOpen() const { return open_; }
  Gtk::Widget* contentForValidation() const { return content_; }
  Gtk::Box* panelForValidation() { return panel_ ? &panel_->surface() : nullptr; }
  V3SettingsActionButton* cancelButton() { return cancel_; }
  V3SettingsActionButton* saveButton() { return save_; }
  // The stand-alone window (without a parent) while shown, or none.
  Gtk::Window* windowForValidation() { return panel_ ? panel_->windowForValidation() : nullptr; }
  V3ModalPanel* modalPanel() { return panel_.get(); }
  // The card's height by the panel's rule: min(maximum, the form's fitting height) + 140 (the title line
  // of the kit's font may add a pixel).
  double cardHeight() const { return cardHeight_; }

  static std::size_t openCount();

 private:
  V3EditPanelController() = default;
  bool handleKey(guint keyval, Gdk::ModifierType state, bool capturePhase);
  void ended();

  std::shared_ptr<V3ModalPanel> panel_;
  Gtk::Widget* content_ = nullptr;
  V3SettingsActionButton* cancel_ = nullptr;
  V3SettingsActionButton* save_ = nullptr;
  std::function<void()> onSave_;
  bool open_ = false;
  double cardHeight_ = 0;
};

}  // namespace orv::ui
