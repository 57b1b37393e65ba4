/*
 * Paints the screen model into an RGB image in a fixed order: graphics through the palette, then
 * the characters, then the cursor. Later layers overwrite earlier ones, and dots that are left out
 * let the graphics show. A full redraw is just a band covering every pixel row, and the drawing
 * helpers skip scan lines outside the band so the rest of the image survives. Text rows and
 * columns count from 1 in the drawing code, while the cell array is indexed from 0.
 */
#include "ui/platform/rasterizer.h"

#include <algorithm>
#include <cmath>

#include "ui/platform/sjis.h"

namespace pmk {

namespace {

// The code point whose glyph a single-byte cell shows.  The machine's
// character set is JIS X 0201: 0x5C is the yen sign and 0x7E the overline.
uint32_t single_display_codepoint(uint8_t b) {
  if (b == 0x5C) return 0x00A5;
  if (b == 0x7E) return 0x203E;
  return sjis_single_to_codepoint(b);
}

// A box outline a cell wide: what a character the font lacks looks like.
void placeholder(int width_dots, uint16_t rows[kGlyphHeight]) {
  // The box keeps a margin of one dot on each side. For 8 dots the sides are 0x4000 and 0x0200,
  // and the top and bottom lines are 0x7E00.
  const uint16_t left = static_cast<uint16_t>(0x8000 >> 1);
  const uint16_t right = static_cast<uint16_t>(0x8000 >> (width_dots - 2));
  uint16_t full = 0;
  for (int i = 1; i <= width_dots - 2; ++i) full |= static_cast<uint16_t>(0x8000 >> i);
  for (int r = 0; r < kGlyphHeight; ++r) rows[r] = 0;
  rows[1] = rows[14] = full;
  for (int r = 2; r <= 13; ++r) rows[r] = left | right;
}

// An 8-dot glyph stretched to 16 dots, each dot doubled: how a full-width code
// whose glyph the font keeps narrow (box-drawing lines) still fills its cells.
uint16_t double_dots(uint16_t narrow) {
  // Source dot i lands on dots 2i and 2i + 1, so 0x8100 becomes 0xC003.
  uint16_t out = 0;
  for (int i = 0; i < 8; ++i)
    if (narrow & (0x8000 >> i)) out |= static_cast<uint16_t>(0xC000 >> (2 * i));
  return out;
}

// A range of pixel rows with both ends included, already clamped to the image by rasterize_band.
struct Band {
  int y1, y2;
};

// Draws one character's glyph into the image within the band.
void draw_glyph(const uint16_t rows[kGlyphHeight], int width_cells, int row, int col, int colour_code, bool blink_on,
                const Band& band, RasterImage& out) {
  const bool reverse = (colour_code & 8) != 0;
  const bool blink = (colour_code & 16) != 0;
  // In the off-phase nothing is drawn, not even the fill of a reversed cell, so the graphics show.
  if (blink && !blink_on) return;
  const uint32_t rgb = text_colour_rgb(colour_code);
  const int x0 = (col - 1) * kColumnPixels;
  const int y0 = (row - 1) * kRowPixels + kGlyphTop;
  const int dots = width_cells * kColumnPixels;
  for (int line = 0; line < kGlyphHeight; ++line) {
    const int y = y0 + line;
    if (y < band.y1 || y > band.y2) continue;
    const uint16_t bits = rows[line];
    // An empty scan line can be skipped only in normal text; in reverse it is a solid line of
    // colour.
    if (!reverse && bits == 0) continue;
    uint32_t* dst = &out.pixels[static_cast<size_t>(y) * kPixelWidth + x0];
    // Dots past the right edge would land at the start of the next pixel row, so the loop stops
    // there.
    for (int i = 0; i < dots && x0 + i < kPixelWidth; ++i) {
      const bool dot = (bits & (0x8000 >> i)) != 0;
      if (reverse) {
        // Only the background dots are painted, which leaves the graphics already in the image
        // visible in the shape of the character.
        if (!dot) dst[i] = rgb;
      } else if (dot) {
        dst[i] = rgb;
      }
    }
  }
}

void draw_cursor(const Screen& screen, const GlyphFont& font, const Band& band, RasterImage& out) {
  const TextPlane& t = screen.text;
  if (!t.cursor_visible) return;
  const int row = t.cursor_row, col = t.cursor_col;
  const int first = t.cursor_shape == CursorShape::block ? 0 : 14;
  const int last = 15;
  // The dots of the character under the cursor stay cut out of the cursor.
  uint16_t rows[kGlyphHeight] = {};
  int shift = 0;
  const TextCell& cell = text_cell(screen, row, col);
  // On the right half of a full-width character the glyph belongs to the cell on the left.
  // Shifting by 8 brings its right half into the high bits that the loop tests: 0x00FF becomes
  // 0xFF00.
  if (cell.half == CellHalf::trail && col > 1) {
    cell_glyph(font, screen, row, col - 1, rows);
    shift = 8;
  } else {
    cell_glyph(font, screen, row, col, rows);
  }
  // The cursor takes the current text colour, not the colour of the cell beneath it.
  const uint32_t rgb = text_colour_rgb(t.current_colour);
  const int x0 = (col - 1) * kColumnPixels;
  const int y0 = (row - 1) * kRowPixels + kGlyphTop;
  for (int line = first; line <= last; ++line) {
    const int y = y0 + line;
    if (y < band.y1 || y > band.y2) continue;
    const uint16_t bits = static_cast<uint16_t>(rows[line] << shift);
    uint32_t* dst = &out.pixels[static_cast<size_t>(y) * kPixelWidth + x0];
    for (int i = 0; i < kColumnPixels; ++i) {
      if (bits & (0x8000 >> i)) {
        // The character has already been drawn here, so its dots are set back to the graphics
        // pixel to stand out from the cursor.
        dst[i] = palette_rgb(screen.graphics.palette[pixel(screen, x0 + i, y)]);
      } else {
        dst[i] = rgb;
      }
    }
  }
}

}  // namespace

uint32_t palette_rgb(uint16_t value) {
  // Multiplying a digit by 17 repeats it in both halves of the byte. For 0xF80, green is F, red 8
  // and blue 0, which gives 0x88FF00.
  const uint32_t g = (value >> 8) & 0xF, r = (value >> 4) & 0xF, b = value & 0xF;
  return (r * 17) << 16 | (g * 17) << 8 | (b * 17);
}

uint32_t text_colour_rgb(int code) {
  // The text plane's digital colours in the order of the colour codes.
  static constexpr uint32_t colours[8] = {0x000000, 0x0000FF, 0x00FF00, 0x00FFFF,
                                          0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
  // The mask drops the reverse and blink bits: code 21 is 16 + 5 and gives entry 5, 0xFF00FF.
  return colours[code & 7];
}

bool blink_phase_on(double monotonic) {
  // A full cycle is two half periods, or one second: at 3.25 the phase is 0.25 and the text is on,
  // at 3.75 it is off.
  const double phase = std::fmod(monotonic, 2 * kBlinkHalfPeriod);
  return phase < kBlinkHalfPeriod;
}

uint32_t blinking_rows(const Screen& screen) {
  uint32_t rows = 0;
  for (int r = 0; r < kTextRows; ++r)
    for (const TextCell& c : screen.text.cells[r])
      if (c.colour & 16) {
        // One blinking cell is enough to mark the row. The 32-bit mask limits this to 32 text
        // rows.
        rows |= 1u << r;
        break;
      }
  return rows;
}

int cell_glyph(const GlyphFont& font, const Screen& screen, int row, int col, uint16_t rows[kGlyphHeight]) {
  const TextCell& cell = text_cell(screen, row, col);
  // Clearing first means that trail halves and spaces, which return early, still leave a blank
  // glyph for the caller.
  std::fill_n(rows, kGlyphHeight, 0);
  Glyph g;
  if (cell.half == CellHalf::trail) return 0;
  // A lead half in the last column has no cell for its partner, so it is handled below as a single
  // byte.
  if (cell.half == CellHalf::lead && col < kTextCols) {
    const uint32_t cp = sjis_pair_to_codepoint(cell.byte, text_cell(screen, row, col + 1).byte);
    if (cp == 0 || !find_glyph(font, cp, g)) {
      placeholder(16, rows);
    } else if (g.wide) {
      std::copy_n(g.rows, kGlyphHeight, rows);
    } else {
      for (int r = 0; r < kGlyphHeight; ++r) rows[r] = double_dots(g.rows[r]);
    }
    return 2;
  }
  // Returning before the font lookup keeps a space blank even if the font has no glyph for it.
  if (cell.byte == ' ') return 1;
  const uint32_t cp = single_display_codepoint(cell.byte);
  // A wide glyph doesn't fit in one cell, so it is replaced by the box as a missing one is.
  if (cp == 0 || !find_glyph(font, cp, g) || g.wide) {
    placeholder(8, rows);
  } else {
    std::copy_n(g.rows, kGlyphHeight, rows);
  }
  return 1;
}

void rasterize(const Screen& screen, const GlyphFont& font, bool blink_on, RasterImage& out) {
  rasterize_band(screen, font, blink_on, 0, kPixelHeight - 1, out);
}

void rasterize_band(const Screen& screen, const GlyphFont& font, bool blink_on, int y1, int y2, RasterImage& out) {
  const Band band{std::max(y1, 0), std::min(y2, kPixelHeight - 1)};
  if (band.y1 > band.y2) return;
  // An image of the wrong size is reset to black as a whole, so after drawing a partial band its
  // other rows stay black.
  if (out.pixels.size() != static_cast<size_t>(kPixelWidth) * kPixelHeight)
    out.pixels.assign(static_cast<size_t>(kPixelWidth) * kPixelHeight, 0);
  // The graphics plane through the palette.
  uint32_t palette[16];
  // Converting the 16 entries once avoids doing it for each pixel of the band.
  for (int i = 0; i < 16; ++i) palette[i] = palette_rgb(screen.graphics.palette[i]);
  for (int y = band.y1; y <= band.y2; ++y) {
    const uint8_t* src = &screen.graphics.pixels[static_cast<size_t>(y) * kPixelWidth];
    uint32_t* dst = &out.pixels[static_cast<size_t>(y) * kPixelWidth];
    for (int x = 0; x < kPixelWidth; ++x) dst[x] = palette[src[x] & 15];
  }
  // The text plane over it, row by row where the row's glyphs meet the band.
  uint16_t rows[kGlyphHeight];
  for (int row = 1; row <= kTextRows; ++row) {
    const int top = (row - 1) * kRowPixels + kGlyphTop;
    if (top + kGlyphHeight - 1 < band.y1 || top > band.y2) continue;
    for (int col = 1; col <= kTextCols; ++col) {
      const TextCell& cell = screen.text.cells[row - 1][col - 1];
      if (cell.half == CellHalf::trail) continue;
      // A plain space has no dots to draw, but a reversed one must go on so that its cell is
      // filled.
      if (cell.byte == ' ' && cell.half == CellHalf::single && !(cell.colour & 8)) continue;
      const int width = cell_glyph(font, screen, row, col, rows);
      draw_glyph(rows, width, row, col, cell.colour, blink_on, band, out);
    }
  }
  // Has to come last, because the cursor overwrites the character and graphics pixels under it.
  draw_cursor(screen, font, band, out);
}

}  // namespace pmk
