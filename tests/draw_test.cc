// Labels, windows, cleared areas and selection bars: pixel geometry, styles
// and their effect on the text plane.
#include "ui/draw.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "ui/platform/sjis.h"

namespace pmk {
namespace {

using test::Harness;

// One expected look for a style number. Where border and fill are both -1, the pixels inside the
// black edge must keep whatever was there before.
struct StyleCase {
  int style;
  int border;  // -1: none (black edge only)
  int fill;
};

// clang-format off
const StyleCase kLabelStyles[] = {
    {1, 1, 9}, {2, 2, 10}, {3, 3, 11}, {4, 4, 12}, {5, 5, 13}, {6, 6, 14}, {7, 7, 15},
    {8, 15, 8}, {9, 15, 7}, {10, -1, -1}, {0, -1, -1}, {11, -1, -1},
};
// Styles 1, 4 and 7 pair border n with fill n + 8, as labels do. Style 10 differs between the
// tables: a window takes the look of style 1, a label gets the edge alone. 0 and 12 stand for
// numbers without a look.
const StyleCase kWindowStyles[] = {
    {1, 1, 9}, {4, 4, 12}, {7, 7, 15}, {8, 15, 8}, {9, 15, 7}, {10, 1, 9}, {0, -1, -1}, {12, -1, -1},
};
// clang-format on

constexpr int kBackground = 6;  // what lies under the boxes in these tests

// The box reaches past its text cells: column 2 starts at x 8 and the box at 4, while 14 cells end
// at x 119 and the box at 124. Probes sit on the edge, one pixel outside it, one inside it for the
// border and two inside for the fill.
TEST(DrawLabel, GeometryAndStyles) {
  for (const StyleCase& c : kLabelStyles) {
    SCOPED_TRACE("style " + std::to_string(c.style));
    Harness h;
    // A non-zero ground lets the black edge, colour 0, stand out from pixels that were never
    // drawn.
    fill_rect(h.ctx.screen, 0, 0, 639, 399, kBackground);
    // The first mode button: row 2, column 2, width 14 covers x 4-124, y 20-40.
    draw_label(h.ctx, 2, 2, 14, "x", 0, c.style);
    for (auto [x, y] : {std::pair{4, 20}, {124, 20}, {4, 40}, {124, 40}, {60, 20}, {60, 40}, {4, 30}, {124, 30}})
      EXPECT_EQ(h.px(x, y), 0) << x << "," << y;
    for (auto [x, y] : {std::pair{3, 30}, {125, 30}, {60, 19}, {60, 41}}) EXPECT_EQ(h.px(x, y), kBackground);
    const int border = c.border < 0 ? kBackground : c.border, fill = c.fill < 0 ? kBackground : c.fill;
    for (auto [x, y] : {std::pair{5, 21}, {123, 39}, {5, 30}, {123, 30}, {60, 21}, {60, 39}})
      EXPECT_EQ(h.px(x, y), border) << x << "," << y;
    for (auto [x, y] : {std::pair{6, 22}, {122, 38}, {60, 30}}) EXPECT_EQ(h.px(x, y), fill) << x << "," << y;
  }
}

TEST(DrawLabel, TextIsCutAtTheWidthAndNotPadded) {
  Harness h;
  // The dots mark cells the label leaves alone, so both overrun and padding would show.
  text_write(h.ctx.screen, 5, 1, std::string(80, '.'), 0);
  draw_label(h.ctx, 5, 10, 4, "ABCDEFG", 2, 8);
  EXPECT_EQ(h.row(5, 9, 15), ".ABCD..");
  EXPECT_EQ(h.colour(5, 10), 2);
  // Width 6 covers columns 30-35, but only 30 and 31 change; the dots in 32-35 stay.
  draw_label(h.ctx, 5, 30, 6, "AB", 2, 8);
  EXPECT_EQ(h.row(5, 29, 36), ".AB.....");
}

TEST(DrawLabel, AFullWidthCharacterCutByTheWidthBecomesABlank) {
  Harness h;
  text_write(h.ctx.screen, 5, 1, std::string(80, '.'), 0);
  // The first character fills columns 10 and 11. The second would need 12 and 13, but width 3 ends
  // at 12, so that cell becomes a single blank and 13 keeps its dot.
  draw_label(h.ctx, 5, 10, 3, SJ("あい"), 2, 8);
  EXPECT_EQ(h.row(5, 10, 13), "あ .");
  EXPECT_EQ(h.half(5, 12), CellHalf::single);
}

// With the alternate palette the text colour passed in is replaced: 0 shows as 7, and the non-zero
// samples all show as 15.
TEST(DrawLabel, AltPaletteColours) {
  struct {
    int given, shown;
  } cases[] = {{0, 7}, {1, 15}, {3, 15}, {7, 15}, {14, 15}};
  for (auto c : cases) {
    Harness h;
    h.ctx.alt_palette = true;
    draw_label(h.ctx, 8, 3, 5, "abc", c.given, 8);
    EXPECT_EQ(h.colour(8, 3), c.shown) << c.given;
  }
}

TEST(DrawWindow, GeometryAndStyles) {
  for (const StyleCase& c : kWindowStyles) {
    SCOPED_TRACE("style " + std::to_string(c.style));
    Harness h;
    fill_rect(h.ctx.screen, 0, 0, 639, 399, kBackground);
    text_write(h.ctx.screen, 3, 1, std::string(80, '.'), 4);
    // The mode-name box: rows 3-4, columns 2-12 covers x 4-92, y 40-60.
    draw_window(h.ctx, 3, 2, 4, 12, c.style);
    for (auto [x, y] : {std::pair{4, 40}, {92, 40}, {4, 60}, {92, 60}, {50, 40}, {50, 60}})
      EXPECT_EQ(h.px(x, y), 0) << x << "," << y;
    for (auto [x, y] : {std::pair{3, 50}, {93, 50}, {50, 39}, {50, 61}}) EXPECT_EQ(h.px(x, y), kBackground);
    const int border = c.border < 0 ? kBackground : c.border, fill = c.fill < 0 ? kBackground : c.fill;
    for (auto [x, y] : {std::pair{5, 41}, {91, 59}, {5, 50}, {50, 41}}) EXPECT_EQ(h.px(x, y), border);
    for (auto [x, y] : {std::pair{6, 42}, {90, 58}, {50, 50}}) EXPECT_EQ(h.px(x, y), fill);
    EXPECT_EQ(h.row(3), std::string(80, '.')) << "the text plane is not touched";
  }
}

TEST(ClearArea, ModesOneToThree) {
  struct Case {
    int mode;
    // blanks refers to the text plane, paints to the graphics plane. Modes 0 and 5 must leave both
    // as they were.
    bool blanks, paints;
  } cases[] = {{1, true, false}, {2, false, true}, {3, true, true}, {0, false, false}, {5, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    Harness h;
    for (int r = 5; r <= 9; ++r) text_write(h.ctx.screen, r, 1, std::string(80, 'x'), 3);
    clear_area(h.ctx, 6, 10, 8, 20, 12, c.mode);
    // Text: rows 6-8, columns 10-20 (11 blanks per row).
    EXPECT_EQ(h.row(6, 9, 21), c.blanks ? "x           x" : "xxxxxxxxxxxxx");
    EXPECT_EQ(h.row(8, 10, 20), c.blanks ? std::string(11, ' ') : std::string(11, 'x'));
    EXPECT_EQ(h.row(5, 10, 20), std::string(11, 'x'));
    EXPECT_EQ(h.row(9, 10, 20), std::string(11, 'x'));
    // Pixels: (8*10-5, 20*6-20)-(8*20, 20*8-20) = (75,100)-(160,140).
    const int in = c.paints ? 12 : 0;
    for (auto [x, y] : {std::pair{75, 100}, {160, 140}, {120, 120}}) EXPECT_EQ(h.px(x, y), in) << x << "," << y;
    for (auto [x, y] : {std::pair{74, 120}, {161, 120}, {120, 99}, {120, 141}}) EXPECT_EQ(h.px(x, y), 0);
  }
}

// The blanks are written in colour 0 even here, where a label would turn 0 into 7, and the colour
// 5 set beforehand is not restored.
TEST(ClearArea, ModeOneWithAltPaletteLeavesTextColourZero) {
  Harness h;
  h.ctx.alt_palette = true;
  h.ctx.screen.text.current_colour = 5;
  clear_area(h.ctx, 6, 10, 6, 20, 12, 1);
  EXPECT_EQ(h.ctx.screen.text.current_colour, 0);
  EXPECT_EQ(h.colour(6, 10), 0);
}

TEST(ClearArea, ModeFourResetsTheWorkAreaWhateverTheArguments) {
  Harness h;
  h.ctx.mode_code = 3000;
  for (int r = 1; r <= 20; ++r) text_write(h.ctx.screen, r, 1, std::string(80, 'x'), 3);
  fill_rect(h.ctx.screen, 0, 0, 639, 399, 2);
  // The small area and colour 5 must have no effect: the frame comes out in 15 and the inside in
  // 8.
  clear_area(h.ctx, 10, 10, 11, 11, 5, 4);
  for (int r = 5; r <= 19; ++r) EXPECT_EQ(h.row(r), std::string(80, ' ')) << r;
  EXPECT_EQ(h.row(1, 1, 3), "xxx");
  EXPECT_EQ(h.row(4, 1, 3), "   ");
  for (auto [x, y] : {std::pair{0, 42}, {639, 42}, {0, 379}, {639, 379}, {320, 379}, {0, 200}})
    EXPECT_EQ(h.px(x, y), 15) << x << "," << y;
  EXPECT_EQ(h.px(320, 200), 8);
  EXPECT_EQ(h.px(320, 380), 2);  // below the work area
  // The status row and the key guide are redrawn.
  EXPECT_EQ(h.row(3, 2, 11), "ﾒﾆｭｰ 選択 ");
  EXPECT_EQ(h.row(20, 1, 8), "ESC 取消");
  EXPECT_EQ(h.row(20, 30, 42), "HELP 操作案内");
}

TEST(PaintBar, BothLayouts) {
  struct Case {
    int layout;
    int y1, y2;
  } cases[] = {{0, 82, 98}, {1, 82, 98}, {25, 66, 84}};
  for (const Case& c : cases) {
    Harness h;
    // Row 5, column 3, width 10: x from 8*3-10 = 14 to 8*(3-1+10) = 96.
    paint_bar(h.ctx, 5, 3, 10, 13, c.layout);
    for (auto [x, y] : {std::pair{14, c.y1}, {96, c.y2}, {50, (c.y1 + c.y2) / 2}})
      EXPECT_EQ(h.px(x, y), 13) << c.layout << ": " << x << "," << y;
    for (auto [x, y] : {std::pair{13, c.y1}, {97, c.y1}, {50, c.y1 - 1}, {50, c.y2 + 1}})
      EXPECT_EQ(h.px(x, y), 0) << c.layout << ": " << x << "," << y;
  }
}

// Repainting a bar in the window's fill colour, 15 for style 7, is enough to erase it. Comparing
// the whole pixel plane also proves that the bar never touches the border, which a repaint in 15
// would not bring back.
TEST(PaintBar, HighlightThenBackgroundRestoresAStyleSevenWindow) {
  Harness h;
  draw_window(h.ctx, 5, 3, 18, 78, 7);
  text_write(h.ctx.screen, 8, 5, "item", 0);
  // Taken after the window and item are drawn but before the first bar, so it holds the state the
  // second bar must restore.
  const Screen before = h.ctx.screen;
  paint_bar(h.ctx, 8, 5, 18, 10, 0);
  EXPECT_EQ(h.px(60, 150), 10);
  paint_bar(h.ctx, 8, 5, 18, 15, 0);
  EXPECT_EQ(h.ctx.screen.graphics.pixels, before.graphics.pixels);
  EXPECT_EQ(h.row(8, 5, 8), "item");
}

}  // namespace
}  // namespace pmk
