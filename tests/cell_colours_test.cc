// The graphics plane's colours per text cell, on pixel fixtures drawn as
// the program draws them: a bar of the progress diagram, a window's
// corners, two windows that touch, a cell of two halves.
#include "ui/platform/cell_colours.h"

#include <gtest/gtest.h>

#include <string>

namespace pmk {
namespace {

// A window as the program draws it: outline, border and fill, from the
// middle of the column left of `left` to the middle of `right`, from the top
// of row `top` to the top of row `bottom`.
void window(Screen& s, int top, int left, int bottom, int right, int border, int fill) {
  const int x1 = 8 * left - 12, y1 = 20 * top - 20, x2 = 8 * right - 4, y2 = 20 * bottom - 20;
  outline_rect(s, x1, y1, x2, y2, 0);
  outline_rect(s, x1 + 1, y1 + 1, x2 - 1, y2 - 1, border);
  fill_rect(s, x1 + 2, y1 + 2, x2 - 2, y2 - 2, fill);
}

// The areas of a row's columns as letters: hexadecimal palette indexes.
std::string areas(const CellColourMap& map, int row, int first, int last) {
  std::string out;
  for (int c = first; c <= last; ++c) out += "0123456789ABCDEF"[map[row - 1][c - 1].area];
  return out;
}

struct Fixture {
  Screen s;
  CellColourMap map{};
  Fixture() { fill_rect(s, 0, 0, 639, 399, 8); }
  void remap() { map_cell_colours(s, map); }
};

TEST(CellColours, ABarOfNinePixelRowsShowsInItsRow) {
  // The diagram's frame, its bars 9 of a cell's 20 pixel rows high.
  Fixture f;
  window(f.s, 11, 3, 18, 78, 7, 15);
  fill_rect(f.s, 80, 266, 150, 274, 10);   // the first bar, green: columns 11-19
  fill_rect(f.s, 172, 266, 250, 274, 14);  // the second, yellow: columns 22-32
  f.remap();
  // Column 19 holds 7 of the green bar's pixel columns and takes its colour;
  // columns 22 and 32 hold 4 and 3 of the yellow one's and stay white.
  EXPECT_EQ(areas(f.map, 14, 10, 33), "FAAAAAAAAAFFFEEEEEEEEEFF");
  EXPECT_EQ(areas(f.map, 13, 10, 33), std::string(24, 'F'));
  EXPECT_EQ(areas(f.map, 15, 10, 33), std::string(24, 'F'));
  // The colour of every pixel counted alike would have lost them.
  EXPECT_EQ(cell_area_colour(f.s, 14, 15), 10);
}

TEST(CellColours, AWindowEndsInTheSameColumnOnEveryRow) {
  // The help panel: rows 6 to 17 hold the window, row 18 only its outline.
  Fixture f;
  window(f.s, 6, 9, 18, 70, 15, 7);
  f.remap();
  const std::string inside = "8" + std::string(70 - 9 + 1, '7') + "8";
  for (int r = 6; r <= 17; ++r) EXPECT_EQ(areas(f.map, r, 8, 71), inside) << "row " << r;
  EXPECT_EQ(areas(f.map, 18, 8, 71), std::string(64, '8'));
  EXPECT_EQ(areas(f.map, 5, 8, 71), std::string(64, '8'));
  // A label's last column and a window's last column agree with it: the
  // same half-cell geometry.
  Fixture g;
  window(g.s, 8, 20, 9, 30, 15, 2);
  g.remap();
  EXPECT_EQ(areas(g.map, 8, 19, 31), "8" + std::string(11, '2') + "8");
}

TEST(CellColours, ABarThatStopsShortOfTheBorderEndsWithItsWindow) {
  // The condition-set list: a white window to column 57, its selection bar
  // drawn from column 3 for 54 columns (to pixel 448, two pixels short of
  // the fill's end), over the grey outside.
  Fixture f;
  window(f.s, 5, 3, 11, 57, 7, 15);
  CellColourCache cache;
  update_cell_colours(f.s, PixelRect{}, true, cache);
  clear_damage(f.s);
  fill_rect(f.s, 8 * 3 - 10, 20 * 6 + 2, 8 * (3 - 1 + 54), 20 * 6 + 18, 10);  // the bar on row 7
  update_cell_colours(f.s, f.s.damage.pixels, false, cache);
  f.remap();
  const std::string body = "8" + std::string(57 - 3 + 1, 'F') + "8";
  for (int r : {6, 8, 10}) EXPECT_EQ(areas(f.map, r, 2, 58), body) << "row " << r;
  EXPECT_EQ(areas(f.map, 7, 2, 58), "8" + std::string(57 - 3 + 1, 'A') + "8") << "no notch at the bar's end";
  EXPECT_TRUE(cache.map == f.map) << "an update of the bar's damage agrees";
  // With the list's header (grey labels on row 5), the window's top line
  // between row 4 and the header reaches its last column too; the
  // outline's rest in column 58 is no line.
  window(f.s, 5, 3, 6, 57, 15, 8);
  f.remap();
  for (int c = 3; c <= 57; ++c) EXPECT_EQ(f.map[3][c - 1].line, 0) << "row 4, column " << c;
  EXPECT_EQ(f.map[3][57].line, -1);
  // A grey box on white: the end of its top outline in the white column
  // after it is no line sticking out of the box.
  Fixture h;
  fill_rect(h.s, 0, 0, 639, 399, 15);
  window(h.s, 5, 5, 6, 22, 15, 8);
  h.remap();
  EXPECT_EQ(h.map[3][21].line, -1) << "row 4, column 22";
  // A label's own last column, whose fill is not a bar's, is left as it
  // was: the border's colour is the outside's and the outside wins.
  Fixture g;
  window(g.s, 8, 20, 9, 30, 8, 7);
  g.remap();
  EXPECT_EQ(areas(g.map, 8, 19, 31), "8" + std::string(10, '7') + "88");
}

TEST(CellColours, TwoWindowsThatTouchKeepTheLineBetweenThem) {
  // The condition-set list over the diagram's frame, both white.
  Fixture f;
  window(f.s, 5, 3, 11, 48, 7, 15);
  window(f.s, 11, 3, 18, 78, 7, 15);
  f.remap();
  for (int c = 3; c <= 48; ++c) {
    EXPECT_EQ(f.map[9][c - 1].line, 0) << "row 10, column " << c << ": the black outline under it";
    EXPECT_EQ(f.map[9][c - 1].area, 15);
    EXPECT_EQ(f.map[10][c - 1].area, 15);
  }
  // Nowhere else inside the windows, and not where the colours differ
  // anyway (the outside next to the list, the bottom of the frame).
  for (int r : {6, 9, 11, 12, 17}) EXPECT_EQ(f.map[r - 1][20].line, -1) << r;
  EXPECT_EQ(f.map[9][60].line, -1) << "row 10, column 61 is outside the list, over the frame";
  EXPECT_EQ(f.map[17][20].line, -1);
  // Two windows side by side, each cell holding both borders: no colour of
  // their own between them.
  Fixture g;
  window(g.s, 5, 2, 4 + 3, 12, 15, 8);
  window(g.s, 5, 13, 4 + 3, 80, 15, 8);
  g.remap();
  EXPECT_EQ(areas(g.map, 5, 11, 14), "8888");
}

TEST(CellColours, HalvesOfTwoColoursAndTheSameCellForTheSamePixels) {
  Fixture f;
  fill_rect(f.s, 160, 100, 167, 109, 2);  // row 6, column 21: red above
  fill_rect(f.s, 160, 110, 167, 119, 1);  // blue below
  fill_rect(f.s, 168, 100, 175, 104, 2);  // column 22: a quarter red, no half
  f.remap();
  EXPECT_EQ(f.map[5][20].upper, 2);
  EXPECT_EQ(f.map[5][20].area, 1) << "a tie goes to the colour left of the centre, below it";
  EXPECT_EQ(f.map[5][21].upper, -1);
  EXPECT_EQ(f.map[5][21].area, 8);
  EXPECT_EQ(f.map[4][20].upper, -1);

  // Drawn over and put back, the picture maps to the same cells: nothing
  // depends on what was there before.
  CellColourMap before = f.map;
  PixelBlock saved = save_pixels(f.s, 0, 0, 639, 399);
  fill_rect(f.s, 100, 80, 300, 200, 12);
  f.remap();
  restore_pixels(f.s, saved, 0, 0);
  f.remap();
  EXPECT_TRUE(f.map == before);
}

}  // namespace
}  // namespace pmk

namespace pmk {
namespace {

TEST(CellColours, AnUpdateOfTheDamageGivesWhatAWholeMapGivesAndSkipsUnchangedPixels) {
  Fixture f;
  CellColourCache cache;
  EXPECT_EQ(update_cell_colours(f.s, PixelRect{}, true, cache), (1u << kTextRows) - 1);  // the first: all
  clear_damage(f.s);
  // The same pixels painted again: nothing to map, no row to draw.
  fill_rect(f.s, 0, 0, 639, 399, 8);
  EXPECT_EQ(update_cell_colours(f.s, f.s.damage.pixels, false, cache), 0u);
  // Drawings of every kind, each update given only its damage, against a
  // map of the whole screen.
  struct Draw {
    int top, left, bottom, right, border, fill;
  } draws[] = {{11, 3, 18, 78, 7, 15}, {5, 10, 8, 30, 0, 7},   {8, 30, 12, 50, 4, 1},
               {3, 1, 4, 80, 15, 3},   {14, 20, 16, 24, 2, 2}, {6, 60, 19, 79, 7, 8}};
  for (const Draw& d : draws) {
    clear_damage(f.s);
    window(f.s, d.top, d.left, d.bottom, d.right, d.border, d.fill);
    fill_rect(f.s, 8 * d.left, 20 * d.top + 3, 8 * d.left + 20, 20 * d.top + 11, d.border);  // a bar
    const uint32_t rows = update_cell_colours(f.s, f.s.damage.pixels, false, cache);
    CellColourMap whole{};
    map_cell_colours(f.s, whole);
    for (int r = 1; r <= kTextRows; ++r) {
      for (int c = 1; c <= kTextCols; ++c) EXPECT_EQ(cache.map[r - 1][c - 1], whole[r - 1][c - 1]) << r << "," << c;
    }
    // The rows reported are within the damage and one row either side.
    const int first = std::max(f.s.damage.pixels.y1 / 20, 1), last = f.s.damage.pixels.y2 / 20 + 2;
    for (int r = 1; r <= kTextRows; ++r) {
      if (rows & (1u << (r - 1))) {
        EXPECT_TRUE(r >= first && r <= last) << r;
      }
    }
    EXPECT_NE(rows, 0u);
  }
}

}  // namespace
}  // namespace pmk
