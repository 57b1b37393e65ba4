// The key reader: key names, the one-line field editor, insert mode, mask.
#include "ui/read_key.h"

#include <gtest/gtest.h>

#include "harness.h"
#include "ui/platform/sjis.h"

namespace pmk {
namespace {

using test::Harness;

// One scripted edit of a field: the state on entry, the keys, and what read_key must hand back.
struct FieldCase {
  const char* what;
  const char* text;  // the field's text before (UTF-8), drawn at row 5, column 10
  // Counted in screen columns, not characters: "あいう" fills a length of 6.
  int length;
  // Columns count from 1. Zero also starts on the first column, but the cases entered with 0
  // expect 0 back however far the cursor moved, so a caller can tell the two apart.
  int position;  // cursor position on entry
  bool insert;
  // Key names and plain characters share this list; "K" and "M" are the left and right arrows, not
  // letters.
  std::vector<std::string_view> keys;
  const char* want_text;
  const char* want_name;
  int want_position;
  // One bell per refused character. With "ABC" in 5 columns and the cursor at 1, the keys X, Y, 1,
  // 2 and 3 fill the field, then 4 and 5 each ring, giving 2.
  int want_bells = 0;
};

class FieldTest : public ::testing::TestWithParam<FieldCase> {};

// The text passes through Shift-JIS on the way in and back to UTF-8 for the comparison, because
// read_key works on columns and the table is written to be readable.
TEST_P(FieldTest, EditsAndEnds) {
  const FieldCase& c = GetParam();
  Harness h;
  h.ctx.insert_mode = c.insert;
  // The test draws the field itself, as read_key leaves the screen alone until a key changes
  // something.
  text_write(h.ctx.screen, 5, 10, to_sjis(c.text), 0);
  for (std::string_view k : c.keys) h.keys({k});
  // The starting name matches no expected one, so a read that ends without setting it fails the
  // comparison.
  std::string text = to_sjis(c.text), name = "unset";
  int position = c.position;
  ASSERT_TRUE(h.run([&] { read_key(h.ctx, 5, 10, position, 0, c.length, text, name); }));
  EXPECT_EQ(to_utf8(text), c.want_text);
  EXPECT_EQ(name, c.want_name);
  EXPECT_EQ(position, c.want_position);
  EXPECT_EQ(h.ctx.screen.bell_count, c.want_bells);
  // A key that ends the read too early could still leave the right text and name; the leftover
  // count catches that.
  EXPECT_EQ(h.front.keys_left(), 0u) << "the read ended before the script did";
  EXPECT_FALSE(h.ctx.screen.text.cursor_visible);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(ReadKey, FieldTest, ::testing::Values(
    FieldCase{"overwrite at position 1", "ABC", 5, 1, false, {"X", "Y", "RET"}, "XYC", "RET", 3},
    FieldCase{"insert at position 1", "ABC", 5, 1, true, {"X", "Y", "RET"}, "XYABC", "RET", 3},
    // A field typed full keeps its text: further characters ring the bell.
    FieldCase{"typed full takes nothing more", "ABC", 5, 1, false, {"X", "Y", "1", "2", "3", "4", "5", "RET"}, "XY123", "RET", 5, 2},
    FieldCase{"right arrow on the last column", "ABC", 5, 5, false, {"M"}, "ABC", "M", 5},
    FieldCase{"BS at the first column changes nothing", "ABC", 3, 0, false, {"BS", "x", "RET"}, "xBC", "RET", 0},
    FieldCase{"BS erases without closing up", "ABC", 5, 3, false, {"BS", "RET"}, "A C", "RET", 2},
    FieldCase{"BS over a full-width character", "あいう", 6, 5, false, {"BS", "RET"}, "あ　う", "RET", 3},
    FieldCase{"left over a full-width character", "あいう", 6, 5, false, {"K", "Z", "RET"}, "あZ う", "RET", 4},
    FieldCase{"RET with position 0 leaves it 0", "ABC", 5, 0, false, {"M", "M", "RET"}, "ABC", "RET", 0},
    FieldCase{"RET reports the moved cursor", "ABCDEF", 8, 3, false, {"M", "M", "RET"}, "ABCDEF", "RET", 5},
    FieldCase{"UP and DW report the cursor too", "ABC", 5, 2, false, {"M", "UP"}, "ABC", "UP", 3},
    FieldCase{"trailing blanks and full-width blanks go", "AB 　 ", 8, 0, false, {"RET"}, "AB", "RET", 0},
    FieldCase{"an all-blank field returns empty", "　　", 4, 0, false, {"ESC"}, "", "ESC", 0},
    FieldCase{"DEL closes up a full-width character", "AあB", 6, 2, false, {"DEL", "RET"}, "AB", "RET", 2},
    FieldCase{"DEL closes up what follows", "ABCDE", 5, 1, false, {"DEL", "TAB"}, "BCDE", "TAB", 1},
    FieldCase{"DEL keeps column 80 of the buffer",
              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQR", 80, 1, false,
              {"DEL", "TAB"},
              "BCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRR", "TAB", 1},
    FieldCase{"INS toggles between fields of one read", "ABC", 5, 1, false, {"INS", "X", "INS", "Y", "RET"}, "XYBC", "RET", 3},
    FieldCase{"a function key ends the read", "ABC", 5, 1, false, {"F3"}, "ABC", "F3", 1},
    FieldCase{"ROLL UP, ROLL DOWN, HOME CLR, HELP", "", 5, 0, false, {"RUP"}, "", "RUP", 0},
    FieldCase{"control characters are ignored", "", 3, 0, false, {"\x01", "a", "\x7f", "RET"}, "a", "RET", 0},
    FieldCase{"typed to the last column, right hands over", "", 3, 0, false, {"a", "b", "M"}, "ab", "M", 0},
    FieldCase{"typed full, right hands over", "", 3, 0, false, {"a", "b", "c", "d", "M"}, "abc", "M", 0, 1},
    // A full-width character on the last column does not fit: refused.
    FieldCase{"full-width on the last column is refused", "ABCD", 5, 5, false, {"あ", "x", "RET"}, "ABCDx", "RET", 5, 1},
    // Typing over half of a full-width character blanks the other half.
    FieldCase{"overwriting the first half of a pair", "あい", 4, 1, false, {"x", "RET"}, "x い", "RET", 2},
    // Inserting would push text out at the field's end: refused.
    FieldCase{"insert into a full field is refused", "ABCい", 5, 1, true, {"x", "RET"}, "ABCい", "RET", 1, 1},
    FieldCase{"insert with room at the end", "ABC", 5, 1, true, {"x", "y", "z", "RET"}, "xyABC", "RET", 3, 1}
), [](const ::testing::TestParamInfo<FieldCase>& info) { return test::case_name(info.param.what); });
// clang-format on

struct NoFieldCase {
  std::string_view key;
  // Characters, INS and DEL end the read with an empty name, the other keys in the table with
  // their own.
  const char* want_name;
  // Compared directly with insert_mode after the read, which works because the mode is off at the
  // start; a Harness that began in insert mode would break these cases.
  bool toggles_insert;
};

class NoFieldTest : public ::testing::TestWithParam<NoFieldCase> {};

// A length of 0 means there is no field: a single key ends the read, the old text is emptied and
// the screen row stays as it was.
TEST_P(NoFieldTest, EveryKeyEndsTheRead) {
  const NoFieldCase& c = GetParam();
  Harness h;
  text_write(h.ctx.screen, 7, 1, "unchanged", 0);
  h.keys({c.key});
  std::string text = "old", name = "unset";
  int position = 0;
  ASSERT_TRUE(h.run([&] { read_key(h.ctx, 7, 1, position, 0, 0, text, name); }));
  EXPECT_EQ(name, c.want_name);
  EXPECT_EQ(text, "");
  EXPECT_EQ(h.ctx.insert_mode, c.toggles_insert);
  EXPECT_EQ(h.row(7, 1, 9), "unchanged");
}

// INS is the one key here that has an effect beyond ending the read. "あ" is included to show that
// a two-byte character counts as one key.
INSTANTIATE_TEST_SUITE_P(ReadKey, NoFieldTest,
                         ::testing::Values(NoFieldCase{"a", "", false}, NoFieldCase{"K", "K", false},
                                           NoFieldCase{"M", "M", false}, NoFieldCase{"BS", "BS", false},
                                           NoFieldCase{"INS", "", true}, NoFieldCase{"DEL", "", false},
                                           NoFieldCase{"RET", "RET", false}, NoFieldCase{"ESC", "ESC", false},
                                           NoFieldCase{"TAB", "TAB", false}, NoFieldCase{"F10", "F10", false},
                                           NoFieldCase{"HELP", "HELP", false}, NoFieldCase{"HOME", "HOME", false},
                                           NoFieldCase{"RDW", "RDW", false}, NoFieldCase{"DW", "DW", false},
                                           NoFieldCase{"あ", "", false}));

TEST(ReadKey, UnknownSpecialKeysAreIgnored) {
  Harness h;
  // The braces build a two-byte string with a leading NUL; a plain literal would be cut off at
  // that NUL and give an empty key.
  h.front.push_key(std::string{'\0', 'X'});
  h.keys({"ESC"});
  std::string text, name;
  int position = 0;
  ASSERT_TRUE(h.run([&] { read_key(h.ctx, 5, 10, position, 0, 5, text, name); }));
  // Getting "ESC" shows that the read went on past the unknown key rather than ending with an
  // empty name.
  EXPECT_EQ(name, "ESC");
}

// The cursor while the reader waits: a block in overwrite mode, a low bar in
// insert mode, hidden with no field.  The script runs out at the wait, so
// the screen is seen as the user sees it then.
TEST(ReadKey, CursorShapeFollowsInsertMode) {
  struct Case {
    bool insert;
    int length;
    bool visible;
    CursorShape shape;
  } cases[] = {{false, 5, true, CursorShape::block},
               {true, 5, true, CursorShape::low_bar},
               {false, 0, false, CursorShape::block}};
  // No keys are queued, so read_key throws at its first wait, and the screen can be examined as it
  // stood at that moment.
  for (const Case& c : cases) {
    Harness h;
    h.ctx.insert_mode = c.insert;
    std::string text = "AB", name;
    int position = 2;
    try {
      // Called directly rather than through h.run, so that the test itself catches the exception.
      read_key(h.ctx, 6, 20, position, 3, c.length, text, name);
      ADD_FAILURE() << "the read ended without a key";
    } catch (const test::ScriptExhausted&) {
    }
    EXPECT_EQ(h.ctx.screen.text.cursor_visible, c.visible);
    // The shape in the third case is a filler, as a hidden cursor's shape is not compared.
    if (c.visible) {
      EXPECT_EQ(h.ctx.screen.text.cursor_shape, c.shape);
      EXPECT_EQ(h.ctx.screen.text.cursor_row, 6);
      // Position 2 of a field starting at column 20 is column 20 + 2 - 1 = 21.
      EXPECT_EQ(h.ctx.screen.text.cursor_col, 21);
      EXPECT_EQ(h.ctx.screen.text.current_colour, 3);
    } else {
      // With no field the cursor is not placed at the position passed in, so the column is 1 and
      // not 21.
      EXPECT_EQ(h.ctx.screen.text.cursor_col, 1);
    }
  }
}

// Starting at 2 would split "あ", so the cursor steps back to 1. Typing x there replaces the first
// half, blanks the second and moves on to 2, which is the position returned.
TEST(ReadKey, StartOnTheSecondHalfMovesLeft) {
  Harness h;
  text_write(h.ctx.screen, 5, 10, SJ("あい"), 0);
  h.keys({"x", "RET"});
  std::string text = SJ("あい"), name;
  int position = 2;  // the second half of あ
  ASSERT_TRUE(h.run([&] { read_key(h.ctx, 5, 10, position, 0, 4, text, name); }));
  EXPECT_EQ(to_utf8(text), "x い");
  EXPECT_EQ(position, 2);
}

TEST(ReadKey, MaskShowsAnAsteriskPerNonBlankColumn) {
  Harness h;
  text_write(h.ctx.screen, 9, 30, "        ", 0);
  h.type("pw");
  // After "pw" the cursor is on column 3; the right arrow skips it, so z lands on column 4 and
  // leaves a blank between.
  h.keys({"M", "z", "RET"});
  std::string text, name;
  int position = 0;
  ASSERT_TRUE(h.run([&] { read_key(h.ctx, 9, 30, position, 0, 8, text, name, true); }));
  // The mask affects the display alone: the caller gets the real characters, and the skipped
  // column shows as a blank, not an asterisk.
  EXPECT_EQ(text, "pw z");
  EXPECT_EQ(h.row(9, 30, 37), "** *    ");
}

// A quoted field refuses the quotation mark as it is typed: the bell, nothing
// inserted, the cursor stays; in insert and overwrite mode, masked or not.
// A plain field takes it like any other character.
TEST(ReadKey, QuotedFieldRefusesTheQuotationMark) {
  struct Case {
    FieldKind kind;
    bool insert, mask;
    const char* want;
    int bells;
  } cases[] = {{FieldKind::quoted, false, false, "pass", 1},
               {FieldKind::quoted, true, false, "pass", 1},
               {FieldKind::quoted, false, true, "pass", 1},
               {FieldKind::plain, false, false, "pa\"ss", 0}};
  // Typing continues after the refused mark, so "ss" must still follow "pa" and the result is
  // "pass" with one bell. The plain case keeps all five characters and rings none.
  for (const Case& c : cases) {
    Harness h;
    h.ctx.insert_mode = c.insert;
    text_write(h.ctx.screen, 9, 30, "        ", 0);
    h.type("pa\"ss");
    h.keys({"RET"});
    std::string text, name;
    int position = 0;
    ASSERT_TRUE(h.run([&] { read_key(h.ctx, 9, 30, position, 0, 8, text, name, c.mask, c.kind); }));
    EXPECT_EQ(text, c.want) << c.insert << c.mask;
    EXPECT_EQ(name, "RET");
    EXPECT_EQ(h.ctx.screen.bell_count, c.bells) << c.insert << c.mask;
    // The row is read over all 8 columns, so the expected text is padded to that width; masked,
    // the four accepted characters give four asterisks and the refused one gives none.
    EXPECT_EQ(h.row(9, 30, 37), c.mask ? "****    " : fit_width(c.want, 8)) << c.insert << c.mask;
  }
}

TEST(ReadKey, TheFieldIsNotDrawnBeforeTheFirstKey) {
  Harness h;
  // The dots differ from the text passed in, so any drawing before RET would replace them. The
  // text returned must still be "ABCD", taken from the argument and not read off the screen.
  text_write(h.ctx.screen, 5, 10, "....", 0);
  h.keys({"RET"});
  std::string text = "ABCD", name;
  int position = 0;
  ASSERT_TRUE(h.run([&] { read_key(h.ctx, 5, 10, position, 0, 4, text, name); }));
  EXPECT_EQ(h.row(5, 10, 13), "....");
  EXPECT_EQ(text, "ABCD");
}

TEST(ReadKey, TypedTextIsRedrawnInTheFieldColour) {
  Harness h;
  h.keys({"a", "あ", "RET"});
  std::string text, name;
  int position = 0;
  ASSERT_TRUE(h.run([&] { read_key(h.ctx, 5, 10, position, 6, 6, text, name); }));
  EXPECT_EQ(h.row(5, 10, 12), "aあ");
  EXPECT_EQ(h.colour(5, 10), 6);
  // "あ" follows the single column of "a", so its halves sit in columns 11 and 12; both cells must
  // be marked for later edits to recognise the pair.
  EXPECT_EQ(h.half(5, 11), CellHalf::lead);
  EXPECT_EQ(h.half(5, 12), CellHalf::trail);
}

}  // namespace
}  // namespace pmk
