// The help panels of the HELP key, one per screen that has one.
#include "shell/mode_codes.h"
#include "shell/modes.h"
#include "ui/draw.h"
#include "ui/platform/sjis.h"
#include "ui/read_key.h"

namespace pmk {

namespace {

// The window of style 9 with its title label on the top row.
void draw_panel(Context& ctx, int top_row, int left_column, int bottom_row, int right_column, int title_column) {
  // The window goes first, since the title label lies on its top row. The label is 28 cells wide,
  // so title_column + 27 must stay within right_column.
  draw_window(ctx, top_row, left_column, bottom_row, right_column, 9);
  draw_label(ctx, top_row, title_column, 28, SJ("    操    作    案    内    "), 7, 2);
}

void write(Context& ctx, int row, int column, std::string_view text, int colour) {
  text_write(ctx.screen, row, column, text, colour);
}

// The five function keys at the mode selection.
void draw_selection_panel(Context& ctx) {
  const int body = ctx.body_colour;
  draw_panel(ctx, 6, 10, 18, 70, 25);
  write(ctx, 7, 12, SJ("ファンクションキーを押して処理を選択します。"), body);
  const std::string keys[5] = {SJ("f･1"), SJ("f･2"), SJ("f･3"), SJ("f･4"), SJ("f･5")};
  // Labels land on rows 8, 10, 12, 14 and 16, the rows where the explanations below begin; moving
  // one means moving the other.
  for (int i = 0; i < 5; ++i) draw_label(ctx, 8 + 2 * i, 14, 3, keys[i], 7, 6);
  write(ctx, 8, 18, SJ("：通常のパソコン通信ソフトと同様にコマンドを入力し、"), body);
  write(ctx, 9, 18, SJ("  パソコン通信を行います。"), body);
  write(ctx, 10, 18, SJ("：ＮＩＦＴＹへの接続、電子メールの送受信をメニューに"), body);
  write(ctx, 11, 18, SJ("  より行います。"), body);
  // Continues row 11 in another colour: the text before it fills columns 18 to 33, so 35 leaves
  // one blank between them.
  write(ctx, 11, 35, SJ("FENICS-ROAD2  2400bps 限定対応"), 4);
  write(ctx, 12, 18, SJ("：ファイルに保存している受信メールの参照、送信メール"), body);
  write(ctx, 13, 18, SJ("  の簡易作成を行います。"), body);
  write(ctx, 14, 18, SJ("：FENICSの電話番号、ＩＤ、パスワード等の設定を行いま"), body);
  write(ctx, 15, 18, SJ("  す。"), body);
  write(ctx, 16, 18, SJ("：プログラムを終了します。"), body);
  write(ctx, 17, 14, SJ("何かキーを押すと処理選択画面に戻ります。"), ctx.prompt_colour);
}

// The frame shared by the three mode menus; the items differ.
void draw_menu_panel(Context& ctx) {
  const int body = ctx.body_colour;
  draw_panel(ctx, 6, 25, 17, 75, 36);
  draw_label(ctx, 7, 26, 2, SJ("↓"), 7, 6);
  draw_label(ctx, 7, 30, 2, SJ("↑"), 7, 6);
  write(ctx, 7, 34, SJ("で処理を選択し <ﾘﾀｰﾝ> キーを押して下さい。"), body);
  // Labels start at column 27, so a width of 16 ends at 42 and leaves room for an explanation from
  // 44. A width of 18 ends at 44, and those menus put the explanation on the row below, from
  // column 29.
  auto item = [&](int row, int width, const std::string& label) { draw_label(ctx, row, 27, width, label, 7, 3); };
  switch (ctx.mode_code) {
    case kModeMenu:
      item(9, 16, SJ("NIFTY-Serve 接続"));
      write(ctx, 9, 44, SJ("：NIFTY-Serveへ接続します。"), body);
      // Starts further left than its neighbours because it is 34 cells long: from column 38 it
      // ends at 71, while from 44 it would reach 77, past the panel's edge at 75.
      write(ctx, 10, 38, SJ("  通信条件設定後に選択して下さい。"), ctx.accent_colour);
      item(11, 16, SJ("電子メール管理"));
      write(ctx, 11, 44, SJ("：メールの受信／保存を行います。"), body);
      write(ctx, 12, 44, SJ("  メールの送信を行います。"), body);
      item(13, 16, SJ("ターミナルモード"));
      write(ctx, 13, 44, SJ("：ターミナルモードに移行します。"), body);
      item(15, 16, SJ("ログアウト    "));
      write(ctx, 15, 44, SJ("：ログアウトし回線を切断します。"), body);
      break;
    case kModeLocal:
      item(8, 18, SJ("簡易送信メール作成"));
      write(ctx, 9, 29, SJ("簡単な送信文書を作成します。"), body);
      // Joins on to the sentence before it, whose 28 cells end at column 56.
      write(ctx, 9, 57, SJ("（最大３００行）"), ctx.prompt_colour);
      item(10, 18, SJ("保存受信メール検索"));
      write(ctx, 11, 29, SJ("指定した保存受信ファイルを参照します。"), body);
      item(12, 18, SJ("ＩＤ情報管理　　　"));
      write(ctx, 13, 29, SJ("Ｕｓｅｒ－ＩＤの保守を行います。　　　"), body);
      item(14, 18, SJ("統合メール検索　　"));
      write(ctx, 15, 29, SJ("指定ＩＤ、日付のメールを検索します。　"), body);
      break;
    case kModeSettings:
      item(9, 18, SJ("通信環境の設定　　"));
      write(ctx, 10, 29, SJ("アクセスポイントの電話番号、通信条件等を設定"), body);
      write(ctx, 11, 29, SJ("します。"), body);
      item(13, 18, SJ("メール管理簿の設定"));
      write(ctx, 14, 29, SJ("統合メール検索時の対象ファイルを設定します。"), body);
      break;
  }
  // Shared by the three menus, so their items must stay above row 16.
  write(ctx, 16, 26, SJ("何かキーを押すと処理選択画面に戻ります。"), ctx.prompt_colour);
}

// The list of condition sets.
void draw_condition_set_panel(Context& ctx) {
  const int body = ctx.body_colour;
  draw_panel(ctx, 12, 3, 18, 57, 15);
  draw_label(ctx, 13, 4, 2, SJ("↓"), 7, 6);
  draw_label(ctx, 13, 8, 2, SJ("↑"), 7, 6);
  write(ctx, 13, 12, SJ("で選択し <ﾘﾀｰﾝ> キーを押して下さい。"), body);
  write(ctx, 15, 5, SJ("条件設定は５種類まで登録可能です。"), body);
  write(ctx, 17, 5, SJ("何かキーを押すと選択画面に戻ります。"), ctx.prompt_colour);
}

}  // namespace

// Draws the panel for the current mode, waits for one key and clears the panel's area. The key's
// name is dropped, so pressing f･1 to close the help does not also start the terminal mode. The
// areas cleared repeat the coordinates given to draw_panel, with an extra column on the left, and
// must be changed together with them.
void show_help(Context& ctx) {
  switch (ctx.mode_code) {
    case kModeSelection:
      draw_selection_panel(ctx);
      read_key_name(ctx);
      clear_area(ctx, 6, 9, 18, 70, 0, 1);
      break;
    case kModeMenu:
    case kModeLocal:
    case kModeSettings:
      draw_menu_panel(ctx);
      read_key_name(ctx);
      clear_area(ctx, 6, 24, 17, 75, 0, 1);
      break;
    case kModeConditionSets:
      draw_condition_set_panel(ctx);
      // Waits before the clearing below; without it the panel would be wiped as soon as it was
      // drawn.
      read_key_name(ctx);
      // The set list above stays and is not redrawn: the panel's block is
      // blanked and painted grey.
      clear_area(ctx, 12, 2, 18, 58, 8, 3);
      break;
    default:
      // No panel here: one key, and the screen is left as it was.
      read_key_name(ctx);
      break;
  }
}

}  // namespace pmk
