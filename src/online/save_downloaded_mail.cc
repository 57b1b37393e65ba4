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
#include "mail/mail_file_question.h"
#include "online/mail_service.h"
#include "ui/draw.h"
#include "ui/platform/sjis.h"
#include "ui/read_key.h"

namespace pmk {

namespace {

void open_box(Context& ctx) {
  clear_area(ctx, 16, 27, 20, 78, 8, 3);
  draw_window(ctx, 16, 28, 20, 78, 7);
}

// Asks for the mail file; false when the user gave up with ESC.
bool ask_file_name(Context& ctx, std::string& chosen) {
  clear_area(ctx, 16, 27, 20, 78, 8, 3);
  return ask_mail_file_name(ctx, save_file_question(), chosen);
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
