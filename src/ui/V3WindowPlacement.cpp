#include "ui/V3WindowPlacement.h"

#include <gtkmm/application.h>
#include <gtkmm/window.h>

#include <cmath>

namespace orv::ui {

bool V3WindowPlacement::isApplicationWindow(std::string_view identifier) {
  constexpr std::string_view prefix = "split-";
  constexpr std::string_view suffix = "-window";
  return identifier.size() >= prefix.size() + suffix.size() && identifier.substr(0, prefix.size()) == prefix &&
         identifier.substr(identifier.size() - suffix.size()) == suffix;
}

std::optional<std::size_t> V3WindowPlacement::fallbackHost(const std::vector<Candidate>& windows) {
  for (std::size_t i = 0; i < windows.size(); ++i) {
    const Candidate& w = windows[i];
    if (!w.isSelf && w.visible && isApplicationWindow(w.identifier)) return i;
  }
  return std::nullopt;
}

V3WindowPlacement::HostSource V3WindowPlacement::hostSource(bool explicitHost, bool sheetParent, bool parent,
                                                            bool fallback, bool mainWindow) {
  if (explicitHost) return HostSource::explicitHost;
  if (sheetParent) return HostSource::sheetParent;
  if (parent) return HostSource::parent;
  if (fallback) return HostSource::fallback;
  if (mainWindow) return HostSource::mainWindow;
  return HostSource::none;
}

V3WindowPlacement::Point V3WindowPlacement::target(const Frame& host, double panelWidth, double panelHeight) {
  return {host.x + host.width / 2 - panelWidth / 2, host.y + host.height / 2 - panelHeight / 2};
}

bool V3WindowPlacement::needsMove(const Point& current, const Point& target) {
  return std::abs(current.x - target.x) > 0.5 || std::abs(current.y - target.y) > 0.5;
}

Gtk::Window* V3WindowPlacement::center(Gtk::Window& window, Gtk::Window* host, bool /*followHost*/) {
  // Following a host is the window manager's part for a transient window; nothing to record here.
  Gtk::Window* parent = window.get_transient_for();
  Gtk::Window* fallback = nullptr;
  if (host == nullptr && parent == nullptr) {
    std::vector<Candidate> candidates;
    auto toplevels = Gtk::Window::list_toplevels();
    for (Gtk::Window* w : toplevels) {
      candidates.push_back({std::string(w->get_name()), w->get_visible(), w == &window});
    }
    if (auto index = fallbackHost(candidates)) fallback = toplevels[*index];
  }
  Gtk::Window* mainWindow = nullptr;
  if (auto application = window.get_application()) mainWindow = application->get_active_window();
  Gtk::Window* chosen = nullptr;
  switch (hostSource(host != nullptr, false, parent != nullptr, fallback != nullptr, mainWindow != nullptr)) {
    case HostSource::explicitHost: chosen = host; break;
    case HostSource::sheetParent:
    case HostSource::parent: chosen = parent; break;
    case HostSource::fallback: chosen = fallback; break;
    case HostSource::mainWindow: chosen = mainWindow; break;
    case HostSource::none: break;
  }
  if (chosen == nullptr || chosen == &window) return nullptr;
  if (window.get_transient_for() != chosen) window.set_transient_for(*chosen);
  return chosen;
}

}  // namespace orv::ui
