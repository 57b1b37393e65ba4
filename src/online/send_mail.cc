// Sending one mail: the file question, the pick, the confirmation screen and
// the dialogue with the service's mail menu.
//
// The lines go out as fast as the program writes them and the host echoes
// each one; the echo is drained after every line, but at 2400 bit/s it falls
// behind.  So after "/POST" the program first reads lines until the echo of
// "/POST" itself comes back (each line within the answer time-out, as the
// echo of a long mail may take longer than that as a whole), and only then
// waits for the prompt.  A prompt is a "＞" after which the service sends
// nothing more: a "＞" with text after it on its line (a quoted line of a
// reply, "＞はじめまして") is passed over.
#include "online/send_mail.h"

#include <cmath>
#include <string>

#include "directory/id_directory.h"
#include "directory/mail_register.h"
#include "mail/mail_browser.h"
#include "mail/mail_file.h"
#include "mail/mail_viewer.h"
#include "online/serial_io.h"
#include "shell/files.h"
#include "shell/frame.h"
#include "shell/message_box.h"
#include "ui/draw.h"
#include "ui/platform/sjis.h"
#include "ui/read_key.h"

namespace pmk {

namespace {

constexpr int kSendingModeCode = 2220;
// How long the service may take for each answer.
constexpr int kAnswerSeconds = 15;
// Silence after a "＞" that makes it the service's prompt.
constexpr int kPromptQuietSeconds = 1;
constexpr size_t kReadBlock = 4096;

bool missing(const std::string& value, size_t width) { return value.empty() || value == std::string(width, ' '); }

void blank_prompt_area(Context& ctx) { clear_area(ctx, 16, 27, 20, 78, 0, 1); }

// Steps back to the empty work area of the mail-service menu.
void restore_work_area(Context& ctx) {
  clear_area(ctx, 16, 27, 20, 78, 8, 3);
  clear_area(ctx, 4, 1, 18, 80, 0, 1);
  fill_rect(ctx.screen, 0, 80, 639, 298, 8);
  draw_line(ctx.screen, 0, 80, 0, 298, 15);
  draw_line(ctx.screen, 639, 80, 639, 298, 15);
}

// The file question; false on ESC.  A file that cannot be opened is reported
// by the error trap and the question starts again with empty names.
bool choose_send_file(Context& ctx, std::string& chosen) {
  ctx.mode_code = kSendingModeCode;
  draw_status_row(ctx);
  blank_prompt_area(ctx);
  draw_window(ctx, 16, 28, 20, 78, 7);
  text_write(ctx.screen, 16, 28, SJ("送信するメールのファイル名を指定して下さい。"), ctx.prompt_colour);
  text_write(ctx.screen, 18, 28, SJ("省略すると簡易送信メールファイル"), 2);
  text_write(ctx.screen, 19, 28, SJ("を送信します。"), 2);
  draw_label(ctx, 17, 29, 20, "", 0, 9);
  draw_label(ctx, 17, 51, 4, "HELP", 0, 6);
  text_write(ctx.screen, 17, 56, SJ(": メール管理簿表示"), 7);
  std::string typed, picked;
  for (;;) {
    int position = 0;
    std::string key;
    read_key(ctx, 17, 29, position, ctx.body_colour, 21, typed, key);
    if (key == "RET") {
      chosen = !typed.empty() ? typed : !picked.empty() ? picked : std::string("SNDMAIL.FIL");
      ctx.current_file_name = chosen;
      ctx.last_error = 0;
      int file = 0;
      if (open_file(ctx, kOpenRead, chosen, file)) {
        close_file(ctx, file);
        return true;
      }
      typed.clear();
      picked.clear();
      text_write(ctx.screen, 17, 29, std::string(21, ' '), ctx.body_colour);
    } else if (key == "HELP") {
      std::string name, status;
      pick_mail_file(ctx, "S", name, status);
      if (status == "0") {
        picked = trim_blanks(name);
        text_write(ctx.screen, 17, 29, name, ctx.body_colour);
      }
    } else if (key == "ESC") {
      return false;
    }
  }
}

void draw_confirmation(Context& ctx, const PickedMail& mail) {
  blank_prompt_area(ctx);
  draw_window(ctx, 16, 28, 20, 78, 7);
  draw_label(ctx, 16, 28, 4, SJ("宛先"), 7, 1);
  draw_label(ctx, 17, 28, 45, mail.destination, 0, 9);
  draw_label(ctx, 18, 28, 4, SJ("題名"), 7, 1);
  draw_label(ctx, 19, 28, 40, mail.subject, 0, 9);
  draw_label(ctx, 16, 46, 4, SJ("ﾘﾀｰﾝ"), 0, 6);
  draw_label(ctx, 16, 62, 4, "ESC ", 0, 6);
  text_write(ctx.screen, 16, 51, SJ(":送信する"), 2);
  text_write(ctx.screen, 16, 67, SJ(":送信しない"), 2);
}

// The destination question, with HELP on the User-ID directory; false on ESC.
bool ask_destination(Context& ctx, PickedMail& mail) {
  std::string text;
  for (;;) {
    int position = 0;
    std::string key;
    read_key(ctx, 17, 28, position, ctx.body_colour, 46, text, key);
    if (key == "RET") {
      mail.destination = text;  // an empty destination is accepted too
      return true;
    }
    if (key == "ESC") return false;
    if (key == "HELP") {
      std::string id, name, result;
      id_directory(ctx, id, name, IdDirectoryUse::pick, result);
      fill_rect(ctx.screen, 12, 80, 620, 340, 8);
      mail.destination = id;  // empty when none was picked
      text = id;
      draw_confirmation(ctx, mail);
      // The directory covered the mail's text: its first rows again.
      fill_rect(ctx.screen, 0, 80, 639, 298, 7);
      for (int k = 1; k <= 11; ++k) {
        text_write(ctx.screen, k + 4, 1, std::string(kTextCols, ' '), ctx.body_colour);
        if (k <= mail.line_count) text_write(ctx.screen, k + 4, 1, mail.body[k], ctx.body_colour);
      }
    }
  }
}

// The subject question; false on ESC.
bool ask_subject(Context& ctx, PickedMail& mail) {
  std::string text;
  for (;;) {
    int position = 0;
    std::string key;
    read_key(ctx, 19, 28, position, ctx.body_colour, 41, text, key);
    if (key == "RET") {
      mail.subject = text;
      return true;
    }
    if (key == "ESC") return false;
  }
}

// Reads lines until the echo of "/POST": a line that is "/POST" alone.  The
// echo of the mail's lines comes before it; each line must come within the
// answer time-out, and at most the lines sent twice over and a few more are
// read, so a service that keeps talking cannot hold the program.
bool wait_for_post_echo(Context& ctx, int lines_sent) {
  for (int n = 0; n < 2 * lines_sent + 20; ++n) {
    if (ctx.line_state <= 2000) return false;  // the line dropped under the sending
    std::string line;
    int result = 0;
    wait_for_text(ctx, line, kAnswerSeconds, result);
    if (result != kStepOk) return false;
    if (trim_blanks(line) == "/POST") return true;
  }
  return false;
}

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Waits for the service's prompt: a "＞" followed by nothing but blanks and
// then silence.  A "＞" followed by more text, or by the end of its line, is
// part of a text and passed over.
bool wait_for_prompt(Context& ctx) {
  const std::string& mark = SJ("＞");
  Clock& clock = *ctx.platform.clock;
  const double start = clock.monotonic();
  for (;;) {
    double left = kAnswerSeconds - (clock.monotonic() - start);
    if (left <= 0 || ctx.line_state <= 2000) return false;
    std::string text = mark;
    int result = 0;
    wait_for_text(ctx, text, static_cast<int>(std::ceil(left)), result);
    if (result != kStepOk) return false;
    for (;;) {
      std::string after;
      wait_for_text(ctx, after, kPromptQuietSeconds, result);
      if (result == kStepOk) break;  // the line went on to its end
      // Silence, or a line that dropped after the mark: the mark stands.
      std::string rest = trim_blanks(after);
      if (rest.empty()) return true;
      if (!ends_with(rest, mark)) break;
      // The text after it ends in another "＞": that one may be the prompt.
    }
  }
}

}  // namespace

void write_send_file(Context& ctx, std::string_view destination, std::string_view subject, const DisplayLines& body,
                     int line_count) {
  std::string text = SJ("ＴＯ：") + std::string(destination) + "\r\n";
  text += SJ("ＳＵＢ：") + std::string(subject) + "\r\n";
  for (int k = 1; k <= line_count && k <= kMaxDisplayLines; ++k) text += body[k] + "\r\n";
  ctx.current_file_name = "TMP.FIL";
  int file = 0;
  if (!open_file(ctx, kOpenWrite, "TMP.FIL", file)) return;
  write_bytes(ctx, file, text);
  close_file(ctx, file);
}

int ask_for_text_entry(Context& ctx) {
  int status = 0, result = 0;
  send_text(ctx, "2\r", status);
  std::string text = SJ("本文");
  wait_for_text(ctx, text, kAnswerSeconds, result);
  return result;
}

bool post_send_file(Context& ctx) {
  int status = 0, lines_sent = 0;
  ctx.current_file_name = "TMP.FIL";
  int file = 0;
  if (open_file(ctx, kOpenBytes, "TMP.FIL", file)) {
    const int64_t length = file_length(ctx, file);
    std::string line, block;
    for (int64_t position = 1; position <= length; position += static_cast<int64_t>(block.size())) {
      if (!read_at(ctx, file, position, kReadBlock, block) || block.empty()) break;
      for (char c : block) {
        if (c == 0 || c == '\n' || c == 26) continue;
        line.push_back(c);
        if (c == '\r') {
          send_text(ctx, line, status);
          drain_receive_buffer(ctx);
          line.clear();
          ++lines_sent;
        }
      }
    }
    close_file(ctx, file);
  }
  drain_receive_buffer(ctx);
  send_text(ctx, "/POST\r", status);
  return wait_for_post_echo(ctx, lines_sent) && wait_for_prompt(ctx);
}

void confirm_and_send(Context& ctx, std::string_view file_name, PickedMail& mail) {
  draw_key_guide(ctx);  // the browser's command bar is gone, and its guide with it
  draw_confirmation(ctx, mail);
  std::string key;
  view_mail_text(ctx, mail.body, mail.line_count, key);
  if (key == "ESC" || (missing(mail.destination, kDestinationWidth) && !ask_destination(ctx, mail)) ||
      (missing(mail.subject, kSubjectWidth) && !ask_subject(ctx, mail))) {
    restore_work_area(ctx);
    return;
  }
  write_send_file(ctx, mail.destination, mail.subject, mail.body, mail.line_count);
  if (int result = ask_for_text_entry(ctx); result != kStepOk) {
    message_box(ctx, failed_wait_message(result));
    restore_work_area(ctx);
    return;
  }
  clear_area(ctx, 16, 27, 20, 78, 8, 3);
  draw_window(ctx, 16, 28, 20, 78, 7);
  text_write(ctx.screen, 17, 40, SJ("■■■　送信処理中　■■■"), 18);
  if (post_send_file(ctx)) {
    mark_mail_sent(ctx, file_name, mail.position);
    clear_area(ctx, 16, 27, 20, 78, 8, 3);
    draw_window(ctx, 16, 28, 20, 78, 7);
    text_write(ctx.screen, 17, 40, SJ("送信処理が終了しました。"), 2);
    text_write(ctx.screen, 18, 40, SJ("何かキーを押して下さい。"), 7);
    read_key_name(ctx);
  } else {
    // Refused by the service, or the line dropped on the way.
    message_box(ctx, ctx.line_state > 2000 ? 32 : 15);
  }
  restore_work_area(ctx);
}

void send_one_mail(Context& ctx) {
  for (;;) {
    std::string file_name;
    if (!choose_send_file(ctx, file_name)) {
      restore_work_area(ctx);
      return;
    }
    PickedMail mail;
    int status = 0;
    browse_send_mail_file(ctx, file_name, mail.body, mail.destination, mail.subject, mail.line_count, mail.position,
                          status);
    if (status == kBrowseLeft) return;
    if (status == kBrowseLoaded && mail.line_count > 0) {
      confirm_and_send(ctx, file_name, mail);
      return;
    }
    // The browser came back without a mail (the file could not be read, or
    // it holds none): said so, and the file is asked for again.
    message_box(ctx, 18);
  }
}

}  // namespace pmk
