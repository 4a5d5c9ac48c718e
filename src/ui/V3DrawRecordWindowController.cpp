#include "ui/V3DrawRecordWindowController.h"

#include <glibmm/main.h>
#include <gtkmm/eventcontrollerkey.h>

#include "ui/V3HistorySettingsView.h"

namespace orv::ui {

// --- Panel ----------------------------------------------------------------------------------------------

V3DrawRecordPanelView::V3DrawRecordPanelView(const history::V3HistoryRuntimeConnection& connection)
    : Gtk::Box(Gtk::Orientation::VERTICAL), content_(std::make_unique<V3HistorySettingsView>(connection, true)) {
  set_name("v3-draw-record-panel");
  content_->set_vexpand(true);
  content_->set_hexpand(true);
  append(*content_);
}

V3DrawRecordPanelView::V3DrawRecordPanelView() : V3DrawRecordPanelView(history::V3HistoryRuntimeConnection::disconnected()) {}

V3DrawRecordPanelView::~V3DrawRecordPanelView() {
  if (content_ && content_->get_parent() == this) remove(*content_);
}

void V3DrawRecordPanelView::scrollToTop() { content_->table().scrollToTop(); }

std::vector<std::string> V3DrawRecordPanelView::recordPeriodsForValidation() const {
  std::vector<std::string> out;
  for (const auto& row : content_->table().records()) out.push_back(row.period);
  return out;
}

int V3DrawRecordPanelView::recordCountForValidation() const { return static_cast<int>(content_->table().records().size()); }

void V3DrawRecordPanelView::selectDateForValidation(kit::Instant date) {
  if (content_->datePicker().onPick) content_->datePicker().onPick(date);
}

void V3DrawRecordPanelView::filterForValidation(const std::string& text) {
  if (content_->search().onChange) content_->search().onChange(text);
}

// --- Controller -----------------------------------------------------------------------------------------

V3DrawRecordWindowController& V3DrawRecordWindowController::shared() {
  static auto* controller = new V3DrawRecordWindowController();  // lives for the process
  return *controller;
}

void V3DrawRecordWindowController::show(const history::V3HistoryRuntimeConnection& connection) {
  if (window_) {
    window_->present();
    return;
  }
  auto window = std::make_unique<Gtk::Window>();
  window->set_title("开奖记录");
  window->set_name("v3-draw-record-window");
  window->add_css_class("v3-light");
  window->set_default_size(1100, 720);
  auto* panel = Gtk::make_managed<V3DrawRecordPanelView>(connection);
  window->set_child(*panel);
  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType state) { return handleKey(keyval, state); }, false);
  window->add_controller(keys);
  window->signal_close_request().connect(
      [this] {
        windowWillClose();
        return true;  // the controller hides and destroys it
      },
      false);
  window_ = std::move(window);
  panel_ = panel;
  scope_ = connection.scopeID;
  window_->present();
}

bool V3DrawRecordWindowController::handleKey(guint keyval, Gdk::ModifierType state) {
  const bool control = (state & Gdk::ModifierType::CONTROL_MASK) == Gdk::ModifierType::CONTROL_MASK;
  const bool w = keyval == GDK_KEY_w || keyval == GDK_KEY_W;
  if (keyval == GDK_KEY_Escape || (control && w)) {
    close();
    return true;
  }
  return false;
}

void V3DrawRecordWindowController::close() {
  if (!window_) return;
  windowWillClose();
}

void V3DrawRecordWindowController::windowWillClose() {
  if (!window_) return;
  // Hidden now; destroyed (with its view, which leaves the records model) once the handler that
  // closed it has returned.
  auto* dying = window_.release();
  panel_ = nullptr;
  scope_.reset();
  dying->set_visible(false);
  Glib::signal_idle().connect_once([dying] { delete dying; });
}

bool V3DrawRecordWindowController::isOpen() const { return window_ && window_->get_visible(); }

}  // namespace orv::ui
