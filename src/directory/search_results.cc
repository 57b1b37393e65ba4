// The table of search results: nine rows of the results, newest first, on
// text rows 7 to 15, with a cursor row; the list pager holds the page and
// the cursor.  The page is redrawn only when it scrolls; moving the cursor
// repaints the five highlighted cells of two rows.
#include <algorithm>
#include <string>
#include <utility>

#include "directory/integrated_search.h"
#include "ui/draw.h"
#include "ui/list_pager.h"
#include "ui/platform/sjis.h"
#include "ui/read_key.h"

namespace pmk {

namespace {

constexpr int kTableRows = 9;
constexpr int kRowBeforeTable = 6;  // table row k is text row 6 + k
constexpr size_t kTitleCells = 28;

// The cells highlighted on the cursor row: column and width.
constexpr PagerCell kCells[] = {{8, 8}, {17, 6}, {24, 8}, {33, 16}, {50, 28}};
constexpr PagerBar kBar = {kRowBeforeTable + 1, kCells, 7};

// The first `width` bytes of a field as a cell shows them: whole
// characters only (a full-width character cut at the field's end, by the
// index or by the cell, or a lead byte without its second byte, shows as a
// blank, never as a lone half), and control bytes as blanks (a send mail's
// short subject keeps the CR of its line).
std::string cell_text(std::string_view text, size_t width) {
  std::string out(text.substr(0, width));
  for (size_t at = 0; at < out.size();) {
    uint8_t b = static_cast<uint8_t>(out[at]);
    if (is_sjis_lead(b) && at + 1 < out.size() && is_sjis_trail(static_cast<uint8_t>(out[at + 1]))) {
      at += 2;
    } else {
      if (is_sjis_lead(b) || b < 0x20 || b == 0x7f) out[at] = ' ';
      ++at;
    }
  }
  return out;
}

// Rows below the last result are left as they are.
void draw_page(Context& ctx, const std::vector<MailIndexEntry>& results, const ListPager& page) {
  Screen& s = ctx.screen;
  draw_pager_page(page, [&](int page_row, int item) {
    if (item == 0) return;
    const MailIndexEntry& r = results[static_cast<size_t>(item - 1)];
    int row = kRowBeforeTable + page_row;
    text_write(s, row, 2, std::string(75, ' '), ctx.body_colour);
    if (r.kind == "R") {
      text_write(s, row, 3, SJ("受信"), 9);
    } else {
      text_write(s, row, 3, SJ("送信"), 13);
    }
    text_write(s, row, 8, cell_text(r.date, 8), ctx.body_colour);
    text_write(s, row, 17, cell_text(r.time, 5), ctx.body_colour);
    text_write(s, row, 24, cell_text(r.user_id, 8), ctx.body_colour);
    text_write(s, row, 33, cell_text(r.name, 16), ctx.body_colour);
    text_write(s, row, 50, cell_text(r.title, kTitleCells), ctx.body_colour);
  });
}

void clear_guide(Context& ctx) {
  clear_area(ctx, 16, 27, 20, 78, 0, 1);
  draw_window(ctx, 16, 28, 20, 78, 7);
}

void draw_guide(Context& ctx) {
  clear_guide(ctx);
  draw_label(ctx, 17, 30, 4, SJ("ﾘﾀｰﾝ"), 0, 6);
  text_write(ctx.screen, 17, 35, SJ("：メール表示"), 2);
  draw_label(ctx, 18, 30, 4, "HELP", 0, 6);
  text_write(ctx.screen, 18, 35, SJ("：詳細情報　"), 2);
}

// The file name and the whole title of one result, until a key.
void show_details(Context& ctx, const MailIndexEntry& r) {
  clear_guide(ctx);
  draw_label(ctx, 16, 28, 8, SJ("ファイル"), 7, 1);
  draw_label(ctx, 16, 37, 20, cell_text(r.file_name, 20), 0, 9);
  draw_label(ctx, 17, 28, 8, SJ("タイトル"), 7, 1);
  draw_label(ctx, 17, 37, 40, cell_text(r.title, 40), 0, 9);
  text_write(ctx.screen, 19, 28, SJ("何かキーを押して下さい。"), 4);
  read_key_name(ctx);
  draw_guide(ctx);
}

}  // namespace

void sort_search_results(std::vector<MailIndexEntry>& results, int count) {
  count = std::min(count, static_cast<int>(results.size()));
  for (int i = 0; i < count - 1; ++i) {
    for (int j = i + 1; j < count; ++j) {
      const MailIndexEntry& a = results[i];
      const MailIndexEntry& b = results[j];
      int by_date = b.date.view().compare(a.date.view());
      if (by_date > 0 || (by_date == 0 && b.time.view() > a.time.view())) std::swap(results[i], results[j]);
    }
  }
}

void show_search_results(Context& ctx, std::vector<MailIndexEntry>& results, int count, int& chosen, int& status) {
  count = std::clamp(count, 0, static_cast<int>(results.size()));
  sort_search_results(results, count);
  ListPager page{.rows = kTableRows, .count = count};
  draw_page(ctx, results, page);
  draw_guide(ctx);
  for (;;) {
    const std::string key = read_pager_key(ctx, page, kBar, [&] { draw_page(ctx, results, page); });
    if (key == "HELP" && count > 0) {
      paint_pager_bar(ctx, kBar, page.cursor, kPagerChosenColour);
      show_details(ctx, results[static_cast<size_t>(pager_current(page) - 1)]);
    } else if (key == "RET" && count > 0) {
      paint_pager_bar(ctx, kBar, page.cursor, kPagerChosenColour);
      chosen = pager_current(page);
      status = 0;
      return;
    } else if (key == "ESC") {
      clear_area(ctx, 16, 27, 20, 78, 8, 3);
      clear_area(ctx, 5, 1, 18, 80, 0, 1);
      fill_rect(ctx.screen, 0, 80, 639, 298, 8);
      draw_line(ctx.screen, 0, 80, 0, 298, 15);
      draw_line(ctx.screen, 639, 80, 639, 298, 15);
      status = 9;
      return;
    }
  }
}

}  // namespace pmk
