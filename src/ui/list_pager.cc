#include "ui/list_pager.h"

#include <algorithm>

#include "ui/draw.h"
#include "ui/read_key.h"

namespace pmk {

int pager_current(const ListPager& pager) {
  const int item = pager.top + pager.cursor - 1;
  return item >= 1 && item <= pager.count ? item : 0;
}

void pager_home(ListPager& pager) {
  pager.top = 1;
  pager.cursor = 1;
}

bool pager_up(ListPager& pager) {
  if (--pager.cursor >= 1) return false;
  pager.cursor = 1;
  if (pager.top <= 1) return false;
  --pager.top;
  return true;
}

// The lists write this rule in two ways.  The mail lists and the search
// results move the bar a row down, scroll when it passes the page while an
// item follows the page, then limit the bar to the count; the directory steps
// the bar back when it passes the last item, then scrolls when it passes the
// page.  From every state a list reaches (its first page, or a full one) the
// two make the same move, which is this one: the bar limited to the page's
// last item.
bool pager_down(ListPager& pager) {
  bool scrolled = false;
  if (++pager.cursor > pager.rows) {
    pager.cursor = pager.rows;
    if (pager.top + pager.rows - 1 < pager.count) {
      ++pager.top;
      scrolled = true;
    }
  }
  pager.cursor = std::max(1, std::min(pager.cursor, pager.count - pager.top + 1));
  return scrolled;
}

void pager_keep_in_list(ListPager& pager) {
  pager.top = std::max(1, std::min(pager.top, pager.count - pager.rows + 1));
  pager.cursor = std::max(1, std::min(pager.cursor, pager.count - pager.top + 1));
}

void draw_pager_page(const ListPager& pager, const PagerRowDrawer& draw_row) {
  for (int row = 1; row <= pager.rows; ++row) {
    const int item = pager.top + row - 1;
    draw_row(row, item <= pager.count ? item : 0);
  }
}

void paint_pager_bar(Context& ctx, const PagerBar& bar, int page_row, int colour) {
  const int row = bar.first_row + page_row - 1;
  for (const PagerCell& c : bar.cells) paint_bar(ctx, row, c.column, c.width, colour, 0);
}

std::string read_pager_key(Context& ctx, ListPager& pager, const PagerBar& bar,
                           const std::function<void()>& draw_page) {
  for (;;) {
    paint_pager_bar(ctx, bar, pager.cursor, kPagerBarColour);
    std::string key = read_key_name(ctx);
    paint_pager_bar(ctx, bar, pager.cursor, bar.unlit_colour);
    if (key == "UP") {
      if (pager_up(pager)) draw_page();
    } else if (key == "DW") {
      if (pager_down(pager)) draw_page();
    } else {
      return key;
    }
  }
}

}  // namespace pmk
