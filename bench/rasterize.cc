// How long the window and the screenshots take to turn the screen model into
// pixels, and to read the font at start-up.
#include <benchmark/benchmark.h>

#include <memory>

#include "ui/platform/glyph_font.h"
#include "ui/platform/rasterizer.h"
#include "ui/platform/sjis.h"

namespace {

// A busy screen: every cell written, half of it full-width, some reverse.
pmk::Screen busy_screen() {
  pmk::Screen s;
  pmk::set_standard_palette(s);
  pmk::fill_rect(s, 0, 0, 639, 378, 8);
  for (int r = 1; r <= pmk::kTextRows; ++r) {
    pmk::text_write(s, r, 1, "Posmikan 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghij", r % 2 ? 7 : 15);
    pmk::text_write(s, r, 57, SJ("電子メール管理システム"), 0);
  }
  return s;
}

void BM_RasterizeWholeScreen(benchmark::State& state) {
  pmk::GlyphFont font;
  std::string error;
  pmk::load_glyph_font(pmk::kDefaultFontPath, font, error);
  const pmk::Screen s = busy_screen();
  auto image = std::make_unique<pmk::RasterImage>();
  for (auto _ : state) {
    pmk::rasterize(s, font, true, *image);
    benchmark::DoNotOptimize(image->pixels.data());
  }
}
BENCHMARK(BM_RasterizeWholeScreen)->Unit(benchmark::kMicrosecond);

void BM_RasterizeOneTextRow(benchmark::State& state) {
  pmk::GlyphFont font;
  std::string error;
  pmk::load_glyph_font(pmk::kDefaultFontPath, font, error);
  const pmk::Screen s = busy_screen();
  auto image = std::make_unique<pmk::RasterImage>();
  for (auto _ : state) {
    pmk::rasterize_band(s, font, true, 100, 119, *image);
    benchmark::DoNotOptimize(image->pixels.data());
  }
}
BENCHMARK(BM_RasterizeOneTextRow)->Unit(benchmark::kMicrosecond);

void BM_LoadUnifont(benchmark::State& state) {
  for (auto _ : state) {
    pmk::GlyphFont font;
    std::string error;
    benchmark::DoNotOptimize(pmk::load_glyph_font(pmk::kDefaultFontPath, font, error));
  }
}
BENCHMARK(BM_LoadUnifont)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
