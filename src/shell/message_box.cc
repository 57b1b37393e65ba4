/*
 * Shows a numbered message in a box over the current screen, takes one key and puts the screen
 * back. The texts sit in a table indexed by message number, converted to Shift-JIS once, on first
 * use. Before drawing, the box saves the text cells, pixels, clip, text colour and cursor it is
 * about to disturb; after the key it restores them in turn. The key's name goes back to the
 * caller, who decides what it means.
 */
#include "shell/message_box.h"

#include <cstdio>
#include <vector>

#include "ui/draw.h"
#include "ui/platform/sjis.h"
#include "ui/read_key.h"

namespace pmk {

namespace {

// The number becomes an index into a table of 101 entries, so it must stay within 0 to 100. If a
// number appeared twice, the later text would win.
struct Message {
  int number;
  const char* text;
};

// The texts carry their own half-width and full-width blanks, which place the
// breaks of the 34-byte lines of the box.
constexpr Message kMessages[] = {
    {1, "システムに異常が発生しました。"},
    {2, "通信条件設定ファイル(LPARAM.FIL)  が見つかりません。"},
    {3, "ファイルが見つかりません。"},
    {4, "ディスクの空き領域が不足しています。"},
    {5, "ディスクが準備されていません。"},
    {6, "ディスクが異常です。"},
    {7, "ディスクが書き込み禁止です。"},
    {8, "ファイル名が不適切です。"},
    {10, "ＮＩＦＴＹ－Ｓｅｒｖｅへ接続されています。"},
    {11, "範囲外の数値が入力されました。　　　　"},
    {12, "削除してもよろしいですか？　　　 　　はい：リターン　　　　　　　　　　　中止：ＥＳＣ"},
    {13, "ＩＤ，パスワードが登録されていません。　   ＜ｆ・４　通信条件＞ で設定して下さい。"},
    {14, "省略できません。"},
    {15, "ＮＩＦＴＹと接続されていません。"},
    {16, "USER-IDが誤っています。"},
    {17, "パスワードが誤っています。"},
    {18, "データが存在しません。"},
    {19, "本システムではバイナリメールは受信できません。"},
    {20, "あなた宛のメールはありません。"},
    {30, "表示行数が３００行を越えました。　３００行まで表示します。"},
    {31, "ＩＤは１００件までしか登録できません。"},
    {32, "宛先または題名が誤っています。    ターミナルモードに移行して入力して下さい。"},
    {33, "ＮＩＦＴＹへ接続中は実行できません。"},
    {34, "条件に該当するメールはありません。"},
    {35, "［メール管理簿］が存在しません。  自動作成を行います。"},
    {36, "パス名が見つかりません。"},
    {37, "メールファイルが変更されています。一覧を作り直します。"},
    {38, "メールファイルが変更されています。送信済みの印は付けません。"},
    {41, "本文に /POST だけの行があります。 本文の終わりと見なされ送れません。"},
    {42, "送信の結果が確認できませんでした。送られた可能性があります。        再送の前に届いたか確かめて下さい。"},
    {43, "送信を中止しました。              メールは送信されていません。"},
    {44, "LOG.FIL に書き込めませんでした。  以後の通信は記録されません。"},
    {45, "受信メールのファイルです。        送信用のファイルを指定して下さい。"},
    {46, "送信メールのファイルです。        受信用のファイルを指定して下さい。"},
    {90, "受信待ちタイムアウト発生"},
    {91, "モデムからの応答がありません。　      　　電源を確認して下さい"},
    {92, "モデムからの応答がありません。　    ATｺﾏﾝﾄﾞを確認して下さい           (MODEMSET.SGL)"},
    {93, "話中音が検出されました。"},
    {94, "モデムはすでに接続中です。        ターミナルモードでログアウトするか+++ と ATH0 で切断して下さい。"},
    {99, "プログラムを終了しますか　？           [RET] : はい                      [ESC] : いいえ"},
};

// Entries without a text, such as 9, stay empty strings. The "0000" put before each text is
// dropped again by message_box.
const std::vector<std::string>& message_table() {
  static const std::vector<std::string> table = [] {
    std::vector<std::string> t(101);
    for (const Message& m : kMessages) t[m.number] = "0000" + to_sjis(m.text);
    return t;
  }();
  return table;
}

}  // namespace

// A number out of range and a gap in the table both give an empty string. Both are static, so the
// reference stays valid after the call.
const std::string& message_text(int number) {
  static const std::string none;
  if (number < 0 || number > 100) return none;
  return message_table()[number];
}

std::string message_box(Context& ctx, int number) { return message_box(ctx, number, {}); }

std::string message_box(Context& ctx, int number, std::string_view detail) {
  Screen& s = ctx.screen;
  // 1-2: what lies under the box.
  // Columns 20 and 58 are kept too: writing the box over one half of a
  // full-width character that crosses its edge blanks the other half.
  TextCell saved[7][39];
  // Rows 6 to 12, columns 20 to 58. The pixel block saved below, x 160 to 448, reaches only
  // columns 21 to 57.
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 39; ++c) saved[r][c] = text_cell(s, 6 + r, 20 + c);
  const TextPlane before = s.text;
  const PixelRect saved_clip = s.graphics.clip;
  PixelBlock under = save_pixels(s, 160, 100, 448, 240);
  // 3-5: the box, its outline and the caption.
  set_clip(s, 160, 100, 448, 240);
  clear_clip(s, 7);
  outline_rect(s, 162, 102, 446, 238, 4);
  std::string blanks(35, ' ');
  for (int r = 6; r <= 12; ++r) text_write(s, r, 21, blanks, ctx.body_colour);
  draw_window(ctx, 7, 26, 8, 52, 4);
  text_write(s, 7, 26, SJ("    システムメッセージ    "), 7);
  // 6-7: the text in pieces of 34 bytes.
  const std::string& stored = message_text(number);
  // Skips the prefix. Message 42 is 102 bytes long and fills rows 9, 10 and 11 with 34 bytes each;
  // anything longer would be cut there. A number without a text leaves these rows blank.
  std::string text = stored.size() > 4 ? stored.substr(4, 256) : std::string();
  for (int piece = 0; piece < 3 && static_cast<size_t>(piece) * 34 < text.size(); ++piece)
    text_write(s, 9 + piece, 22, text.substr(static_cast<size_t>(piece) * 34, 34), ctx.body_colour);
  // Written after the pieces, so it replaces a third piece on row 11.
  if (!detail.empty()) text_write(s, 11, 22, cut_width(detail, 34), ctx.body_colour);
  // The text of message 1 takes only row 9, which leaves rows 10 and 11 for the code and the
  // closing notice. The remainder keeps the code to three digits: 1057 shows as " 57".
  if (number == 1) {
    char code[8];
    std::snprintf(code, sizeof code, "%3d", ctx.last_error % 1000);
    text_write(s, 10, 22, SJ("ERR ｺｰﾄﾞ = ") + code, 4);
    text_write(s, 11, 22, SJ("プログラムを終了します。"), ctx.body_colour);
  }
  // 8-10: the bell, the prompt, one key.
  ring_bell(s);
  ring_bell(s);
  text_write(s, 12, 22, SJ("何かキーを押して下さい。"), ctx.prompt_colour);
  std::string answer = read_key_name(ctx);
  // 11-13: the screen as it was.
  for (int r = 6; r <= 12; ++r) text_write(s, r, 22, blanks, ctx.body_colour);
  clear_clip(s, 7);
  // The box's clip is lifted before the pixels go back, and the caller's own clip is reinstated
  // only after that.
  reset_clip(s);
  restore_pixels(s, under, 160, 100);
  s.graphics.clip = saved_clip;
  for (int r = 0; r < 7; ++r)
    for (int c = 0; c < 39; ++c) set_text_cell(s, 6 + r, 20 + c, saved[r][c]);
  s.text.current_colour = before.current_colour;
  set_cursor(s, before.cursor_row, before.cursor_col);
  show_cursor(s, before.cursor_visible, before.cursor_shape);
  return answer;
}

}  // namespace pmk
