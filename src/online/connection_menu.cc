#include "online/connection_menu.h"

#include <string>
#include <vector>

#include "online/host_login.h"
#include "online/mail_service.h"
#include "online/modem.h"
#include "online/progress.h"
#include "online/serial_io.h"
#include "settings/condition_sets.h"
#include "shell/files.h"
#include "shell/frame.h"
#include "shell/message_box.h"
#include "shell/mode_codes.h"
#include "shell/modes.h"
#include "ui/draw.h"
#include "ui/platform/sjis.h"
#include "ui/read_key.h"
#include "ui/select_menu.h"

namespace pmk {

namespace {

bool connected(const Context& ctx) { return ctx.line_state > 2000; }

void set_mode(Context& ctx, int mode_code) {
  ctx.mode_code = mode_code;
  draw_status_row(ctx);
}

void clear_right_panel(Context& ctx) {
  clear_area(ctx, 5, 50, 18, 78, 8, 3);
  draw_window(ctx, 5, 50, 11, 78, 7);
}

// One question of the right-hand panel.  Returns false on ESC.
bool ask_value(Context& ctx, std::string_view label, int length, bool mask, std::string_view extra,
               std::string& value) {
  clear_right_panel(ctx);
  draw_label(ctx, 6, 51, 8, label, 0, 8);
  text_write(ctx.screen, 6, 60, SJ("を入力して下さい。"), ctx.body_colour);
  draw_window(ctx, 8, 51, 9, 51 + length, 9);
  if (!extra.empty()) text_write(ctx.screen, 8, 54, extra, 2);
  int position = 0;
  std::string key;
  value.clear();
  read_key(ctx, 8, 51, position, 0, length, value, key, mask);
  return key != "ESC";
}

// Asks for a text until one is typed (message 14 for an empty entry).
bool ask_text(Context& ctx, std::string_view label, int length, bool mask, std::string& value) {
  for (;;) {
    if (!ask_value(ctx, label, length, mask, {}, value)) return false;
    if (!value.empty()) return true;
    message_box(ctx, 14);
  }
}

}  // namespace

void choose_condition_set(Context& ctx, std::string& key) {
  key.clear();
  clear_area(ctx, 5, 2, 18, 78, 8, 3);
  draw_window(ctx, 5, 3, 11, 48, 7);
  draw_label(ctx, 5, 3, 20, SJ("ｱｸｾｽﾎﾟｲﾝﾄ名称 "), 0, 8);
  draw_label(ctx, 5, 24, 15, SJ(" ｱｸｾｽﾎﾟｲﾝﾄ番号"), 0, 8);
  draw_label(ctx, 5, 40, 8, SJ("通信速度"), 0, 8);

  ConditionSets sets{};
  int count = read_condition_sets(ctx, sets);
  for (int i = 1; i <= count; ++i) {
    const ConditionSet& set = sets[i - 1];
    text_write(ctx.screen, 5 + i, 3, set.access_point_name, ctx.body_colour);
    text_write(ctx.screen, 5 + i, 26, set.telephone_number, ctx.body_colour);
    if (set.speed_flag == 1) text_write(ctx.screen, 5 + i, 42, "2400", ctx.body_colour);
  }

  clear_right_panel(ctx);
  draw_label(ctx, 6, 51, 2, SJ("↓"), 0, 8);
  draw_label(ctx, 6, 55, 2, SJ("↑"), 0, 8);
  text_write(ctx.screen, 6, 58, SJ("で選択し <ﾘﾀｰﾝ> キー"), ctx.body_colour);
  text_write(ctx.screen, 7, 51, SJ("を押して下さい。"), ctx.body_colour);

  int k = 1;
  for (;;) {
    paint_bar(ctx, 5 + k, 3, 45, 10, 20);
    std::string name = read_key_name(ctx);
    paint_bar(ctx, 5 + k, 3, 45, 15, 20);
    if (name == "UP") {
      k = k == 1 ? kConditionSetCount : k - 1;
    } else if (name == "DW") {
      k = k == kConditionSetCount ? 1 : k + 1;
    } else if (name == "RET") {
      paint_bar(ctx, 5 + k, 3, 45, 13, 20);
      break;
    } else if (name == "ESC") {
      key = "ESC";
      return;
    }
  }

  // What the set holds is taken as it stands (texts with their trailing
  // blanks); what it lacks is asked for, for this connection only.
  const ConditionSet& set = sets[k - 1];
  ConnectionParameters p;
  p.access_point_name = set.access_point_name;
  p.line_type = set.line_type;
  p.telephone_number = set.telephone_number;
  p.speed_flag = 1;
  p.user_id = set.user_id;
  p.password = set.password;
  std::string value;
  while (p.line_type == 0) {
    if (!ask_value(ctx, SJ("回線種別"), 2, false, SJ("1:ﾀﾞｲﾔﾙ 2:ﾌﾟｯｼｭ"), value)) {
      key = "ESC";
      return;
    }
    long n = decimal_value(value);
    if (n == 1 || n == 2) {
      p.line_type = static_cast<int>(n);
    } else {
      message_box(ctx, 11);
    }
  }
  if (is_blank(p.telephone_number)) {
    if (!ask_text(ctx, SJ("電話番号"), 15, false, value)) {
      key = "ESC";
      return;
    }
    p.telephone_number = value;
  }
  if (is_blank(p.user_id)) {
    if (!ask_text(ctx, SJ("User-ID "), 9, false, value)) {
      key = "ESC";
      return;
    }
    p.user_id = value;
  }
  if (is_blank(p.password)) {
    if (!ask_text(ctx, SJ("Password"), 9, true, value)) {
      key = "ESC";
      return;
    }
    p.password = value;
  }
  ctx.connection = p;

  clear_right_panel(ctx);
  paint_bar(ctx, 7, 58, 10, 5, 20);
  show_cursor(ctx.screen, false);
  text_write(ctx.screen, 7, 56, SJ("  接続処理中  "), 25);
  key = "RET";
}

void connect_to_service(Context& ctx) {
  for (int& stage : ctx.progress_stages) stage = 0;
  ctx.progress_drawn = false;
  draw_progress(ctx);
  ctx.progress_drawn = true;
  ctx.progress_stages[1] = 1;
  draw_progress(ctx);

  int result = 0;
  setup_modem(ctx, result);
  ctx.progress_stages[1] = result == kStepOk ? 2 : 9;
  draw_progress(ctx);
  if (result != kStepOk) {
    set_mode(ctx, kModeMenu);
    return;
  }
  dial_access_point(ctx, result);
  if (result != kStepOk) {
    set_mode(ctx, kModeMenu);
    return;
  }
  login_to_host(ctx, result);
  if (result != kStepOk) {
    set_mode(ctx, kModeMenu);
    return;
  }
}

// How long the log-out waits for the modem's report after the line itself
// told that the connection ended.
constexpr int kModemReportSeconds = 2;

void log_out(Context& ctx) {
  struct Step {
    const char* send;
    const char* awaited;
  };
  // Log off the service, wait for the network's host prompt and its "*",
  // leave the network, and wait for the modem to report the line dropped.
  // A line that drops on the way has done what the log-out asked for.
  constexpr Step kSteps[] = {{"BYE\r", "HOST NAME?"}, {nullptr, "*"}, {"OFF\r", "NO CARRIER"}};
  for (const Step& step : kSteps) {
    int status = 0, result = 0;
    if (step.send) send_text(ctx, step.send, status);
    std::string awaited = step.awaited;
    wait_for_text(ctx, awaited, 15, result);
    if (result == kStepLineEnded) {
      // The modem reports the lost carrier a moment after it; the report
      // goes to the log with what came before it.
      std::string report = "NO CARRIER";
      wait_for_text(ctx, report, kModemReportSeconds, result);
      drain_receive_buffer(ctx);
      break;
    }
    if (result != kStepOk) {
      message_box(ctx, kMessageTimeout);
      return;
    }
    // The network asks for a host again: the host's session is over, and
    // the modem's report may come from here on.
    ctx.logged_in_to_host = false;
  }
  ctx.line_state = 0;
  ctx.logged_in_to_host = false;
  set_mode(ctx, kModeMenu);
}

void run_menu_mode(Context& ctx) {
  set_scroll_region(ctx.screen, 1, kTextRows);
  ctx.mode_code = kModeMenu;
  const std::vector<std::string> items = {SJ("NIFTY-Serve接続 "), SJ("電子メール管理　"), SJ("ターミナルモード"),
                                          SJ("ログアウト      "), "END"};
  for (;;) {
    draw_status_row(ctx);
    clear_area(ctx, 5, 1, 18, 78, 8, 3);
    draw_window(ctx, 5, 3, 18, 78, 7);
    int answer = 0;
    select_menu(ctx, items, 6, 5, 16, answer);
    // What the line brought while the menu was shown is logged, and a
    // connection that ended meanwhile (the modem's "NO CARRIER", a closed
    // link) is known before a choice that depends on it.
    if (connected(ctx) && (answer == 1 || answer == 2 || answer == 4)) drain_receive_buffer(ctx);
    switch (answer) {
      case 1:
        if (connected(ctx)) {
          message_box(ctx, 10);
        } else {
          set_mode(ctx, kModeConnecting);
          std::string key;
          choose_condition_set(ctx, key);
          if (key == "ESC") {
            ctx.mode_code = kModeMenu;
          } else {
            connect_to_service(ctx);
          }
        }
        break;
      case 2:
        if (!connected(ctx)) {
          message_box(ctx, kMessageNotConnected);
        } else {
          int result = 0;
          run_mail_service(ctx, result);
          // A function key pressed in the mail service leaves for its mode.
          if (ctx.mode_code == kModeTerminal || ctx.mode_code == kModeLocal || ctx.mode_code == kModeSettings ||
              ctx.mode_code == kModeExit)
            return;
        }
        break;
      case 3:
      case kMenuF1:
        ctx.mode_code = kModeTerminal;
        return;
      case 4:
        if (!connected(ctx)) {
          // A call dialled by hand in terminal mode is logged out there.
          message_box(ctx, ctx.modem_online_by_hand ? 94 : kMessageNotConnected);
        } else {
          log_out(ctx);
        }
        break;
      case kMenuF2:
        return;
      case kMenuF3:
      case kMenuF4:
      case kMenuF5:
        ctx.mode_code = mode_of_menu_answer(answer);
        return;
      case kMenuEscape:
        ctx.mode_code = kModeSelection;
        return;
      case kMenuHelp:
        show_help(ctx);
        break;
      default:
        break;
    }
  }
}

}  // namespace pmk
