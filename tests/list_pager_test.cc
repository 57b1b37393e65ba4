// The list pager's scroll rules, as the lists that share it state them: the
// bar moves by a row, the page scrolls by one item at its edges while there
// is one beyond, and the bar never rests below the last item.
#include "ui/list_pager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace pmk {
namespace {

struct WalkCase {
  const char* what;
  int rows, count;
  int top, cursor;   // where the walk starts
  const char* keys;  // U for UP, D for DW
  int want_top, want_cursor;
  int want_scrolls;  // how many of the keys scrolled the page
};

// clang-format off
const WalkCase kWalks[] = {
    {"an empty list: nothing moves",                9,  0, 1, 1, "DDUU",       1, 1, 0},
    {"one item",                                    9,  1, 1, 1, "DU",         1, 1, 0},
    {"3 items: the bar stays on row 3",             9,  3, 1, 1, "DDDD",       1, 3, 0},
    {"4 items: DW on row 4 keeps row 4",            9,  4, 1, 4, "D",          1, 4, 0},
    {"exactly a page: no scroll",                   9,  9, 1, 1, "DDDDDDDDDD", 1, 9, 0},
    {"10 items: DW on row 9 shows 2 to 10",         9, 10, 1, 9, "D",          2, 9, 1},
    {"10 items: DW again does nothing",             9, 10, 2, 9, "DD",         2, 9, 0},
    {"12 items: the last page is 4 to 12",          9, 12, 1, 1, "DDDDDDDDDDDDDD", 4, 9, 3},
    {"12 items: UP on row 1 scrolls back to 1",     9, 12, 4, 1, "UUUU",       1, 1, 3},
    {"UP inside the page moves only the bar",       9, 12, 4, 5, "UU",         4, 3, 0},
    {"UP on row 1 of the first page",               9, 12, 1, 1, "U",          1, 1, 0},
    {"down and back up the whole list",             9, 12, 1, 1, "DDDDDDDDDDDUUUUUUUUUUU", 1, 1, 6},
    {"seven rows: exactly a page",                  7,  7, 1, 7, "D",          1, 7, 0},
    {"seven rows: an eighth item scrolls",          7,  8, 1, 7, "DD",         2, 7, 1},
    {"seven rows: 20 items to the end",             7, 20, 1, 1, "DDDDDDDDDDDDDDDDDDDDDDDD", 14, 7, 13},
};
// clang-format on

TEST(ListPager, Walks) {
  for (const WalkCase& c : kWalks) {
    ListPager p{.top = c.top, .cursor = c.cursor, .rows = c.rows, .count = c.count};
    int scrolls = 0;
    for (const char* k = c.keys; *k; ++k) scrolls += (*k == 'U' ? pager_up(p) : pager_down(p)) ? 1 : 0;
    EXPECT_EQ(p.top, c.want_top) << c.what;
    EXPECT_EQ(p.cursor, c.want_cursor) << c.what;
    EXPECT_EQ(scrolls, c.want_scrolls) << c.what;
    EXPECT_EQ(pager_current(p), c.count == 0 ? 0 : c.want_top + c.want_cursor - 1) << c.what;
  }
}

// The mail lists and the search results state DW as "one row down; past the
// page, scroll while an item follows it; then limit the row to the count",
// the directory as "one row down, back again past the last item; past the
// page, scroll".  From every state a list can be in (the first page, or a
// full one) both are the pager's DW, and UP is the same in all of them.
TEST(ListPager, DownIsEveryListsRule) {
  for (int rows : {7, 9}) {
    for (int count = 0; count <= 2 * rows + 3; ++count) {
      for (int top = 1; top <= std::max(1, count - rows + 1); ++top) {
        for (int cursor = 1; cursor <= std::max(1, std::min(rows, count - top + 1)); ++cursor) {
          ListPager p{.top = top, .cursor = cursor, .rows = rows, .count = count};
          const bool scrolled = pager_down(p);

          int mail_top = top, mail_cursor = cursor + 1;
          if (mail_cursor > rows) {
            mail_cursor = rows;
            if (mail_top + rows - 1 < count) ++mail_top;
          }
          mail_cursor = std::max(1, std::min(mail_cursor, count));

          int dir_top = top, dir_cursor = cursor;
          if (count > 0) {  // the directory's DW does nothing on an empty view
            ++dir_cursor;
            if (dir_top + dir_cursor - 1 > count) --dir_cursor;
            if (dir_cursor > rows) {
              ++dir_top;
              dir_cursor = rows;
            }
          }

          const std::string at = std::to_string(rows) + " rows, " + std::to_string(count) + " items, top " +
                                 std::to_string(top) + ", row " + std::to_string(cursor);
          EXPECT_EQ(p.top, mail_top) << at;
          EXPECT_EQ(p.cursor, mail_cursor) << at;
          EXPECT_EQ(p.top, dir_top) << at;
          EXPECT_EQ(p.cursor, dir_cursor) << at;
          EXPECT_EQ(scrolled, p.top != top) << at;
        }
      }
    }
  }
}

// A list indexed anew under its page (the file changed): the page and the
// bar where the new list still reaches, the page as full as it can be.
TEST(ListPager, KeptInAListThatChanged) {
  struct Case {
    int count, top, cursor, want_top, want_cursor;
  };
  const Case cases[] = {
      {12, 4, 9, 4, 9},                   // the same count: nothing moves
      {20, 4, 9, 4, 9},                   // grown
      {11, 4, 9, 3, 9},                   // one fewer: the page moves up to stay full
      {5, 4, 9, 1, 5},                    // fits one page: the bar on the last item
      {1, 4, 9, 1, 1},  {0, 4, 9, 1, 1},  // empty
  };
  for (const Case& c : cases) {
    ListPager p{.top = c.top, .cursor = c.cursor, .rows = 9, .count = c.count};
    pager_keep_in_list(p);
    EXPECT_EQ(p.top, c.want_top) << c.count << " items";
    EXPECT_EQ(p.cursor, c.want_cursor) << c.count << " items";
  }
}

TEST(ListPager, PageRowsAndTheirItems) {
  struct Case {
    int count, top;
    std::vector<int> items;  // page rows 1 to 9
  };
  const Case cases[] = {
      {12, 4, {4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {3, 1, {1, 2, 3, 0, 0, 0, 0, 0, 0}},
      {0, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    ListPager p{.top = c.top, .rows = 9, .count = c.count};
    std::vector<int> items, rows;
    draw_pager_page(p, [&](int row, int item) {
      rows.push_back(row);
      items.push_back(item);
    });
    EXPECT_EQ(items, c.items) << c.count << " items";
    EXPECT_EQ(rows, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  }
}

}  // namespace
}  // namespace pmk
