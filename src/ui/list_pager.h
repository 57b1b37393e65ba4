// The pager every scrolling list shares: the online mail list, both
// mail-file browsers, the search results and the User-ID directory.
//
// A list shows `rows` of its `count` items at a time, from item `top` (from
// 1) on its first page row, with a bar on page row `cursor` (1 to rows): the
// current item is top + cursor - 1.  UP and DW move the bar by one row and,
// at the page's edges, scroll the page by one item while there is one
// beyond it; the bar never rests below the last item.  The pager knows
// nothing of what a row shows: each screen draws its rows through a callback
// and names the cells its bar covers, so the scroll rules live here once.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "shell/context.h"

namespace pmk {

struct ListPager {
  int top = 1;     // the item on the first page row
  int cursor = 1;  // the page row of the bar
  int rows = 9;    // page rows
  int count = 0;   // items in the list
};

// The item under the bar, from 1; 0 on an empty list.
int pager_current(const ListPager& pager);
// The first item on the first row, the bar on it.
void pager_home(ListPager& pager);
// UP and DW.  True when the page scrolled (its rows need drawing again);
// false when only the bar moved, or nothing did.
bool pager_up(ListPager& pager);
bool pager_down(ListPager& pager);
// After the list changed its count under the pager: the page and the bar
// kept where the list still reaches, the page as full as the list allows.
void pager_keep_in_list(ListPager& pager);

// Calls draw_row for every page row, 1 to rows, with the item it shows, or
// 0 for a row past the last item (a screen that leaves those rows as they
// are returns at once).
using PagerRowDrawer = std::function<void(int page_row, int item)>;
void draw_pager_page(const ListPager& pager, const PagerRowDrawer& draw_row);

// The bar of a list: the text row of page row 1, the cells the bar paints
// on a row (column and width), and the colour a cell takes back when the
// bar leaves it: the fill of what the rows lie on, which differs between the
// lists (the mail lists' window, the directory's field boxes).
struct PagerCell {
  int column, width;
};
struct PagerBar {
  int first_row;
  std::span<const PagerCell> cells;
  int unlit_colour;
};

constexpr int kPagerBarColour = 10;     // the bar while a key is read
constexpr int kPagerChosenColour = 13;  // the row chosen, while it is opened

void paint_pager_bar(Context& ctx, const PagerBar& bar, int page_row, int colour);

// The selection's keys: the bar painted over the current row while a key
// is read and taken off after it; UP and DW move it (draw_page is called
// when the page scrolled) and the next key is read.  Returns the first other
// key, for the screen to act on.
std::string read_pager_key(Context& ctx, ListPager& pager, const PagerBar& bar, const std::function<void()>& draw_page);

}  // namespace pmk
