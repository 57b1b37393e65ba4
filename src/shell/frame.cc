/*
 * Paints the surroundings that the modes share, working from the state in ctx. draw_frame has to
 * come first: besides clearing the screen it picks the body, prompt and accent colours that the
 * other drawing code reads. draw_status_row takes its text from mode_name and ends by redrawing
 * the key guide, so after a change of ctx.mode_code that one call brings both up to date.
 */
#include "shell/frame.h"

#include <cstdio>

#include "shell/mode_codes.h"
#include "ui/draw.h"
#include "ui/platform/sjis.h"

namespace pmk {

// Names are padded to ten cells, so one written at column 2 covers the previous one up to column
// 11; a new name needs the same width. The result is a reference, hence the static empty string
// for unknown codes.
const std::string& mode_name(int mode_code) {
  static const std::string none;
  switch (mode_code) {
    case kModeSelection:
      return SJ("処理選択　");
    case kModeTerminal:
      return SJ("ﾀｰﾐﾅﾙ ﾓｰﾄﾞ");
    case kModeMenu:
    case kModeLocal:
    case kModeSettings:
      return SJ("ﾒﾆｭｰ 選択 ");
    case kModeConnecting:
      return SJ("接続処理  ");
    case kModeMailService:
      return SJ("ﾒｰﾙ ｻｰﾋﾞｽ ");
    case kModeMailList:
      return SJ("メール一覧");
    case kModeSending:
      return SJ("メール送信");
    case kModeEditor:
      return SJ("メール作成");
    case kModeReceivedBrowser:
      return SJ("メール検索");
    case kModeIdDirectory:
      return SJ("ID情報管理");
    case kModeSearch:
      return SJ("統合検索  ");
    case kModeConditionSets:
      return SJ("通信環境  ");
    case kModeMailRegister:
      return SJ("ﾒｰﾙ管理簿 ");
    default:
      return none;
  }
}

void draw_frame(Context& ctx) {
  Screen& s = ctx.screen;
  clear_text(s);
  reset_clip(s);
  set_standard_palette(s);
  clear_graphics(s);
  if (ctx.alt_palette) {
    set_palette(s, 0, 0xFFF);
    for (int i = 1; i <= 6; ++i) set_palette(s, i, 0x000);
    set_palette(s, 7, 0x0F0);
    set_palette(s, 8, 0x000);
    for (int i = 9; i <= 11; ++i) set_palette(s, i, 0xFF0);
    for (int i = 12; i <= 14; ++i) set_palette(s, i, 0x000);
    set_palette(s, 15, 0x00F);
    fill_rect(s, 0, 383, 639, 399, 8);
    // Entries 1 to 6 now hold the same value as 8, the background fill, so text in the usual
    // colours 1 or 5 would vanish.
    ctx.body_colour = ctx.prompt_colour = ctx.accent_colour = 7;
  } else {
    ctx.body_colour = 0;
    ctx.prompt_colour = 1;
    ctx.accent_colour = 5;
  }
  fill_rect(s, 0, 0, 639, 378, 8);
  fill_rect(s, 0, 0, 639, 18, 15);
  // One pixel smaller on each side than the fill before it, which leaves a border in colour 15.
  fill_rect(s, 1, 1, 638, 17, 8);
  outline_rect(s, 0, 42, 639, 378, 15);
  draw_line(s, 0, 19, 639, 19, 0);
  draw_line(s, 0, 41, 639, 41, 0);
  draw_title_bar(ctx);
}

void draw_title_bar(Context& ctx) {
  Screen& s = ctx.screen;
  text_write(s, 1, 2, "Posmikan (1.50)", 7);
  text_write(s, 1, 33, SJ("Ｚｅｐｈｙｒｉｏ"), ctx.accent_colour);
  char date[11];
  format_date(ctx.platform.clock->now(), date);
  text_write(s, 1, 70, date, 7);
}

void draw_mode_buttons(Context& ctx) {
  static const std::string labels[5] = {SJ("f･1 ﾀｰﾐﾅﾙ ﾓｰﾄﾞ"), SJ("f･2 ﾒﾆｭｰ ﾓｰﾄﾞ "), SJ("f･3 ﾛｰｶﾙ 処理 "),
                                        SJ("f･4 環境設定  "), SJ("f･5 終  了    ")};
  // Flags are indexed from 1, labels from 0. Button 1 starts at column 2 and button 5 at 66,
  // ending at 79.
  for (int i = 1; i <= 5; ++i) draw_label(ctx, 2, 16 * i - 14, 14, labels[i - 1], ctx.mode_button_active[i] ? 3 : 0, 8);
}

void draw_status_row(Context& ctx) {
  Screen& s = ctx.screen;
  draw_window(ctx, 3, 2, 4, 12, ctx.line_state > 2000 ? 10 : 8);
  draw_window(ctx, 3, 13, 4, 80, 8);
  // Wipes the previous mode's texts, such as a longer mail count, before new ones are written.
  text_write(s, 3, 13, std::string(67, ' '), ctx.body_colour);
  text_write(s, 3, 2, mode_name(ctx.mode_code), 7);
  if (ctx.mode_code == kModeMailList) {
    text_write(s, 3, 35, SJ("受信メール数："), 3);
    text_write(s, 3, 49, std::to_string(ctx.waiting_mail_count), 7);
  }
  if (ctx.mode_code >= kModeTerminal && ctx.mode_code < kModeLocal) {
    text_write(s, 3, 13, "SD", 7);
    text_write(s, 3, 20, "RD", 7);
    for (int cx : {128, 184}) {
      // The outline must be closed before the fill starts from its centre.
      draw_circle(s, cx, 50, 7, 0);
      flood_fill(s, cx, 50, 7, 0);
    }
  }
  draw_key_guide(ctx);
}

void draw_key_guide(Context& ctx) {
  Screen& s = ctx.screen;
  text_write(s, 20, 1, std::string(80, ' '), 0);
  text_write(s, 20, 1, "ESC", 14);
  text_write(s, 20, 5, SJ("取消"), 7);
  // This reads the screen, not the mode: the entry depends on what was last written at row 4,
  // column 1.
  if (text_cell(s, 4, 1).colour == 15) {
    text_write(s, 20, 11, "HOME CLR", 14);
    text_write(s, 20, 20, SJ("ｻﾌﾞ ﾒﾆｭｰ"), 7);
  }
  int m = ctx.mode_code;
  if (m == kModeSelection || m == kModeMenu || m == kModeLocal || m == kModeSettings || m == kModeConditionSets) {
    text_write(s, 20, 30, "HELP", 14);
    text_write(s, 20, 35, SJ("操作案内"), 7);
  }
  set_cursor(s, 1, 1);
}

}  // namespace pmk
