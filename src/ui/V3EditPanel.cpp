#include "ui/V3EditPanel.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/viewport.h>

#include <cmath>
#include <map>

#include "kit/DiagnosticLog.h"
#include "ui/Kit.h"
#include "ui/Layout.h"
#include "ui/SettingsViews.h"
#include "ui/V3ModalPanel.h"
#include "ui/V3SettingsInput.h"

namespace orv::ui {

// --- Notices -------------------------------------------------------------------------------------------

namespace V3SettingsAlert {

void presentNotice(const std::string& title, const std::string& detail, AlertStyle style, Gtk::Window* window) {
  if (window == nullptr) {
    // No window to show it on: the report must not vanish without a trace.
    kit::writeLog(kit::DiagnosticSeverity::warning, "v3-settings-alert",
                  detail.empty() ? title : title + " " + detail);
    return;
  }
  auto dialog = V3Dialog::create();
  dialog->alertStyle = style;
  dialog->setMessageText(title);
  dialog->setInformativeText(detail);
  dialog->addButton(kAcknowledgeTitle);
  dialog->beginSheetModal(SheetHost::of(*window), [](int) {});
}

void presentSaveFailure(const std::string& operation, Gtk::Window* window, const std::optional<std::string>& reason) {
  presentNotice(operation + "失败", reason.value_or(kDefaultSaveFailureDetail), AlertStyle::warning, window);
}

}  // namespace V3SettingsAlert

// --- Edit panel ----------------------------------------------------------------------------------------

namespace {

std::map<const V3EditPanelController*, std::shared_ptr<V3EditPanelController>>& openPanels() {
  static std::map<const V3EditPanelController*, std::shared_ptr<V3EditPanelController>> open;
  return open;
}

void collectInputs(Gtk::Widget& widget, std::vector<V3SettingsInput*>& out) {
  if (auto* input = dynamic_cast<V3SettingsInput*>(&widget)) {
    out.push_back(input);
    return;
  }
  for (auto* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    collectInputs(*child, out);
  }
}

}  // namespace

std::shared_ptr<V3EditPanelController> V3EditPanelController::create() {
  return std::shared_ptr<V3EditPanelController>(new V3EditPanelController());
}

V3EditPanelController::~V3EditPanelController() {
  if (panel_) {
    panel_->onClosed = nullptr;
    panel_->close();
  }
  // The content is the caller's: it leaves the panel's scroll view before the panel goes.
  if (content_ != nullptr) {
    if (auto* port = dynamic_cast<Gtk::Viewport*>(content_->get_parent())) port->unset_child();
  }
}

void V3EditPanelController::present(const std::string& title, const std::string& summary, Gtk::Widget& content,
                                    double width, double maxContentHeight, Gtk::Window* parent, bool showsSave,
                                    std::function<void()> onSave) {
  installKit();
  // A second present would otherwise leave the first panel on screen with nothing able to close it.
  if (open_) close();
  if (auto* port = dynamic_cast<Gtk::Viewport*>(content.get_parent())) port->unset_child();
  if (content_ != nullptr) {
    if (auto* port = dynamic_cast<Gtk::Viewport*>(content_->get_parent())) port->unset_child();
  }
  onSave_ = std::move(onSave);
  content_ = &content;

  auto* titleLabel = V3SettingsLabel(title, 24, FontWeight::bold);
  auto* cancel = Gtk::make_managed<V3SettingsActionButton>(showsSave ? "取消" : "关闭",
                                                           V3SettingsActionButton::Kind::normal, 32, 14);
  auto* save = Gtk::make_managed<V3SettingsActionButton>("保存", V3SettingsActionButton::Kind::primary, 32);
  save->setEnabled(static_cast<bool>(onSave_));
  save->set_visible(showsSave);
  std::weak_ptr<V3EditPanelController> weak = shared_from_this();
  save->signal_clicked().connect([weak] {
    if (auto self = weak.lock()) self->saveTapped();
  });
  cancel->signal_clicked().connect([weak] {
    if (auto self = weak.lock()) self->close();
  });
  cancel_ = cancel;
  save_ = save;
  auto* summaryLabel = V3SettingsLabel(summary, 12.5, FontWeight::regular, V3WorkspacePalette::muted);
  auto* buttonRow = V3SettingsLayout::hStack({summaryLabel, V3SettingsLayout::flexibleSpace(), cancel, save}, 10);

  auto* scroll = slimScrolledWindow(true);
  auto* viewport = Gtk::make_managed<Gtk::Viewport>(Glib::RefPtr<Gtk::Adjustment>(), Glib::RefPtr<Gtk::Adjustment>());
  viewport->set_child(content);
  viewport->set_scroll_to_focus(true);
  scroll->set_child(*viewport);
  int minimum = 0;
  int fitting = 0;
  int baseline = 0;
  const int innerWidth = std::max(0, static_cast<int>(width) - 56);
  content.measure(Gtk::Orientation::VERTICAL, innerWidth, minimum, fitting, baseline, baseline);
  scroll->set_propagate_natural_height(true);
  scroll->set_max_content_height(static_cast<int>(maxContentHeight));
  scroll->set_vexpand(true);
  cardHeight_ = editCardHeight(fitting, maxContentHeight);

  auto* stack = V3SettingsLayout::vStack({titleLabel, scroll, buttonRow}, 16);
  for (auto* child : std::vector<Gtk::Widget*>{scroll, buttonRow}) child->set_halign(Gtk::Align::FILL);
  buttonRow->set_size_request(-1, 32);
  stack->set_margin_start(28);
  stack->set_margin_end(28);
  stack->set_margin_top(22);
  stack->set_margin_bottom(20);
  stack->set_vexpand(true);
  panel_ = V3ModalPanel::create(width, 0, *stack);
  panel_->title = title;

  std::vector<V3SettingsInput*> inputs;
  collectInputs(content, inputs);
  V3SettingsInput::connectKeyboard(inputs, [weak] {
    if (auto self = weak.lock()) self->saveTapped();
  });

  // Escape and Control-W close through the panel (the edit panel always agrees).
  panel_->onClosed = [weak] {
    if (auto self = weak.lock()) self->ended();
  };
  panel_->onKey = [weak](guint keyval, Gdk::ModifierType state, bool capture) {
    auto self = weak.lock();
    return self && self->handleKey(keyval, state, capture);
  };
  open_ = true;
  openPanels()[this] = shared_from_this();
  panel_->present(parent);
}

bool V3EditPanelController::handleKey(guint keyval, Gdk::ModifierType state, bool capturePhase) {
  if (capturePhase) return false;
  // Return that no input took: the "保存" button's key.
  if ((keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter) && !hasCommandModifier(state)) {
    if (save_ != nullptr && save_->get_visible() && save_->isEnabled()) save_->performClick();
    return true;
  }
  return false;
}

void V3EditPanelController::saveTapped() {
  if (!onSave_) return;
  auto handler = onSave_;  // the handler may present again or close
  handler();
}

void V3EditPanelController::close() {
  if (!panel_ || !open_) return;
  auto self = shared_from_this();
  panel_->close();  // runs ended()
}

void V3EditPanelController::ended() {
  open_ = false;
  openPanels().erase(this);
}

std::size_t V3EditPanelController::openCount() { return openPanels().size(); }

}  // namespace orv::ui
