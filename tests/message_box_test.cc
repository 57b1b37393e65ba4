// The system message box: its rows, its answer, the bell, and the screen
// under it given back exactly.
#include "shell/message_box.h"

#include <set>

#include "harness.h"
#include "recording_front_end.h"
#include "ui/platform/sjis.h"

namespace pmk {
namespace {

using test::Harness;

// Shows a message, answering with `key`; returns the answer.
std::string show(Harness& h, int message, std::string_view key = "RET") {
  h.keys({key});
  std::string answer = "unset";
  EXPECT_TRUE(h.run([&] { answer = message_box(h.ctx, message); }));
  return answer;
}

TEST(MessageTable, NumberedTextsWithTheirPrefix) {
  const std::set<int> numbered = {1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 30,
                                  31, 32, 33, 34, 35, 36, 37, 38, 41, 42, 43, 44, 45, 46, 90, 91, 92, 93, 94, 99};
  for (int n = -1; n <= 101; ++n) {
    const std::string& t = message_text(n);
    if (numbered.count(n)) {
      EXPECT_EQ(t.substr(0, 4), "0000") << n;
      EXPECT_GT(t.size(), 4u) << n;
    } else {
      EXPECT_TRUE(t.empty()) << n;
    }
  }
  EXPECT_EQ(message_text(36), "0000" + to_sjis("パス名が見つかりません。"));
}

TEST(MessageBox, TextIsCutInto34BytePiecesOnRows9To11) {
  struct Case {
    int message;
    const char* rows[3];  // rows 9 to 11, columns 22 to 55, blanks on the right removed
  };
  const Case cases[] = {
      {91, {"モデムからの応答がありません。　", "    　　電源を確認して下さい", ""}},
      {99, {"プログラムを終了しますか　？", "     [RET] : はい", "     [ESC] : いいえ"}},
      {92, {"モデムからの応答がありません。　", "  ATｺﾏﾝﾄﾞを確認して下さい", "  (MODEMSET.SGL)"}},
      {2, {"通信条件設定ファイル(LPARAM.FIL)", "が見つかりません。", ""}},
      {4, {"ディスクの空き領域が不足しています", "。", ""}},
      {50, {"", "", ""}},  // a number without a text: no message lines
      {42, {"送信の結果が確認できませんでした。", "送られた可能性があります。", "再送の前に届いたか確かめて下さい。"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Harness h;
    test::RecordingFrontEnd rec(h);
    show(h, c.message);
    ASSERT_EQ(rec.shots.size(), 1u);
    const Screen& box = rec.shot();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(test::screen_text(box, 9 + i, 22, 55), c.rows[i]) << "row " << 9 + i;
    EXPECT_EQ(text_cell(box, 9, 22).colour, h.ctx.body_colour);
    // Column 21 and the columns right of the text stay blank.
    for (int r = 6; r <= 12; ++r) EXPECT_EQ(test::screen_row(box, r, 21, 21), " ");
    EXPECT_EQ(test::screen_row(box, 7, 26, 51), "    システムメッセージ    ");
    EXPECT_EQ(text_cell(box, 7, 26).colour, 7);
    EXPECT_EQ(test::screen_text(box, 12, 22, 55), "何かキーを押して下さい。");
    EXPECT_EQ(text_cell(box, 12, 22).colour, h.ctx.prompt_colour);
    // The box on the graphics plane: filled with 7, outlined in 4, the caption window of style 4.
    EXPECT_EQ(pixel(box, 160, 100), 7);
    EXPECT_EQ(pixel(box, 448, 240), 7);
    EXPECT_EQ(pixel(box, 162, 102), 4);
    EXPECT_EQ(pixel(box, 446, 238), 4);
    EXPECT_EQ(pixel(box, 196, 120), 0);
    EXPECT_EQ(pixel(box, 197, 121), 4);
    EXPECT_EQ(pixel(box, 300, 130), 12);
  }
}

TEST(MessageBox, NothingBeyondThreePiecesIsShown) {
  Harness h;
  test::RecordingFrontEnd rec(h);
  show(h, 12);  // 85 bytes: the third piece is the last
  EXPECT_EQ(test::screen_text(rec.shot(), 12, 22, 55), "何かキーを押して下さい。");
}

TEST(MessageBox, TheAnswerIsTheKeyName) {
  struct Case {
    const char* key;
    const char* answer;
  };
  const Case cases[] = {{"RET", "RET"}, {"ESC", "ESC"}, {"y", ""},        {"Y", ""},      {"あ", ""},
                        {"F1", "F1"},   {"UP", "UP"},   {"HELP", "HELP"}, {"TAB", "TAB"}, {"BS", "BS"}};
  for (const Case& c : cases) {
    Harness h;
    EXPECT_EQ(show(h, 99, c.key), c.answer) << c.key;
    EXPECT_EQ(h.front.keys_left(), 0u);
  }
}

TEST(MessageBox, TheBellRingsTwicePerBox) {
  Harness h;
  show(h, 3);
  EXPECT_EQ(h.ctx.screen.bell_count, 2);
  show(h, 99);
  EXPECT_EQ(h.ctx.screen.bell_count, 4);
}

// A list under the box that reaches past it on both sides, with full-width
// characters whose halves lie on either side of the box's edges (columns
// 20|21, 21|22, 55|56, 56|57 and 57|58), in many colours, over a graphics
// plane where nearly every pixel differs from its neighbours.
void fill_screen_under_the_box(Screen& s) {
  for (int y = 0; y < kPixelHeight; ++y)
    for (int x = 0; x < kPixelWidth; ++x) set_pixel(s, x, y, (x * 7 + y * 3 + x / 5) % 16);
  const std::string wide = to_sjis("漢字一覧表のかなカナ全角文字列です");
  for (int r = 4; r <= 14; ++r) {
    int col = 17 + r % 2;  // odd rows put pairs on 20|21 and 56|57, even rows on 21|22 and 57|58
    for (size_t i = 0; col <= 62; i = (i + 2) % wide.size(), col += 2)
      text_write(s, r, col, wide.substr(i, 2), (r * 3 + col) % 32);
  }
  text_write(s, 9, 30, "abc", 13);  // half-width ones in between
  text_write(s, 12, 57, "x", 6);
  set_cursor(s, 15, 33);
  show_cursor(s, true, CursorShape::low_bar);
  s.text.current_colour = 9;
}

TEST(MessageBox, TheScreenUnderTheBoxIsExactlyAsBefore) {
  for (int message : {99, 1, 91, 50}) {
    SCOPED_TRACE(message);
    Harness h;
    fill_screen_under_the_box(h.ctx.screen);
    set_clip(h.ctx.screen, 8, 8, 600, 380);
    const Screen before = h.ctx.screen;
    ASSERT_EQ(text_cell(before, 7, 20).half, CellHalf::lead);
    ASSERT_EQ(text_cell(before, 8, 21).half, CellHalf::lead);
    ASSERT_EQ(text_cell(before, 7, 57).half, CellHalf::trail);
    ASSERT_EQ(text_cell(before, 8, 57).half, CellHalf::lead);
    h.ctx.last_error = 52;
    show(h, message, "ESC");
    const Screen& after = h.ctx.screen;
    for (int r = 1; r <= kTextRows; ++r)
      for (int c = 1; c <= kTextCols; ++c)
        ASSERT_EQ(text_cell(after, r, c), text_cell(before, r, c)) << "row " << r << ", column " << c;
    int differing = 0;
    for (size_t i = 0; i < after.graphics.pixels.size(); ++i)
      differing += after.graphics.pixels[i] != before.graphics.pixels[i];
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(after.graphics.clip.x1, 8);
    EXPECT_EQ(after.graphics.clip.y2, 380);
    EXPECT_EQ(after.text.cursor_row, 15);
    EXPECT_EQ(after.text.cursor_col, 33);
    EXPECT_TRUE(after.text.cursor_visible);
    EXPECT_EQ(after.text.cursor_shape, CursorShape::low_bar);
    EXPECT_EQ(after.text.current_colour, 9);
  }
}

TEST(MessageBox, BodyAndPromptColoursFollowTheColourSet) {
  Harness h;
  test::RecordingFrontEnd rec(h);
  h.ctx.body_colour = h.ctx.prompt_colour = 7;  // the "/B" set
  show(h, 35);
  EXPECT_EQ(text_cell(rec.shot(), 9, 22).colour, 7);
  EXPECT_EQ(text_cell(rec.shot(), 12, 22).colour, 7);
  EXPECT_EQ(text_cell(rec.shot(), 6, 40).colour, 7);
}

}  // namespace
}  // namespace pmk
