// The integrated search screen: the conditions, the scan, the counts, and
// the result list with the viewer.
//
// The screen runs as a loop over three fields (User-IDs, first date, last
// date); leaving the last field runs the search.  The search reads the whole
// mail register first and then scans each searched file through one scratch
// index, so that nothing the scans do (an error trap closes every open file)
// can cut the register short.  The counts are shown with a question; RET
// goes to the result screen, which alternates between the table
// (show_search_results) and the viewer until ESC.  Conditions live for the
// whole call: a new search starts from the values already given.
#include "directory/integrated_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "directory/id_directory.h"
#include "directory/mail_register.h"
#include "mail/mail_viewer.h"
#include "mail/reply.h"
#include "mail/send_mail_editor.h"
#include "shell/files.h"
#include "shell/frame.h"
#include "shell/message_box.h"
#include "ui/command_bar.h"
#include "ui/draw.h"
#include "ui/platform/sjis.h"
#include "ui/read_key.h"

namespace pmk {

namespace {

constexpr int32_t kNoLastDate = 99999999;

// A register name as a path: the slot's trailing blanks are padding.
std::string path_of(std::string_view register_name) {
  size_t end = register_name.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(register_name.substr(0, end + 1));
}

// Whether a registered file can be searched: a regular file the user may
// read.  Anything else gives no mails and no message, and is never handed
// to the scanners, which would report it through the error trap (or, for a
// missing file opened for byte access, create it).
bool searchable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

void present(Context& ctx) {
  if (ctx.platform.front) ctx.platform.front->present(ctx.screen);
}

void draw_condition_screen(Context& ctx) {
  Screen& s = ctx.screen;
  clear_area(ctx, 5, 3, 18, 78, 0, 1);
  draw_window(ctx, 5, 3, 18, 78, 7);
  draw_label(ctx, 5, 3, 75, std::string(30, ' ') + SJ("検索条件の設定") + std::string(31, ' '), 7, 3);
  draw_label(ctx, 7, 5, 8, SJ("検索ＩＤ"), 7, 5);
  draw_label(ctx, 7, 14, 45, "", 0, 9);
  text_write(s, 7, 60, SJ("（未入力は全ＩＤ）"), ctx.prompt_colour);
  text_write(s, 8, 15, SJ("複数のＩＤを指定する場合：XXXXXXXX,XXXXXXXX,･･･････"), ctx.body_colour);
  draw_label(ctx, 9, 5, 8, SJ("検索日付"), 7, 5);
  draw_label(ctx, 9, 14, 6, "", 0, 9);
  draw_label(ctx, 9, 26, 6, "", 0, 9);
  text_write(s, 9, 22, SJ("～"), 7);
  text_write(s, 9, 33, SJ("（未入力は全日付）"), ctx.prompt_colour);
  text_write(s, 10, 15, SJ("入力例：1994年07月01日  →  940701"), ctx.body_colour);
}

// The panel that stays on screen while the files are scanned.
void draw_search_panel(Context& ctx) {
  clear_area(ctx, 11, 5, 17, 75, 0, 1);
  draw_window(ctx, 11, 5, 17, 75, 9);
  draw_label(ctx, 11, 5, 70, std::string(30, ' ') + SJ("検索結果") + std::string(32, ' '), 7, 2);
  text_write(ctx.screen, 13, 30, SJ("ファイル検索中です。"), ctx.body_colour);
  text_write(ctx.screen, 15, 28, SJ("しばらくおまちください。"), 20);
}

// A count in its box: four places, right-aligned.  A larger count (every
// mail of twelve files can be tens of thousands) widens its box instead of
// running over the box's edge.
void draw_count(Context& ctx, int row, int count) {
  char text[16];
  std::snprintf(text, sizeof text, "%4d", count);
  int width = static_cast<int>(std::string_view(text).size());
  draw_label(ctx, row, 24, width, "", 0, 9);
  text_write(ctx.screen, row, 24, text, ctx.body_colour);
}

// The counts and the question; returns the key that answers it.
std::string ask_to_show(Context& ctx, int total, int matches) {
  Screen& s = ctx.screen;
  clear_area(ctx, 12, 5, 17, 75, 0, 1);
  draw_label(ctx, 13, 7, 16, SJ("総メール数　　　"), 7, 1);
  draw_label(ctx, 14, 7, 16, SJ("条件該当メール数"), 7, 1);
  text_write(s, 13, 45, SJ("検索結果を表示しますか？"), ctx.body_colour);
  draw_label(ctx, 14, 50, 3, "RET", 7, 6);
  text_write(s, 14, 54, SJ("：表示する"), ctx.body_colour);
  draw_label(ctx, 15, 50, 3, "ESC", 7, 6);
  text_write(s, 15, 54, SJ("：キャンセル"), ctx.body_colour);
  draw_count(ctx, 13, total);
  draw_count(ctx, 14, matches);
  return read_key_name(ctx);
}

// A date condition as the range box shows it: the number after one blank,
// six blanks when it is not given.
std::string date_text(int32_t date) { return date == 0 ? std::string(6, ' ') : " " + std::to_string(date); }

void draw_result_heading(Context& ctx, const SearchConditions& c) {
  Screen& s = ctx.screen;
  draw_label(ctx, 5, 3, 4, SJ("ＩＤ"), 7, 5);
  draw_label(ctx, 5, 8, 45, c.user_ids, 0, 9);
  draw_label(ctx, 5, 54, 4, SJ("日付"), 7, 5);
  std::string range = date_text(c.first_date) + SJ(" ～") + (c.last_date == 0 ? SJ("  本日") : date_text(c.last_date));
  draw_label(ctx, 5, 59, 19, range, 0, 9);
  clear_area(ctx, 6, 1, 18, 78, 8, 3);
  draw_window(ctx, 6, 3, 16, 78, 9);
  draw_label(ctx, 6, 3, 4, SJ("送受"), 2, 8);
  draw_label(ctx, 6, 8, 8, SJ(" 日  付 "), 2, 8);
  draw_label(ctx, 6, 17, 6, SJ(" 時刻 "), 2, 8);
  draw_label(ctx, 6, 24, 8, SJ(" Ｉ　Ｄ "), 2, 8);
  draw_label(ctx, 6, 33, 16, SJ("　氏　　　名　　"), 2, 8);
  draw_label(ctx, 6, 50, 28, SJ("　　　タ　イ　ト　ル　　　　"), 2, 8);
  for (int x : {52, 124, 180, 252, 388}) draw_line(s, x, 120, x, 300, 0);
}

// The result screen: the table, and the viewer on a chosen mail, until ESC.
void show_result_screen(Context& ctx, const SearchConditions& c, std::vector<MailIndexEntry>& results, int matches) {
  DisplayLines lines;
  for (;;) {
    draw_result_heading(ctx, c);
    int chosen = 0, status = 0;
    show_search_results(ctx, results, matches, chosen, status);
    if (status == 9) return;
    const MailIndexEntry& mail = results[static_cast<size_t>(chosen - 1)];
    int count = load_mail_text(ctx, path_of(mail.file_name), mail.start_position, lines);
    clear_area(ctx, 16, 27, 20, 78, 0, 1);
    draw_window(ctx, 16, 28, 20, 78, 7);
    text_write(ctx.screen, 17, 30, SJ("何かキーを押すとメール一覧へ戻ります。"), ctx.prompt_colour);
    // A received mail can be answered: HOME opens the command bar with
    // "返信(R)"; any other key goes back to the table, as for a send mail.
    const bool received = mail.kind.view() == "R";
    const std::vector<std::string> commands = {SJ("返信(R)")};
    std::string key, hot_key, ending_key;
    if (received) command_bar(ctx, commands, 1, 0, hot_key, ending_key);
    view_mail_text(ctx, lines, count, key);
    if (received && key == "HOME") {
      command_bar(ctx, commands, 1, 1, hot_key, ending_key);
      if (ending_key == "RET" && hot_key == "R") {
        const int mode = ctx.mode_code;
        clear_area(ctx, 0, 0, 0, 0, 0, 4);  // the viewer goes: the editor's screen is its own
        run_send_mail_editor(ctx, build_reply(lines, count));
        ctx.mode_code = mode;
        draw_status_row(ctx);
      }
    }
    clear_area(ctx, 16, 27, 20, 78, 8, 3);
    clear_area(ctx, 4, 1, 18, 80, 0, 1);
    fill_rect(ctx.screen, 0, 80, 639, 298, 8);
    draw_line(ctx.screen, 0, 80, 0, 298, 15);
    draw_line(ctx.screen, 639, 80, 639, 298, 15);
  }
}

}  // namespace

int32_t mail_date_value(std::string_view date) {
  std::string digits;
  for (size_t at : {0, 1, 3, 4, 6, 7}) digits += at < date.size() ? date[at] : ' ';
  return static_cast<int32_t>(decimal_value(digits));
}

namespace {

bool fields_match(const SearchConditions& c, std::string_view user_id, std::string_view date) {
  if (!is_blank(c.user_ids) && c.user_ids.find(user_id) == std::string::npos) return false;
  int32_t value = mail_date_value(date);
  int32_t last = c.last_date == 0 ? kNoLastDate : c.last_date;
  return c.first_date <= value && value <= last;
}

bool position_matches(const SearchConditions& c, const MailPosition& mail) {
  return fields_match(c, unpack_field_key(mail.user_id_key), unpack_field_key(mail.date_key));
}

}  // namespace

bool mail_matches(const SearchConditions& c, const MailIndexEntry& mail) {
  return fields_match(c, mail.user_id.view(), mail.date.view());
}

void search_mail_files(Context& ctx, const SearchConditions& conditions, std::vector<MailIndexEntry>& results,
                       int& total, int& matches) {
  // The whole register first: a scan that goes through the error trap closes
  // every open file, the register's too.
  std::vector<MailRegisterEntry> entries;
  read_mail_register(ctx, entries);
  results.clear();
  results.reserve(kMaxSearchResults);
  total = 0;
  matches = 0;
  // Each file is scanned for the keys of its mails, and a mail is decided
  // on while the scan passes it: only a match is read back in full, so the
  // scan holds one file's window and the results, never a file's index.
  std::vector<UserIdEntry> directory_entries;
  bool directory_read = false;
  DirectoryNamesHandle directory;
  MailPositions scratch;
  MailIndexEntry row;
  for (const MailRegisterEntry& entry : entries) {
    if (entry.search_flag != 1) continue;
    std::string path = path_of(entry.file_name);
    if (path.empty() || !searchable_file(path)) continue;
    const bool send = entry.kind != "R";
    if (send && !directory_read) {
      // Read once, before a mail file is open: the trap that creates a
      // missing ID.FIL closes every open file.
      read_id_directory(ctx, directory_entries);
      directory = directory_names_of(directory_entries);
      directory_read = true;
    }
    FileWindow w;
    if (!open_mail_list_window(ctx, path, w, kMailScanBlock)) continue;
    if (!send && w.end - 1 <= 1) {  // as the received index: a file of at most one byte holds no mail
      close_mail_list_window(ctx, w);
      continue;
    }
    auto decide = [&](const MailPosition& mail) {
      // Every mail of a searched file counts, also once the results are
      // full: the total is the number of mails searched.
      ++total;
      if (matches >= kMaxSearchResults || !position_matches(conditions, mail)) return;
      if (!read_list_row(w, send, directory, mail, row)) return;
      MailIndexEntry& r = results.emplace_back(row);
      std::string_view d = row.date.view();
      r.date = std::string(d.substr(0, 2)) + "/" + std::string(d.substr(3, 2)) + "/" + std::string(d.substr(6, 2));
      r.kind = entry.kind;
      r.file_name = entry.file_name;
      ++matches;
    };
    scan_mail_positions(w, send, decide);
    close_mail_list_window(ctx, w);
  }
}

void integrated_search(Context& ctx) {
  draw_condition_screen(ctx);
  SearchConditions c;
  std::vector<MailIndexEntry> results;
  int field = 1;
  for (;;) {
    int position = 0;
    std::string text, key;
    switch (field) {
      case 1:
        read_key(ctx, 7, 14, position, 0, 46, text, key);
        if (!text.empty()) c.user_ids = fit_width(text, kSearchUserIdsWidth);
        break;
      case 2:
        read_key(ctx, 9, 14, position, 0, 7, text, key);
        if (!text.empty()) c.first_date = static_cast<int32_t>(decimal_value(text));
        break;
      default:
        read_key(ctx, 9, 26, position, 0, 7, text, key);
        if (!text.empty()) c.last_date = static_cast<int32_t>(decimal_value(text));
        break;
    }
    if (key == "ESC") return;
    if (key == "UP") {
      field = std::max(field - 1, 1);
    } else if (key == "DW" || key == "RET") {
      ++field;
    }
    if (field <= 3) continue;
    // Past the last field: search, then the counts and the question.  Any
    // answer but RET on matches goes back to the first field with the
    // conditions kept.
    int total = 0, matches = 0;
    draw_search_panel(ctx);
    present(ctx);
    search_mail_files(ctx, c, results, total, matches);
    std::string answer = ask_to_show(ctx, total, matches);
    if (answer == "RET" && matches > 0) {
      show_result_screen(ctx, c, results, matches);
      return;
    }
    if (answer == "RET") message_box(ctx, kMessageNoMatch);
    field = 1;
  }
}

}  // namespace pmk
