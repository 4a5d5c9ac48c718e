// Drawing a page of draw history: 500 number balls at 24 pixels into one image (target: under 20 ms).

#include <benchmark/benchmark.h>
#include <cairo.h>

#include "ui/V3VectorNumberBallRenderer.h"

namespace {

void BM_DrawFiveHundredBallsAt24(benchmark::State& state) {
  constexpr int kColumns = 25;
  constexpr int kRows = 20;
  constexpr int kSide = 24;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kColumns * kSide, kRows * kSide);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    for (int i = 0; i < kColumns * kRows; ++i) {
      orv::ui::V3VectorNumberBallRenderer::draw(cr, i % 28, (i % kColumns) * kSide, (i / kColumns) * kSide, kSide,
                                                kSide);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  cairo_surface_destroy(surface);
  state.SetItemsProcessed(state.iterations() * kColumns * kRows);
}
BENCHMARK(BM_DrawFiveHundredBallsAt24)->Unit(benchmark::kMillisecond);

// The same page with every ball drawn from its vectors (the first page, and GTK's recorded drawing).
void BM_DrawFiveHundredBallsAt24FromVectors(benchmark::State& state) {
  constexpr int kColumns = 25;
  constexpr int kRows = 20;
  constexpr int kSide = 24;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kColumns * kSide, kRows * kSide);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    for (int i = 0; i < kColumns * kRows; ++i) {
      orv::ui::V3VectorNumberBallRenderer::drawVectors(cr, i % 28, (i % kColumns) * kSide, (i / kColumns) * kSide,
                                                       kSide, kSide);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_DrawFiveHundredBallsAt24FromVectors)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
