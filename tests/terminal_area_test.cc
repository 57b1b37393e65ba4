// Terminal mode's area and its scrollback on the screen model: rows that
// scroll off are kept as shown, the view pages through them and back, bytes
// that arrive meanwhile go to the live area, and the memory has its bound.
#include "online/terminal_area.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "harness.h"
#include "ui/platform/sjis.h"

namespace pmk {
namespace {

using test::Harness;

std::string numbered_lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += "line " + std::to_string(i) + "\r\n";
  return s;
}

// The first columns of a kept row, as text.
std::string kept(const Context& ctx, size_t i, int columns = 8) {
  std::string bytes;
  const TextRow& row = scrollback_line(ctx, i);
  for (int c = 0; c < columns; ++c) bytes.push_back(static_cast<char>(row[c].byte));
  return to_utf8(bytes);
}

struct Area {
  Area() {
    ctx.mode_code = 1000;
    text_write(ctx.screen, 19, 1, "row 19 before", 7);
  }
  Harness h;
  Context& ctx = h.ctx;
};

TEST(TerminalArea, RowsThatScrollOffAreKeptInOrder) {
  Area a;
  show_on_terminal(a.ctx, numbered_lines(1, 40));
  // 40 lines and the empty row of the cursor: 41 rows in an area of 15.
  ASSERT_EQ(scrollback_size(a.ctx), 26u);
  EXPECT_EQ(kept(a.ctx, 0), "line 1  ");
  EXPECT_EQ(kept(a.ctx, 25), "line 26 ");
  EXPECT_EQ(a.h.row(4, 1, 8), "line 27 ");
  EXPECT_EQ(a.h.row(17, 1, 8), "line 40 ");
  EXPECT_EQ(a.ctx.terminal_cursor_row, 18);
  // Byte by byte the same rows are kept as in one piece.
  Area b;
  for (char c : numbered_lines(1, 40)) show_on_terminal(b.ctx, std::string_view(&c, 1));
  ASSERT_EQ(scrollback_size(b.ctx), 26u);
  for (size_t i = 0; i < 26; ++i) EXPECT_EQ(scrollback_line(b.ctx, i), scrollback_line(a.ctx, i)) << i;
  for (int r = 4; r <= 18; ++r) EXPECT_EQ(b.h.row(r), a.h.row(r)) << r;
}

// The terminal area as a byte at a time through the screen's own calls:
// what the area must show for any bytes, however they are cut into pieces.
void reference_show(Screen& s, int& row, int& col, std::vector<TextRow>& off, uint8_t b) {
  auto line_feed = [&] {
    if (row < 18) {
      ++row;
    } else {
      off.push_back(s.text.cells[3]);
      set_scroll_region(s, 4, 18);
      s.text.current_colour = 7;
      scroll_up(s);
      set_scroll_region(s, 1, kTextRows);
    }
    col = 1;
  };
  if (b == 0 || b == 17) return;
  if (b == 8) {
    if (col > 1) --col;
    return;
  }
  if (b == 13) {
    col = 1;
    return;
  }
  if (b == 10) {
    line_feed();
    return;
  }
  if (b < 32 || b == 127) {
    char letter = b == 127 ? '?' : static_cast<char>('@' + b);
    text_write(s, row, col, std::string_view(&letter, 1), 15);
  } else {
    if (col == kTextCols && is_sjis_lead(b)) {
      const TextCell& prev = text_cell(s, row, col - 1);
      if (!(prev.half == CellHalf::single && is_sjis_lead(prev.byte) && is_sjis_trail(b))) {
        text_put_byte(s, row, col, ' ', 7);
        line_feed();
      }
    }
    text_put_byte(s, row, col, b, 7);
  }
  if (col < kTextCols) {
    ++col;
  } else {
    line_feed();
  }
}

TEST(TerminalArea, AnyBytesInAnyPiecesShowAsOneByteAtATimeDoes) {
  std::mt19937 random(7);
  // Bytes of every kind: ASCII runs, Shift-JIS pairs, lone lead and trail
  // bytes, control bytes, CR, LF, BS.
  const std::string pieces[] = {
      "abc",  "The quick brown fox ", SJ("漢字"), SJ("ｶﾀｶﾅ"), "\x82", "\x40", "\r\n", "\n", "\r", "\b", "\x1b[",
      "\x7f", std::string(1, '\0'),   "\x81\x1b"};
  for (int trial = 0; trial < 20; ++trial) {
    std::string stream;
    while (stream.size() < 6000) stream += pieces[random() % std::size(pieces)];
    Harness ref;
    int row = 4, col = 1;
    std::vector<TextRow> off;
    for (char c : stream) reference_show(ref.ctx.screen, row, col, off, static_cast<uint8_t>(c));
    Area a;
    clear_text(a.ctx.screen);
    for (size_t at = 0; at < stream.size();) {
      size_t n = 1 + random() % 300;
      show_on_terminal(a.ctx, std::string_view(stream).substr(at, n));
      at += n;
    }
    SCOPED_TRACE(trial);
    EXPECT_EQ(a.ctx.terminal_cursor_row, row);
    EXPECT_EQ(a.ctx.terminal_cursor_col, col);
    for (int r = 4; r <= 18; ++r) EXPECT_EQ(a.ctx.screen.text.cells[r - 1], ref.ctx.screen.text.cells[r - 1]) << r;
    ASSERT_EQ(scrollback_size(a.ctx), off.size());
    for (size_t i = 0; i < off.size(); ++i) ASSERT_EQ(scrollback_line(a.ctx, i), off[i]) << i;
  }
}

TEST(TerminalArea, TheViewPagesBackAndForwardAndRow19SaysHowFar) {
  Area a;
  show_on_terminal(a.ctx, numbered_lines(1, 40));
  struct Step {
    int lines;
    int back;
    const char* row4;  // first columns of rows 4 and 18
    const char* row18;
    const char* row19;  // its first 30 columns
  };
  const Step steps[] = {
      {15, 15, "line 12 ", "line 26 ", " 過去の表示 15行前 / 26行     "},
      {15, 26, "line 1  ", "line 15 ", " 過去の表示 26行前 / 26行     "},  // no further than what is kept
      {15, 26, "line 1  ", "line 15 ", " 過去の表示 26行前 / 26行     "},
      {-15, 11, "line 16 ", "line 30 ", " 過去の表示 11行前 / 26行     "},  // kept rows, then live ones
      {-15, 0, "line 27 ", "        ", "row 19 before                 "},   // live again, row 19 as it was
      {-15, 0, "line 27 ", "        ", "row 19 before                 "},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.lines);
    SCOPED_TRACE(s.back);
    scroll_view(a.ctx, s.lines);
    EXPECT_EQ(a.ctx.scrollback.view_back, s.back);
    EXPECT_EQ(a.h.row(4, 1, 8), s.row4);
    EXPECT_EQ(a.h.row(18, 1, 8), s.row18);
    EXPECT_EQ(a.h.row(19, 1, 30), s.row19);
  }
  EXPECT_EQ(a.h.row(19), "row 19 before" + std::string(67, ' '));
}

TEST(TerminalArea, WideCharactersAndColoursComeBackAsTheyWereShown) {
  Area a;
  // A pair in columns 79 and 80; a lead byte in column 80, which moves its
  // character to the next row; control bytes as reverse caret letters.
  std::string stream = std::string(78, 'x') + SJ("あ") + "\r\n" + std::string(79, 'y') + SJ("い") + "\r\n" + "\x1b[1m" +
                       SJ("漢字") + "\r\n";
  show_on_terminal(a.ctx, stream + numbered_lines(1, 15));
  // A row filled to column 80 wraps by itself, so its CR LF leaves an empty
  // row: 21 rows, 6 of them scrolled off.
  ASSERT_EQ(scrollback_size(a.ctx), 6u);
  scroll_view(a.ctx, 15);
  EXPECT_EQ(a.ctx.scrollback.view_back, 6);
  EXPECT_EQ(a.h.row(4, 79, 80), "あ");
  EXPECT_EQ(a.h.half(4, 79), CellHalf::lead);
  EXPECT_EQ(a.h.half(4, 80), CellHalf::trail);
  EXPECT_EQ(a.h.row(5), std::string(80, ' '));
  EXPECT_EQ(a.h.row(6, 79, 80), "y ");
  EXPECT_EQ(a.h.row(7, 1, 2), "い");
  EXPECT_EQ(a.h.half(7, 1), CellHalf::lead);
  EXPECT_EQ(a.h.row(8, 1, 8), "[[1m漢字");
  EXPECT_EQ(a.h.colour(8, 1), 15);
  EXPECT_EQ(a.h.colour(8, 2), 7);
  EXPECT_EQ(a.h.half(8, 5), CellHalf::lead);
  EXPECT_EQ(a.h.colour(8, 5), 7);
}

TEST(TerminalArea, BytesArrivingWhileTheViewIsBackGoToTheLiveArea) {
  Area a;
  show_on_terminal(a.ctx, numbered_lines(1, 40));
  scroll_view(a.ctx, 20);
  const std::string row4 = a.h.row(4), row18 = a.h.row(18);
  ASSERT_EQ(row4.substr(0, 8), "line 7  ");
  // Three more lines scroll off the live area: the view stays on its rows,
  // now 23 back; the screen's cursor row is not written.
  show_on_terminal(a.ctx, numbered_lines(41, 43) + "typed");
  EXPECT_EQ(a.ctx.scrollback.view_back, 23);
  EXPECT_EQ(a.h.row(4), row4);
  EXPECT_EQ(a.h.row(18), row18);
  EXPECT_EQ(a.h.row(19, 1, 30), " 過去の表示 23行前 / 29行     ");
  EXPECT_EQ(a.ctx.terminal_cursor_row, 18);
  EXPECT_EQ(a.ctx.terminal_cursor_col, 6);
  // Paged forward onto live rows, the view shows them as they are now.
  scroll_view(a.ctx, -15);
  EXPECT_EQ(a.h.row(4, 1, 8), "line 22 ");
  EXPECT_EQ(a.h.row(18, 1, 8), "line 36 ");
  show_live_area(a.ctx);
  EXPECT_EQ(a.h.row(17, 1, 8), "line 43 ");
  EXPECT_EQ(a.h.row(18, 1, 8), "typed   ");
  EXPECT_EQ(a.h.row(4, 1, 8), "line 30 ");
}

TEST(TerminalArea, TheScrollbackKeepsTheLastTenThousandRowsInBoundedMemory) {
  Area a;
  // 10 050 rows scroll off, in pieces as a fast line delivers them.
  const int total = static_cast<int>(kScrollbackLines) + 50 + 14;
  std::string all = numbered_lines(1, total);
  for (size_t at = 0; at < all.size(); at += 4096) show_on_terminal(a.ctx, std::string_view(all).substr(at, 4096));
  ASSERT_EQ(scrollback_size(a.ctx), kScrollbackLines);
  EXPECT_EQ(kept(a.ctx, 0, 10), "line 51   ");
  EXPECT_EQ(kept(a.ctx, kScrollbackLines - 1, 10), "line 10050");
  // The memory is taken once, for the whole ring: 10 000 rows of 80 cells.
  EXPECT_EQ(a.ctx.scrollback.lines.capacity(), kScrollbackLines);
  EXPECT_EQ(sizeof(TextRow), 240u);
  // At the far end of a full ring the view shows the oldest row kept, and a
  // row dropped from the ring moves the view on with it.
  scroll_view(a.ctx, 20000);
  EXPECT_EQ(a.ctx.scrollback.view_back, static_cast<int>(kScrollbackLines));
  EXPECT_EQ(a.h.row(4, 1, 10), "line 51   ");
  show_on_terminal(a.ctx, numbered_lines(total + 1, total + 1));
  EXPECT_EQ(a.ctx.scrollback.view_back, static_cast<int>(kScrollbackLines));
  EXPECT_EQ(a.h.row(4, 1, 10), "line 52   ");
}

TEST(TerminalArea, LeavingKeepsTheRowsShownForTheNextVisit) {
  Area a;
  show_on_terminal(a.ctx, numbered_lines(1, 20) + "last, no line feed");
  scroll_view(a.ctx, 3);
  keep_live_rows(a.ctx);
  // Rows 4 to 18 of the live area, down to the last with text, after the
  // six that had scrolled off; the view is live again.
  EXPECT_EQ(a.ctx.scrollback.view_back, 0);
  ASSERT_EQ(scrollback_size(a.ctx), 6u + 15u);
  EXPECT_EQ(kept(a.ctx, 6), "line 7  ");
  EXPECT_EQ(kept(a.ctx, 20, 10), "last, no l");
  // An area with nothing on it keeps nothing.
  clear_text(a.ctx.screen);
  keep_live_rows(a.ctx);
  EXPECT_EQ(scrollback_size(a.ctx), 21u);
}

}  // namespace
}  // namespace pmk
