/*
 * Draws into the plain-data screen by editing text cells and palette-index pixels, and notes in
 * the damage record what a front end has to redraw. text_write and text_put_byte end in helpers
 * that blank the other half of a full-width pair before they store a cell; the row_ functions work
 * on a bare row and leave the damage marking to the caller. Lines, circles, flood fills and
 * restored blocks reach the pixels through set_pixel, and rectangles through fill_rect, so they
 * all keep to the clip rectangle. Damage adds up until clear_damage is called.
 */
#include "ui/platform/screen.h"

#include <algorithm>
#include <cstdlib>

#include "ui/platform/sjis.h"

namespace pmk {

namespace {

bool in_text(int row, int col) { return row >= 1 && row <= kTextRows && col >= 1 && col <= kTextCols; }

TextCell& cell_ref(Screen& s, int row, int col) { return s.text.cells[row - 1][col - 1]; }

// Row r sets bit r-1, so row 3 sets 0x4 and the 20 rows fit in 32 bits. The row must already be in
// range, since row 0 would give a negative shift.
void damage_row(Screen& s, int row) { s.damage.text_rows |= 1u << (row - 1); }

void damage_pixels(Screen& s, int x1, int y1, int x2, int y2) {
  PixelRect& d = s.damage.pixels;
  // The empty rectangle has its first corner at 0, so merging with it would pin x1 and y1 to 0.
  // The first change therefore replaces it.
  if (d.empty()) {
    d = {x1, y1, x2, y2};
  } else {
    // One box covers all changes: pixels at (10, 10) and (600, 300) damage the whole area between
    // them.
    d.x1 = std::min(d.x1, x1);
    d.y1 = std::min(d.y1, y1);
    d.x2 = std::max(d.x2, x2);
    d.y2 = std::max(d.y2, y2);
  }
}

// Blanks the other half of a full-width pair when one of its halves is about
// to be overwritten.
void break_pair_in_row(TextRow& r, int col) {
  // The blanked neighbour keeps its colour, while this cell keeps its byte and becomes single. For
  // a pair in columns 5 and 6, breaking at 6 puts a blank in 5. The column tests keep the
  // neighbour inside the row.
  TextCell& c = r[col - 1];
  if (c.half == CellHalf::lead && col < kTextCols) {
    TextCell& t = r[col];
    t.byte = ' ';
    t.half = CellHalf::single;
  } else if (c.half == CellHalf::trail && col > 1) {
    TextCell& l = r[col - 2];
    l.byte = ' ';
    l.half = CellHalf::single;
  }
  c.half = CellHalf::single;
}

void break_pair_at(Screen& s, int row, int col) { break_pair_in_row(s.text.cells[row - 1], col); }

void put_single(Screen& s, int row, int col, uint8_t byte, int colour) {
  row_put_single(s.text.cells[row - 1], col, byte, colour);
}

void put_pair(Screen& s, int row, int col, uint8_t lead, uint8_t trail, int colour) {
  // Both breaks come before the stores. If the new lead were stored first, breaking an old trail
  // in the next column would blank it again. The caller makes sure that col + 1 is still in the
  // row.
  break_pair_at(s, row, col);
  break_pair_at(s, row, col + 1);
  TextCell& l = cell_ref(s, row, col);
  TextCell& t = cell_ref(s, row, col + 1);
  l = {lead, static_cast<uint8_t>(colour & 31), CellHalf::lead};
  t = {trail, static_cast<uint8_t>(colour & 31), CellHalf::trail};
}

// This is also the bounds check for the pixel array, because set_clip never lets the rectangle
// reach outside the plane.
bool clip_contains(const Screen& s, int x, int y) {
  const PixelRect& c = s.graphics.clip;
  return x >= c.x1 && x <= c.x2 && y >= c.y1 && y <= c.y2;
}

}  // namespace

// The standard 16-colour palette of the machine, in the order of the text
// colours: black, blue, green, cyan, red, magenta, yellow, white, then the
// grey of the work area and the light colours.  Values are 0xGRB.
uint16_t standard_palette_value(int index) {
  static constexpr uint16_t values[16] = {0x000, 0x00A, 0xA00, 0xA0A, 0x0A0, 0x0AA, 0xAA0, 0xAAA,
                                          0x777, 0x00F, 0xF00, 0xF0F, 0x0F0, 0x0FF, 0xFF0, 0xFFF};
  // The index wraps, so 17 gives the value of 1, whereas set_palette ignores an index outside
  // 0-15.
  return values[index & 15];
}

// The palette of a new Screen is all zeros, so colours look alike until this or set_palette has
// run.
void set_standard_palette(Screen& screen) {
  for (int i = 0; i < 16; ++i) screen.graphics.palette[i] = standard_palette_value(i);
  screen.damage.palette = true;
}

void set_palette(Screen& screen, int index, uint16_t value) {
  if (index < 0 || index > 15) return;
  screen.graphics.palette[index] = value & 0xFFF;
  screen.damage.palette = true;
}

void clear_text(Screen& screen) {
  for (auto& row : screen.text.cells) row.fill(TextCell{});
  screen.damage.text_rows = (1u << kTextRows) - 1;
}

// A row outside the plane changes nothing and returns col as it came. Otherwise the row is marked
// and the colour becomes the current one, even for empty text. Columns left of 1 are allowed: the
// text is consumed and the column advances, but nothing is stored there.
int text_write(Screen& screen, int row, int col, std::string_view sjis, int colour) {
  if (row < 1 || row > kTextRows) return col;
  size_t i = 0;
  while (i < sjis.size() && col <= kTextCols) {
    uint8_t b = static_cast<uint8_t>(sjis[i]);
    if (is_sjis_lead(b) && i + 1 < sjis.size() && is_sjis_trail(static_cast<uint8_t>(sjis[i + 1]))) {
      uint8_t t = static_cast<uint8_t>(sjis[i + 1]);
      // A pair that starts left of column 1 is skipped whole, so one starting at column 0 leaves
      // column 1 as it was.
      if (col < 1) {
        col += 2;
      } else if (col == kTextCols) {
        // No room for the second half: the original's text screen leaves
        // the last column blank rather than splitting the character.
        put_single(screen, row, col, ' ', colour);
        // The column still advances by the character's full width, so a pair at column 80 returns
        // 82, while one that fits at 79 returns 81.
        col += 2;
      } else {
        put_pair(screen, row, col, b, t, colour);
        col += 2;
      }
      i += 2;
    } else {
      // Text from mail files keeps CR and other control bytes, and a field
      // cut at a fixed width may end in half a character: a cell shows
      // either as a blank, never as a mark or an effect of the byte.
      if (b < 0x20 || is_sjis_lead(b)) b = ' ';
      if (col >= 1) put_single(screen, row, col, b, colour);
      ++col;
      ++i;
    }
  }
  damage_row(screen, row);
  screen.text.current_colour = colour;
  return col;
}

void row_put_single(TextRow& row, int col, uint8_t byte, int colour) {
  if (col < 1 || col > kTextCols) return;
  break_pair_in_row(row, col);
  row[col - 1] = {byte, static_cast<uint8_t>(colour & 31), CellHalf::single};
}

// Joins the two halves of a character that arrive in separate calls: 0x82 put at column 5 is first
// a single cell, and 0xA0 put at column 6 then turns the two into lead and trail. The lead keeps
// the colour it was written with. Without a waiting lead byte the byte becomes a cell of its own.
void row_put_byte(TextRow& row, int col, uint8_t byte, int colour) {
  if (col < 1 || col > kTextCols) return;
  if (col > 1) {
    TextCell& prev = row[col - 2];
    if (prev.half == CellHalf::single && is_sjis_lead(prev.byte) && is_sjis_trail(byte) && prev.byte != ' ') {
      // A lead byte shown a moment ago is joined with this trail byte.
      break_pair_in_row(row, col);
      prev.half = CellHalf::lead;
      row[col - 1] = {byte, static_cast<uint8_t>(colour & 31), CellHalf::trail};
      return;
    }
  }
  row_put_single(row, col, byte, colour);
}

// Unlike text_write, this leaves the current colour alone and stores control bytes as they are.
void text_put_byte(Screen& screen, int row, int col, uint8_t byte, int colour) {
  if (!in_text(row, col)) return;
  row_put_byte(screen.text.cells[row - 1], col, byte, colour);
  damage_row(screen, row);
}

// Outside the plane this returns a shared default blank, so callers can read past an edge without
// a check.
const TextCell& text_cell(const Screen& screen, int row, int col) {
  static const TextCell outside{};
  if (!in_text(row, col)) return outside;
  return screen.text.cells[row - 1][col - 1];
}

// Stores the cell exactly as given, its half mark included, and does not touch the neighbours. A
// caller that copies cells has to copy both halves of a pair.
void set_text_cell(Screen& screen, int row, int col, const TextCell& cell) {
  if (!in_text(row, col)) return;
  cell_ref(screen, row, col) = cell;
  damage_row(screen, row);
}

std::string text_char_at(const Screen& screen, int row, int col) {
  const TextCell& c = text_cell(screen, row, col);
  if (c.half == CellHalf::trail) return {};
  std::string out(1, static_cast<char>(c.byte));
  if (c.half == CellHalf::lead) out.push_back(static_cast<char>(text_cell(screen, row, col + 1).byte));
  return out;
}

// The columns are clamped to the row, and a row outside the plane reads as blanks. A range that
// begins or ends inside a pair returns just that half's byte.
std::string text_row_bytes(const Screen& screen, int row, int first, int last) {
  std::string out;
  first = std::max(first, 1);
  last = std::min(last, kTextCols);
  for (int col = first; col <= last; ++col) out.push_back(static_cast<char>(text_cell(screen, row, col).byte));
  return out;
}

void set_cursor(Screen& screen, int row, int col) {
  screen.text.cursor_row = std::clamp(row, 1, kTextRows);
  screen.text.cursor_col = std::clamp(col, 1, kTextCols);
  screen.damage.cursor = true;
}

void show_cursor(Screen& screen, bool visible, CursorShape shape) {
  screen.text.cursor_visible = visible;
  screen.text.cursor_shape = shape;
  screen.damage.cursor = true;
}

void set_scroll_region(Screen& screen, int top, int bottom) {
  top = std::clamp(top, 1, kTextRows);
  // The lower limit is the clamped top, so the region holds at least one row: 10 to 5 becomes 10
  // to 10. scroll_up relies on this.
  bottom = std::clamp(bottom, top, kTextRows);
  screen.text.scroll_top = top;
  screen.text.scroll_bottom = bottom;
}

void scroll_up(Screen& screen) {
  TextPlane& t = screen.text;
  // With r 1-based, cells[r] is the row below row r. Going downwards copies each row before it is
  // overwritten, and whole rows keep their pairs intact. A region of one row skips the loop and is
  // just blanked.
  for (int r = t.scroll_top; r < t.scroll_bottom; ++r) {
    t.cells[r - 1] = t.cells[r];
    damage_row(screen, r);
  }
  // The blanks take the colour of the last text_write, which is stored unmasked and so is cut to
  // 0-31 here.
  for (auto& c : t.cells[t.scroll_bottom - 1]) c = TextCell{' ', static_cast<uint8_t>(t.current_colour & 31)};
  damage_row(screen, t.scroll_bottom);
}

void ring_bell(Screen& screen) { ++screen.bell_count; }

// Ignores the clip rectangle and leaves the palette as it is; clear_clip is the variant that keeps
// to the drawing region.
void clear_graphics(Screen& screen) {
  screen.graphics.pixels.fill(0);
  damage_pixels(screen, 0, 0, kPixelWidth - 1, kPixelHeight - 1);
}

void set_pixel(Screen& screen, int x, int y, int colour) {
  if (!clip_contains(screen, x, y)) return;
  screen.graphics.pixels[y * kPixelWidth + x] = static_cast<uint8_t>(colour & 15);
  damage_pixels(screen, x, y, x, y);
}

// Reads are limited by the plane and not by the clip rectangle. The 0 returned outside cannot be
// told from a pixel of colour 0.
int pixel(const Screen& screen, int x, int y) {
  if (x < 0 || y < 0 || x >= kPixelWidth || y >= kPixelHeight) return 0;
  return screen.graphics.pixels[y * kPixelWidth + x];
}

void fill_rect(Screen& screen, int x1, int y1, int x2, int y2, int colour) {
  // Corners may come in either order. They are sorted before clipping, so x from 700 to 600
  // becomes 600 to 639, a run of 40 pixels.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const PixelRect& c = screen.graphics.clip;
  x1 = std::max(x1, c.x1);
  y1 = std::max(y1, c.y1);
  x2 = std::min(x2, c.x2);
  y2 = std::min(y2, c.y2);
  if (x1 > x2 || y1 > y2) return;
  for (int y = y1; y <= y2; ++y)
    std::fill_n(&screen.graphics.pixels[y * kPixelWidth + x1], x2 - x1 + 1, static_cast<uint8_t>(colour & 15));
  damage_pixels(screen, x1, y1, x2, y2);
}

void outline_rect(Screen& screen, int x1, int y1, int x2, int y2, int colour) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // Each side is clipped by itself, so a side outside the drawing region is left out and not moved
  // to its edge.
  fill_rect(screen, x1, y1, x2, y1, colour);
  fill_rect(screen, x1, y2, x2, y2, colour);
  fill_rect(screen, x1, y1, x1, y2, colour);
  fill_rect(screen, x2, y1, x2, y2, colour);
}

// Bresenham's line, with both end points drawn. From (0, 0) to (4, 2), err starts at 4 - 2 = 2 and
// the pixels are (0, 0), (1, 1), (2, 1), (3, 2) and (4, 2). Clipping is done per pixel, so a line
// that is partly outside keeps its slope.
void draw_line(Screen& screen, int x1, int y1, int x2, int y2, int colour) {
  int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
  int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
  int err = dx + dy;
  for (;;) {
    set_pixel(screen, x1, y1, colour);
    if (x1 == x2 && y1 == y2) break;
    // Taken before either step, so that both tests judge the same error and a diagonal move can
    // happen in one round.
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x1 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y1 += sy;
    }
  }
}

void draw_circle(Screen& screen, int cx, int cy, int radius, int colour) {
  // Midpoint circle: an eight-way symmetric outline with no gaps.
  int x = radius, y = 0, err = 1 - radius;
  // Only one eighth of the circle is computed. Radius 3 gives (3, 0), (3, 1) and (2, 2), and the
  // mirrored points do the rest. Radius 0 draws the centre pixel, and a negative radius draws
  // nothing.
  while (x >= y) {
    const int pts[8][2] = {{x, y}, {y, x}, {-y, x}, {-x, y}, {-x, -y}, {-y, -x}, {y, -x}, {x, -y}};
    for (const auto& p : pts) set_pixel(screen, cx + p[0], cy + p[1], colour);
    ++y;
    if (err < 0) {
      err += 2 * y + 1;
    } else {
      --x;
      err += 2 * (y - x) + 1;
    }
  }
}

void flood_fill(Screen& screen, int x, int y, int fill_colour, int border_colour) {
  if (!clip_contains(screen, x, y)) return;
  // Stored pixels hold 0-15, so an unmasked border colour above 15 would never match and the fill
  // would run to the clip edge.
  fill_colour &= 15;
  border_colour &= 15;
  std::vector<std::pair<int, int>> stack{{x, y}};
  // Pixels are marked as visited because colour alone cannot stop the search: the fill passes over
  // anything but the border colour, pixels already in the fill colour included. The explicit stack
  // keeps a large area from becoming deep recursion.
  std::vector<uint8_t> seen(kPixelWidth * kPixelHeight, 0);
  while (!stack.empty()) {
    auto [px, py] = stack.back();
    stack.pop_back();
    // Neighbours are pushed unchecked, so this test must come before the index is computed.
    if (!clip_contains(screen, px, py)) continue;
    int idx = py * kPixelWidth + px;
    if (seen[idx]) continue;
    seen[idx] = 1;
    if (screen.graphics.pixels[idx] == border_colour) continue;
    set_pixel(screen, px, py, fill_colour);
    stack.push_back({px + 1, py});
    stack.push_back({px - 1, py});
    stack.push_back({px, py + 1});
    stack.push_back({px, py - 1});
  }
}

void set_clip(Screen& screen, int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // A rectangle wholly outside the plane turns out empty, for example x from 700 to 639, and
  // drawing then has no effect until the region is set again.
  screen.graphics.clip = {std::max(x1, 0), std::max(y1, 0), std::min(x2, kPixelWidth - 1),
                          std::min(y2, kPixelHeight - 1)};
}

void reset_clip(Screen& screen) { screen.graphics.clip = {0, 0, kPixelWidth - 1, kPixelHeight - 1}; }

void clear_clip(Screen& screen, int colour) {
  const PixelRect c = screen.graphics.clip;
  fill_rect(screen, c.x1, c.y1, c.x2, c.y2, colour);
}

PixelBlock save_pixels(const Screen& screen, int x1, int y1, int x2, int y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, kPixelWidth - 1);
  y2 = std::min(y2, kPixelHeight - 1);
  PixelBlock b;
  // The position is the corner after clamping: a save from x = -10 records 0. Restoring in place
  // therefore needs block.x and block.y, not the coordinates first asked for. The clip rectangle
  // plays no part in saving.
  b.x = x1;
  b.y = y1;
  b.width = std::max(0, x2 - x1 + 1);
  b.height = std::max(0, y2 - y1 + 1);
  b.pixels.resize(static_cast<size_t>(b.width) * b.height);
  for (int y = 0; y < b.height; ++y)
    std::copy_n(&screen.graphics.pixels[(y1 + y) * kPixelWidth + x1], b.width, &b.pixels[y * b.width]);
  return b;
}

// Goes through set_pixel, so the clip rectangle in force now decides which pixels come back.
void restore_pixels(Screen& screen, const PixelBlock& block, int x, int y) {
  for (int j = 0; j < block.height; ++j)
    for (int i = 0; i < block.width; ++i) set_pixel(screen, x + i, y + j, block.pixels[j * block.width + i]);
}

void mark_all_damaged(Screen& screen) { screen.damage.all = true; }

void mark_rows_damaged(Screen& screen, int first, int last) {
  first = std::max(first, 1);
  last = std::min(last, kTextRows);
  for (int r = first; r <= last; ++r) damage_row(screen, r);
}

// Written out in full because a default Damage has `all` set, which would ask for a complete
// redraw.
void clear_damage(Screen& screen) { screen.damage = Damage{0, PixelRect{}, false, false, false}; }

}  // namespace pmk
