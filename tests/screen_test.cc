/*
 * Exercises a fresh Screen in each test, first its text cells and then its pixels. Text goes in
 * through text_write or byte by byte, and a full-width pair must stay whole or be blanked. The
 * pixel tests layer fills, clips and outlines, then probe points on either side of an edge.
 */
#include "ui/platform/screen.h"

#include <gtest/gtest.h>

#include "ui/platform/sjis.h"

namespace pmk {
namespace {

TEST(TextPlane, WritingOverHalfOfAPairBlanksTheOtherHalf) {
  Screen s;
  text_write(s, 5, 10, SJ("漢字"), 7);  // columns 10-13
  ASSERT_EQ(text_cell(s, 5, 10).half, CellHalf::lead);
  ASSERT_EQ(text_cell(s, 5, 11).half, CellHalf::trail);
  text_write(s, 5, 11, "x", 3);  // over the trail of 漢
  EXPECT_EQ(text_cell(s, 5, 10).byte, ' ');
  EXPECT_EQ(text_cell(s, 5, 10).half, CellHalf::single);
  EXPECT_EQ(text_cell(s, 5, 11).byte, 'x');
  EXPECT_EQ(text_cell(s, 5, 12).half, CellHalf::lead);
  // 字 still holds columns 12 and 13 here, so taking its lead strands a trail at 13, which must
  // become a blank.
  text_write(s, 5, 12, "y", 3);  // over the lead of 字
  EXPECT_EQ(text_cell(s, 5, 13).byte, ' ');
  EXPECT_EQ(text_cell(s, 5, 13).half, CellHalf::single);
}

TEST(TextPlane, FullWidthCharacterAtColumn80IsNotSplit) {
  Screen s;
  // あ takes columns 79 and 80; い would start at 81, past the end of the row, so the returned
  // column is 81, not 83.
  int next = text_write(s, 1, 79, SJ("あい"), 7);
  EXPECT_EQ(next, 81);
  EXPECT_EQ(text_cell(s, 1, 79).half, CellHalf::lead);
  EXPECT_EQ(text_cell(s, 1, 80).half, CellHalf::trail);
  text_write(s, 2, 80, SJ("あ"), 7);
  EXPECT_EQ(text_cell(s, 2, 80).byte, ' ');
  EXPECT_EQ(text_cell(s, 2, 80).half, CellHalf::single);
}

TEST(TextPlane, BytesFromTheLineJoinIntoOnePair) {
  Screen s;
  std::string a = SJ("あ");
  text_put_byte(s, 4, 1, static_cast<uint8_t>(a[0]), 7);
  text_put_byte(s, 4, 2, static_cast<uint8_t>(a[1]), 7);
  EXPECT_EQ(text_cell(s, 4, 1).half, CellHalf::lead);
  EXPECT_EQ(text_cell(s, 4, 2).half, CellHalf::trail);
  EXPECT_EQ(text_char_at(s, 4, 1), a);
}

TEST(GraphicsPlane, FillOutlineClipAndSaveRestore) {
  Screen s;
  fill_rect(s, 10, 10, 20, 20, 5);
  EXPECT_EQ(pixel(s, 10, 10), 5);
  EXPECT_EQ(pixel(s, 21, 20), 0);
  PixelBlock b = save_pixels(s, 5, 5, 25, 25);
  set_clip(s, 0, 0, 15, 15);
  // The fill asks for the whole screen, but the clip's edges are inclusive: 15 is painted, 16
  // keeps its 5.
  fill_rect(s, 0, 0, 639, 399, 9);
  EXPECT_EQ(pixel(s, 15, 15), 9);
  EXPECT_EQ(pixel(s, 16, 16), 5);
  reset_clip(s);
  restore_pixels(s, b, 5, 5);
  EXPECT_EQ(pixel(s, 12, 12), 5);
  EXPECT_EQ(pixel(s, 5, 5), 0);
  EXPECT_EQ(pixel(s, 0, 0), 9);  // outside the saved block
}

TEST(GraphicsPlane, CircleAndFloodFillStayInsideTheOutline) {
  Screen s;
  draw_circle(s, 128, 50, 7, 0);
  fill_rect(s, 100, 30, 160, 70, 8);
  draw_circle(s, 128, 50, 7, 0);
  flood_fill(s, 128, 50, 4, 0);
  EXPECT_EQ(pixel(s, 128, 50), 4);
  // 50 - 7 = 43 lies on the outline and keeps 0; 42 is beyond it and keeps 8.
  EXPECT_EQ(pixel(s, 128, 43), 0);  // the outline
  EXPECT_EQ(pixel(s, 128, 42), 8);  // outside
  EXPECT_EQ(pixel(s, 121, 50), 0);
  EXPECT_EQ(pixel(s, 120, 50), 8);
}

}  // namespace
}  // namespace pmk
