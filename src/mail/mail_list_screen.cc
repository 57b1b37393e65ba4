#include "mail/mail_list_screen.h"

#include <algorithm>
#include <cstdio>

#include "directory/mail_register.h"
#include "mail/mail_browser.h"
#include "mail/mail_file.h"
#include "mail/mail_file_guards.h"
#include "mail/printing.h"
#include "shell/message_box.h"
#include "ui/command_bar.h"
#include "ui/draw.h"
#include "ui/platform/sjis.h"
#include "ui/read_key.h"

namespace pmk {

namespace {

// The four cells of a list row: column and width.
constexpr PagerCell kCells[4] = {{2, 16}, {19, 8}, {28, 8}, {37, 41}};
constexpr PagerBar kBar = {kFirstMailListRow, kCells, 15};

// A count right-aligned in three positions; a count of more digits takes
// the room it needs.
std::string three_places(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%3d", n);
  return text;
}

bool is_unsent(const MailIndexEntry& e) { return e.sent_date.view() == std::string_view("        "); }

// The block of the window that reads rows back.
constexpr size_t kRowReadBlock = 4096;

void draw_command_bar(Context& ctx, const std::vector<std::string>& items) {
  std::string hot_key, ending_key;
  command_bar(ctx, items, static_cast<int>(items.size()), 0, hot_key, ending_key);
}

}  // namespace

void show_prompt(Context& ctx, int code) {
  Screen& s = ctx.screen;
  clear_area(ctx, 16, 27, 19, 78, 8, 3);
  draw_window(ctx, 16, 28, 20, 78, 7);
  switch (code) {
    case kPromptBlank:
      for (int row = 16; row <= 19; ++row) text_write(s, row, 28, std::string(50, ' '), 0);
      fill_rect(s, 212, 300, 635, 380, 8);
      break;
    case kPromptPickMail:
      text_write(s, 16, 30, SJ("↑・↓キーでメールを選択して下さい。"), 0);
      draw_label(ctx, 17, 30, 4, SJ("ﾘﾀｰﾝ"), 0, 6);
      text_write(s, 17, 35, SJ("：表示"), 2);
      break;
    case kPromptAnyKey:
      text_write(s, 17, 30, SJ("何かキーを押して下さい。"), 0);
      break;
    case kPromptPickCommand:
      text_write(s, 17, 30, SJ("←・→キーで処理を選択して下さい。"), 0);
      break;
    case kPromptPickOrder:
      text_write(s, 17, 30, SJ("←・→キーで表示順を選択して下さい。"), 0);
      break;
    case kPromptSearching:
      text_write(s, 17, 40, SJ("■■■　検索処理中　■■■"), 21);
      break;
    case kPromptCopying:
      text_write(s, 17, 35, SJ("■■■　メールを複写中です。　■■■"), 21);
      break;
    case kPromptLoading:
      text_write(s, 17, 37, SJ("■■■　メール読み込み中　■■■"), 21);
      break;
    case kPromptPrinting:
      text_write(s, 17, 40, SJ("■■■　印刷処理中　■■■"), 21);
      break;
    default:
      break;
  }
}

const MailPosition* MailList::current() const {
  const int e = pager_current(page);
  return e == 0 ? nullptr : &entries[static_cast<size_t>(e - 1)];
}

int index_mail_list(Context& ctx, MailList& list) {
  int code = 0;
  if (list.kind == MailListKind::send) {
    index_send_mail_list(ctx, list.file_name, list.entries, list.directory, list.unsent_count, code);
  } else {
    index_received_mail_list(ctx, list.file_name, list.entries, code);
  }
  sort_mail_list(list.entries, list.order);
  list.page.count = list.count();
  return code;
}

bool read_mail_list_rows(Context& ctx, const MailList& list, int first, int count, std::vector<MailIndexEntry>& rows) {
  rows.assign(static_cast<size_t>(std::max(count, 0)), blank_mail_index_entry());
  if (count <= 0) return true;
  FileWindow w;
  // A small block: a row needs only its mail's first lines.
  if (!open_mail_list_window(ctx, list.file_name, w, kRowReadBlock)) return false;
  // Every row is read; one that cannot be is left blank.
  bool ok = true;
  for (int k = 0; k < count; ++k) {
    size_t at = static_cast<size_t>(first + k);
    if (at >= list.entries.size() || !read_list_row(w, list.kind == MailListKind::send, list.directory,
                                                    list.entries[at], rows[static_cast<size_t>(k)]))
      ok = false;
  }
  close_mail_list_window(ctx, w);
  return ok;
}

bool current_mail_is_listed(Context& ctx, MailList& list) {
  std::vector<MailIndexEntry> row;
  if (list.current() && read_mail_list_rows(ctx, list, pager_current(list.page) - 1, 1, row)) return true;
  index_mail_list(ctx, list);
  pager_home(list.page);
  draw_mail_list(ctx, list);
  return false;
}

void write_mail_list_header(Context& ctx, const MailList& list) {
  Screen& s = ctx.screen;
  const bool send = list.kind == MailListKind::send;
  if (!send) text_write(s, 3, 13, std::string(67, ' '), 0);
  // The counts text with its numbers in place, each right-aligned in three
  // positions.  A number of more digits widens the text to the right; at
  // the end of the row the text moves left, into the room of the file name.
  const std::string count = three_places(list.count()), unsent = three_places(list.unsent_count);
  std::string counts = SJ("メール数 : ");
  const size_t count_at = counts.size();
  counts += count + " " + SJ("通");
  size_t unsent_at = 0;
  if (send) {
    counts += SJ("（未送信メール ");
    unsent_at = counts.size();
    counts += unsent + " " + SJ("通）");
  }
  const int counts_column = std::min(send ? 38 : 61, kTextCols + 1 - static_cast<int>(counts.size()));
  const int label_column = send ? 13 : 36, name_column = send ? 25 : 49;
  text_write(s, 3, label_column, SJ("ファイル名 :"), 3);
  text_write(s, 3, counts_column, counts, 3);
  // The name keeps a blank before the counts.
  const int room = std::max(0, counts_column - 1 - name_column);
  text_write(s, 3, name_column, cut_width(trim_blanks(list.file_name), static_cast<size_t>(room)), 7);
  text_write(s, 3, counts_column + static_cast<int>(count_at), count, 7);
  if (send) text_write(s, 3, counts_column + static_cast<int>(unsent_at), unsent, 7);
}

void write_mail_list_page(Context& ctx, MailList& list) {
  Screen& s = ctx.screen;
  std::vector<MailIndexEntry> rows;
  ListPager& page = list.page;
  auto page_size = [&] { return std::max(0, std::min(page.rows, page.count - page.top + 1)); };
  if (!read_mail_list_rows(ctx, list, page.top - 1, page_size(), rows)) {
    // The file changed under the list: the list is the file's again, the
    // page and the bar kept where the new list still reaches.
    index_mail_list(ctx, list);
    pager_keep_in_list(page);
    write_mail_list_header(ctx, list);
    for (int row = kFirstMailListRow; row < kFirstMailListRow + page.rows; ++row)
      for (const PagerCell& c : kCells)
        text_write(s, row, c.column, std::string(static_cast<size_t>(c.width), ' '), ctx.body_colour);
    // Rows that still cannot be read (the file keeps changing) stay blank.
    read_mail_list_rows(ctx, list, page.top - 1, page_size(), rows);
  }
  // The rows are read in one pass over the file; past the last item the
  // rows stay as they are.
  draw_pager_page(page, [&](int page_row, int item) {
    const size_t k = static_cast<size_t>(item - page.top);
    if (item == 0 || k >= rows.size()) return;
    const MailIndexEntry& e = rows[k];
    const int row = page_row + kFirstMailListRow - 1;
    int colour = ctx.body_colour;
    if (list.kind == MailListKind::send) {
      if (is_unsent(e)) colour = 20;
      text_write(s, row, 2, std::string(75, ' '), colour);
    }
    text_write(s, row, kCells[0].column, e.name.view(), colour);
    text_write(s, row, kCells[1].column, e.user_id.view(), colour);
    text_write(s, row, kCells[2].column, e.date.view(), colour);
    text_write(s, row, kCells[3].column, e.title.view(), colour);
  });
}

void draw_mail_list(Context& ctx, MailList& list) {
  Screen& s = ctx.screen;
  const bool send = list.kind == MailListKind::send;
  clear_area(ctx, 4, 1, 18, 78, 8, 3);
  draw_window(ctx, 5, 2, 15, 78, 7);
  for (int x : {140, 212, 284}) draw_line(s, x, 100, x, 278, 7);
  draw_label(ctx, 5, 2, 16, send ? SJ("送信先氏名") : SJ("発信者氏名"), 3, 8);
  draw_label(ctx, 5, 19, 8, send ? SJ(" User ID") : SJ("User ID "), 3, 8);
  draw_label(ctx, 5, 28, 8, send ? SJ("作成日付") : SJ("受信日付"), 3, 8);
  draw_label(ctx, 5, 37, 41, SJ("タイトル"), 3, 8);
  show_prompt(ctx, kPromptPickMail);
  draw_command_bar(ctx, list.commands);
  write_mail_list_header(ctx, list);
  write_mail_list_page(ctx, list);
}

std::string select_mail(Context& ctx, MailList& list, bool function_keys) {
  for (;;) {
    std::string key = read_pager_key(ctx, list.page, kBar, [&] { write_mail_list_page(ctx, list); });
    if (key == "RET" || key == "HOME") {
      paint_pager_bar(ctx, kBar, list.page.cursor, kPagerChosenColour);
      return key;
    } else if (key == "ESC" || (function_keys && (key == "F1" || key == "F5"))) {
      return key;
    }
  }
}

void change_mail_list_order(Context& ctx, MailList& list) {
  show_prompt(ctx, kPromptPickOrder);
  std::string hot_key, ending_key;
  command_bar(ctx, {SJ("日付降順(D)"), SJ("日付昇順(A)"), SJ("ＩＤ順(I)")}, 3, 1, hot_key, ending_key);
  if (ending_key == "RET") {
    if (hot_key == "A") list.order = kOrderDateAscending;
    if (hot_key == "D") list.order = kOrderDateDescending;
    if (hot_key == "I") list.order = kOrderUserId;
  }
  sort_mail_list(list.entries, list.order);
  pager_home(list.page);
  draw_mail_list(ctx, list);
}

bool delete_current_mail(Context& ctx, MailList& list) {
  Screen& s = ctx.screen;
  const MailPosition* e = list.current();
  if (!e) {
    draw_mail_list(ctx, list);  // an empty list: nothing to delete
    return false;
  }
  clear_area(ctx, 16, 27, 20, 78, 8, 1);
  draw_window(ctx, 16, 28, 20, 78, 7);
  text_write(s, 17, 29, SJ("メールを削除しますか？"), ctx.prompt_colour);
  draw_label(ctx, 18, 30, 4, SJ("ﾘﾀｰﾝ"), 0, 6);
  text_write(s, 18, 35, SJ("：削除"), 2);
  draw_label(ctx, 18, 44, 4, "ESC ", 0, 6);
  text_write(s, 18, 49, SJ("：中止"), 2);
  bool deleted = read_key_name(ctx) != "ESC";
  if (deleted) {
    // The mark is written only where the list's mail still is: in a file
    // changed under the list (another program appended, the user edited it)
    // it would go over another mail's bytes.  Then nothing is deleted, the
    // user is told, and the list shown is the file's as it is now.
    const int64_t position = e->start_position;
    std::vector<MailIndexEntry> row;
    if (!read_mail_list_rows(ctx, list, pager_current(list.page) - 1, 1, row)) {
      message_box(ctx, kMessageChangedBeforeDelete);
      deleted = false;
    } else {
      deleted = mark_mail_deleted(ctx, list.file_name, position);
    }
    index_mail_list(ctx, list);
  }
  pager_home(list.page);
  draw_mail_list(ctx, list);
  return deleted;
}

void print_current_list(Context& ctx, const MailList& list) {
  // The rows are read back from the file as they are printed.
  auto row_source = [&](int first, int count, std::vector<MailIndexEntry>& out) {
    read_mail_list_rows(ctx, list, first, count, out);
  };
  print_mail_list(ctx, list.file_name, list.count(), row_source, list.kind == MailListKind::send ? 'S' : 'R');
  show_prompt(ctx, kPromptPickMail);
  // Choosing from the bar has blanked it: it is offered again.
  draw_command_bar(ctx, list.commands);
}

}  // namespace pmk
