// The mail service: "GO MAIL", the mail-service menu, the mail list and the
// download of one mail into RECWK.FIL.
//
// Every send and wait goes through the serial routines; a wait that times
// out is reported with message 90 at the point where it happens and the step
// gives 9.  The connection is never touched by a failure here: the service
// may still answer late, and the user may go on, use terminal mode or log
// out.  When the line layer sees the connection end (line_state falls to 0
// under a wait), the dialogue stops waiting for a service that is gone.
//
// The list table holds every entry the service announced; the screen shows
// nine at a time and scrolls by one entry.  A download that fails before
// the capture began leaves RECWK.FIL as it was, with the previous mail in
// it: that one is not shown or offered again.  A capture keeps the blank
// lines between the mail's first and last text lines, which are the mail's
// paragraphs; blank lines before and after the mail are not written.
#include "online/mail_service.h"

#include <algorithm>

#include "mail/mail_loaders.h"
#include "mail/mail_viewer.h"
#include "online/send_mail.h"
#include "online/serial_io.h"
#include "shell/files.h"
#include "shell/frame.h"
#include "shell/message_box.h"
#include "shell/mode_codes.h"
#include "ui/draw.h"
#include "ui/list_pager.h"
#include "ui/platform/sjis.h"
#include "ui/read_key.h"
#include "ui/select_menu.h"

namespace pmk {

namespace {

constexpr int kLineTimeout = 10;      // service menu, count line, heading, list lines
constexpr int kDownloadTimeout = 15;  // every wait of a download, and the end of the list
constexpr int kPageRows = 9;          // entries on one page of the list
constexpr int kFirstListRow = 6;

bool connected(const Context& ctx) { return ctx.line_state > 2000; }

void set_mode(Context& ctx, int mode_code) {
  ctx.mode_code = mode_code;
  draw_status_row(ctx);
}

void send(Context& ctx, std::string_view text) {
  int status = 0;
  send_text(ctx, text, status);
}

// Waits for a text; false (after message 90, or 15 when the line dropped)
// when it did not come.
bool await(Context& ctx, std::string_view awaited, int seconds) {
  std::string text(awaited);
  int result = connected(ctx) ? kStepOk : kStepLineEnded;  // it may have ended with the last wait
  if (result == kStepOk) wait_for_text(ctx, text, seconds, result);
  if (result == kStepOk) return true;
  message_box(ctx, failed_wait_message(result));
  return false;
}

// Reads one line (line mode; a line of fixed columns keeps a blank for each
// control byte); false (after the message, as above) when none came.
bool read_service_line(Context& ctx, std::string& line, int seconds, bool columns = false) {
  line.clear();
  int result = kStepLineEnded;  // unless connected: it may have ended with the last wait
  if (connected(ctx) && columns) {
    read_column_line(ctx, line, seconds, result);
  } else if (connected(ctx)) {
    wait_for_text(ctx, line, seconds, result);
  }
  if (result == kStepOk) return true;
  message_box(ctx, failed_wait_message(result));
  return false;
}

// Columns first .. first + width - 1 of a line, blank-padded; half of a
// full-width character that a field edge cuts is a blank.
std::string column_field(std::string_view line, size_t first, size_t width) {
  std::string out(width, ' ');
  size_t start = first - 1;
  for (size_t i = 0; i < line.size() && i < start + width;) {
    size_t n = sjis_char_len(line, i);
    if (i >= start && i + n <= start + width) {
      for (size_t k = 0; k < n; ++k) out[i - start + k] = line[i + k];
    }
    i += n;
  }
  return out;
}

// ------------------------------------------------------------ the list screen

struct ListScreen {
  std::vector<MailListEntry> entries;
  ListPager page;
};

// The bar covers the five fields of a page row.
constexpr PagerCell kBarCells[] = {{5, 2}, {8, 16}, {25, 6}, {32, 40}, {73, 5}};
constexpr PagerBar kBar = {kFirstListRow, kBarCells, 15};

void draw_page(Context& ctx, const ListScreen& list) {
  draw_pager_page(list.page, [&](int page_row, int item) {
    int row = kFirstListRow + page_row - 1;
    text_write(ctx.screen, row, 5, std::string(73, ' '), ctx.body_colour);
    if (item == 0) return;
    const MailListEntry& e = list.entries[static_cast<size_t>(item - 1)];
    int colour = e.kind == "B" ? 4 : ctx.body_colour;
    text_write(ctx.screen, row, 5, e.number, colour);
    text_write(ctx.screen, row, 8, e.sender, colour);
    text_write(ctx.screen, row, 25, e.date, colour);
    text_write(ctx.screen, row, 32, e.title, colour);
    text_write(ctx.screen, row, 73, e.read_mark == "*" ? SJ("済み") : SJ("未読"), colour);
  });
}

void draw_list_screen(Context& ctx, ListScreen& list) {
  set_mode(ctx, kModeMailList);
  Screen& s = ctx.screen;
  clear_area(ctx, 4, 2, 18, 78, 8, 3);
  draw_window(ctx, 5, 5, 15, 78, 7);
  for (int x : {52, 188, 244, 572}) draw_line(s, x, 100, x, 278, 7);
  draw_label(ctx, 5, 5, 2, "NO", 0, 8);
  draw_label(ctx, 5, 8, 16, SJ("発信者氏名"), 0, 8);
  draw_label(ctx, 5, 25, 6, SJ("日  付"), 0, 8);
  draw_label(ctx, 5, 32, 40, SJ("タイトル"), 0, 8);
  draw_label(ctx, 5, 73, 5, SJ("参照 "), 0, 8);
  pager_home(list.page);
  draw_page(ctx, list);
  clear_area(ctx, 16, 27, 20, 78, 8, 3);
  draw_window(ctx, 16, 28, 20, 78, 7);
  draw_label(ctx, 17, 29, 2, SJ("↑"), 0, 8);
  draw_label(ctx, 17, 33, 2, SJ("↓"), 0, 8);
  text_write(s, 17, 36, SJ("で受信するメールを選択して下さい。"), ctx.body_colour);
  draw_label(ctx, 18, 55, 4, SJ("ﾘﾀｰﾝ"), 0, 8);
  text_write(s, 18, 60, SJ(":受信開始"), 2);
}

// ------------------------------------------------------------ reading the list

// Sends "LIST" and reads the count line, the heading and one line per mail.
// Returns false after a failure (reported); an empty mailbox returns true
// with no entries, after message 20.
bool read_mail_list(Context& ctx, std::vector<MailListEntry>& entries, int& result) {
  result = kStepOk;
  show_exchange(ctx, 11);
  send(ctx, "LIST\r");
  std::string line;
  for (;;) {
    if (!read_service_line(ctx, line, kLineTimeout)) {
      show_exchange(ctx, 0);
      result = kStepFailed;
      return false;
    }
    if (line.find(SJ("受信数")) != std::string::npos) {
      long n = announced_mail_count(line);
      ctx.waiting_mail_count = n > 0 && n <= 1000000 ? static_cast<int>(n) : 0;
      break;
    }
    if (line.find(SJ("ありません")) != std::string::npos) {
      ctx.waiting_mail_count = 0;
      break;
    }
  }
  if (ctx.waiting_mail_count == 0) {
    message_box(ctx, 20);
    if (!await(ctx, SJ("＞"), kLineTimeout)) result = kStepFailed;
    show_exchange(ctx, 0);
    return result == kStepOk;
  }
  do {
    if (!read_service_line(ctx, line, kLineTimeout)) {
      show_exchange(ctx, 0);
      result = kStepFailed;
      return false;
    }
  } while (line.find(SJ("識別子")) == std::string::npos);
  show_exchange(ctx, 23);
  // Every mail the service announced is listed, however many there are.
  for (int i = 0; i < ctx.waiting_mail_count; ++i) {
    // A control byte in a title (another member's TAB) takes a column like
    // any other byte, so that the identifier stays in its columns.
    if (!read_service_line(ctx, line, kLineTimeout, true)) {
      result = kStepFailed;
      return false;
    }
    entries.push_back(parse_mail_list_line(line));
  }
  if (!await(ctx, SJ("電子メール"), kDownloadTimeout)) {
    result = kStepFailed;
    return false;
  }
  return true;
}

// ------------------------------------------------------------ downloading

// How the capture of one mail went.
struct Capture {
  bool written = false;  // RECWK.FIL holds this mail: it was opened and every write succeeded
  bool cut = false;      // the end line never came: the line dropped, or the service fell silent
  int64_t control_bytes_dropped = 0;
};

// The service's line after the mail's text.  Only a line that is exactly
// this ends the capture: a text line that merely holds it is the mail's.
const std::string& download_end_line() {
  static const std::string line = SJ("－ダウンロード終了－");
  return line;
}

// Reads the mail's text into RECWK.FIL, line by line as it arrives.  Blank
// lines before the first text line are left out, those between text lines
// are kept (the mail's paragraphs), and those before the end line are left
// out.  A capture cut short ends with a line saying so, so that the mail is
// never taken for a whole one, in the viewer or in the mail file it is
// saved to.  Shows the message of a failure at once; false when the
// capture was cut before the end line.
bool capture_mail_text(Context& ctx, Capture& capture) {
  int file = 0;
  ctx.current_file_name = std::string(kDownloadFile);
  capture.written = open_file(ctx, kOpenWrite, kDownloadFile, file);
  show_exchange(ctx, 21);
  ctx.mode_code = kModeDownload;  // the capture: nothing shown, nothing logged
  auto put = [&](std::string_view bytes) {
    // A file that cannot be written has been reported by the error trap
    // once; the rest of the mail is still read, so that the dialogue with
    // the service goes on, but nothing more is written.
    if (capture.written && !write_bytes(ctx, file, bytes)) capture.written = false;
  };
  bool text_written = false;  // a text line is in the file
  int blank_lines = 0;        // blank lines received since the last text line
  auto start_text_line = [&] {
    if (text_written) {
      for (; blank_lines > 0; --blank_lines) put("\r\n");
    }
    blank_lines = 0;
    text_written = true;
  };
  CaptureLine line;
  bool line_begun = false;  // the front of a long line is in the file
  auto spill = [&](std::string_view piece) {
    if (!line_begun) start_text_line();
    line_begun = true;
    put(piece);
  };
  int result = kStepOk;
  for (;;) {
    line_begun = false;
    if (!connected(ctx)) {
      result = kStepLineEnded;  // the line ended with the last byte read
      break;
    }
    read_capture_line(ctx, line, kDownloadTimeout, spill, result);
    if (result != kStepOk) break;
    if (line.spilled) {
      put(line.text + "\r\n");
    } else if (line.text == download_end_line()) {
      break;
    } else if (line.text.empty()) {
      if (text_written) ++blank_lines;
    } else {
      start_text_line();
      put(line.text + "\r\n");
    }
  }
  capture.control_bytes_dropped = line.control_bytes_dropped;
  if (result == kStepOk && !connected(ctx)) result = kStepLineEnded;  // with the end line's last byte
  // The end line whole, and then the line dropped before its line feed: the
  // mail's text is all there (the drop is still told).
  capture.cut = result != kStepOk && (line.spilled || line.text != download_end_line());
  if (capture.cut) {
    // The part of the line that came is the mail's too; then the mark.
    if (line.spilled) {
      put(line.text + "\r\n");
    } else if (!line.text.empty()) {
      start_text_line();
      put(line.text + "\r\n");
    }
    put(SJ(kCutMailMark) + "\r\n");
  }
  ctx.mode_code = kModeMailList;
  if (file != 0) close_file(ctx, file);
  if (result != kStepOk) {
    // What came after a dropped line is the modem's, for the log.
    if (result == kStepLineEnded) drain_receive_buffer(ctx);
    message_box(ctx, failed_wait_message(result));
  }
  return !capture.cut;
}

// The dialogue of one download.  Returns true when RECWK.FIL holds this
// mail (all of it, or the part received before the capture was cut, marked
// so), and fills capture.
bool download_mail(Context& ctx, const MailListEntry& entry, Capture& capture, int& result) {
  auto fail = [&] {
    show_exchange(ctx, 0);
    result = kStepFailed;
  };
  show_exchange(ctx, 10);
  send(ctx, "DOWN PROT:NON " + entry.identifier + "\r");
  if (!await(ctx, SJ("開始"), kDownloadTimeout)) {
    fail();
    return false;
  }
  send(ctx, "1\r");
  show_exchange(ctx, 20);
  if (!await(ctx, SJ("－ダウンロード開始－"), kDownloadTimeout)) {
    fail();
    return false;
  }
  if (!capture_mail_text(ctx, capture) || !capture.written || !connected(ctx)) fail();

  // The service's question whether to delete the mail: "2" keeps it.  After
  // a capture that timed out the end line and the question may still come
  // late; after a dropped line nothing comes.
  if (connected(ctx)) {
    show_exchange(ctx, 22);
    if (!await(ctx, SJ("削除"), kDownloadTimeout)) {
      fail();
    } else {
      send(ctx, "2\r");
      if (!await(ctx, SJ("＞"), kDownloadTimeout)) result = kStepFailed;
      show_exchange(ctx, 0);
    }
  }
  return capture.written;
}

// The box over rows 16 to 20: clear it and draw its window.
void open_box(Context& ctx, int clear_mode) {
  clear_area(ctx, 16, 27, 20, 78, 8, clear_mode);
  draw_window(ctx, 16, 28, 20, 78, 7);
}

// Shows the downloaded mail, asks what to do with it and does it.
void show_downloaded_mail(Context& ctx, const Capture& capture) {
  open_box(ctx, 1);
  text_write(ctx.screen, 17, 37, SJ("■■■　メール編集処理中　■■■"), 21);
  DisplayLines lines;
  int count = build_download_text(ctx, kDownloadFile, lines);

  open_box(ctx, 3);
  text_write(ctx.screen, 17, 30, SJ("メールの処理方法を"), ctx.prompt_colour);
  text_write(ctx.screen, 18, 30, SJ("指定して下さい。　"), ctx.prompt_colour);
  draw_label(ctx, 17, 50, 4, SJ("ﾘﾀｰﾝ"), 0, 8);
  draw_label(ctx, 18, 50, 4, "ESC ", 0, 8);
  text_write(ctx.screen, 17, 55, SJ("：メールを保存する　"), 2);
  text_write(ctx.screen, 18, 55, SJ("：メールを保存しない"), 2);
  // What the viewer cannot show at a glance: the mail is not whole (its
  // last line says so too), or bytes of it were left out.
  if (capture.cut) text_write(ctx.screen, 16, 30, SJ(kCutMailNote), 4);
  if (capture.control_bytes_dropped > 0) {
    text_write(ctx.screen, 19, 30,
               SJ("※制御文字 ") + std::to_string(capture.control_bytes_dropped) + SJ(" バイトを除きました"), 7);
  }

  std::string key;
  view_mail_text(ctx, lines, count, key);
  save_downloaded_mail(ctx, key);
}

}  // namespace

MailListEntry parse_mail_list_line(std::string_view line) {
  MailListEntry e;
  e.read_mark = column_field(line, 1, 1);
  e.number = column_field(line, 2, 2);
  e.sender = column_field(line, 7, 16);
  e.date = column_field(line, 23, 5);
  e.kind = column_field(line, 30, 1);
  e.title = column_field(line, 32, 40);
  e.identifier = column_field(line, 72, 8);
  return e;
}

long announced_mail_count(std::string_view line) {
  std::string rest;
  for (size_t i = 0; i < line.size();) {
    size_t n = sjis_char_len(line, i);
    if (n == 1) rest.push_back(line[i]);
    i += n;
  }
  // The decimal reading of the old BASIC: blanks anywhere are passed over.
  long value = 0;
  bool negative = false, sign_allowed = true;
  for (char c : rest) {
    if (c == ' ') continue;
    if (sign_allowed && (c == '-' || c == '+')) {
      negative = c == '-';
      sign_allowed = false;
      continue;
    }
    if (c < '0' || c > '9') break;
    sign_allowed = false;
    if (value < 100000000) value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

void show_exchange(Context& ctx, int state) {
  struct State {
    int number;
    const char* text;
    int colour;
    bool to_service;
  };
  static constexpr State kStates[] = {
      {10, "  ﾀﾞｳﾝﾛｰﾄﾞ要求　　", 19, true},  {11, "メール一覧要求    ", 19, true},
      {12, "電子ﾒｰﾙｻｰﾋﾞｽ要求  ", 19, true},  {20, "  ﾀﾞｳﾝﾛｰﾄﾞ開始　　", 21, false},
      {21, "  ﾀﾞｳﾝﾛｰﾄﾞ中　　　", 21, false}, {22, "  ﾀﾞｳﾝﾛｰﾄﾞ終了　　", 21, false},
      {23, " メール一覧送信　 ", 21, false}, {24, " 電子ﾒｰﾙｻｰﾋﾞｽ開始 ", 21, false},
  };
  Screen& s = ctx.screen;
  open_box(ctx, 3);
  draw_label(ctx, 18, 32, 8, SJ("パソコン"), 0, 8);
  draw_label(ctx, 18, 60, 12, "NIFTY-Serve ", 0, 8);
  if (state == 0) {
    for (int row = 16; row <= 19; ++row) text_write(s, row, 28, std::string(50, ' '), ctx.body_colour);
    fill_rect(s, 212, 300, 635, 380, 8);
    return;
  }
  for (const State& st : kStates) {
    if (st.number != state) continue;
    text_write(s, 17, 42, to_sjis(st.text), st.colour);
    text_write(s, 18, 41, st.to_service ? SJ("----------------＞") : SJ("＜----------------"), ctx.body_colour);
  }
}

int build_download_text(Context& ctx, std::string_view file_name, DisplayLines& lines) {
  for (std::string& line : lines) line.clear();
  int file = 0;
  ctx.current_file_name = std::string(file_name);
  if (!open_file(ctx, kOpenBytes, file_name, file)) return 0;
  // The same line reader as the saved mail's viewer, so that the mail looks
  // the same before and after it is saved.
  FileWindow w;
  open_window(w, ctx, file, file_length(ctx, file));
  int stored = read_wrapped_lines(ctx, w, 1, lines, false);
  close_file(ctx, file);
  return stored;
}

void list_and_download(Context& ctx, int& result) {
  ListScreen list;
  if (!read_mail_list(ctx, list.entries, result) || list.entries.empty()) return;

  list.page = {.rows = kPageRows, .count = static_cast<int>(list.entries.size())};
  draw_list_screen(ctx, list);
  for (;;) {
    std::string key = read_pager_key(ctx, list.page, kBar, [&] { draw_page(ctx, list); });
    if (key == "ESC" || key == "F5") {
      show_exchange(ctx, 0);
      return;
    } else if (key == "F1") {
      show_exchange(ctx, 0);
      ctx.mode_code = kModeTerminal;
      return;
    } else if (key == "RET") {
      const MailListEntry& entry = list.entries[static_cast<size_t>(pager_current(list.page) - 1)];
      if (entry.kind == "B") {
        message_box(ctx, 19);
        continue;
      }
      paint_pager_bar(ctx, kBar, list.page.cursor, kPagerChosenColour);
      // Whatever came while the list was shown (the rest of the service's
      // menu, or the modem's report of a dropped line) is logged first.
      drain_receive_buffer(ctx);
      if (!connected(ctx)) {
        message_box(ctx, kMessageNotConnected);
        result = kStepFailed;
        return;
      }
      Capture capture;
      if (download_mail(ctx, entry, capture, result)) show_downloaded_mail(ctx, capture);
      if (!connected(ctx)) return;
      draw_list_screen(ctx, list);
    }
  }
}

void run_mail_service(Context& ctx, int& result) {
  result = kStepOk;
  clear_area(ctx, 5, 2, 18, 78, 8, 3);
  show_exchange(ctx, 12);
  send(ctx, "GO MAIL\r");
  show_exchange(ctx, 24);
  if (!await(ctx, SJ("＞"), kLineTimeout)) {
    show_exchange(ctx, 0);
    result = kStepFailed;
    return;
  }
  show_exchange(ctx, 0);
  const std::vector<std::string> items = {SJ("受信メール一覧の表示"), SJ("電子メールを送信する"), "END"};
  for (;;) {
    // The menu is the service's: without a connection it is left for the
    // connection menu, where a new connection can be made.
    if (!connected(ctx)) {
      set_mode(ctx, kModeMenu);
      return;
    }
    set_mode(ctx, kModeMailService);
    clear_area(ctx, 5, 2, 18, 78, 8, 3);
    draw_window(ctx, 5, 3, 16, 78, 7);
    int answer = 0;
    select_menu(ctx, items, 6, 5, 20, answer);
    switch (answer) {
      case 1: {
        int list_result = 0;
        list_and_download(ctx, list_result);
        if (ctx.mode_code == kModeTerminal) return;
        break;
      }
      case 2:
        send_one_mail(ctx);
        break;
      case kMenuEscape:
        ctx.mode_code = kModeMenu;
        return;
      case kMenuF1:
      case kMenuF2:
      case kMenuF3:
      case kMenuF4:
      case kMenuF5:
        ctx.mode_code = mode_of_menu_answer(answer);
        return;
      default:
        break;
    }
  }
}

}  // namespace pmk
