// One Tab over a window of 500 widgets (target: under 5 ms): the scope's tree described afresh, the
// candidates collected, placed and ordered, and the focus moved with its outline. Needs a display
// (run under xvfb-run); without one the GTK case reports an error and the pure case still runs.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/init.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <vector>

#include "ui/V3KeyboardNavigation.h"

namespace {

bool displayReady() {
  static const bool ready = [] {
    if (!gtk_init_check()) return false;
    Gtk::init_gtkmm_internals();
    return true;
  }();
  return ready;
}

// 25 rows of 20: a label, then entries and buttons in turn, each row in its own box.
struct FiveHundredWidgetWindow {
  Gtk::Window window;
  Gtk::Box column{Gtk::Orientation::VERTICAL, 2};
  FiveHundredWidgetWindow() {
    for (int row = 0; row < 25; ++row) {
      auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 2);
      line->append(*Gtk::make_managed<Gtk::Label>("行"));
      for (int i = 1; i < 20; ++i) {
        if (i % 2 == 0) {
          auto* entry = Gtk::make_managed<Gtk::Entry>();
          entry->set_width_chars(3);
          line->append(*entry);
        } else {
          line->append(*Gtk::make_managed<Gtk::Button>("钮"));
        }
      }
      column.append(*line);
    }
    window.set_child(column);
    window.present();
    for (int i = 0; i < 200 && !(window.get_mapped() && column.get_width() > 0); ++i) {
      g_main_context_iteration(nullptr, TRUE);
    }
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
};

void BM_TabOverFiveHundredWidgets(benchmark::State& state) {
  if (!displayReady()) {
    state.SkipWithError("no display");
    return;
  }
  FiveHundredWidgetWindow form;
  for (auto _ : state) {
    benchmark::DoNotOptimize(orv::ui::V3KeyboardNavigation::advance(form.window, false));
  }
}
BENCHMARK(BM_TabOverFiveHundredWidgets)->Unit(benchmark::kMillisecond);

// The rules alone over a described tree of the same shape.
void BM_TabOrderOfFiveHundredDescribedViews(benchmark::State& state) {
  using orv::ui::V3NavigationNode;
  V3NavigationNode root;
  for (int row = 0; row < 25; ++row) {
    V3NavigationNode line;
    for (int i = 0; i < 20; ++i) {
      V3NavigationNode node;
      node.kind = i == 0 ? V3NavigationNode::Kind::view
                         : (i % 2 == 0 ? V3NavigationNode::Kind::textField : V3NavigationNode::Kind::button);
      node.acceptsFocus = i != 0;
      node.x = i * 40.0;
      node.y = row * 30.0 + (i % 3);
      node.width = 36;
      node.height = 26;
      line.children.push_back(node);
    }
    root.children.push_back(std::move(line));
  }
  for (auto _ : state) {
    auto candidates = orv::ui::v3NavigationCandidates(root);
    std::vector<orv::ui::V3NavigationFrame> frames;
    frames.reserve(candidates.size());
    for (const auto* c : candidates) frames.push_back({c->x, c->y, c->width, c->height});
    auto order = orv::ui::v3NavigationReadingOrder(frames);
    benchmark::DoNotOptimize(orv::ui::v3NavigationVisits(order.size(), 7, false));
  }
}
BENCHMARK(BM_TabOrderOfFiveHundredDescribedViews)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
