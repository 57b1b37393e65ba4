// The help panels of the HELP key and the settings menu of f･4.
#include <algorithm>
#include <filesystem>

#include "harness.h"
#include "recording_front_end.h"
#include "shell/files.h"
#include "shell/frame.h"
#include "shell/modes.h"
#include "ui/draw.h"
#include "ui/platform/sjis.h"

namespace pmk {
namespace {

namespace fs = std::filesystem;
using test::Harness;

// A screen as the shell leaves it: frame, buttons, status row, key guide.
void draw_shell(Harness& h, int mode_code) {
  h.ctx.mode_code = mode_code;
  draw_frame(h.ctx);
  draw_mode_buttons(h.ctx);
  clear_area(h.ctx, 0, 0, 0, 0, 0, 4);
}

// Shows help for a mode code, closing it with `key`; the panel as it stood
// when the key was taken.
const Screen& show_panel(Harness& h, test::RecordingFrontEnd& rec, int mode_code, std::string_view key = "RET") {
  h.ctx.mode_code = mode_code;
  // The key is queued before show_help runs, because a wait on an empty queue counts as a stall
  // and fails the step.
  h.keys({key});
  EXPECT_TRUE(h.run([&] { show_help(h.ctx); }));
  // An empty queue shows that the panel took its key, and the unchanged mode code that the key did
  // nothing more, even when it was a function key.
  EXPECT_EQ(h.front.keys_left(), 0u);
  EXPECT_EQ(h.ctx.mode_code, mode_code);
  // The live screen already has the panel closed, so the recorded one is returned. The reference
  // points into rec and must not outlive it.
  return rec.shot();
}

// Rows and columns are 1-based. The negative colours are looked up in ctx when the text is
// checked, so the tables need not know the colour set in use.
struct Text {
  int row, column;
  const char* text;
  int colour;  // -1: body colour, -2: prompt colour, -3: accent colour
};

void expect_texts(const Harness& h, const Screen& s, std::initializer_list<Text> texts) {
  for (const Text& t : texts) {
    std::string want = t.text;
    // The width is the Shift JIS byte count, which equals the columns taken: "ＩＤ" is 4 columns but
    // 6 bytes in UTF-8.
    int width = static_cast<int>(to_sjis(want).size());
    EXPECT_EQ(test::screen_row(s, t.row, t.column, t.column + width - 1), want) << t.row << "," << t.column;
    int colour = t.colour == -1   ? h.ctx.body_colour
                 : t.colour == -2 ? h.ctx.prompt_colour
                 : t.colour == -3 ? h.ctx.accent_colour
                                  : t.colour;
    // Only the colour of the text's first cell is checked.
    EXPECT_EQ(text_cell(s, t.row, t.column).colour, colour) << t.row << "," << t.column;
  }
}

// All four bounds are inclusive, so columns 9 to 70 make 62 blanks. Only the characters are
// compared, not the colours.
void expect_blank(const Screen& s, int top, int left, int bottom, int right) {
  for (int r = top; r <= bottom; ++r)
    EXPECT_EQ(test::screen_row(s, r, left, right), std::string(static_cast<size_t>(right - left + 1), ' ')) << r;
}

TEST(Help, TheModeSelectionPanelShowsTheFiveFunctionKeys) {
  Harness h;
  test::RecordingFrontEnd rec(h);
  draw_shell(h, 0);
  const Screen& s = show_panel(h, rec, 0);
  expect_texts(h, s,
               {{6, 25, "    操    作    案    内    ", 7},
                {7, 12, "ファンクションキーを押して処理を選択します。", -1},
                {8, 14, "f･1", 7},
                {10, 14, "f･2", 7},
                {12, 14, "f･3", 7},
                {14, 14, "f･4", 7},
                {16, 14, "f･5", 7},
                {8, 18, "：通常のパソコン通信ソフトと同様にコマンドを入力し、", -1},
                {9, 18, "  パソコン通信を行います。", -1},
                {10, 18, "：ＮＩＦＴＹへの接続、電子メールの送受信をメニューに", -1},
                {11, 18, "  より行います。", -1},
                {11, 35, "FENICS-ROAD2  2400bps 限定対応", 4},
                {12, 18, "：ファイルに保存している受信メールの参照、送信メール", -1},
                {13, 18, "  の簡易作成を行います。", -1},
                {14, 18, "：FENICSの電話番号、ＩＤ、パスワード等の設定を行いま", -1},
                {15, 18, "  す。", -1},
                {16, 18, "：プログラムを終了します。", -1},
                {17, 14, "何かキーを押すと処理選択画面に戻ります。", -2}});
  // The window of style 9 over rows 6 to 18, columns 10 to 70; the title label of style 2; key labels of style 6.
  EXPECT_EQ(pixel(s, 68, 100), 0);
  // The window's left edge is at 8*10-12 = 68 and its right edge at 8*70-4 = 556, the same sums as
  // for the mode buttons; the white border starts one pixel inside.
  EXPECT_EQ(pixel(s, 69, 120), 15);
  EXPECT_EQ(pixel(s, 80, 330), 7);
  EXPECT_EQ(pixel(s, 556, 340), 0);
  // The title label starts at column 25, row 6, so its corner is (188,100) and this point lies one
  // pixel inside it, on the border. The point at (300,110) is in the fill.
  EXPECT_EQ(pixel(s, 189, 101), 2);
  EXPECT_EQ(pixel(s, 300, 110), 10);
  EXPECT_EQ(pixel(s, 103, 141), 6);
  EXPECT_EQ(pixel(s, 110, 150), 14);
  // After the key the text is gone.
  expect_blank(h.ctx.screen, 6, 9, 18, 70);
}

TEST(Help, AFunctionKeyOnThePanelOnlyClosesIt) {
  Harness h;
  test::RecordingFrontEnd rec(h);
  draw_shell(h, 0);
  // F1 is a key that selects a mode in the menus, so it would show here if the panel passed its
  // key on.
  show_panel(h, rec, 0, "F1");
  EXPECT_EQ(h.ctx.mode_code, 0);
  EXPECT_FALSE(h.ctx.mode_button_active[1]);
  expect_blank(h.ctx.screen, 6, 9, 18, 70);
}

TEST(Help, TheThreeModeMenusShareOneFrame) {
  // first_item_row only serves the pixel check of the first item label, since the menu of mode
  // 3000 starts one row higher than the other two.
  struct Case {
    int mode;
    int first_item_row;
    std::initializer_list<Text> texts;
  };
  const Case cases[] = {
      {2000,
       9,
       {{9, 27, "NIFTY-Serve 接続", 7},
        {9, 44, "：NIFTY-Serveへ接続します。", -1},
        {10, 38, "  通信条件設定後に選択して下さい。", -3},
        {11, 27, "電子メール管理", 7},
        {11, 44, "：メールの受信／保存を行います。", -1},
        {12, 44, "  メールの送信を行います。", -1},
        {13, 27, "ターミナルモード", 7},
        {13, 44, "：ターミナルモードに移行します。", -1},
        {15, 27, "ログアウト    ", 7},
        {15, 44, "：ログアウトし回線を切断します。", -1}}},
      {3000,
       8,
       {{8, 27, "簡易送信メール作成", 7},
        {9, 29, "簡単な送信文書を作成します。", -1},
        {9, 57, "（最大３００行）", -2},
        {10, 27, "保存受信メール検索", 7},
        {11, 29, "指定した保存受信ファイルを参照します。", -1},
        {12, 27, "ＩＤ情報管理　　　", 7},
        {13, 29, "Ｕｓｅｒ－ＩＤの保守を行います。　　　", -1},
        {14, 27, "統合メール検索　　", 7},
        {15, 29, "指定ＩＤ、日付のメールを検索します。　", -1}}},
      {4000,
       9,
       {{9, 27, "通信環境の設定　　", 7},
        {10, 29, "アクセスポイントの電話番号、通信条件等を設定", -1},
        {11, 29, "します。", -1},
        {13, 27, "メール管理簿の設定", 7},
        {14, 29, "統合メール検索時の対象ファイルを設定します。", -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Harness h;
    test::RecordingFrontEnd rec(h);
    draw_shell(h, c.mode);
    // An ordinary letter closes the panel as well as RET or a function key does.
    const Screen& s = show_panel(h, rec, c.mode, "a");
    // The title, the arrow line and the closing line are the same for the three modes; the texts
    // of the case itself follow in the second call.
    expect_texts(h, s,
                 {{6, 36, "    操    作    案    内    ", 7},
                  {7, 26, "↓", 7},
                  {7, 30, "↑", 7},
                  {7, 34, "で処理を選択し <ﾘﾀｰﾝ> キーを押して下さい。", -1},
                  {16, 26, "何かキーを押すと処理選択画面に戻ります。", -2}});
    expect_texts(h, s, c.texts);
    EXPECT_EQ(pixel(s, 300, 310), 7);  // the window's fill
    EXPECT_EQ(pixel(s, 600, 330), 8);  // the work area beside it
    // An item label of style 3: border 3, fill 11.
    const int y1 = 20 * c.first_item_row - 20;
    // For first_item_row 9, y1 is 160, and column 27 puts the label's left edge at 8*27-12 = 204.
    // One pixel in from that corner is border, two pixels in is fill.
    EXPECT_EQ(pixel(s, 205, y1 + 1), 3);
    EXPECT_EQ(pixel(s, 206, y1 + 2), 11);
    expect_blank(h.ctx.screen, 6, 24, 17, 75);
  }
}

TEST(Help, TheConditionSetPanelIsPaintedGreyAndTheListAboveStays) {
  Harness h;
  test::RecordingFrontEnd rec(h);
  draw_shell(h, 4100);
  // A window and five list lines in rows 6 to 10 stand in for the editor's list, so that damage
  // above the panel has something to show on.
  draw_window(h.ctx, 5, 3, 11, 57, 7);
  for (int n = 1; n <= 5; ++n) text_write(h.ctx.screen, n + 5, 3, to_sjis("アクセスポイント") + std::to_string(n), 0);
  // Three states are compared: before is a copy taken ahead of the panel, s the screen with the
  // panel open, and after the live screen once it has closed.
  const Screen before = h.ctx.screen;
  const Screen& s = show_panel(h, rec, 4100);
  expect_texts(h, s,
               {{12, 15, "    操    作    案    内    ", 7},
                {13, 4, "↓", 7},
                {13, 8, "↑", 7},
                {13, 12, "で選択し <ﾘﾀｰﾝ> キーを押して下さい。", -1},
                {15, 5, "条件設定は５種類まで登録可能です。", -1},
                {17, 5, "何かキーを押すと選択画面に戻ります。", -2}});
  const Screen& after = h.ctx.screen;
  expect_blank(after, 12, 2, 18, 58);
  // The block (11,220)-(464,340) is grey; everything above it is as before.
  for (int y = 220; y <= 340; y += 4)
    for (int x = 11; x <= 464; x += 3) ASSERT_EQ(pixel(after, x, y), 8) << x << "," << y;
  // Text rows are 20 pixels high, so rows 1 to 11 are the pixels above y 220. The cells are stored
  // from 0, hence r - 1. Unlike the grey block, which is sampled, this part is compared in full.
  for (int r = 1; r <= 11; ++r) EXPECT_EQ(after.text.cells[r - 1], before.text.cells[r - 1]) << r;
  for (int y = 0; y < 220; ++y)
    for (int x = 0; x < kPixelWidth; ++x) ASSERT_EQ(pixel(after, x, y), pixel(before, x, y)) << x << "," << y;
}

TEST(Help, AModeWithoutAPanelChangesNothingAndTakesOneKey) {
  for (int mode : {4200, 1000, 2210, 4110}) {
    Harness h;
    test::RecordingFrontEnd rec(h);
    draw_shell(h, mode);
    const Screen before = h.ctx.screen;
    // The returned screen is not needed: show_panel itself checks that the key was taken and the
    // mode code kept, and the comparisons below cover the rest.
    show_panel(h, rec, mode, "F2");
    EXPECT_EQ(h.ctx.screen.text.cells, before.text.cells) << mode;
    EXPECT_EQ(h.ctx.screen.graphics.pixels, before.graphics.pixels) << mode;
  }
}

// ---- the settings menu -----------------------------------------------------

// Runs the settings menu with the keys given; the screen of every key taken.
void run_settings(Harness& h, std::initializer_list<std::string_view> keys) {
  h.ctx.mode_code = 4000;
  draw_frame(h.ctx);
  // The whole script is queued at once, so its last key has to leave the menu; otherwise the menu
  // waits for another key and the run fails.
  h.keys(keys);
  EXPECT_TRUE(h.run([&] { run_settings_menu(h.ctx); }));
  // A key left over would mean that the menu ended earlier than the script expects.
  EXPECT_EQ(h.front.keys_left(), 0u);
}

TEST(SettingsMenu, ShowsItsTwoItemsInAWindowWithTheButtonLit) {
  Harness h;
  test::RecordingFrontEnd rec(h);
  run_settings(h, {"ESC"});
  // Shot 0 is the screen at the moment ESC was taken, with the menu still open; the checks on
  // h.ctx further down see the state after it has closed.
  const Screen& s = rec.shot(0);
  EXPECT_EQ(test::screen_row(s, 6, 5, 22), "通信環境の設定　　");
  EXPECT_EQ(test::screen_row(s, 7, 5, 22), "メール管理簿の設定");
  EXPECT_EQ(text_cell(s, 6, 5).colour, 2);
  EXPECT_EQ(test::screen_row(s, 3, 2, 11), "ﾒﾆｭｰ 選択 ");
  EXPECT_EQ(text_cell(s, 2, 50).colour, 3);  // f･4 button lit
  EXPECT_EQ(test::screen_row(s, 20, 30, 33), "HELP");
  EXPECT_EQ(pixel(s, 300, 300), 15);  // window of style 7: fill 15
  EXPECT_EQ(h.ctx.mode_code, 0);
  EXPECT_FALSE(h.ctx.mode_button_active[4]);
  EXPECT_EQ(text_cell(h.ctx.screen, 2, 50).colour, 0);
}

TEST(SettingsMenu, FunctionKeysLeaveWithTheirModes) {
  struct Case {
    const char* key;
    int mode_code;
  };
  const Case cases[] = {{"F1", 1000}, {"F2", 2000}, {"F3", 3000}, {"F4", 4000}, {"F5", 9000}, {"ESC", 0}};
  for (const Case& c : cases) {
    Harness h;
    // DW moves off the first item first, so the keys are seen to work from the second one too. F4
    // leads back to mode 4000 and still has to leave the menu and put its button out.
    run_settings(h, {"DW", c.key});
    EXPECT_EQ(h.ctx.mode_code, c.mode_code) << c.key;
    EXPECT_FALSE(h.ctx.mode_button_active[4]);
  }
}

TEST(SettingsMenu, EachItemRunsItsEditorAndTheMenuComesBack) {
  Harness h;
  // The template is found from the path of this source file, two levels up. That path has to be
  // absolute, because Harness has already changed the working directory; otherwise read_file would
  // return an empty string.
  test::write_file("LPARAM.FIL",
                   test::read_file(fs::path(__FILE__).parent_path().parent_path() / "data/template/LPARAM.FIL"));
  test::write_file("MAILDIR.FIL", default_mail_register());
  test::RecordingFrontEnd rec(h);
  // Item 1, ESC leaves its editor; item 2, ESC leaves its editor; ESC leaves the menu.
  run_settings(h, {"RET", "ESC", "DW", "RET", "ESC", "ESC"});
  // One name is collected for each key taken. The two searches ask only that both editors were
  // seen, not at which key; the last name shows where the run ended.
  std::vector<std::string> status_names;
  for (const auto& shot : rec.shots) status_names.push_back(test::screen_row(*shot, 3, 2, 11));
  EXPECT_NE(std::find(status_names.begin(), status_names.end(), "通信環境  "), status_names.end());
  EXPECT_NE(std::find(status_names.begin(), status_names.end(), "ﾒｰﾙ管理簿 "), status_names.end());
  // Back at the menu each time, on the first item.
  EXPECT_EQ(status_names.back(), "ﾒﾆｭｰ 選択 ");
  EXPECT_EQ(text_cell(rec.shot(), 6, 5).colour, 2);
  EXPECT_EQ(test::screen_row(rec.shot(), 6, 5, 22), "通信環境の設定　　");
  EXPECT_EQ(h.ctx.mode_code, 0);
  EXPECT_FALSE(h.ended());
}

TEST(SettingsMenu, HelpShowsTheSettingsPanelAndTheMenuComesBack) {
  Harness h;
  test::RecordingFrontEnd rec(h);
  run_settings(h, {"HELP", "F1", "ESC"});
  // One shot per key: the menu when HELP was taken, the panel when F1 was taken, and the menu
  // again when ESC was taken.
  ASSERT_EQ(rec.shots.size(), 3u);
  EXPECT_EQ(test::screen_row(rec.shot(1), 13, 27, 44), "メール管理簿の設定");
  // Row 13 held the panel's second item in the shot before; nine full-width characters make the 18
  // columns that have to be blank again.
  EXPECT_EQ(test::screen_row(rec.shot(2), 13, 27, 44), std::string(18, ' '));
  EXPECT_EQ(h.ctx.mode_code, 0);  // the F1 that closed the panel was not acted upon
}

}  // namespace
}  // namespace pmk
