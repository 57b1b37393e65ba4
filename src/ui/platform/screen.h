// The screen model: the platform's two planes as plain data.
//
// The original machine shows an 80 x 20 text plane over a 640 x 400 graphics
// plane of 16 palette colours.  Every screen of the program draws into this
// model only; a front end (terminal, window, headless) turns the model into
// something a person sees, redrawing only what the damage records say changed.
//
// Text cells hold Shift-JIS bytes.  A full-width character takes two cells, the
// lead byte in a cell marked `lead` and the trail byte in the next one marked
// `trail`.  Writing over one half of such a pair blanks the other half, so the
// plane never holds a dangling half.  Rows and columns are 1-based as in every
// screen description of the program; pixels are 0-based.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pmk {

constexpr int kTextRows = 20;
constexpr int kTextCols = 80;
constexpr int kPixelWidth = 640;
constexpr int kPixelHeight = 400;

enum class CellHalf : uint8_t { single, lead, trail };

struct TextCell {
  uint8_t byte = ' ';
  uint8_t colour = 7;  // text colour code 0-31
  CellHalf half = CellHalf::single;
  bool operator==(const TextCell&) const = default;
};

enum class CursorShape : uint8_t { block, low_bar };

struct PixelRect {
  int x1 = 0, y1 = 0, x2 = -1, y2 = -1;  // inclusive corners; empty when x2 < x1
  bool empty() const { return x2 < x1 || y2 < y1; }
};

// One row of text cells.
using TextRow = std::array<TextCell, kTextCols>;

struct TextPlane {
  std::array<TextRow, kTextRows> cells{};
  int cursor_row = 1, cursor_col = 1;
  bool cursor_visible = false;
  CursorShape cursor_shape = CursorShape::block;
  int current_colour = 7;  // the colour of the next write when none is given
  int scroll_top = 1, scroll_bottom = kTextRows;
};

struct GraphicsPlane {
  std::array<uint8_t, kPixelWidth * kPixelHeight> pixels{};  // palette indices
  std::array<uint16_t, 16> palette{};                        // 12-bit values, see set_palette
  PixelRect clip{0, 0, kPixelWidth - 1, kPixelHeight - 1};
};

// What changed since a front end last looked: text rows and a pixel rectangle.
struct Damage {
  uint32_t text_rows = 0;  // bit r-1 for row r
  PixelRect pixels;        // bounding box of changed pixels
  bool palette = false;
  bool cursor = false;
  bool all = true;  // set at start and on resize: redraw everything
};

struct Screen {
  TextPlane text;
  GraphicsPlane graphics;
  Damage damage;
  int bell_count = 0;  // bells rung so far; front ends ring for each new one
};

// A saved rectangle of pixels (message box, register picker).
struct PixelBlock {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// ---- palette ---------------------------------------------------------------
// Palette values are 12-bit, one hexadecimal digit per primary in the order
// of the machine's analog palette registers: green, red, blue (0xGRB).  So
// 0x00F is blue, 0x0F0 red, 0xF00 green and 0xFF0 yellow.
uint16_t standard_palette_value(int index);
void set_standard_palette(Screen& screen);
void set_palette(Screen& screen, int index, uint16_t value);

// ---- text plane ------------------------------------------------------------
void clear_text(Screen& screen);
// Writes Shift-JIS bytes at row, column in a colour, cutting at column 80.
// A full-width character that would start at column 80 is shown as a blank,
// and so is a byte below 32 and a lead byte without its trail byte.
// Returns the column after the text.
int text_write(Screen& screen, int row, int col, std::string_view sjis, int colour);
// Writes one byte cell as it comes from a line, pairing a lead byte in the
// previous cell with this trail byte.  Used by the terminal-mode echo.
void text_put_byte(Screen& screen, int row, int col, uint8_t byte, int colour);
// The same on a row of cells that is not on the screen (or is written there
// without damage records; the caller marks the rows).
void row_put_byte(TextRow& row, int col, uint8_t byte, int colour);
// Writes one byte as a cell of its own (no pairing), blanking the other half
// of a pair it overwrites.
void row_put_single(TextRow& row, int col, uint8_t byte, int colour);
const TextCell& text_cell(const Screen& screen, int row, int col);
void set_text_cell(Screen& screen, int row, int col, const TextCell& cell);
// The character that starts at a cell as Shift-JIS bytes (one or two bytes);
// empty for the trail half of a pair.
std::string text_char_at(const Screen& screen, int row, int col);
// The text of a row's columns [first, last] as raw Shift-JIS bytes.
std::string text_row_bytes(const Screen& screen, int row, int first = 1, int last = kTextCols);
void set_cursor(Screen& screen, int row, int col);
void show_cursor(Screen& screen, bool visible, CursorShape shape = CursorShape::block);
void set_scroll_region(Screen& screen, int top, int bottom);
// Scrolls the scrolling region up by one row, blanking the new last row.
void scroll_up(Screen& screen);
void ring_bell(Screen& screen);

// ---- graphics plane --------------------------------------------------------
void clear_graphics(Screen& screen);
void set_pixel(Screen& screen, int x, int y, int colour);
int pixel(const Screen& screen, int x, int y);
void fill_rect(Screen& screen, int x1, int y1, int x2, int y2, int colour);
void outline_rect(Screen& screen, int x1, int y1, int x2, int y2, int colour);
void draw_line(Screen& screen, int x1, int y1, int x2, int y2, int colour);
void draw_circle(Screen& screen, int cx, int cy, int radius, int colour);
// Fills the region of pixels connected to (x, y) that is bounded by the border
// colour (the classic PAINT), staying inside the drawing region.
void flood_fill(Screen& screen, int x, int y, int fill_colour, int border_colour);
void set_clip(Screen& screen, int x1, int y1, int x2, int y2);
void reset_clip(Screen& screen);
// Fills the drawing region with a colour.
void clear_clip(Screen& screen, int colour);
PixelBlock save_pixels(const Screen& screen, int x1, int y1, int x2, int y2);
void restore_pixels(Screen& screen, const PixelBlock& block, int x, int y);

// ---- damage ----------------------------------------------------------------
void mark_all_damaged(Screen& screen);
// Rows first to last changed, for writes made to the cells directly.
void mark_rows_damaged(Screen& screen, int first, int last);
void clear_damage(Screen& screen);

}  // namespace pmk
