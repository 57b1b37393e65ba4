// The graphics plane as a text terminal can show it: one colour behind each
// 8 x 20 pixel cell, with two ways of keeping what one colour would lose.
//
// A cell's area colour is the majority of its middle sixteen pixel rows:
// the one-pixel outlines and borders that windows and labels draw along
// their top and bottom edges (always on a cell's first or last two pixel
// rows) do not count, so a window's top and bottom rows end in the same
// column as its middle rows.  A tie goes to the colour left of the cell's
// centre, the side the window outlines leave to the fill.  A colour that
// covers more than three eighths of that band, in a cell whose neighbours
// either side along one axis (above and below, or left and right) both
// have the majority colour while those along the other axis do not both
// have this colour, is a thing of its own drawn over the fill (a bar of the
// progress diagram, its ends included) and wins.
//
// A cell whose upper and lower halves are each mostly one colour, the two
// different, can be shown as an upper half block in two colours (the
// front end does so for cells without text).  A line at the border between
// a cell and the one below, when both have the same area colour (two
// windows that touch), is kept as the line's colour, which the front end
// shows as an underline.
//
// Everything depends only on the pixels of the cell and its neighbours, so
// the same picture always gives the same cells and nothing flickers.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ui/platform/screen.h"

namespace pmk {

struct CellColours {
  int area = 0;    // the palette index behind the cell's text
  int upper = -1;  // a half block: the upper half's palette index (area is then the lower half's); -1 none
  int line = -1;   // the palette index of a line along the cell's bottom edge; -1 none
  bool operator==(const CellColours&) const = default;
};

using CellColourMap = std::array<std::array<CellColours, kTextCols>, kTextRows>;

// The majority colour of a cell's middle band (rows and columns 1-based).
int cell_area_colour(const Screen& screen, int row, int col);
// Every cell of the screen.
void map_cell_colours(const Screen& screen, CellColourMap& map);

// A map kept up to date with the pixels.  An update looks only at the cells
// inside a damaged rectangle, and of those maps again only the cells whose
// pixels differ from the last update's, with their neighbours (whose colours
// depend on them); cells whose pixels did not change cost a comparison.
struct CellColourCache {
  CellColourMap map{};
  // The band majority of each cell, with a border of -1 (outside).
  std::array<std::array<int8_t, kTextCols + 2>, kTextRows + 2> area{};
  std::array<std::array<bool, kTextCols + 2>, kTextRows + 2> uniform{};  // all the cell's pixels of one colour
  std::vector<uint8_t> pixels;  // the plane as last mapped; empty: never mapped
};
// Brings the cache up to the screen's pixels inside `damage` (all of them
// when `all`); returns the rows (bit r-1 for row r) whose colours changed.
uint32_t update_cell_colours(const Screen& screen, const PixelRect& damage, bool all, CellColourCache& cache);

}  // namespace pmk
