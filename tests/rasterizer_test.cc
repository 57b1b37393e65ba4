#include "ui/platform/rasterizer.h"

#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <memory>

#include "harness.h"
#include "shell/frame.h"
#include "ui/draw.h"
#include "ui/platform/glyph_font.h"
#include "ui/platform/sjis.h"

namespace pmk {
namespace {

// A small font of known glyphs: "A" (8 dots), "あ" (16 dots), "─" kept
// narrow as Unifont keeps it, and the yen sign the byte 0x5C shows.
constexpr const char* kFixtureFont =
    "0041:0000000018242442427E424242420000\n"
    "00A5:00000000412214087F087F0808080000\n"
    "2500:00000000000000FF0000000000000000\n"
    "3042:00000100010001601F800200022003F806240A421282210222041C0800300000\n"
    "not a glyph line\n";

const GlyphFont& fixture_font() {
  static const GlyphFont font = [] {
    GlyphFont f;
    parse_glyph_font(kFixtureFont, f);
    return f;
  }();
  return font;
}

constexpr uint16_t kGlyphA[16] = {0x0000, 0x0000, 0x0000, 0x0000, 0x1800, 0x2400, 0x2400, 0x4200,
                                  0x4200, 0x7E00, 0x4200, 0x4200, 0x4200, 0x4200, 0x0000, 0x0000};

struct Raster {
  std::unique_ptr<RasterImage> image = std::make_unique<RasterImage>();
  void draw(const Screen& s, bool blink_on = true, const GlyphFont& font = fixture_font()) {
    rasterize(s, font, blink_on, *image);
  }
  uint32_t at(int x, int y) const { return image->at(x, y); }
};

uint32_t graphics_rgb(const Screen& s, int x, int y) { return palette_rgb(s.graphics.palette[pixel(s, x, y)]); }

// Checks the 16 x 16 (or 8 x 16) dots of a glyph at a cell against a pattern:
// a dot in `dot`, no dot in `space` (or the graphics below when space is ~0).
void expect_glyph(const Raster& r, const Screen& s, int row, int col, const uint16_t rows[16], int dots, uint32_t dot,
                  uint32_t space) {
  const int x0 = 8 * (col - 1), y0 = 20 * (row - 1) + 2;
  for (int line = 0; line < 16; ++line)
    for (int i = 0; i < dots; ++i) {
      const bool on = rows[line] & (0x8000 >> i);
      const uint32_t want = on ? dot : (space == ~0u ? graphics_rgb(s, x0 + i, y0 + line) : space);
      ASSERT_EQ(r.at(x0 + i, y0 + line), want) << "dot " << i << " of line " << line;
    }
}

TEST(Rasterizer, FrameEdgesAndLinesAtTheirExactPixels) {
  test::Harness h;
  draw_frame(h.ctx);
  Raster r;
  r.draw(h.ctx.screen);
  const uint32_t white = 0xFFFFFF, grey = 0x777777, black = 0x000000;
  // The title bar: a one-pixel white edge around a grey inside, y 0 to 18.
  for (int x : {0, 1, 100, 638, 639}) {
    EXPECT_EQ(r.at(x, 0), white) << x;
    EXPECT_EQ(r.at(x, 18), white) << x;
  }
  for (int y : {0, 1, 9, 17, 18}) {
    EXPECT_EQ(r.at(0, y), white) << y;
    EXPECT_EQ(r.at(639, y), white) << y;
  }
  EXPECT_EQ(r.at(1, 1), grey);
  EXPECT_EQ(r.at(638, 17), grey);
  // The black lines across the whole width.
  for (int x : {0, 320, 639}) {
    EXPECT_EQ(r.at(x, 19), black) << x;
    EXPECT_EQ(r.at(x, 41), black) << x;
  }
  EXPECT_EQ(r.at(320, 20), grey);
  EXPECT_EQ(r.at(320, 40), grey);
  // The work area's white outline (0,42)-(639,378), grey inside and outside.
  for (int x : {0, 1, 320, 639}) {
    EXPECT_EQ(r.at(x, 42), white) << x;
    EXPECT_EQ(r.at(x, 378), white) << x;
  }
  for (int y : {43, 200, 377}) {
    EXPECT_EQ(r.at(0, y), white) << y;
    EXPECT_EQ(r.at(639, y), white) << y;
    EXPECT_EQ(r.at(1, y), grey) << y;
    EXPECT_EQ(r.at(638, y), grey) << y;
  }
  EXPECT_EQ(r.at(320, 379), black);  // below the frame: colour 0
}

TEST(Rasterizer, FirstModeButtonCoversX4To124AndY20To40) {
  test::Harness h;
  draw_frame(h.ctx);
  draw_label(h.ctx, 2, 2, 14, SJ("f･1 ﾀｰﾐﾅﾙ ﾓｰﾄﾞ"), 0, 8);
  Raster r;
  r.draw(h.ctx.screen);
  const uint32_t white = 0xFFFFFF, grey = 0x777777, black = 0x000000;
  for (int x : {4, 60, 124}) {
    EXPECT_EQ(r.at(x, 20), black) << x;
    EXPECT_EQ(r.at(x, 40), black) << x;
  }
  for (int y : {20, 30, 40}) {
    EXPECT_EQ(r.at(4, y), black) << y;
    EXPECT_EQ(r.at(124, y), black) << y;
    EXPECT_EQ(r.at(3, y), grey) << y;  // outside: the frame's grey
    EXPECT_EQ(r.at(125, y), grey) << y;
  }
  // The white border one pixel inside the edge, the grey fill inside that.
  for (int y : {21, 30, 39}) {
    EXPECT_EQ(r.at(5, y), white) << y;
    EXPECT_EQ(r.at(123, y), white) << y;
  }
  EXPECT_EQ(r.at(60, 21), white);
  EXPECT_EQ(r.at(60, 39), white);
  EXPECT_EQ(r.at(6, 22), grey);
  EXPECT_EQ(r.at(122, 38), grey);
  // The label's text sits inside the fill: no text dot on the border rows.
  for (int x = 5; x <= 123; ++x) {
    EXPECT_EQ(r.at(x, 21), white) << x;
    EXPECT_EQ(r.at(x, 39), white) << x;
  }
}

TEST(Rasterizer, GlyphsAtTheirCellsInTheirColours) {
  test::Harness h;
  draw_frame(h.ctx);
  Screen& s = h.ctx.screen;
  text_write(s, 5, 10, "A", 6);       // half-width, yellow
  text_write(s, 6, 20, SJ("あ"), 1);  // full-width, blue
  text_write(s, 7, 30, SJ("─"), 7);   // full-width code, narrow glyph: stretched
  text_write(s, 8, 1, "\\", 7);       // 0x5C shows the yen sign
  Raster r;
  r.draw(s);
  expect_glyph(r, s, 5, 10, kGlyphA, 8, 0xFFFF00, ~0u);
  Glyph a;
  ASSERT_TRUE(find_glyph(fixture_font(), 0x3042, a));
  ASSERT_TRUE(a.wide);
  expect_glyph(r, s, 6, 20, a.rows, 16, 0x0000FF, ~0u);
  uint16_t line[16] = {};
  line[7] = 0xFFFF;
  expect_glyph(r, s, 7, 30, line, 16, 0xFFFFFF, ~0u);
  Glyph yen;
  ASSERT_TRUE(find_glyph(fixture_font(), 0xA5, yen));
  expect_glyph(r, s, 8, 1, yen.rows, 8, 0xFFFFFF, ~0u);
  // The two scan lines above and below a glyph are the graphics.
  for (int x = 72; x < 80; ++x)
    for (int y : {80, 81, 98, 99}) EXPECT_EQ(r.at(x, y), graphics_rgb(s, x, y));
}

TEST(Rasterizer, ReverseAndBlinkingText) {
  test::Harness h;
  draw_frame(h.ctx);
  Screen& s = h.ctx.screen;
  text_write(s, 5, 10, "A", 14);  // yellow reverse
  text_write(s, 6, 10, "A", 18);  // green blinking
  text_write(s, 7, 10, "A", 25);  // blue reverse and blinking
  text_write(s, 8, 10, " ", 15);  // a reverse blank: a white block
  uint16_t none[16] = {};
  Raster on, off;
  on.draw(s, true);
  off.draw(s, false);
  // Reverse: the cell's 16 lines in the colour, the character cut out.
  expect_glyph(on, s, 5, 10, kGlyphA, 8, graphics_rgb(s, 72, 90), 0xFFFF00);
  expect_glyph(off, s, 5, 10, kGlyphA, 8, graphics_rgb(s, 72, 90), 0xFFFF00);
  for (int x = 72; x < 80; ++x) EXPECT_EQ(on.at(x, 81), graphics_rgb(s, x, 81));
  expect_glyph(on, s, 8, 10, none, 8, 0, 0xFFFFFF);
  // Blinking: shown in the on-phase only.
  expect_glyph(on, s, 6, 10, kGlyphA, 8, 0x00FF00, ~0u);
  expect_glyph(off, s, 6, 10, none, 8, 0, ~0u);
  expect_glyph(on, s, 7, 10, kGlyphA, 8, graphics_rgb(s, 72, 130), 0x0000FF);
  expect_glyph(off, s, 7, 10, none, 8, 0, ~0u);
  EXPECT_EQ(blinking_rows(s), (1u << 5) | (1u << 6));
  EXPECT_TRUE(blink_phase_on(10.0));
  EXPECT_FALSE(blink_phase_on(10.0 + kBlinkHalfPeriod));
}

TEST(Rasterizer, MissingGlyphsShowABox) {
  test::Harness h;
  Screen& s = h.ctx.screen;
  clear_graphics(s);
  text_write(s, 2, 1, "B", 7);       // not in the fixture font
  text_write(s, 3, 1, SJ("漢"), 7);  // nor this
  text_write(s, 4, 1, "\x80", 7);    // a byte that stands for nothing
  Raster r;
  r.draw(s);
  auto box = [](int dots, uint16_t rows[16]) {
    for (int i = 0; i < 16; ++i) rows[i] = 0;
    uint16_t full = 0;
    for (int i = 1; i <= dots - 2; ++i) full |= static_cast<uint16_t>(0x8000 >> i);
    rows[1] = rows[14] = full;
    for (int i = 2; i <= 13; ++i) rows[i] = static_cast<uint16_t>((0x8000 >> 1) | (0x8000 >> (dots - 2)));
  };
  uint16_t narrow[16], wide[16];
  box(8, narrow);
  box(16, wide);
  expect_glyph(r, s, 2, 1, narrow, 8, 0xFFFFFF, 0);
  expect_glyph(r, s, 3, 1, wide, 16, 0xFFFFFF, 0);
  expect_glyph(r, s, 4, 1, narrow, 8, 0xFFFFFF, 0);
}

TEST(Rasterizer, BlockAndLowBarCursor) {
  test::Harness h;
  Screen& s = h.ctx.screen;
  clear_graphics(s);
  text_write(s, 5, 10, "A", 7);
  s.text.current_colour = 6;
  set_cursor(s, 5, 10);
  show_cursor(s, true, CursorShape::block);
  Raster block;
  block.draw(s);
  expect_glyph(block, s, 5, 10, kGlyphA, 8, 0x000000, 0xFFFF00);  // the character cut out of a yellow block
  show_cursor(s, true, CursorShape::low_bar);
  Raster bar;
  bar.draw(s);
  uint16_t bar_rows[16];
  for (int i = 0; i < 16; ++i) bar_rows[i] = kGlyphA[i];
  for (int x = 72; x < 80; ++x) {
    EXPECT_EQ(bar.at(x, 80 + 2 + 14), 0xFFFF00u);
    EXPECT_EQ(bar.at(x, 80 + 2 + 15), 0xFFFF00u);
    EXPECT_EQ(bar.at(x, 80 + 2 + 16), 0u);
  }
  for (int line = 0; line < 14; ++line)
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bar.at(72 + i, 82 + line), (bar_rows[line] & (0x8000 >> i)) ? 0xFFFFFFu : 0u);
  show_cursor(s, false);
  Raster hidden;
  hidden.draw(s);
  expect_glyph(hidden, s, 5, 10, kGlyphA, 8, 0xFFFFFF, 0);
}

TEST(Rasterizer, PaletteValuesAreGreenRedBlue) {
  struct Case {
    uint16_t value;
    uint32_t rgb;
  } cases[] = {{0x000, 0x000000}, {0xFFF, 0xFFFFFF}, {0xF00, 0x00FF00}, {0x0F0, 0xFF0000},
               {0x00F, 0x0000FF}, {0xFF0, 0xFFFF00}, {0x777, 0x777777}, {0x4A2, 0xAA4422}};
  for (const Case& c : cases) EXPECT_EQ(palette_rgb(c.value), c.rgb) << std::hex << c.value;
  // The standard palette in the order of the text colours: black, blue,
  // green, cyan, red, magenta, yellow, white, grey, then the light ones.
  const uint32_t standard[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAAAA00, 0xAAAAAA,
                                 0x777777, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(palette_rgb(standard_palette_value(i)), standard[i]) << i;
  // The text plane's eight digital colours, in the same order at full level.
  // (black, then the light colours 9 to 15), whatever attribute bits the code has.
  for (int i = 0; i < 8; ++i) {
    const uint32_t full = standard[i == 0 ? 0 : i + 8];
    for (int attributes : {0, 8, 16, 24}) EXPECT_EQ(text_colour_rgb(i + attributes), full) << i + attributes;
  }
}

TEST(Rasterizer, AlternativeColourSet) {
  test::Harness h;
  h.ctx.alt_palette = true;
  draw_frame(h.ctx);
  draw_label(h.ctx, 2, 2, 14, "X", 0, 9);  // an input field: border 15, fill 7
  Raster r;
  r.draw(h.ctx.screen);
  EXPECT_EQ(r.at(0, 0), 0x0000FFu);      // colour 15 = 0x00F: the title edge blue
  EXPECT_EQ(r.at(1, 1), 0x000000u);      // colour 8 = 0x000: black inside
  EXPECT_EQ(r.at(320, 200), 0x000000u);  // the work area black
  EXPECT_EQ(r.at(0, 42), 0x0000FFu);
  EXPECT_EQ(r.at(320, 390), 0x000000u);  // the strip behind the key guide
  EXPECT_EQ(r.at(5, 30), 0x0000FFu);     // the field's border
  EXPECT_EQ(r.at(6, 30), 0xFF0000u);     // colour 7 = 0x0F0: red fill
  for (int i : {9, 10, 11}) EXPECT_EQ(palette_rgb(h.ctx.screen.graphics.palette[i]), 0xFFFF00u) << i;
  for (int i : {1, 2, 3, 4, 5, 6, 8, 12, 13, 14}) EXPECT_EQ(h.ctx.screen.graphics.palette[i], 0) << i;
  EXPECT_EQ(palette_rgb(h.ctx.screen.graphics.palette[0]), 0xFFFFFFu);
}

TEST(Rasterizer, BandsDrawTheSameAsTheWholeScreen) {
  test::Harness h;
  draw_frame(h.ctx);
  draw_mode_buttons(h.ctx);
  Screen& s = h.ctx.screen;
  text_write(s, 5, 3, SJ("あAあ"), 14);
  set_cursor(s, 5, 4);
  show_cursor(s, true);
  Raster whole;
  whole.draw(s);
  for (auto [y1, y2] : {std::pair{0, 399}, {81, 81}, {90, 120}, {97, 102}, {380, 399}, {-5, 3}}) {
    Raster band;
    band.image->pixels.assign(band.image->pixels.size(), 0x123456);
    rasterize_band(s, fixture_font(), true, y1, y2, *band.image);
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 640; x += 1) {
        uint32_t want = (y >= y1 && y <= y2) ? whole.at(x, y) : 0x123456u;
        ASSERT_EQ(band.at(x, y), want) << "band " << y1 << "-" << y2 << " at " << x << "," << y;
      }
  }
}

TEST(GlyphFont, ParsesNarrowAndWideGlyphsAndSkipsOtherLines) {
  GlyphFont f;
  EXPECT_EQ(parse_glyph_font(kFixtureFont, f), 4);
  Glyph g;
  ASSERT_TRUE(find_glyph(f, 'A', g));
  EXPECT_FALSE(g.wide);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(g.rows[i], kGlyphA[i]) << i;
  ASSERT_TRUE(find_glyph(f, 0x3042, g));
  EXPECT_TRUE(g.wide);
  EXPECT_EQ(g.rows[1], 0x0100);
  EXPECT_EQ(g.rows[4], 0x1F80);
  EXPECT_FALSE(find_glyph(f, 'B', g));
  EXPECT_FALSE(find_glyph(f, 0x1F600, g));
  // Short, long and non-hex bitmaps are not glyphs.
  GlyphFont bad;
  EXPECT_EQ(parse_glyph_font("0041:00\n0042:XY000000000000000000000000000000\nzz:0\n:\n", bad), 0);
}

TEST(GlyphFont, MissingFileGivesAMessage) {
  GlyphFont f;
  std::string error;
  EXPECT_FALSE(load_glyph_font("/nonexistent/unifont_jp.hex", f, error));
  EXPECT_NE(error.find("/nonexistent/unifont_jp.hex"), std::string::npos);
  EXPECT_NE(error.find("unifont"), std::string::npos);
  EXPECT_TRUE(f.empty());
  // An empty font still rasterizes: every character a box.
  Screen s;
  set_standard_palette(s);
  text_write(s, 1, 1, "A", 7);
  Raster r;
  r.draw(s, true, f);
  EXPECT_EQ(r.at(1, 3), 0xFFFFFFu);
}

TEST(GlyphFont, SystemUnifontHasTheJapaneseGlyphs) {
  if (!std::filesystem::exists(kDefaultFontPath)) GTEST_SKIP() << kDefaultFontPath << " is not installed";
  GlyphFont f;
  std::string error;
  ASSERT_TRUE(load_glyph_font(kDefaultFontPath, f, error)) << error;
  Glyph g;
  ASSERT_TRUE(find_glyph(f, 'A', g));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(g.rows[i], kGlyphA[i]) << i;
  for (uint32_t cp : {0x3042u, 0x6F22u, 0xFF3Au, 0x3000u}) {
    ASSERT_TRUE(find_glyph(f, cp, g)) << std::hex << cp;
    EXPECT_TRUE(g.wide) << std::hex << cp;
  }
  ASSERT_TRUE(find_glyph(f, 0xFF71, g));  // half-width katakana
  EXPECT_FALSE(g.wide);
}

}  // namespace
}  // namespace pmk

namespace pmk {
namespace {

// The JIS 16-dot font laid over Unifont: the signs Unifont draws with 8 dots
// become full-width glyphs, and each JIS code lands on its own character
// (a wrong row-and-cell conversion shows a neighbour: "摂" for "接").
TEST(JisFont, FullWidthGlyphsOnTheirCharacters) {
  if (!std::filesystem::exists(kDefaultJisFontPath)) GTEST_SKIP() << "no " << kDefaultJisFontPath;
  GlyphFont font;
  ASSERT_TRUE(overlay_jis_font_file(kDefaultJisFontPath, font));
  auto glyph = [&](uint32_t cp) {
    Glyph g;
    EXPECT_TRUE(find_glyph(font, cp, g)) << std::hex << cp;
    return g;
  };
  auto dots = [](const Glyph& g, int row) { return std::popcount(static_cast<unsigned>(g.rows[row])); };
  // "■": a solid block of at least 12 x 12 dots.
  Glyph block = glyph(0x25A0);
  EXPECT_TRUE(block.wide);
  int solid = 0;
  for (int r = 0; r < kGlyphHeight; ++r) solid += dots(block, r) >= 12;
  EXPECT_GE(solid, 12);
  // "一" (JIS 0x306C, an even row) is one stroke across; "｜" (0x2143, an
  // odd row) one stroke down.
  Glyph one = glyph(0x4E00);
  int stroke_rows = 0;
  for (int r = 0; r < kGlyphHeight; ++r) stroke_rows += dots(one, r) >= 10;
  EXPECT_GE(stroke_rows, 1);
  EXPECT_LE(stroke_rows, 2);
  Glyph bar = glyph(0xFF5C);
  for (int r = 2; r < 14; ++r) EXPECT_LE(dots(bar, r), 2) << r;
  // "→" full width.
  EXPECT_TRUE(glyph(0x2192).wide);
  // Not a font: nothing laid over.
  GlyphFont none;
  EXPECT_EQ(overlay_jis_font_pcf("not a font", none), 0);
}

}  // namespace
}  // namespace pmk
