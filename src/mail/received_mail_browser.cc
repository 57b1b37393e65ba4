// The received-mail browser, item 2 of the local menu: asks for a
// received-mail file (RECMAIL.FIL when none is named), lists its mails
// newest first, and shows a picked mail in the viewer, where it can be
// printed or answered (the reply opens the send-mail editor).  The list also offers copying a mail to another file,
// deleting, another order and printing the list; f･1 and f･5 leave local processing.
//
// A copy goes through the scratch file TMP.FIL: the mail's bytes are
// written there and then appended to the target as a new mail.
#include <algorithm>
#include <filesystem>

#include "directory/mail_register.h"
#include "mail/mail_browser.h"
#include "mail/mail_file.h"
#include "mail/mail_file_guards.h"
#include "mail/mail_file_question.h"
#include "mail/mail_list_screen.h"
#include "mail/mail_loaders.h"
#include "mail/mail_scan.h"
#include "mail/mail_viewer.h"
#include "mail/printing.h"
#include "mail/reply.h"
#include "mail/send_mail_editor.h"
#include "shell/files.h"
#include "shell/frame.h"
#include "shell/message_box.h"
#include "shell/mode_codes.h"
#include "ui/command_bar.h"
#include "ui/draw.h"
#include "ui/platform/sjis.h"
#include "ui/read_key.h"

namespace pmk {

namespace {

constexpr std::string_view kScratchFile = "TMP.FIL";

// The file question.  False after ESC.
bool choose_received_file(Context& ctx, std::string& chosen) {
  return ask_mail_file_name(ctx, browse_file_question(), chosen);
}

// Writes the mail at the position, up to its ETX or the end of the file,
// into TMP.FIL (emptied first).  False when a file could not be opened.
bool write_mail_to_scratch(Context& ctx, std::string_view file_name, int64_t position) {
  int source = 0, scratch = 0;
  ctx.current_file_name = std::string(file_name);
  if (!open_file(ctx, kOpenRead, file_name, source)) return false;
  ctx.current_file_name = std::string(kScratchFile);
  if (!open_file(ctx, kOpenWrite, kScratchFile, scratch)) {
    close_file(ctx, source);
    return false;
  }
  FileWindow w;
  open_window(w, ctx, source, file_length(ctx, source));
  const int64_t end = find_first_of(w, position, w.end, "\x03");
  bool ok = !w.failed;
  for (int64_t at = position; ok && at < end;) {
    size_t avail = 0;
    const char* p = window_at(w, at, 1, avail);
    if (!p || avail == 0) break;
    size_t n = std::min(avail, static_cast<size_t>(end - at));
    ok = write_bytes(ctx, scratch, std::string_view(p, n));
    at += static_cast<int64_t>(n);
  }
  if (w.failed) ok = false;
  close_file(ctx, scratch);
  close_file(ctx, source);
  return ok;
}

void copy_received_mail(Context& ctx, const MailList& list) {
  const MailPosition* e = list.current();
  if (!e) return;
  clear_area(ctx, 16, 27, 20, 78, 8, 1);
  std::string target;
  if (!ask_mail_file_name(ctx, copy_target_question('R'), target)) return;
  show_prompt(ctx, kPromptCopying);
  // Emptying TMP.FIL would destroy the browsed file when that is TMP.FIL
  // itself: the mail is then copied straight from it.
  std::error_code ec;
  if (std::filesystem::equivalent(list.file_name, kScratchFile, ec)) {
    copy_mail(ctx, list.file_name, e->start_position, target);
    return;
  }
  // A failed scratch copy leaves TMP.FIL incomplete: nothing is appended.
  if (write_mail_to_scratch(ctx, list.file_name, e->start_position)) append_mail_file(ctx, kScratchFile, target);
}

// The viewer loop for the mail under the bar, with printing and replying
// on its bar.  True when the user replied: the send-mail editor has been
// run on the reply.
bool view_received_mail(Context& ctx, const MailList& list) {
  const MailPosition* e = list.current();
  if (!e) return false;
  show_prompt(ctx, kPromptLoading);
  DisplayLines lines;
  int line_count = 0;
  load_received_mail(ctx, list.file_name, e->start_position, lines, line_count);
  const std::vector<std::string> commands = {SJ("印刷(P)"), SJ("返信(R)")};
  const int count = static_cast<int>(commands.size());
  for (;;) {
    show_prompt(ctx, kPromptAnyKey);
    std::string hot_key, ending_key, key;
    command_bar(ctx, commands, count, 0, hot_key, ending_key);
    view_mail_text(ctx, lines, line_count, key);
    if (key != "HOME") return false;
    command_bar(ctx, commands, count, 1, hot_key, ending_key);
    if (ending_key != "RET") continue;
    if (hot_key == "P") print_display_lines(ctx, lines, line_count);
    if (hot_key == "R") {
      clear_area(ctx, 0, 0, 0, 0, 0, 4);  // the viewer goes: the editor's screen is its own
      run_send_mail_editor(ctx, build_reply(lines, line_count));
      return true;
    }
  }
}

}  // namespace

void browse_received_mail_file(Context& ctx) {
  ctx.mode_code = kModeReceivedBrowser;
  draw_status_row(ctx);
  MailList list;
  list.kind = MailListKind::received;
  list.commands = {SJ("複写(C)"), SJ("削除(D)"), SJ("表示順変更(S)"), SJ("印刷(P)")};
  int code = kIndexCannotOpen;
  // A file that opens for reading but not for the index (a directory, a
  // file without write access) has been reported by the trap: the
  // question comes back.
  while (code == kIndexCannotOpen) {
    if (!choose_received_file(ctx, list.file_name)) return;
    show_prompt(ctx, kPromptSearching);
    code = index_mail_list(ctx, list);
  }
  if (code == kIndexEmptyFile) {
    message_box(ctx, kMessageNoData);
    return;
  }
  draw_mail_list(ctx, list);
  for (;;) {
    const std::string key = select_mail(ctx, list, true);
    if (key == "ESC") return;
    if (key == "F1" || key == "F5") {
      ctx.mode_code = key == "F1" ? kModeTerminal : kModeExit;
      return;
    }
    if (key == "RET") {
      if (!list.current() || !current_mail_is_listed(ctx, list)) continue;
      const int top = list.page.top, cursor = list.page.cursor;
      const bool replied = view_received_mail(ctx, list);
      clear_area(ctx, 0, 0, 0, 0, 0, 4);
      if (replied) {
        // Back from the editor: the browser's own status row, and the list
        // at the mail that was answered, in the order it had.
        ctx.mode_code = kModeReceivedBrowser;
        draw_status_row(ctx);
        list.page.top = top;
        list.page.cursor = cursor;
      } else {
        pager_home(list.page);
      }
      draw_mail_list(ctx, list);
      continue;
    }
    std::string hot_key, ending_key;
    command_bar(ctx, list.commands, static_cast<int>(list.commands.size()), 1, hot_key, ending_key);
    if (ending_key != "RET") continue;
    if (hot_key == "S") {
      change_mail_list_order(ctx, list);
    } else if (hot_key == "C") {
      if (!current_mail_is_listed(ctx, list)) continue;
      copy_received_mail(ctx, list);
      clear_area(ctx, 0, 0, 0, 0, 0, 4);
      pager_home(list.page);
      draw_mail_list(ctx, list);
    } else if (hot_key == "D") {
      delete_current_mail(ctx, list);
    } else if (hot_key == "P") {
      print_current_list(ctx, list);
    }
  }
}

}  // namespace pmk
