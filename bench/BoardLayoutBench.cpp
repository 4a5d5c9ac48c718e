// The odds page's board panel rescales on every resize of the window: the layout of both boards at
// 1512 points and their snapshot must stay well under a frame (goal: 8 ms together). Needs a display
// (run under xvfb-run); without one the widget cases report an error and the drawing case still runs.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>
#include <gtkmm/widgetpaintable.h>
#include <gtkmm/window.h>

#include <cairomm/surface.h>

#include "strategy/V3OddsDefaults.h"
#include "ui/V3OddsSettings.h"
#include "ui/board/BoardDrawing.h"
#include "ui/board/MainBoardView.h"
#include "ui/board/SingleBallBoardView.h"

namespace {

bool boardBenchDisplay() {
  static const bool ready = [] {
    if (!gtk_init_check()) return false;
    Gtk::init_gtkmm_internals();
    return true;
  }();
  return ready;
}

struct BoardBenchWindow {
  Gtk::Window window;
  orv::ui::V3OddsBoardPanel* panel = nullptr;
  BoardBenchWindow() {
    panel = Gtk::make_managed<orv::ui::V3OddsBoardPanel>();
    panel->applyPresetOdds(orv::strategy::V3OddsDefaults::main("orvane20"),
                           orv::strategy::V3OddsDefaults::single("orvane20"));
    panel->setScale(1.6);
    panel->set_size_request(1512, -1);
    window.set_child(*panel);
    window.present();
    for (int i = 0; i < 400 && !(window.get_mapped() && panel->get_width() > 0); ++i) g_main_context_iteration(nullptr, TRUE);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
};

// Both boards and every input placed again at 1512 after a change of scale.
void BM_BoardPanelLayoutAt1512(benchmark::State& state) {
  if (!boardBenchDisplay()) {
    state.SkipWithError("no display");
    return;
  }
  BoardBenchWindow bench;
  double scale = 1.6;
  for (auto _ : state) {
    // The page rescales on every resize: every frame of both boards moves.
    scale = scale == 1.6 ? 1.55 : 1.6;
    bench.panel->setScale(scale);
    bench.panel->size_allocate(Gtk::Allocation(0, 0, 1512, static_cast<int>(530 * scale)), -1);
  }
}
BENCHMARK(BM_BoardPanelLayoutAt1512)->Unit(benchmark::kMillisecond);

// The panel's render nodes made afresh: both boards' drawing and every input's text.
void BM_BoardPanelSnapshotAt1512(benchmark::State& state) {
  if (!boardBenchDisplay()) {
    state.SkipWithError("no display");
    return;
  }
  BoardBenchWindow bench;
  for (auto _ : state) {
    // Both boards drawn again (their nodes dropped), and the panel's node made from its children.
    bench.panel->mainBoard().queue_draw();
    bench.panel->singleBoard().queue_draw();
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gtk_widget_snapshot_child(GTK_WIDGET(bench.window.gobj()), GTK_WIDGET(bench.panel->gobj()), snapshot);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    if (node != nullptr) gsk_render_node_unref(node);
  }
}
BENCHMARK(BM_BoardPanelSnapshotAt1512)->Unit(benchmark::kMillisecond);

// The drawing functions alone into an image of both boards side by side at device scale 2.
void BM_DrawBothBoardsAt1512(benchmark::State& state) {
  auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, 1512 * 2, 848 * 2);
  cairo_surface_set_device_scale(surface->cobj(), 2, 2);
  orv::ui::MainBoardPaint main;
  main.width = 0.6 * 1512 - 4;
  main.metricScale = 1.6;
  main.flags.oddsEditable = true;
  orv::ui::SingleBallBoardPaint single;
  single.width = 1512 - main.width - 5;
  single.metricScale = 1.6;
  single.flags.oddsEditable = true;
  for (auto _ : state) {
    auto cr = Cairo::Context::create(surface);
    orv::ui::drawMainBoard(cr, main, 2);
    cr->translate(main.width + 5, 0);
    orv::ui::drawSingleBallBoard(cr, single, 2);
  }
}
BENCHMARK(BM_DrawBothBoardsAt1512)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
