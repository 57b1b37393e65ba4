// The screen model as the original machine's monitor showed it: 640 x 400
// RGB pixels.  Shared by the window and the PNG screenshots.
//
// The graphics plane is drawn through its 16-entry palette of 12-bit values.
// The digits of a value are taken in the order green, red, blue (0xGRB): the
// machine's analog palette has one register per primary in that order, and
// the values the program writes (the "/B" colour set) are written for it.
// Each 4-bit digit d becomes the 8-bit level 17 d (0xF -> 0xFF).
//
// The text plane lies over it in eight fixed digital colours at full level.
// Text row r covers pixels y 20(r-1) to 20r-1.  The 16-dot glyph sits two
// pixels below the top of its row (y 20(r-1)+2 to 20(r-1)+17), so that it
// lies inside the fill of every label, window and selection bar, which all
// start two pixels below the row's top and end two pixels above the next row.
// The text cursor and the reverse attribute cover the glyph's 16 scan lines:
// the block cursor scan lines 0 to 15, the low bar 14 and 15.
//
// Text colour codes: code mod 8 is the colour; 8 to 15 reverse (the cell's 16
// scan lines filled with the colour, the character cut out so the graphics
// show through), 16 to 23 blinking (the character shown in the on-phase only),
// 24 to 31 both.  Half-width characters are 8 x 16, full-width 16 x 16.  A
// character the font lacks is shown as a box outline the size of its cell.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/platform/glyph_font.h"
#include "ui/platform/screen.h"

namespace pmk {

constexpr int kRowPixels = 20;
constexpr int kColumnPixels = 8;
constexpr int kGlyphTop = 2;  // the glyph's first scan line, counted from the row's top
// Blinking text is on for this long, then off for as long.
constexpr double kBlinkHalfPeriod = 0.5;

// One 0xRRGGBB value per pixel, row by row.
struct RasterImage {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(kPixelWidth * kPixelHeight, 0);
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * kPixelWidth + x]; }
};

// 12-bit 0xGRB palette value to 0xRRGGBB.
uint32_t palette_rgb(uint16_t value);
// One of the eight text colours (code mod 8) as 0xRRGGBB.
uint32_t text_colour_rgb(int code);
// Whether blinking text shows at a moment of the monotonic clock.
bool blink_phase_on(double monotonic);
// The rows (bit r-1 for row r) holding at least one blinking character.
uint32_t blinking_rows(const Screen& screen);

// The whole screen.
void rasterize(const Screen& screen, const GlyphFont& font, bool blink_on, RasterImage& out);
// Only the pixel rows y1 to y2 (inclusive); the rest of `out` is left alone.
void rasterize_band(const Screen& screen, const GlyphFont& font, bool blink_on, int y1, int y2, RasterImage& out);

// The 16 rows (leftmost dot in the highest bit) of the character that starts
// at a cell, and its width in cells: 1, or 2 for the lead half of a pair.
// The trail half of a pair has width 0 (its lead draws it).
int cell_glyph(const GlyphFont& font, const Screen& screen, int row, int col, uint16_t rows[kGlyphHeight]);

}  // namespace pmk
