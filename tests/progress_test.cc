// The connection progress diagram: the picture, and each stage's bar and text.
#include "online/progress.h"

#include <gtest/gtest.h>

#include <vector>

#include "harness.h"
#include "ui/platform/sjis.h"

namespace pmk {
namespace {

using test::Harness;

// A pixel inside each stage's bar.
constexpr int kBarY = 270;
// Entry 0 is a filler so that a stage number indexes the array directly. Each x lies inside the
// extents that BarsCoverExactlyTheirRectangles checks: 90 falls in 78-105 and 300 in 286-321.
constexpr int kBarX[5] = {0, 90, 200, 300, 420};

// Only the first cell's colour is compared, while the characters are compared over the whole width
// of the text.
struct Text {
  int row, col;
  std::string utf8;
  int colour;
};

struct StageCase {
  const char* name;
  // A failed stage shows the text left by an earlier step, so the order matters: state 1 then 9
  // still expects the set-up text, state 1 then 2 expects blanks.
  std::vector<std::array<int, 5>> steps;  // stage states drawn one after the other
  // With line_state 2100, speed_flag 1 expects "2400 bps" and 0 expects "9600 bps". A line_state
  // of 2400 adds "MNP", where 2100 expects three blanks.
  int speed_flag, line_state;
  // State 0 gives 7, 1 gives 6, 2 gives 2 and 9 gives 5; the host stage also shows 2 for states 3
  // and 4. Entry 0 is not compared.
  std::array<int, 5> bars;  // expected bar colours of stages 1-4
  std::vector<Text> texts;
};

TEST(Progress, StageBarsAndTexts) {
  const StageCase cases[] = {
      {"nothing started", {{0, 0, 0, 0, 0}}, 1, 0, {0, 7, 7, 7, 7}, {{12, 10, "          ", 7}}},
      {"modem set-up", {{0, 1, 0, 0, 0}}, 1, 0, {0, 6, 7, 7, 7}, {{12, 10, "ﾓﾃﾞﾑ設定中", 1}}},
      {"modem set-up done wipes its text",
       {{0, 1, 0, 0, 0}, {0, 2, 0, 0, 0}},
       1,
       0,
       {0, 2, 7, 7, 7},
       {{12, 10, "          ", 1}}},
      {"modem set-up failed keeps its text",
       {{0, 1, 0, 0, 0}, {0, 9, 0, 0, 0}},
       1,
       0,
       {0, 5, 7, 7, 7},
       {{12, 10, "ﾓﾃﾞﾑ設定中", 1}}},
      {"calling", {{0, 2, 1, 0, 0}}, 1, 0, {0, 2, 6, 7, 7}, {{13, 20, "呼　出  中", 21}}},
      {"connected over MNP",
       {{0, 2, 1, 0, 0}, {0, 2, 2, 0, 0}},
       1,
       2400,
       {0, 2, 2, 7, 7},
       {{13, 20, "　接　続　", 0}, {15, 20, "2400 bps", 3}, {15, 29, "MNP", 5}}},
      {"connected without error correction",
       {{0, 2, 2, 0, 0}},
       1,
       2100,
       {0, 2, 2, 7, 7},
       {{15, 20, "2400 bps", 3}, {15, 29, "   ", 7}}},
      {"connected at the other speed", {{0, 2, 2, 0, 0}}, 0, 2100, {0, 2, 2, 7, 7}, {{15, 20, "9600 bps", 3}}},
      {"access point", {{0, 2, 2, 2, 0}}, 1, 2100, {0, 2, 2, 2, 7}, {{13, 37, "接続", 0}}},
      {"host: connected", {{0, 2, 2, 2, 2}}, 1, 2100, {0, 2, 2, 2, 2}, {{13, 49, "　接　続　", 0}}},
      {"host: 1, 3, 4", {{0, 2, 2, 2, 1}, {0, 2, 2, 2, 3}}, 1, 2100, {0, 2, 2, 2, 2}, {{13, 49, "ログイン中", 21}}},
      {"host: access granted",
       {{0, 2, 2, 2, 1}, {0, 2, 2, 2, 3}, {0, 2, 2, 2, 4}},
       1,
       2100,
       {0, 2, 2, 2, 2},
       {{13, 49, "アクセス可", 0}}},
      {"host: log-in failed",
       {{0, 2, 2, 2, 3}, {0, 2, 2, 2, 9}},
       1,
       2100,
       {0, 2, 2, 2, 5},
       {{13, 49, "ログイン中", 21}}},
  };
  for (const StageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.ctx.connection.speed_flag = c.speed_flag;
    h.ctx.line_state = c.line_state;
    // Clearing the flag makes the first step paint the picture. That call sets the flag, so later
    // steps redraw the stages alone and can inherit text from the step before.
    h.ctx.progress_drawn = false;
    for (const auto& states : c.steps) {
      h.ctx.progress_stages = states;
      draw_progress(h.ctx);
    }
    for (int stage = 1; stage <= 4; ++stage) EXPECT_EQ(h.px(kBarX[stage], kBarY), c.bars[stage]) << "stage " << stage;
    for (const Text& t : c.texts) {
      // Shift-JIS uses one byte per screen column here, which UTF-8 does not: "接続" is 4 bytes and
      // fills columns 37 to 40, but is 6 bytes in UTF-8.
      int width = static_cast<int>(to_sjis(t.utf8).size());
      EXPECT_EQ(h.row(t.row, t.col, t.col + width - 1), t.utf8) << "row " << t.row << " column " << t.col;
      EXPECT_EQ(h.colour(t.row, t.col), t.colour) << "row " << t.row << " column " << t.col;
    }
  }
}

TEST(Progress, ThePictureIsDrawnOncePerAttempt) {
  Harness h;
  draw_progress(h.ctx);
  EXPECT_TRUE(h.ctx.progress_drawn);
  // The frame (style 7: border 7, fill 15) and the boxes (style 8) with their words.
  EXPECT_EQ(h.px(8 * 3 - 12, 20 * 11 - 20), 0);
  // This is pixel (13, 201), one step diagonally inside the (12, 200) that must still be 0, so the
  // two lines together pin the frame's corner.
  EXPECT_EQ(h.px(8 * 3 - 11, 20 * 11 - 19), 7);
  EXPECT_EQ(h.px(30, 300), 15);
  EXPECT_EQ(h.px(8 * 6 - 9, 20 * 13 - 17), 8);
  EXPECT_EQ(h.row(13, 6, 9), "ＰＣ");
  EXPECT_EQ(h.row(15, 6, 9), "端末");
  // Both modem boxes carry the word downwards, one character per row; "ﾃﾞ" needs two columns
  // because its voicing mark is a cell of its own.
  for (int col : {15, 34}) {
    EXPECT_EQ(h.row(13, col, col), "ﾓ");
    EXPECT_EQ(h.row(14, col, col + 1), "ﾃﾞ");
    EXPECT_EQ(h.row(15, col, col), "ﾑ");
  }
  EXPECT_EQ(h.row(14, 42, 47), "FENICS");
  EXPECT_EQ(h.row(13, 62, 67), "NIFTY ");
  EXPECT_EQ(h.row(14, 62, 67), "  -   ");
  EXPECT_EQ(h.row(15, 62, 67), "Serve ");
  // Drawn again in the same attempt: only the stages.
  fill_rect(h.ctx.screen, 0, 200, 639, 379, 3);
  // Overwriting "ＰＣ" does for the text plane what the colour 3 fill does for the graphics: if the
  // picture were painted again, the marks would vanish.
  text_write(h.ctx.screen, 13, 6, "xx", 7);
  h.ctx.progress_stages[1] = 1;
  draw_progress(h.ctx);
  EXPECT_EQ(h.px(30, 300), 3);
  EXPECT_EQ(h.px(8 * 3 - 11, 20 * 11 - 19), 3);
  EXPECT_EQ(h.row(13, 6, 7), "xx");
  EXPECT_EQ(h.px(kBarX[1], kBarY), 6);
  // Stage 2 did not change, yet its bar is 7 again over the fill of 3, so a redraw covers
  // unchanged stages too.
  EXPECT_EQ(h.px(kBarX[2], kBarY), 7);
}

TEST(Progress, BarsCoverExactlyTheirRectangles) {
  Harness h;
  h.ctx.progress_drawn = true;  // the bars alone, on a black plane
  h.ctx.progress_stages = {0, 1, 1, 1, 1};
  draw_progress(h.ctx);
  // Each pair holds the first and last x of a bar, both inclusive, with entry 0 as a filler.
  const int bars[5][2] = {{0, 0}, {78, 105}, {135, 257}, {286, 321}, {383, 466}};
  for (int stage = 1; stage <= 4; ++stage) {
    SCOPED_TRACE(stage);
    // Two opposite corners must be coloured and the pixels just beyond all four sides black. For
    // stage 1, (78, 266) and (105, 274) are 6, while x 77 and 106 and y 265 and 275 are 0.
    EXPECT_EQ(h.px(bars[stage][0], 266), 6);
    EXPECT_EQ(h.px(bars[stage][1], 274), 6);
    EXPECT_EQ(h.px(bars[stage][0] - 1, 270), 0);
    EXPECT_EQ(h.px(bars[stage][1] + 1, 270), 0);
    EXPECT_EQ(h.px(bars[stage][0], 265), 0);
    EXPECT_EQ(h.px(bars[stage][0], 275), 0);
  }
}

}  // namespace
}  // namespace pmk
