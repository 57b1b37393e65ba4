// The settings menu of f･4: the communication parameters and the mail register.
#include "shell/frame.h"
#include "shell/mode_codes.h"
#include "shell/modes.h"
#include "ui/draw.h"
#include "ui/platform/sjis.h"
#include "ui/select_menu.h"

namespace pmk {

// Stays in the menu until ESC or a function key sets the next mode. Both leave the loop by break,
// so the f･4 button is always switched off and redrawn at the end.
void run_settings_menu(Context& ctx) {
  ctx.mode_button_active[4] = true;
  draw_mode_buttons(ctx);
  const std::vector<std::string> items = {SJ("通信環境の設定　　　"), SJ("メール管理簿の設定　"), "END"};
  for (;;) {
    // Set on every pass, because an editor returns with a mode code of its own, which would
    // otherwise show in the status row.
    ctx.mode_code = kModeSettings;
    draw_status_row(ctx);
    clear_area(ctx, 0, 0, 0, 0, 0, 4);
    draw_window(ctx, 5, 3, 18, 78, 7);
    int result = 0;
    select_menu(ctx, items, 6, 5, 18, result);
    if (result == 1) {
      ctx.mode_code = kModeConditionSets;
      draw_status_row(ctx);
      edit_condition_sets(ctx);
    } else if (result == 2) {
      ctx.mode_code = kModeMailRegister;
      draw_status_row(ctx);
      edit_mail_register(ctx);
    } else if (result == kMenuHelp) {
      show_help(ctx);
    } else if (result == kMenuEscape) {
      ctx.mode_code = kModeSelection;
      // Function keys are tested last; f･4 itself also leaves, with mode 4000 for the caller to
      // enter again.
      break;
    } else if (const int mode = mode_of_menu_answer(result); mode != kModeSelection) {
      ctx.mode_code = mode;
      break;
    }
    // Whatever ended an editor, the menu is shown again.
  }
  ctx.mode_button_active[4] = false;
  draw_mode_buttons(ctx);
}

}  // namespace pmk
