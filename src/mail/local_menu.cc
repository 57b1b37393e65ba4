// The local processing menu of f･3 and the hand-over to the companion print
// program.  The menu is built afresh on every visit, with the fifth item only
// while the companion flag is set; every chosen screen returns here, except
// that a function key leaves for its mode.
#include "mail/local_menu.h"

#include <cstdlib>
#include <cstring>

#include "directory/id_directory.h"
#include "directory/integrated_search.h"
#include "mail/mail_browser.h"
#include "mail/platform/exec_program.h"
#include "mail/send_mail_editor.h"
#include "online/serial_io.h"
#include "shell/files.h"
#include "shell/frame.h"
#include "shell/message_box.h"
#include "shell/mode_codes.h"
#include "shell/modes.h"
#include "ui/draw.h"
#include "ui/platform/sjis.h"
#include "ui/select_menu.h"

namespace pmk {

std::vector<std::string> companion_settings(const Context& ctx) {
  auto setting = [](const char* name, const std::string& value) { return std::string(name) + "=" + value; };
  return {
      setting("POSMIKAN_COMPANION", ctx.companion_name),
      setting("POSMIKAN_COMPANION_FLAG", std::to_string(ctx.companion_flag)),
      setting("POSMIKAN_MODE_CODE", std::to_string(ctx.mode_code)),
      setting("POSMIKAN_ALT_PALETTE", ctx.alt_palette ? "1" : "0"),
      setting("POSMIKAN_TEXT_COLOURS", std::to_string(ctx.body_colour) + "," + std::to_string(ctx.prompt_colour) + "," +
                                           std::to_string(ctx.accent_colour)),
      setting("POSMIKAN_INSERT_MODE", ctx.insert_mode ? "1" : "0"),
      setting("POSMIKAN_LINE_STATE", std::to_string(ctx.line_state)),
      setting("POSMIKAN_WAITING_MAILS", std::to_string(ctx.waiting_mail_count)),
  };
}

void hand_over_to_companion(Context& ctx) {
  const char* path_list = std::getenv("PATH");
  const std::string path = find_program(ctx.companion_name, path_list ? path_list : "/bin:/usr/bin");
  if (path.empty() || !ctx.platform.run_program) {
    // The error trap knows the companion's name: it clears the flag and
    // shows nothing.
    ctx.current_file_name = ctx.companion_name;
    trap_error(ctx, kErrFileNotFound);
    return;
  }
  // Nothing of this run is left half done: the log gets what it still
  // holds, every file is closed and the terminal is given back before the
  // companion takes the screen.
  flush_log(ctx);
  close_all_files(ctx);
  if (ctx.platform.front) ctx.platform.front->shutdown();
  const int err = ctx.platform.run_program(path, companion_settings(ctx));
  // Back here only when the companion did not take over (or, in tests, has
  // run): the terminal is gone, so this program ends, saying why.
  end_program(ctx, err == 0 ? 0 : 1,
              err == 0 ? std::string()
                       : "posmikan: the companion program " + path + " could not be started: " + std::strerror(err));
}

void run_local_menu(Context& ctx) {
  std::vector<std::string> items = {SJ("簡易送信メール作成　"), SJ("保存受信メール検索　"), SJ("ＩＤ情報管理        "),
                                    SJ("統合メール検索      ")};
  if (ctx.companion_flag == 1) items.push_back(SJ("受信メール印刷"));
  items.push_back("END");
  for (;;) {
    ctx.mode_code = kModeLocal;
    draw_status_row(ctx);
    clear_area(ctx, 0, 0, 0, 0, 0, 4);
    draw_window(ctx, 5, 3, 18, 78, 7);
    int result = 0;
    select_menu(ctx, items, 6, 5, 18, result);
    switch (result) {
      case 1:
        run_send_mail_editor(ctx);
        break;
      case 2:
        browse_received_mail_file(ctx);
        // f･1 and f･5 in the mail list leave local processing at once.
        if (ctx.mode_code == kModeTerminal || ctx.mode_code == kModeExit) return;
        break;
      case 3: {
        ctx.mode_code = kModeIdDirectory;
        draw_status_row(ctx);
        std::string user_id, name, answer;
        id_directory(ctx, user_id, name, IdDirectoryUse::manage, answer);
        break;
      }
      case 4:
        ctx.mode_code = kModeSearch;
        draw_status_row(ctx);
        integrated_search(ctx);
        break;
      case 5:
        if (ctx.line_state > 2000) {
          message_box(ctx, 33);
        } else {
          hand_over_to_companion(ctx);
        }
        break;
      case kMenuEscape:
        ctx.mode_code = kModeSelection;
        return;
      case kMenuHelp:
        show_help(ctx);
        break;
      case kMenuF1:
      case kMenuF2:
      case kMenuF3:
      case kMenuF4:
      case kMenuF5:
        ctx.mode_code = mode_of_menu_answer(result);
        return;
      default:
        break;
    }
  }
}

}  // namespace pmk
