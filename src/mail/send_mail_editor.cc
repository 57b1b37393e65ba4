// The send-mail editor: the file question, the browser in its send use, the
// form and the line editor over an EditBuffer.
//
// The form has eight edit rows: 1 the destination, 2 the subject, 3 to 8 the
// six body rows on text rows 11 to 16, which show the body from line `top`.
// The cursor column is kept from body line to body line and goes back to 1
// with RET.  The row that shows the end mark is the open end of the mail:
// typing there makes it a body line (the mark moves one slot down), and RET
// there opens a line below it.
#include "mail/send_mail_editor.h"

#include <string>
#include <vector>

#include "directory/id_directory.h"
#include "directory/mail_register.h"
#include "mail/mail_browser.h"
#include "mail/mail_file.h"
#include "mail/mail_file_guards.h"
#include "mail/mail_file_question.h"
#include "mail/printing.h"
#include "mail/reply.h"
#include "shell/files.h"
#include "shell/frame.h"
#include "shell/mode_codes.h"
#include "ui/command_bar.h"
#include "ui/draw.h"
#include "ui/platform/sjis.h"
#include "ui/read_key.h"

namespace pmk {

namespace {

constexpr int kDestinationRow = 1, kSubjectRow = 2, kFirstBodyRow = 3, kLastBodyRow = 8;
constexpr int kBodyRows = kLastBodyRow - kFirstBodyRow + 1;
// Text row of an edit row on a body row.
constexpr int kBodyTextRowOffset = 8;
constexpr int kBodyColumn = 5;
constexpr int kDestinationFieldWidth = 46, kSubjectFieldWidth = 40;

struct Editor {
  std::string file_name;
  std::string destination, subject;
  EditBuffer buffer;
  int top = 1;
  int row = kDestinationRow;
  int column = 1;
  bool opened_end = false;  // the last edit made the end of the mail a line
};

int current_line(const Editor& e) { return e.top + e.row - kFirstBodyRow; }

bool is_end_mark(const std::string& slot) { return slot == kEndOfBodyMark; }
void set_end_mark(std::string& slot) { slot.assign(1, kEndOfBodyMark[0]); }

const std::vector<std::string>& main_bar() {
  static const std::vector<std::string> items = {SJ("クリア(C)"), SJ("編集(E)"), SJ("印刷(P)"), SJ("保存(S)")};
  return items;
}

void draw_main_bar(Context& ctx) {
  std::string hot, ending;
  command_bar(ctx, main_bar(), static_cast<int>(main_bar().size()), 0, hot, ending);
}

// The six body rows.  Every row is blanked first, so that a body that got
// shorter leaves nothing of its old lines below the end of the mail.
void show_body(Context& ctx, const Editor& e) {
  const std::string blanks(kBodyFieldWidth, ' ');
  for (int k = 1; k <= kBodyRows; ++k) text_write(ctx.screen, k + 10, kBodyColumn, blanks, ctx.body_colour);
  for (int k = 1; k <= kBodyRows; ++k) {
    int slot = e.top + k - 1;
    if (slot > kMaxDisplayLines) break;
    if (is_end_mark(e.buffer[slot])) {
      text_write(ctx.screen, k + 10, kBodyColumn, "---------- END OF MAIL ----------", 4);
      break;
    }
    text_write(ctx.screen, k + 10, kBodyColumn, cut_width(e.buffer[slot], kBodyFieldWidth), ctx.body_colour);
  }
}

void draw_form(Context& ctx, const Editor& e) {
  clear_area(ctx, 4, 3, 18, 78, 8, 3);
  draw_window(ctx, 5, 3, 18, 78, 7);
  draw_label(ctx, 6, 5, 4, SJ("宛先"), 7, 1);
  draw_label(ctx, 6, 10, 45, e.destination, 0, 9);
  draw_label(ctx, 6, 57, 4, "HELP", 7, 6);
  text_write(ctx.screen, 6, 62, SJ(":User-ID 一覧"), ctx.body_colour);
  draw_label(ctx, 8, 5, 4, SJ("題名"), 7, 1);
  draw_label(ctx, 8, 10, 40, e.subject, 0, 9);
  draw_label(ctx, 10, 5, 4, SJ("本文"), 7, 1);
  draw_window(ctx, 11, 5, 17, 77, 9);
  show_body(ctx, e);
  draw_main_bar(ctx);
  text_write(ctx.screen, 3, 13, std::string(67, ' '), 0);
}

void reset_mail(Editor& e) {
  e.destination.assign(kDestinationWidth, ' ');
  e.subject.assign(kSubjectWidth, ' ');
  clear_edit_buffer(e.buffer);
  e.top = 1;
  e.row = kDestinationRow;
  e.column = 1;
}

// The file question; false on ESC.
bool choose_file(Context& ctx, std::string& chosen) {
  ctx.mode_code = kModeEditor;
  draw_status_row(ctx);
  return ask_mail_file_name(ctx, editor_file_question(), chosen);
}

// "編集(E)": the line-deletion command with its confirmation.  Only a body
// line can be deleted; on the destination or subject row, or on the end of
// the mail, nothing is.
void edit_command(Context& ctx, Editor& e) {
  static const std::vector<std::string> edit_items = {SJ("行削除(D)")};
  static const std::vector<std::string> confirm_items = {SJ("削除(D)"), SJ("中止(E)")};
  std::string hot, ending;
  command_bar(ctx, edit_items, 1, 1, hot, ending);
  if (hot == "D" && e.row >= kFirstBodyRow && !is_end_mark(e.buffer[current_line(e)])) {
    int line = current_line(e);
    text_write(ctx.screen, e.row + kBodyTextRowOffset, kBodyColumn, e.buffer[line], 8);
    command_bar(ctx, confirm_items, 2, 1, hot, ending);
    if (hot == "D") delete_body_line(e.buffer, line);
    show_body(ctx, e);
  }
  draw_main_bar(ctx);
}

// One edit of the current row; returns the key that ended it.
std::string edit_row(Context& ctx, Editor& e) {
  std::string key;
  int position = 0;
  if (e.row == kDestinationRow) {
    std::string text = e.destination;
    read_key(ctx, 6, 10, position, ctx.body_colour, kDestinationFieldWidth, text, key);
    if (key == "HELP") {
      std::string id, name, result;
      id_directory(ctx, id, name, IdDirectoryUse::pick, result);
      e.destination = id;  // empty after ESC
      draw_form(ctx, e);
      return "RET";
    }
    if (!text.empty()) {
      e.destination = text;
    } else {
      // An emptied field keeps the destination: the box shows it again, so
      // that what is on screen is what will be saved.
      text_write(ctx.screen, 6, 10, cut_width(e.destination, kDestinationFieldWidth), ctx.body_colour);
    }
  } else if (e.row == kSubjectRow) {
    std::string text = e.subject;
    read_key(ctx, 8, 10, position, ctx.body_colour, kSubjectFieldWidth, text, key);
    if (!text.empty()) {
      e.subject = text;
    } else {
      text_write(ctx.screen, 8, 10, cut_width(e.subject, kSubjectFieldWidth), ctx.body_colour);
    }
  } else {
    int line = current_line(e);
    bool at_end = is_end_mark(e.buffer[line]);
    // The end of the mail is edited as an empty line: the mark itself is
    // never part of the text, so it can never reach the file as a line.
    std::string text = at_end ? std::string() : e.buffer[line];
    position = e.column;
    read_key(ctx, e.row + kBodyTextRowOffset, kBodyColumn, position, ctx.body_colour, kBodyFieldWidth, text, key);
    e.column = position;
    if (!at_end || !text.empty() || key == "RET") e.buffer[line] = text;
    e.opened_end = at_end && key == "RET";
    if (at_end) show_body(ctx, e);
  }
  return key;
}

// Moves to the next body line, scrolling when it falls below the sixth row.
void next_body_row(Context& ctx, Editor& e) {
  if (e.row < kLastBodyRow) {
    ++e.row;
  } else {
    ++e.top;
    show_body(ctx, e);
  }
}

}  // namespace

static void edit_send_mail(Context& ctx, const ReplyDraft* reply);

void clear_edit_buffer(EditBuffer& buffer) {
  for (int k = 1; k <= kMaxDisplayLines; ++k) set_end_mark(buffer[k]);
  buffer[1].assign(kNewLineWidth, ' ');
}

int body_line_count(const EditBuffer& buffer) {
  int n = 0;
  while (n < kMaxDisplayLines && !is_end_mark(buffer[n + 1])) ++n;
  return n;
}

bool insert_blank_line(EditBuffer& buffer, int line) {
  int count = body_line_count(buffer);
  if (count >= kMaxDisplayLines || line < 0 || line > count + 1) return false;
  // The lines below and the first end mark move one slot down.
  for (int k = count + 1; k > line + 1; --k) buffer[k] = std::move(buffer[k - 1]);
  buffer[line + 1].assign(kNewLineWidth, ' ');
  return true;
}

bool delete_body_line(EditBuffer& buffer, int line) {
  if (line < 1 || line > kMaxDisplayLines || is_end_mark(buffer[line])) return false;
  for (int k = line; k < kMaxDisplayLines; ++k) buffer[k] = std::move(buffer[k + 1]);
  // Slot 300 is the end mark now: with a full body, keeping its line would
  // show the last line twice.
  set_end_mark(buffer[kMaxDisplayLines]);
  return true;
}

void run_send_mail_editor(Context& ctx) { edit_send_mail(ctx, nullptr); }

void run_send_mail_editor(Context& ctx, const ReplyDraft& reply) { edit_send_mail(ctx, &reply); }

// The editor from its file question on.  Without a reply the send browser
// offers a mail of the file to start from; a reply starts from its draft.
static void edit_send_mail(Context& ctx, const ReplyDraft* reply) {
  Editor e;
  if (!choose_file(ctx, e.file_name)) return;
  clear_area(ctx, 16, 27, 20, 78, 8, 3);  // the question is answered
  reset_mail(e);
  if (reply) {
    e.destination = reply->destination;
    e.subject = reply->subject;
    e.buffer = reply->body;
  } else {
    int line_count = 0, status = 0;
    int64_t position = 0;
    browse_send_mail_file(ctx, e.file_name, e.buffer, e.destination, e.subject, line_count, position, status);
    if (status == kBrowseLeft) return;
  }
  draw_form(ctx, e);
  for (;;) {
    std::string key = edit_row(ctx, e);
    const int line = e.row >= kFirstBodyRow ? current_line(e) : 0;
    if (key == "UP") {
      if (e.row == kSubjectRow) {
        e.row = kDestinationRow;
      } else if (e.row == kFirstBodyRow) {
        if (e.top > 1) {
          --e.top;
          show_body(ctx, e);
        } else {
          e.row = kSubjectRow;
        }
      } else if (e.row > kFirstBodyRow) {
        --e.row;
      }
    } else if (key == "DW") {
      if (e.row < kFirstBodyRow) {
        ++e.row;
      } else if (!is_end_mark(e.buffer[line]) && line < kMaxDisplayLines) {
        next_body_row(ctx, e);
      }
    } else if (key == "RET") {
      if (e.row == kDestinationRow) {
        e.row = kSubjectRow;
      } else if (e.row == kSubjectRow) {
        e.row = kFirstBodyRow;
        show_body(ctx, e);
      } else if (e.opened_end) {
        // RET on the end of the mail made it a line: the cursor goes to the
        // new end below it, and no second line is opened.
        if (line < kMaxDisplayLines) next_body_row(ctx, e);
        show_body(ctx, e);
      } else if (insert_blank_line(e.buffer, line)) {
        next_body_row(ctx, e);
        show_body(ctx, e);
      } else {
        ring_bell(ctx.screen);  // 300 lines: the body cannot grow
      }
      e.column = 1;
    } else if (key == "HOME") {
      std::string hot, ending;
      command_bar(ctx, main_bar(), static_cast<int>(main_bar().size()), 1, hot, ending);
      if (hot == "C") {
        reset_mail(e);
        draw_form(ctx, e);
      } else if (hot == "E") {
        edit_command(ctx, e);
      } else if (hot == "P") {
        print_edited_mail(ctx, e.destination, e.subject, e.buffer);
        // The printing box stood over rows 16 to 20: the form again, whole.
        clear_area(ctx, 16, 27, 20, 78, 8, 3);
        draw_form(ctx, e);
      } else if (hot == "S") {
        // A line the service would take for the end of the text could never
        // be sent: said with its number, and the editor shows it.
        if (int bad = first_end_of_text_line(e.buffer, body_line_count(e.buffer)); bad > 0) {
          report_end_of_text_line(ctx, bad);
          e.top = bad;
          e.row = kFirstBodyRow;
          show_body(ctx, e);
          continue;
        }
        append_send_mail(ctx, e.file_name, e.destination, e.subject, e.buffer);
        clear_area(ctx, 4, 3, 18, 78, 8, 3);
        draw_window(ctx, 5, 3, 18, 78, 7);
        return;
      }
    } else if (key == "ESC") {
      return;
    }
  }
}

}  // namespace pmk
