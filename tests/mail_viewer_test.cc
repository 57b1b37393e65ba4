// The mail viewer: counters, the eleven rows, and scrolling by line and page.
#include "mail/mail_viewer.h"

#include "harness.h"
#include "ui/platform/sjis.h"

namespace pmk {
namespace {

using test::Harness;

// Slots are filled from 1, matching the line numbers the viewer counts by; a count of 0 sets none.
DisplayLines numbered(int count) {
  DisplayLines lines;
  for (int k = 1; k <= count; ++k) lines[k] = "line " + std::to_string(k);
  return lines;
}

// The first line shown, read from the rows; 0 when the rows are blank.
int first_shown(const Harness& h) {
  // Row 5 is the top text row. The row comes back padded with blanks, and stoi stops at the first
  // of them.
  std::string row = h.row(5);
  if (row.rfind("line ", 0) != 0) return 0;
  return std::stoi(row.substr(5));
}

TEST(ViewMailText, Scrolling) {
  struct Case {
    const char* what;
    int count;
    std::vector<std::string_view> keys;
    int top;
  };
  // DW stops once the last line is on the bottom row, but RUP moves a full 11 while lines remain:
  // with 30 lines the top goes 1, 12, 23, and 34 would be past the end.
  const Case cases[] = {
      {"11 lines: DW changes nothing", 11, {"DW"}, 1},
      {"11 lines: RUP changes nothing", 11, {"RUP"}, 1},
      {"12 lines: DW shows 2 to 12", 12, {"DW"}, 2},
      {"12 lines: a second DW changes nothing", 12, {"DW", "DW"}, 2},
      {"UP stops at line 1", 12, {"UP"}, 1},
      {"30 lines: RUP shows 12 to 22", 30, {"RUP"}, 12},
      {"30 lines: RUP twice shows 23 to 30", 30, {"RUP", "RUP"}, 23},
      {"30 lines: a third RUP changes nothing", 30, {"RUP", "RUP", "RUP"}, 23},
      {"RDW from 23 goes to 12", 30, {"RUP", "RUP", "RDW"}, 12},
      {"RDW from 12 goes to 1", 30, {"RUP", "RUP", "RDW", "RDW"}, 1},
      {"RDW from 5 goes to 1", 30, {"DW", "DW", "DW", "DW", "RDW"}, 1},
      {"UP from 12", 30, {"RUP", "UP"}, 11},
      {"no lines", 0, {"DW", "RUP"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    DisplayLines lines = numbered(c.count);
    for (std::string_view k : c.keys) h.keys({k});
    // The closing ESC is queued before the run, since scrolling keys alone don't end the viewer.
    h.keys({"ESC"});
    std::string key;
    ASSERT_TRUE(h.run([&] { view_mail_text(h.ctx, lines, c.count, key); }));
    EXPECT_EQ(key, "ESC");
    char counters[64];
    // The text spans exactly the 43 columns from 38 to 80, a kanji or kana taking two.
    std::snprintf(counters, sizeof counters, "メール行数 : %3d 行  表示開始行 : %3d 行   ", c.count, c.top);
    EXPECT_EQ(h.row(3, 38, 80), counters);
    for (int k = 0; k < 11; ++k) {
      int n = c.top + k;
      // Rows past the last line must be blank: with 30 lines and top 23, rows 13 to 15 are.
      std::string expected = n <= c.count ? "line " + std::to_string(n) : "";
      expected.resize(80, ' ');
      EXPECT_EQ(h.row(5 + k), expected) << "row " << 5 + k;
    }
    // With no lines the counter still says 1 while first_shown gives 0, so the two can't be
    // compared.
    if (c.count > 0) {
      EXPECT_EQ(first_shown(h), c.top);
    }
  }
}

TEST(ViewMailText, OtherKeysEndTheViewingAndAreReturned) {
  for (std::string_view name : {"RET", "ESC", "HOME", "F1", "TAB"}) {
    Harness h;
    DisplayLines lines = numbered(3);
    h.keys({name});
    std::string key;
    ASSERT_TRUE(h.run([&] { view_mail_text(h.ctx, lines, 3, key); }));
    EXPECT_EQ(key, name);
  }
}

TEST(ViewMailText, FrameColoursAndAFullRow) {
  Harness h;
  DisplayLines lines;
  // The closing y marks column 80, so a row cut short or shifted would show.
  lines[1] = std::string(79, 'x') + "y";
  lines[2] = SJ("漢字");
  h.keys({"RET"});
  std::string key;
  ASSERT_TRUE(h.run([&] { view_mail_text(h.ctx, lines, 2, key); }));
  EXPECT_EQ(h.row(5), std::string(79, 'x') + "y");
  EXPECT_EQ(h.row(6, 1, 4), "漢字");
  EXPECT_EQ(h.colour(5, 1), h.ctx.body_colour);
  EXPECT_EQ(h.colour(3, 38), 3);
  // Columns 51 and 72 are where the two three-digit numbers begin, coloured apart from their
  // labels.
  EXPECT_EQ(h.colour(3, 51), 7);
  EXPECT_EQ(h.colour(3, 72), 7);
  EXPECT_EQ(h.row(3, 13, 37), std::string(25, ' '));
  EXPECT_EQ(h.px(1, 81), 7);
  EXPECT_EQ(h.px(638, 297), 7);
  EXPECT_EQ(h.px(0, 80), 0);
}

TEST(ViewMailText, ControlBytesShowAsBlanksAndHideNothingAfterThem) {
  Harness h;
  DisplayLines lines;
  lines[1] = "line end\r";            // a received mail keeps the CR of its line end
  lines[2] = "before\rafter\x1b[2J";  // a lone CR or ESC inside a line
  h.keys({"RET"});
  std::string key;
  ASSERT_TRUE(h.run([&] { view_mail_text(h.ctx, lines, 2, key); }));
  EXPECT_EQ(h.row(5, 1, 10), "line end  ");
  // Each control byte takes one column as a blank, and the "[2J" after ESC stays as plain text.
  EXPECT_EQ(h.row(6, 1, 20), "before after [2J    ");
}

}  // namespace
}  // namespace pmk
