// Screens that are not built yet.  Each says so in a box and returns to where
// it was entered from; the real screen replaces its entry here.
#include "directory/mail_register.h"
#include "shell/events.h"
#include "shell/modes.h"
#include "ui/draw.h"
#include "ui/platform/sjis.h"
#include "ui/read_key.h"

namespace pmk {

void show_not_built(Context& ctx, std::string_view what) {
  clear_area(ctx, 8, 20, 13, 62, 8, 3);
  draw_window(ctx, 8, 20, 13, 62, 7);
  text_write(ctx.screen, 9, 22, what, ctx.body_colour);
  text_write(ctx.screen, 10, 22, SJ("この機能はまだ組み込まれていません。"), ctx.body_colour);
  text_write(ctx.screen, 11, 22, SJ("何かキーを押して下さい。"), ctx.prompt_colour);
  read_key_name(ctx);
  clear_area(ctx, 8, 20, 13, 62, 8, 3);
}

void run_local_menu(Context& ctx) {
  show_not_built(ctx, SJ("ローカル処理"));
  ctx.mode_code = 0;
}

void edit_mail_register(Context& ctx) { show_not_built(ctx, SJ("メール管理簿の設定")); }

// Until the register screens exist the picker behaves as for a register
// without an entry of the kind: nothing shown, the outputs untouched.
void pick_mail_file(Context&, std::string_view, std::string&, std::string&) {}

}  // namespace pmk
