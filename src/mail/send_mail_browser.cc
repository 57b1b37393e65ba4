// The send-mail browser: a send-mail file as a list, newest first, from which
// the user picks the mail the editor starts from or the one to be sent.
//
// The picked mail is loaded into the caller's buffers and the browser
// returns; the status tells the caller what happened (a mail loaded, a new
// mail wanted, the user left, the file unreadable).  In local processing
// the command bar also offers a new mail, copying, deleting and printing
// the list; while online only another order.  Unsent mails are listed in
// colour code 20.
#include "mail/mail_browser.h"
#include "mail/mail_file.h"
#include "mail/mail_file_question.h"
#include "mail/mail_list_screen.h"
#include "mail/mail_loaders.h"
#include "shell/mode_codes.h"
#include "ui/command_bar.h"
#include "ui/draw.h"
#include "ui/platform/sjis.h"

namespace pmk {

namespace {

// Gives the work area back as the callers expect it: rows 4 to 18 blank
// over the grey work area between its two white edges.
void restore_work_area(Context& ctx) {
  Screen& s = ctx.screen;
  clear_area(ctx, 16, 27, 20, 78, 8, 1);
  clear_area(ctx, 4, 1, 18, 80, 8, 1);
  fill_rect(s, 0, 80, 639, 298, 8);
  draw_line(s, 0, 80, 0, 298, 15);
  draw_line(s, 639, 80, 639, 298, 15);
}

void copy_send_mail(Context& ctx, const MailList& list) {
  const MailPosition* e = list.current();
  if (!e) return;
  clear_area(ctx, 16, 27, 20, 78, 8, 3);
  std::string target;
  if (ask_mail_file_name(ctx, copy_target_question('S'), target)) {
    clear_area(ctx, 16, 27, 20, 78, 8, 3);
    draw_window(ctx, 16, 28, 20, 78, 7);
    text_write(ctx.screen, 17, 40, SJ("■■■　保存処理中　■■■"), 21);
    copy_mail(ctx, list.file_name, e->start_position, target);
  }
  clear_area(ctx, 16, 27, 20, 78, 8, 1);
}

}  // namespace

void browse_send_mail_file(Context& ctx, std::string_view file_name, DisplayLines& body, std::string& destination,
                           std::string& subject, int& line_count, int64_t& position, int& status) {
  const bool local = ctx.mode_code >= kModeLocal;
  MailList list;
  list.kind = MailListKind::send;
  list.file_name = std::string(file_name);
  if (local) {
    list.commands = {SJ("新規作成(N)"), SJ("複写(C)"), SJ("削除(D)"), SJ("表示順変更(S)"), SJ("印刷(P)")};
  } else {
    list.commands = {SJ("表示順変更(S)")};
  }
  show_prompt(ctx, kPromptLoading);
  if (index_mail_list(ctx, list) == kIndexCannotOpen) {
    clear_area(ctx, 0, 0, 0, 0, 0, 4);
    status = kBrowseOpenFailed;
    return;
  }
  if (list.entries.empty()) {
    line_count = 0;
    clear_area(ctx, 0, 0, 0, 0, 0, 4);
    status = kBrowseLoaded;
    return;
  }
  draw_mail_list(ctx, list);
  for (;;) {
    const std::string key = select_mail(ctx, list, false);
    if (key == "ESC") {
      restore_work_area(ctx);
      status = kBrowseLeft;
      return;
    }
    if (key == "RET") {
      // The list may have been read anew (and emptied) by a file changed
      // under it.
      if (!list.current() || !current_mail_is_listed(ctx, list)) continue;
      const MailPosition& e = *list.current();
      int result = load_send_mail(ctx, list.file_name, e.start_position, body, destination, subject, line_count);
      restore_work_area(ctx);
      if (result != 0) {
        status = kBrowseOpenFailed;
        return;
      }
      position = e.start_position;
      status = kBrowseLoaded;
      return;
    }
    // HOME: the command bar.
    std::string hot_key, ending_key;
    command_bar(ctx, list.commands, static_cast<int>(list.commands.size()), 1, hot_key, ending_key);
    if (ending_key != "RET") continue;
    if (hot_key == "S") {
      change_mail_list_order(ctx, list);
    } else if (!local) {
      continue;
    } else if (hot_key == "N") {
      destination.assign(kDestinationWidth, ' ');
      subject.assign(kSubjectWidth, ' ');
      restore_work_area(ctx);
      status = kBrowseNewMail;
      return;
    } else if (hot_key == "C") {
      if (!current_mail_is_listed(ctx, list)) continue;
      copy_send_mail(ctx, list);
      pager_home(list.page);
      draw_mail_list(ctx, list);
    } else if (hot_key == "D") {
      delete_current_mail(ctx, list);
      if (list.entries.empty()) {
        line_count = 0;
        clear_area(ctx, 0, 0, 0, 0, 0, 4);
        status = kBrowseLoaded;
        return;
      }
    } else if (hot_key == "P") {
      print_current_list(ctx, list);
    }
  }
}

}  // namespace pmk
