/*
 * Turns text rows and columns into pixel rectangles for boxes, cleared areas and bars, and writes
 * label text over them. Boxes are nested: a black edge, a coloured border one pixel inside it,
 * then the fill. Text and pixels are handled separately, which is why clearing has a mode for
 * each.
 */
#include "ui/draw.h"

#include <string>

#include "shell/frame.h"
#include "ui/platform/sjis.h"

namespace pmk {

namespace {

// The border and fill colours of a style; false for a style with none.
bool style_colours(int style, bool window, int& border, int& fill) {
  // Style 3, for example, gives border 3 and fill 11. Style 10 is refused for labels, which then
  // get the black edge alone.
  if (style >= 1 && style <= 7) {
    border = style;
    fill = style + 8;
  } else if (style == 8) {
    border = 15;
    fill = 8;
  } else if (style == 9) {
    border = 15;
    fill = 7;
  } else if (style == 10 && window) {
    border = 1;
    fill = 9;
  } else {
    return false;
  }
  return true;
}

}  // namespace

void draw_label(Context& ctx, int row, int column, int width, std::string_view text, int colour, int style) {
  Screen& s = ctx.screen;
  // Row 5, column 10, width 6 gives x 68 to 124 and y 80 to 100, a small margin around text that
  // covers x 72 to 119.
  int x1 = 8 * column - 12, y1 = 20 * row - 20, x2 = 8 * (column + width) - 4, y2 = 20 * row;
  outline_rect(s, x1, y1, x2, y2, 0);
  int border, fill;
  if (style_colours(style, false, border, fill)) {
    fill_rect(s, x1 + 1, y1 + 1, x2 - 1, y2 - 1, border);
    fill_rect(s, x1 + 2, y1 + 2, x2 - 2, y2 - 2, fill);
  }
  // The alternative palette reduces text to two colours: 15 for any nonzero colour, 7 for zero.
  if (ctx.alt_palette) colour = colour != 0 ? 15 : 7;
  text_write(s, row, column, cut_width(text, width > 0 ? static_cast<size_t>(width) : 0), colour);
}

void draw_window(Context& ctx, int top_row, int left_column, int bottom_row, int right_column, int style) {
  Screen& s = ctx.screen;
  // The bottom edge lies at the top of bottom_row, so text fits only on the rows above it. A
  // window from row 7 to row 8 holds one line.
  int x1 = 8 * left_column - 12, y1 = 20 * top_row - 20, x2 = 8 * right_column - 4, y2 = 20 * bottom_row - 20;
  outline_rect(s, x1, y1, x2, y2, 0);
  int border, fill;
  if (style_colours(style, true, border, fill)) {
    outline_rect(s, x1 + 1, y1 + 1, x2 - 1, y2 - 1, border);
    fill_rect(s, x1 + 2, y1 + 2, x2 - 2, y2 - 2, fill);
  }
}

void clear_area(Context& ctx, int top_row, int left_column, int bottom_row, int right_column, int colour, int mode) {
  Screen& s = ctx.screen;
  auto blank_text = [&] {
    // This colour change outlasts the call.
    if (ctx.alt_palette) s.text.current_colour = 0;
    int n = right_column - left_column + 1;
    if (n <= 0) return;
    std::string blanks(static_cast<size_t>(n), ' ');
    for (int r = top_row; r <= bottom_row; ++r) text_write(s, r, left_column, blanks, s.text.current_colour);
  };
  auto paint = [&] {
    // Painting stops at the top of bottom_row, whereas blank_text includes that row.
    fill_rect(s, 8 * left_column - 5, 20 * top_row - 20, 8 * right_column, 20 * bottom_row - 20, colour);
  };
  switch (mode) {
    case 1:
      blank_text();
      break;
    case 2:
      paint();
      break;
    case 3:
      blank_text();
      paint();
      break;
    // Ignores the coordinates and colour passed in, so callers may give zeros.
    case 4: {
      std::string blanks(kTextCols, ' ');
      for (int r = 4; r <= 19; ++r) text_write(s, r, 1, blanks, s.text.current_colour);
      fill_rect(s, 0, 42, 639, 378, 8);
      outline_rect(s, 0, 42, 639, 379, 15);
      draw_status_row(ctx);
      break;
    }
    default:
      break;
  }
}

void paint_bar(Context& ctx, int row, int column, int width, int colour, int layout) {
  int y = 20 * (row - 1) + 2, h = 16;
  if (layout == 25) {
    y = 16 * (row - 1) + 2;
    h = 18;
  }
  // Row 6, column 5, width 10 paints x 30 to 112 and y 102 to 118; with layout 25, y runs from 82
  // to 100.
  fill_rect(ctx.screen, 8 * column - 10, y, 8 * (column - 1 + width), y + h, colour);
}

}  // namespace pmk
