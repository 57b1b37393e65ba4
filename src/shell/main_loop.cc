#include "shell/main_loop.h"

#include <cctype>

#include "shell/files.h"
#include "shell/frame.h"
#include "shell/message_box.h"
#include "shell/mode_codes.h"
#include "shell/modes.h"
#include "ui/draw.h"
#include "ui/read_key.h"

namespace pmk {

ModeEntries program_modes() { return {run_terminal_mode, run_menu_mode, run_local_menu, run_settings_menu, show_help}; }

bool command_line_selects_alt_palette(std::span<const std::string> args) {
  std::string line;
  for (const std::string& a : args) {
    if (a.rfind("--", 0) == 0) continue;
    if (!line.empty()) line += ' ';
    line += a;
  }
  for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return line.find("/B") != std::string::npos;
}

std::string mode_key(int m) {
  if (m >= 1000 && m <= 1999) return "F1";
  if (m >= 2000 && m <= 2999) return "F2";
  if (m >= 3000 && m <= 3999) return "F3";
  if (m >= 4000 && m <= 4999) return "F4";
  if (m >= 9000 && m <= 9999) return "F5";
  return {};
}

void start_up(Context& ctx) {
  // 3-6: both planes cleared, the colour set, the frame and the title bar.
  draw_frame(ctx);
  // 7
  ctx.mode_button_active.fill(false);
  draw_key_guide(ctx);
  // 8: the traffic log, open for the whole run.
  ctx.current_file_name = "LOG.FIL";
  int log = 0;
  // It holds all the host's traffic, the user's mail with it: a new log is
  // the user's alone.
  if (open_file(ctx, kOpenBytes, "LOG.FIL", log, 0600)) ctx.log_file = log;
  // 9: the serial line, open for the whole run.
  if (ctx.platform.open_serial_line) {
    ctx.current_file_name = "COM1:";
    int err = ctx.platform.open_serial_line();
    if (err != 0) trap_error(ctx, err);
  }
  // 10
  ctx.mode_code = kModeSelection;
  draw_status_row(ctx);
  ctx.line_state = 0;
}

void main_loop(Context& ctx, const ModeEntries& modes) {
  auto run = [&ctx](const std::function<void(Context&)>& mode) {
    if (mode) mode(ctx);
  };
  for (;;) {
    draw_mode_buttons(ctx);
    clear_area(ctx, 0, 0, 0, 0, 0, 4);
    std::string key = mode_key(ctx.mode_code);
    if (key.empty()) {
      // A code outside the five ranges is no mode to go to: the selection
      // waits for a key instead of going round without one.
      ctx.mode_code = kModeSelection;
      draw_status_row(ctx);
      key = read_key_name(ctx);
    }
    if (key == "F1") {
      run(modes.terminal);
    } else if (key == "F2" || key == "F3") {
      const int flag = key == "F2" ? 2 : 3;
      ctx.mode_button_active[flag] = true;
      draw_mode_buttons(ctx);
      run(key == "F2" ? modes.menu : modes.local);
      ctx.mode_button_active[flag] = false;
      draw_mode_buttons(ctx);
    } else if (key == "F4") {
      run(modes.settings);
    } else if (key == "F5") {
      if (message_box(ctx, 99) == "RET") return;
      ctx.mode_code = kModeSelection;
    } else if (key == "HELP") {
      run(modes.help);
    }
  }
}

int run_posmikan(Context& ctx) {
  start_up(ctx);
  main_loop(ctx, program_modes());
  close_all_files(ctx);
  return 0;
}

}  // namespace pmk
