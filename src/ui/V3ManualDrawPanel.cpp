#include "ui/V3ManualDrawPanel.h"

#include <gtkmm/label.h>
#include <gtkmm/root.h>
#include <gtkmm/window.h>

#include <map>
#include <memory>

namespace orv::ui {

namespace {

// The small window holding the open panel of each main window, by main window.
std::map<Gtk::Root*, std::unique_ptr<Gtk::Window>>& openManualDrawPanels() {
  static auto* panels = new std::map<Gtk::Root*, std::unique_ptr<Gtk::Window>>();  // lives for the process
  return *panels;
}

}  // namespace

V3ManualDrawPanel::V3ManualDrawPanel() : Gtk::Box(Gtk::Orientation::VERTICAL, 8) { set_name("v3-manual-draw-panel"); }

void V3ManualDrawPanel::show(const history::V3HistoryRuntimeConnection& connection, Gtk::Widget& anchor) {
  Gtk::Root* root = anchor.get_root();
  if (root == nullptr) return;
  auto& panels = openManualDrawPanels();
  if (auto found = panels.find(root); found != panels.end()) {
    found->second->close();
    panels.erase(found);
  }
  auto window = std::make_unique<Gtk::Window>();
  window->set_title("手动开奖");
  window->set_hide_on_close(true);
  if (auto* parent = dynamic_cast<Gtk::Window*>(root)) window->set_transient_for(*parent);
  auto* panel = Gtk::make_managed<V3ManualDrawPanel>();
  panel->scope_ = connection.scopeID;
  panel->append(*Gtk::make_managed<Gtk::Label>("手动开奖"));
  window->set_child(*panel);
  window->present();
  panels[root] = std::move(window);
}

V3ManualDrawPanel* V3ManualDrawPanel::openPanelForValidation(Gtk::Widget& anchor) {
  auto& panels = openManualDrawPanels();
  auto found = panels.find(anchor.get_root());
  if (found == panels.end() || !found->second->get_visible()) return nullptr;
  return dynamic_cast<V3ManualDrawPanel*>(found->second->get_child());
}

}  // namespace orv::ui
