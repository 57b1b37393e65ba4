#include "ui/platform/cell_colours.h"

#include <algorithm>
#include <cstring>

namespace pmk {

namespace {

constexpr int kCellWidth = 8, kCellHeight = 20;
// The band that decides the area colour: pixel rows 2 to 17 of the cell.
constexpr int kBandTop = 2, kBandBottom = 17;
constexpr int kBandPixels = kCellWidth * (kBandBottom - kBandTop + 1);
// A colour of its own: more than three eighths of the band, more than the
// two one-pixel borders of two windows side by side in one cell and more
// than the outside of a window's last column.
constexpr int kSubstantial = kBandPixels * 3 / 8;
// A half of a half block: at least six tenths of the half's pixels.
constexpr int kHalfDominant = kCellWidth * kCellHeight / 2 * 6 / 10;

struct Counts {
  int n[16] = {};
};

void count(const Screen& screen, int x0, int y_first, int y_last, Counts& c) {
  for (int y = y_first; y <= y_last; ++y) {
    const uint8_t* p = &screen.graphics.pixels[y * kPixelWidth + x0];
    uint64_t v;
    std::memcpy(&v, p, 8);
    if (v == (v & 0xFF) * 0x0101010101010101ull) {
      c.n[p[0] & 15] += kCellWidth;  // a row of one colour (a line, a fill)
      continue;
    }
    for (int x = 0; x < kCellWidth; ++x) ++c.n[p[x] & 15];
  }
}

Counts operator+(const Counts& a, const Counts& b) {
  Counts c;
  for (int i = 0; i < 16; ++i) c.n[i] = a.n[i] + b.n[i];
  return c;
}

// The most frequent colour; a tie goes to `prefer` when it is among the
// tied, else to the lowest index.
int majority(const Counts& c, int prefer) {
  int best = prefer;
  for (int i = 0; i < 16; ++i)
    if (c.n[i] > c.n[best] || (c.n[i] == c.n[best] && best != prefer && i < best)) best = i;
  return best;
}

int band_majority(const Screen& screen, int row, int col, Counts* band) {
  const int x0 = kCellWidth * (col - 1), y0 = kCellHeight * (row - 1);
  Counts c;
  count(screen, x0, y0 + kBandTop, y0 + kBandBottom, c);
  if (band) *band = c;
  return majority(c, pixel(screen, x0 + 2, y0 + kCellHeight / 2));
}

// The one colour of a whole pixel row of a cell, or -1.
int row_colour(const Screen& screen, int x0, int y) {
  const uint8_t* p = &screen.graphics.pixels[y * kPixelWidth + x0];
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v == (v & 0xFF) * 0x0101010101010101ull ? p[0] & 15 : -1;
}

// The colour of a line that comes in whole from the cell on the left and
// ends at this cell's middle, at a window's right outline (pixels 0 to 4),
// or -1: the window's top and bottom lines reach its last column (asked
// only where the four cells either side of the line and of the column's
// edge are of one area, so that no line sticks out of a box).
int line_end_colour(const Screen& screen, int x0, int y) {
  const uint8_t* p = &screen.graphics.pixels[y * kPixelWidth + x0];
  const int colour = p[0] & 15;
  if (row_colour(screen, x0 - kCellWidth, y) != colour) return -1;
  for (int x = 1; x <= 4; ++x)
    if ((p[x] & 15) != colour) return -1;
  for (int x = 5; x < kCellWidth; ++x)
    if ((p[x] & 15) == colour) return -1;
  return colour;
}

// The one colour of all a cell's pixels, or -1.
int uniform_colour(const Screen& screen, int row, int col) {
  const int x0 = kCellWidth * (col - 1), y0 = kCellHeight * (row - 1);
  const uint8_t* p = &screen.graphics.pixels[y0 * kPixelWidth + x0];
  uint64_t first;
  std::memcpy(&first, p, 8);
  if (first != (first & 0xFF) * 0x0101010101010101ull) return -1;
  for (int y = 1; y < kCellHeight; ++y) {
    uint64_t v;
    std::memcpy(&v, p + y * kPixelWidth, 8);
    if (v != first) return -1;
  }
  return static_cast<int>(first & 15);
}

// Whether the cell at x0, y0 holds the end of a bar that stops short of a
// window's right edge: over the whole band, the bar's colour `bar` in pixel
// column 0, the window's fill in columns 1 and 2, a black outline in
// column 4 and one colour outside it; `fill` receives the fill's colour.
bool bar_end_at_edge(const Screen& screen, int x0, int y0, int bar, int& fill) {
  const uint8_t* first = &screen.graphics.pixels[(y0 + kBandTop) * kPixelWidth + x0];
  fill = first[1] & 15;
  const int outside = first[5] & 15;
  if (fill == bar || outside == 0 || outside == fill) return false;
  for (int y = y0 + kBandTop; y <= y0 + kBandBottom; ++y) {
    const uint8_t* p = &screen.graphics.pixels[y * kPixelWidth + x0];
    if ((p[0] & 15) != bar || (p[1] & 15) != fill || (p[2] & 15) != fill || (p[4] & 15) != 0) return false;
    for (int x = 5; x < kCellWidth; ++x)
      if ((p[x] & 15) != outside) return false;
  }
  return true;
}

// The colours of one cell, from its pixels and its neighbours' areas
// (area: the band majorities with a border of -1).
CellColours colours_of(const Screen& screen, const std::array<std::array<int8_t, kTextCols + 2>, kTextRows + 2>& area,
                       int r, int c, bool uniform) {
  CellColours out;
  const int m = area[r][c];
  out.area = m;
  const int x0 = kCellWidth * (c - 1), y0 = kCellHeight * (r - 1);
  if (!uniform) {
    // A thing of its own: the cells either side along one axis (above and
    // below, or left and right) are both of the majority colour, and a
    // colour that is not the area of both cells along the other axis covers
    // a good part of this cell (the end of a bar, whose neighbour along the
    // bar is the bar itself).
    // The cell in four stripes: above the band, the band's two halves, below it.
    Counts top, band_upper, band_lower, bottom;
    count(screen, x0, y0, y0 + kBandTop - 1, top);
    count(screen, x0, y0 + kBandTop, y0 + kCellHeight / 2 - 1, band_upper);
    count(screen, x0, y0 + kCellHeight / 2, y0 + kBandBottom, band_lower);
    count(screen, x0, y0 + kBandBottom + 1, y0 + kCellHeight - 1, bottom);
    const Counts band = band_upper + band_lower;
    const int axes[2][2] = {{area[r - 1][c], area[r + 1][c]}, {area[r][c - 1], area[r][c + 1]}};
    for (int a = 0; a < 2 && out.area == m; ++a) {
      const int* pair = axes[a];
      const int* other = axes[1 - a];
      if (pair[0] != m || pair[1] != m) continue;
      int best = -1;
      for (int i = 0; i < 16; ++i) {
        if (i == m || band.n[i] <= kSubstantial || (other[0] == i && other[1] == i)) continue;
        if (best < 0 || band.n[i] > band.n[best]) best = i;
      }
      if (best >= 0) out.area = best;
    }
    // A bar across a window that stops a few pixels short of its right
    // border (the condition-set list's): counted, its last cell is mostly
    // the outside, while the window's other rows keep their fill to the
    // outline in this column.  The bar goes on to the outline too, so that
    // every row of the window ends in the same column.
    const int left = area[r][c - 1];
    int fill = -1;
    if (out.area == m && left >= 0 && left != m && bar_end_at_edge(screen, x0, y0, left, fill) &&
        (area[r - 1][c] == fill || area[r + 1][c] == fill))
      out.area = left;
    const Counts upper = top + band_upper, lower = band_lower + bottom;
    const int u = majority(upper, 0), l = majority(lower, 0);
    if (u != l && upper.n[u] >= kHalfDominant && lower.n[l] >= kHalfDominant) out.upper = u;
  }
  // A line at the border with the row below, between two areas of one
  // colour: the whole width of the cell in a colour of its own, on one of
  // the two pixel rows either side of the border (nearest first).
  if (r < kTextRows && area[r + 1][c] == m) {
    for (int dy : {kCellHeight, kCellHeight - 1, kCellHeight + 1, kCellHeight - 2}) {
      int colour = row_colour(screen, x0, y0 + dy);
      if (colour < 0 && area[r][c - 1] == m && area[r + 1][c - 1] == m) colour = line_end_colour(screen, x0, y0 + dy);
      if (colour >= 0 && colour != m) {
        out.line = colour;
        break;
      }
    }
  }
  return out;
}

}  // namespace

int cell_area_colour(const Screen& screen, int row, int col) { return band_majority(screen, row, col, nullptr); }

void map_cell_colours(const Screen& screen, CellColourMap& map) {
  CellColourCache cache;
  update_cell_colours(screen, PixelRect{}, true, cache);
  map = cache.map;
}

uint32_t update_cell_colours(const Screen& screen, const PixelRect& damage, bool all, CellColourCache& cache) {
  const bool first = cache.pixels.empty();
  if (first) {
    cache.pixels.assign(screen.graphics.pixels.begin(), screen.graphics.pixels.end());
    for (auto& row : cache.area) row.fill(-1);
    all = true;
  }
  int r1 = 1, r2 = kTextRows, c1 = 1, c2 = kTextCols;
  if (!all) {
    if (damage.empty()) return 0;
    r1 = std::max(damage.y1, 0) / kCellHeight + 1;
    r2 = std::min(damage.y2, kPixelHeight - 1) / kCellHeight + 1;
    c1 = std::max(damage.x1, 0) / kCellWidth + 1;
    c2 = std::min(damage.x2, kPixelWidth - 1) / kCellWidth + 1;
  }
  // The cells whose pixels changed: their areas anew.
  bool changed[kTextRows + 2][kTextCols + 2] = {};
  bool any = false;
  for (int r = r1; r <= r2; ++r) {
    for (int c = c1; c <= c2; ++c) {
      const int x0 = kCellWidth * (c - 1), y0 = kCellHeight * (r - 1);
      bool differs = first;
      for (int y = y0; y < y0 + kCellHeight && !differs; ++y)
        differs = std::memcmp(&cache.pixels[y * kPixelWidth + x0], &screen.graphics.pixels[y * kPixelWidth + x0],
                              kCellWidth) != 0;
      if (!differs) continue;
      if (!first) {
        for (int y = y0; y < y0 + kCellHeight; ++y)
          std::memcpy(&cache.pixels[y * kPixelWidth + x0], &screen.graphics.pixels[y * kPixelWidth + x0], kCellWidth);
      }
      const int u = uniform_colour(screen, r, c);
      cache.uniform[r][c] = u >= 0;
      cache.area[r][c] = static_cast<int8_t>(u >= 0 ? u : band_majority(screen, r, c, nullptr));
      changed[r][c] = true;
      any = true;
    }
  }
  if (!any) return 0;
  // Those cells and their neighbours, whose colours depend on them.
  uint32_t rows = 0;
  for (int r = std::max(r1 - 1, 1); r <= std::min(r2 + 1, kTextRows); ++r) {
    for (int c = std::max(c1 - 1, 1); c <= std::min(c2 + 1, kTextCols); ++c) {
      if (!(changed[r][c] || changed[r - 1][c] || changed[r + 1][c] || changed[r][c - 1] || changed[r][c + 1]))
        continue;
      const CellColours now = colours_of(screen, cache.area, r, c, cache.uniform[r][c]);
      CellColours& was = cache.map[r - 1][c - 1];
      if (first || !(now == was)) rows |= 1u << (r - 1);
      was = now;
    }
  }
  return rows;
}

}  // namespace pmk
