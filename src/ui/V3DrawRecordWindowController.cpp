#include "ui/V3DrawRecordWindowController.h"

#include <gtkmm/label.h>

namespace orv::ui {

V3DrawRecordWindowController& V3DrawRecordWindowController::shared() {
  static V3DrawRecordWindowController* controller = new V3DrawRecordWindowController();  // lives for the process
  return *controller;
}

void V3DrawRecordWindowController::show(const history::V3HistoryRuntimeConnection& connection) {
  scope_ = connection.scopeID;
  if (!window_) {
    window_ = std::make_unique<Gtk::Window>();
    window_->set_title("开奖记录");
    window_->set_name("v3-draw-record-window");
    window_->set_default_size(720, 560);
    window_->set_hide_on_close(true);
    window_->set_child(*Gtk::make_managed<Gtk::Label>("开奖记录"));
  }
  window_->present();
}

void V3DrawRecordWindowController::close() {
  if (window_ && window_->get_visible()) window_->close();
}

bool V3DrawRecordWindowController::isOpen() const { return window_ && window_->get_visible(); }

}  // namespace orv::ui
