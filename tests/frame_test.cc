// The fixed frame: pixels, title bar, mode buttons, status row, key guide.
#include "shell/frame.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "ui/draw.h"
#include "ui/platform/sjis.h"

namespace pmk {
namespace {

using test::Harness;

// Points sit on both sides of a boundary: (0,18) is 15 and (0,19) is 0, so the title bar ends at y
// 18 and the first black line starts at y 19.
TEST(Frame, Pixels) {
  Harness h;
  draw_frame(h.ctx);
  struct {
    int x, y, colour;
  } cases[] = {
      {0, 0, 15},    {639, 0, 15},   {0, 18, 15},  {639, 18, 15},  {320, 0, 15},  // title bar's white edge
      {1, 1, 8},     {638, 17, 8},   {320, 9, 8},                                 // its grey inside
      {0, 19, 0},    {320, 19, 0},   {639, 19, 0}, {0, 41, 0},     {639, 41, 0},  // the two black lines
      {320, 30, 8},                                                               // mode button row
      {0, 42, 15},   {639, 42, 15},  {0, 378, 15}, {639, 378, 15}, {320, 378, 15},
      {0, 200, 15},  {639, 200, 15}, {1, 43, 8},   {320, 200, 8},  {638, 377, 8},  // work area
      {320, 379, 0}, {320, 390, 0},  {0, 399, 0},                                  // behind the key guide
  };
  for (auto c : cases) EXPECT_EQ(h.px(c.x, c.y), c.colour) << c.x << "," << c.y;
  // The numbers above are palette indexes, so they stand for the right colours only with the
  // standard palette behind them. Harness has already set it, and draw_frame has to leave it in
  // force.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(h.ctx.screen.graphics.palette[i], standard_palette_value(i));
}

TEST(Frame, TitleBar) {
  Harness h;
  draw_frame(h.ctx);
  EXPECT_EQ(h.row(1), " Posmikan (1.50)                Ｚｅｐｈｙｒｉｏ                     1996-04-01 ");
  EXPECT_EQ(h.row(1, 2, 16), "Posmikan (1.50)");
  EXPECT_EQ(h.colour(1, 2), 7);
  // Eight full-width characters take two cells each, so the name fills columns 33 to 48.
  EXPECT_EQ(h.row(1, 33, 48), "Ｚｅｐｈｙｒｉｏ");
  EXPECT_EQ(h.half(1, 33), CellHalf::lead);
  EXPECT_EQ(h.half(1, 48), CellHalf::trail);
  EXPECT_EQ(h.colour(1, 33), 5);
  EXPECT_EQ(h.row(1, 49, 69), std::string(21, ' '));
  EXPECT_EQ(h.row(1, 70, 79), "1996-04-01");
  EXPECT_EQ(h.colour(1, 70), 7);
  EXPECT_EQ(h.ctx.body_colour, 0);
  EXPECT_EQ(h.ctx.prompt_colour, 1);
  EXPECT_EQ(h.ctx.accent_colour, 5);
}

TEST(Frame, AltPaletteColourSet) {
  Harness h;
  // The flag has to be set before draw_frame, which picks by it the palette, the strip behind the
  // key guide and the three text colours in ctx.
  h.ctx.alt_palette = true;
  draw_frame(h.ctx);
  const uint16_t want[16] = {0xFFF, 0, 0, 0, 0, 0, 0, 0x0F0, 0x000, 0xFF0, 0xFF0, 0xFF0, 0, 0, 0, 0x00F};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(h.ctx.screen.graphics.palette[i], want[i]) << i;
  // With this set the strip from y 383 down is 8 where the standard one has 0; y 382, just above
  // it, stays 0.
  EXPECT_EQ(h.px(0, 383), 8);
  EXPECT_EQ(h.px(639, 399), 8);
  EXPECT_EQ(h.px(320, 382), 0);
  EXPECT_EQ(h.ctx.body_colour, 7);
  EXPECT_EQ(h.ctx.prompt_colour, 7);
  EXPECT_EQ(h.ctx.accent_colour, 7);
  EXPECT_EQ(h.colour(1, 33), 7);
}

TEST(Frame, ModeButtons) {
  Harness h;
  draw_frame(h.ctx);
  h.ctx.mode_button_active[3] = true;
  draw_mode_buttons(h.ctx);
  EXPECT_EQ(h.row(2), " f･1 ﾀｰﾐﾅﾙ ﾓｰﾄﾞ  f･2 ﾒﾆｭｰ ﾓｰﾄﾞ   f･3 ﾛｰｶﾙ 処理   f･4 環境設定    f･5 終  了     ");
  const int columns[5] = {2, 18, 34, 50, 66};
  for (int i = 0; i < 5; ++i) {
    // mode_button_active is indexed by function key number but columns from 0, so entry 3 lights
    // columns[2], the f･3 button at column 34.
    EXPECT_EQ(h.colour(2, columns[i]), i == 2 ? 3 : 0) << i;
    // Each a style-8 label: black edge from 8c-12 to 8(c+14)-4, fill 8 inside a white border.
    int x1 = 8 * columns[i] - 12, x2 = 8 * (columns[i] + 14) - 4;
    // Column 2 gives edges at x 4 and 124, column 18 gives 132 and 252, which leaves seven pixels
    // between neighbours.
    EXPECT_EQ(h.px(x1, 30), 0);
    EXPECT_EQ(h.px(x2, 30), 0);
    EXPECT_EQ(h.px(x1 + 1, 30), 15);
    EXPECT_EQ(h.px(x1 + 2, 30), 8);
  }
}

// The name is compared over ten columns, padding included: a full-width character counts as two, a
// half-width one as one.
struct NameCase {
  int mode_code;
  const char* name;  // at row 3, columns 2-11
};

TEST(StatusRow, NameOfEveryModeCode) {
  // clang-format off
  const NameCase cases[] = {
      {0, "処理選択　"}, {1000, "ﾀｰﾐﾅﾙ ﾓｰﾄﾞ"}, {2000, "ﾒﾆｭｰ 選択 "}, {2100, "接続処理  "}, {2200, "ﾒｰﾙ ｻｰﾋﾞｽ "},
      {2210, "メール一覧"}, {2211, "          "}, {2220, "メール送信"}, {3000, "ﾒﾆｭｰ 選択 "}, {3100, "メール作成"},
      {3200, "メール検索"}, {3300, "ID情報管理"}, {3400, "統合検索  "}, {4000, "ﾒﾆｭｰ 選択 "}, {4100, "通信環境  "},
      {4110, "          "}, {4200, "ﾒｰﾙ管理簿 "}, {9000, "          "},
  };
  // clang-format on
  for (const NameCase& c : cases) {
    Harness h;
    draw_frame(h.ctx);
    h.ctx.mode_code = c.mode_code;
    draw_status_row(h.ctx);
    EXPECT_EQ(h.row(3, 2, 11), c.name) << c.mode_code;
    if (c.name[0] != ' ') {
      EXPECT_EQ(h.colour(3, 2), 7) << c.mode_code;
    }
    // The lamps follow the range of the code and not the name: 2211 has a blank name yet shows
    // them, 9000 has neither.
    const bool lamps = c.mode_code >= 1000 && c.mode_code <= 2999;
    EXPECT_EQ(h.row(3, 13, 14), lamps ? "SD" : "  ") << c.mode_code;
    EXPECT_EQ(h.row(3, 20, 21), lamps ? "RD" : "  ") << c.mode_code;
    // The lamps: circles of radius 7 at (128,50) and (184,50), outlined 0, filled 7.
    for (int cx : {128, 184}) {
      EXPECT_EQ(h.px(cx, 50), lamps ? 7 : 8) << c.mode_code;
      EXPECT_EQ(h.px(cx, 43), lamps ? 0 : 8) << c.mode_code;
      EXPECT_EQ(h.px(cx + 7, 50), lamps ? 0 : 8) << c.mode_code;
      EXPECT_EQ(h.px(cx + 8, 50), 8) << c.mode_code;
    }
  }
}

TEST(StatusRow, MailCountInTheMailList) {
  Harness h;
  draw_frame(h.ctx);
  h.ctx.mode_code = 2210;
  h.ctx.waiting_mail_count = 12;
  draw_status_row(h.ctx);
  EXPECT_EQ(h.row(3, 35, 50), "受信メール数：12");
  EXPECT_EQ(h.colour(3, 35), 3);
  EXPECT_EQ(h.colour(3, 49), 7);
}

TEST(StatusRow, BlanksInTheBodyColourBehindTheName) {
  Harness h;
  draw_frame(h.ctx);
  // The x marks reach from column 13 to 80, so a cell the redraw misses stays visible.
  text_write(h.ctx.screen, 3, 13, std::string(68, 'x'), 4);
  h.ctx.mode_code = 3000;
  draw_status_row(h.ctx);
  // 67 blanks from column 13: column 80 is not part of them.
  EXPECT_EQ(h.row(3, 12, 79), std::string(68, ' '));
  EXPECT_EQ(h.row(3, 80, 80), "x");
  EXPECT_EQ(h.colour(3, 60), h.ctx.body_colour);
}

// The change comes above 2000, not at it: 2000 still has fill 8 and border 15, while 2001 has 9
// and 1.
TEST(StatusRow, ModeNameBoxIsColouredWhileConnected) {
  const struct {
    int line_state;
    int fill, border;
  } cases[] = {{0, 8, 15}, {2000, 8, 15}, {2001, 9, 1}, {2100, 9, 1}, {2400, 9, 1}};
  for (auto c : cases) {
    Harness h;
    draw_frame(h.ctx);
    h.ctx.line_state = c.line_state;
    for (int i = 0; i < 2; ++i) {  // every redraw
      draw_status_row(h.ctx);
      EXPECT_EQ(h.px(50, 50), c.fill) << c.line_state;
      EXPECT_EQ(h.px(5, 50), c.border) << c.line_state;
      EXPECT_EQ(h.px(200, 50), 8) << "the rest of the row stays style 8";
    }
  }
}

TEST(KeyGuide, TextsAndColumns) {
  const struct {
    int mode_code;
    bool help;
  } cases[] = {{0, true},     {2000, true},  {3000, true},  {4000, true},  {4100, true},
               {1000, false}, {2100, false}, {2210, false}, {3100, false}, {4200, false}};
  for (auto c : cases) {
    Harness h;
    // Row 20 starts full of x and the cursor at (9,9), so the blanks and the final cursor position
    // (1,1) can only come from draw_key_guide.
    text_write(h.ctx.screen, 20, 1, std::string(80, 'x'), 4);
    set_cursor(h.ctx.screen, 9, 9);
    h.ctx.mode_code = c.mode_code;
    draw_key_guide(h.ctx);
    // The ESC text fills 8 columns and 21 blanks follow, so HELP starts at column 30; its 13
    // columns end at 42, which leaves 38 blanks up to column 80.
    std::string want = "ESC 取消" + std::string(21, ' ') + (c.help ? "HELP 操作案内" : std::string(13, ' '));
    want += std::string(80 - 42, ' ');
    EXPECT_EQ(h.row(20), want) << c.mode_code;
    EXPECT_EQ(h.colour(20, 1), 14);
    EXPECT_EQ(h.colour(20, 5), 7);
    EXPECT_EQ(h.colour(20, 60), 0);
    if (c.help) {
      EXPECT_EQ(h.colour(20, 30), 14);
      EXPECT_EQ(h.colour(20, 35), 7);
    }
    EXPECT_EQ(h.ctx.screen.text.cursor_row, 1);
    EXPECT_EQ(h.ctx.screen.text.cursor_col, 1);
  }
}

TEST(KeyGuide, HomeClrWhenACommandBarIsOnRowFour) {
  Harness h;
  h.ctx.mode_code = 3100;
  // The two passes differ only in the colour of this blank, 15 and then 7, so it is the colour
  // that tells the guide of a command bar.
  text_write(h.ctx.screen, 4, 1, " ", 15);
  draw_key_guide(h.ctx);
  EXPECT_EQ(h.row(20, 1, 27), "ESC 取消  HOME CLR ｻﾌﾞ ﾒﾆｭｰ");
  EXPECT_EQ(h.colour(20, 11), 14);
  EXPECT_EQ(h.colour(20, 20), 7);
  text_write(h.ctx.screen, 4, 1, " ", 7);
  draw_key_guide(h.ctx);
  // The second pass has to erase the HOME CLR text that the first one left in columns 11 to 27.
  EXPECT_EQ(h.row(20, 11, 27), std::string(17, ' '));
}

}  // namespace
}  // namespace pmk
