// Sending one mail: the file question, the pick, the confirmation screen and
// the dialogue with the service's mail menu.
//
// The lines go out as fast as the program writes them and the host echoes
// each one; the echo is drained after every line, but at 2400 bit/s it falls
// behind.  So after "/POST" the service's confirmation line counts only
// once the echo of "/POST" itself has come back (before it, a body line of
// the same words is only echo).  Its prompt counts whenever it comes, for a
// host that echoes "/POST" in a form of its own or not at all: a prompt is a
// "＞" after which the service sends nothing more for a second, so a "＞"
// with text after it on its line (a quoted line of a reply, "＞はじめまして")
// is passed over.
#include "online/send_mail.h"

#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "directory/id_directory.h"
#include "directory/mail_register.h"
#include "mail/mail_browser.h"
#include "mail/mail_file.h"
#include "mail/mail_file_guards.h"
#include "mail/mail_file_question.h"
#include "mail/mail_viewer.h"
#include "online/serial_io.h"
#include "shell/files.h"
#include "shell/frame.h"
#include "shell/message_box.h"
#include "shell/mode_codes.h"
#include "ui/draw.h"
#include "ui/platform/sjis.h"
#include "ui/read_key.h"

namespace pmk {

namespace {

// How long the service may take for each answer.
constexpr int kAnswerSeconds = 15;
// Silence after a "＞" that makes it the service's prompt.
constexpr int kPromptQuietSeconds = 1;
constexpr std::string_view kSendFile = "TMP.FIL";
constexpr int kSendStoppedMessage = 43, kLogDroppedMessage = 44, kDeliveryUnknownMessage = 42;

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

// The file question; false on ESC.
bool choose_send_file(Context& ctx, std::string& chosen) {
  ctx.mode_code = kModeSending;
  draw_status_row(ctx);
  blank_prompt_area(ctx);
  return ask_mail_file_name(ctx, send_file_question(), chosen);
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

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The service's line saying that it has taken the mail ("メールを送信しま
// した。"); never its refusal ("メールは送信されませんでした。").
bool is_confirmation(std::string_view line) {
  return line.find(SJ("送信しました")) != std::string_view::npos &&
         line.find(SJ("送信されませんでした")) == std::string_view::npos;
}

// Whether a text received ends in the service's prompt: "＞" with nothing
// but blanks after it.
bool ends_in_prompt(std::string_view text) { return ends_with(trim_blanks(text), SJ("＞")); }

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

// Whether the mail at the position can take its sending stamp: the file
// opens for writing, has a write bit, and holds a send-mail header of 50
// bytes there.  A file that cannot be opened is reported by the trap.
bool stampable(Context& ctx, std::string_view file_name, int64_t position) {
  ctx.current_file_name = std::string(file_name);
  ctx.last_error = 0;
  int file = 0;
  if (!open_file(ctx, kOpenBytes, file_name, file)) return false;
  struct stat st {};
  bool writable = ::fstat(ctx.files[file].fd, &st) == 0 && (st.st_mode & 0222) != 0;
  std::string header;
  bool header_ok = position >= 1 && read_at(ctx, file, position, kSendHeaderWidth, header) &&
                   header.size() == kSendHeaderWidth && header.compare(0, 3, "#S ") == 0 &&
                   header.find_first_of(std::string_view("\x03\n\r\x1a", 4)) == std::string::npos;
  close_file(ctx, file);
  if (!writable) {
    trap_error(ctx, kErrPermission);  // message 7: the stamp could not be written
    return false;
  }
  return header_ok && ctx.last_error == 0;
}

// TMP.FIL read back whole: true when it holds exactly `expected`.  The
// file's errors are reported by the trap.
bool read_back_send_file(Context& ctx, const std::string& expected) {
  ctx.current_file_name = std::string(kSendFile);
  ctx.last_error = 0;
  int file = 0;
  if (!open_file(ctx, kOpenRead, kSendFile, file)) return false;
  std::string got;
  const int64_t length = file_length(ctx, file);
  bool ok = ctx.last_error == 0 && length == static_cast<int64_t>(expected.size()) &&
            read_at(ctx, file, 1, expected.size(), got) && got == expected;
  close_file(ctx, file);
  return ok && ctx.last_error == 0;
}

// The text as it goes on the line: NUL, LF and the end-of-file mark
// dropped, one line for each CR, the CR kept.
std::vector<std::string> lines_to_send(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == 0 || c == '\n' || c == 26) continue;
    line.push_back(c);
    if (c == '\r') {
      lines.push_back(std::move(line));
      line.clear();
    }
  }
  return lines;
}

}  // namespace

std::string send_file_text(std::string_view destination, std::string_view subject, const DisplayLines& body,
                           int line_count) {
  std::string text = SJ("ＴＯ：") + std::string(destination) + "\r\n";
  text += SJ("ＳＵＢ：") + std::string(subject) + "\r\n";
  for (int k = 1; k <= line_count && k <= kMaxDisplayLines; ++k) text += body[static_cast<size_t>(k)] + "\r\n";
  return text;
}

bool write_send_file(Context& ctx, std::string_view destination, std::string_view subject, const DisplayLines& body,
                     int line_count) {
  const std::string text = send_file_text(destination, subject, body, line_count);
  ctx.current_file_name = std::string(kSendFile);
  ctx.last_error = 0;
  int file = 0;
  if (!open_file(ctx, kOpenWrite, kSendFile, file)) return false;
  bool ok = write_bytes(ctx, file, text) && sync_file(ctx, file);
  close_file(ctx, file);
  return ok && ctx.last_error == 0;
}

int ask_for_text_entry(Context& ctx) {
  int status = 0, result = 0;
  send_text(ctx, "2\r", status);
  std::string text = SJ("本文");
  wait_for_text(ctx, text, kAnswerSeconds, result);
  return result;
}

SendAnswer wait_for_acceptance(Context& ctx, int lines_sent) {
  Clock& clock = *ctx.platform.clock;
  double last_heard = clock.monotonic();
  bool echo_seen = false, answered = false;
  std::string partial;  // a line that has not ended yet
  // The echo of the lines sent and the service's answer; a service that
  // keeps talking beyond that without a prompt cannot hold the program.
  for (int pieces = 0; pieces < 2 * lines_sent + 40; ++pieces) {
    std::string line;
    int result = 0;
    wait_for_text(ctx, line, kPromptQuietSeconds, result);
    const bool ended = result == kStepLineEnded || ctx.line_state <= 2000;
    if (result == kStepOk) {
      std::string whole = partial + line;
      partial.clear();
      last_heard = clock.monotonic();
      if (!echo_seen && ends_text_at_service(whole)) {
        echo_seen = true;
      } else if (echo_seen && is_confirmation(whole)) {
        return SendAnswer::confirmed;
      } else if (echo_seen && !trim_blanks(whole).empty()) {
        answered = true;
      }
    } else if (!line.empty()) {
      // Part of a line, still coming or the prompt.
      partial += line;
      last_heard = clock.monotonic();
    }
    // A prompt followed by the drop of the line is a prompt followed by
    // silence; any other drop leaves the mail's fate open.
    if (ended) return ends_in_prompt(partial) ? SendAnswer::prompted : SendAnswer::line_ended;
    if (result == kStepOk || !line.empty()) continue;
    // A second without a byte: a line that ends in "＞" is the prompt.
    if (ends_in_prompt(partial)) return SendAnswer::prompted;
    if (clock.monotonic() - last_heard >= kAnswerSeconds)
      return echo_seen && answered ? SendAnswer::refused : SendAnswer::unknown;
    --pieces;  // a quiet second is no piece of text
  }
  return SendAnswer::unknown;
}

SendAnswer post_send_text(Context& ctx, const std::vector<std::string>& lines) {
  int status = 0;
  for (const std::string& line : lines) {
    if (ctx.line_state <= 2000) return SendAnswer::line_ended_before_post;
    send_text(ctx, line, status);
    drain_receive_buffer(ctx);
  }
  drain_receive_buffer(ctx);
  if (ctx.line_state <= 2000) return SendAnswer::line_ended_before_post;
  send_text(ctx, "/POST\r", status);
  return wait_for_acceptance(ctx, static_cast<int>(lines.size()) + 1);
}

void confirm_and_send(Context& ctx, std::string_view file_name, PickedMail& mail) {
  // The stamp goes only to the mail picked: its header as it is now.
  const std::string creation_stamp = send_mail_creation_stamp(ctx, file_name, mail.position);
  draw_key_guide(ctx);  // the browser's command bar is gone, and its guide with it
  draw_confirmation(ctx, mail);
  std::string key;
  view_mail_text(ctx, mail.body, mail.line_count, key);
  if (key == "ESC" || (missing(mail.destination, kDestinationWidth) && !ask_destination(ctx, mail)) ||
      (missing(mail.subject, kSubjectWidth) && !ask_subject(ctx, mail))) {
    restore_work_area(ctx);
    return;
  }
  // Nothing goes on the line unless all of it can: TMP.FIL written and
  // read back whole, no line in it that would end the text early, and the
  // mail's file ready for its stamp.  What is sent is the text read back.
  const std::string text = send_file_text(mail.destination, mail.subject, mail.body, mail.line_count);
  if (!write_send_file(ctx, mail.destination, mail.subject, mail.body, mail.line_count) ||
      !read_back_send_file(ctx, text)) {
    message_box(ctx, kSendStoppedMessage);
    restore_work_area(ctx);
    return;
  }
  const std::vector<std::string> lines = lines_to_send(text);
  for (size_t k = 2; k < lines.size(); ++k) {
    if (ends_text_at_service(std::string_view(lines[k]).substr(0, lines[k].size() - 1))) {
      report_end_of_text_line(ctx, static_cast<int>(k) - 1);
      restore_work_area(ctx);
      return;
    }
  }
  if (!stampable(ctx, file_name, mail.position)) {
    message_box(ctx, kSendStoppedMessage);
    restore_work_area(ctx);
    return;
  }
  // From "2" on, a failure of the log must neither close a file nor stop
  // the send halfway: it is told when the service has answered.
  const bool deferred = ctx.defer_log_report;
  ctx.defer_log_report = true;
  auto report_log = [&] {
    ctx.defer_log_report = deferred;
    if (ctx.log_failed_unreported && !deferred) {
      ctx.log_failed_unreported = false;
      message_box(ctx, kLogDroppedMessage);
    }
  };
  if (int result = ask_for_text_entry(ctx); result != kStepOk) {
    report_log();
    message_box(ctx, failed_wait_message(result));  // 90, or 15 when the line dropped
    restore_work_area(ctx);
    return;
  }
  clear_area(ctx, 16, 27, 20, 78, 8, 3);
  draw_window(ctx, 16, 28, 20, 78, 7);
  text_write(ctx.screen, 17, 40, SJ("■■■　送信処理中　■■■"), 18);
  const SendAnswer answer = post_send_text(ctx, lines);
  const bool accepted = answer == SendAnswer::confirmed || answer == SendAnswer::prompted;
  if (accepted) {
    // Stamped at once: the service holds the mail from now on.
    mark_mail_sent(ctx, file_name, mail.position, creation_stamp);
    // Its prompt is still to come after the confirmation.
    if (answer == SendAnswer::confirmed) wait_for_prompt(ctx);
  }
  report_log();
  if (accepted) {
    clear_area(ctx, 16, 27, 20, 78, 8, 3);
    draw_window(ctx, 16, 28, 20, 78, 7);
    text_write(ctx.screen, 17, 40, SJ("送信処理が終了しました。"), 2);
    text_write(ctx.screen, 18, 40, SJ("何かキーを押して下さい。"), 7);
    read_key_name(ctx);
  } else {
    switch (answer) {
      case SendAnswer::refused:
        message_box(ctx, kMessageBadAddress);
        break;
      case SendAnswer::line_ended_before_post:
        message_box(ctx, kMessageNotConnected);  // "/POST" never went: the service has no mail
        break;
      case SendAnswer::line_ended:
        message_box(ctx, kMessageNotConnected);
        message_box(ctx, kDeliveryUnknownMessage);  // "/POST" went: it may hold the mail
        break;
      default:
        message_box(ctx, kDeliveryUnknownMessage);
        break;
    }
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
    message_box(ctx, kMessageNoData);
  }
}

}  // namespace pmk
