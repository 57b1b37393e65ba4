// Saving a downloaded mail: after the viewer, "RET" asks for the mail file
// and appends the work file RECWK.FIL to it as one new mail; any other key
// leaves everything as it is.
//
// The question offers RECMAIL.FIL for an empty entry, and HELP opens the
// register picker on the received-mail files; a picked file becomes the
// default for an empty entry, and a name typed afterwards wins over it.
// Nothing of the program's own is added to the mail.  The work area is
// restored whatever happened.
#include <string>

#include "directory/mail_register.h"
#include "mail/mail_file.h"
#include "mail/mail_file_guards.h"
#include "online/mail_service.h"
#include "ui/draw.h"
#include "ui/platform/sjis.h"
#include "ui/read_key.h"

namespace pmk {

namespace {

constexpr std::string_view kReceivedMailFile = "RECMAIL.FIL";

void open_box(Context& ctx) {
  clear_area(ctx, 16, 27, 20, 78, 8, 3);
  draw_window(ctx, 16, 28, 20, 78, 7);
}

// Asks for the mail file; false when the user gave up with ESC.
bool ask_file_name(Context& ctx, std::string& chosen) {
  Screen& s = ctx.screen;
  open_box(ctx);
  text_write(s, 16, 28, SJ("メールを保存するファイル名を指定して下さい。"), ctx.prompt_colour);
  text_write(s, 18, 28, SJ("省略するとメール保存ファイル"), 2);
  text_write(s, 19, 28, SJ("へ書き込みます。"), 2);
  draw_label(ctx, 17, 29, 20, std::string(20, ' '), 0, 9);
  draw_label(ctx, 17, 51, 4, "HELP", 0, 6);
  text_write(s, 17, 56, SJ(": メール管理簿表示"), 7);
  std::string picked, typed;
  chosen.clear();
  while (chosen.empty()) {
    int position = 0;
    std::string key;
    read_key(ctx, 17, 29, position, ctx.body_colour, 21, typed, key);
    if (key == "RET") {
      chosen = !typed.empty() ? typed : !picked.empty() ? picked : std::string(kReceivedMailFile);
      // RECWK.FIL appended to itself, or TMP.FIL emptied by the next print.
      if (refuse_work_file(ctx, chosen)) chosen.clear();
    } else if (key == "HELP") {
      std::string name, status;
      pick_mail_file(ctx, "R", name, status);
      if (status == "0" && !is_blank(name)) {
        picked = trim_blanks(name);
        // The field shows the picked file; what was typed before is gone.
        typed.clear();
        text_write(s, 17, 29, std::string(20, ' '), ctx.body_colour);
        text_write(s, 17, 29, cut_width(picked, 20), ctx.body_colour);
      }
    } else if (key == "ESC") {
      return false;
    }
  }
  return true;
}

// Gives the work area back: the rows of the screens above, and the frame's
// edges beside them.
void restore_work_area(Context& ctx) {
  clear_area(ctx, 4, 1, 18, 80, 8, 1);
  fill_rect(ctx.screen, 0, 80, 639, 298, 8);
  draw_line(ctx.screen, 0, 80, 0, 298, 15);
  draw_line(ctx.screen, 639, 80, 639, 298, 15);
}

}  // namespace

void save_downloaded_mail(Context& ctx, std::string_view key) {
  std::string chosen;
  if (key == "RET" && ask_file_name(ctx, chosen)) {
    open_box(ctx);
    text_write(ctx.screen, 17, 40, SJ("■■■　保存処理中　■■■"), 2);
    // A file that cannot be written has been reported by the error trap;
    // it is not followed by the report of a save that did not happen.
    ctx.last_error = 0;
    append_mail_file(ctx, kDownloadFile, chosen);
    if (ctx.last_error == 0) {
      open_box(ctx);
      text_write(ctx.screen, 17, 40, SJ("保存処理が終了しました。"), 2);
      text_write(ctx.screen, 18, 40, SJ("何かキーを押して下さい。"), 7);
      read_key_name(ctx);
    }
    clear_area(ctx, 16, 27, 20, 78, 8, 3);
  }
  restore_work_area(ctx);
}

}  // namespace pmk
