// The vertical menu selector and the row-4 command bar.
#include "harness.h"
#include "recording_front_end.h"
#include "ui/command_bar.h"
#include "ui/platform/sjis.h"
#include "ui/select_menu.h"

namespace pmk {
namespace {

using test::Harness;

// Five entries for three items: "END" closes the list, and the one after it is there to show that
// nothing past the end is drawn or reached.
const std::vector<std::string>& three_items() {
  static const std::vector<std::string> items = {to_sjis("接続"), to_sjis("電子メール"), to_sjis("ログアウト"), "END",
                                                 to_sjis("見えない")};
  return items;
}

// Runs the three-item menu at row 6, column 5, width 18 with the keys given.
int run_menu(Harness& h, std::initializer_list<std::string_view> keys,
             const std::vector<std::string>& items = three_items()) {
  h.keys(keys);
  int result = -1;
  EXPECT_TRUE(h.run([&] { select_menu(h.ctx, items, 6, 5, 18, result); }));
  // The last key of a script must be the one that leaves the menu; if an earlier one did, keys
  // would be left over here.
  EXPECT_EQ(h.front.keys_left(), 0u);
  return result;
}

// The item highlighted (text colour 2) when each key was taken.
std::vector<int> highlighted(const test::RecordingFrontEnd& rec) {
  std::vector<int> items;
  for (const auto& shot : rec.shots) {
    // Stays 0 when no item is highlighted. The menu starts on row 6, so item i is on row 5 + i.
    int current = 0;
    for (int i = 1; i <= 3; ++i)
      if (text_cell(*shot, 5 + i, 5).colour == 2) current = i;
    items.push_back(current);
  }
  return items;
}

TEST(SelectMenu, DrawsTheItemsUpToEndAsGreyButtons) {
  Harness h;
  test::RecordingFrontEnd rec(h);
  // The checks use the screen recorded when ESC was taken, because leaving the menu takes the
  // highlight away.
  run_menu(h, {"ESC"});
  const Screen& s = rec.shot();
  EXPECT_EQ(test::screen_text(s, 6, 5, 22), "接続");
  EXPECT_EQ(test::screen_text(s, 7, 5, 22), "電子メール");
  EXPECT_EQ(test::screen_text(s, 8, 5, 22), "ログアウト");
  EXPECT_EQ(test::screen_text(s, 9, 1, 80), "");  // "END" and what follows are not shown
  // Label geometry: x 8·5-12 = 28 to 8·(5+18)-4 = 180, y 100 to 120, style 8.
  EXPECT_EQ(pixel(s, 28, 100), 0);
  EXPECT_EQ(pixel(s, 180, 120), 0);
  EXPECT_EQ(pixel(s, 29, 101), 15);
  EXPECT_EQ(pixel(s, 100, 110), 8);
  EXPECT_EQ(text_cell(s, 6, 5).colour, 2);  // the first item is current
  EXPECT_EQ(text_cell(s, 7, 5).colour, 0);
}

TEST(SelectMenu, UpAndDownWrapAround) {
  struct Case {
    // The arrays behind these lists live as long as `cases`, which is brace-initialised as an
    // aggregate. A Case copied out of it would still point into them, so the loop takes each by
    // reference.
    std::initializer_list<std::string_view> keys;
    std::vector<int> current;  // at each key
    int result;
  };
  // The highlight is noted before each key acts: UP is taken on item 1 and moves to 3, where RET
  // is taken, giving {1, 3} and the result 3.
  const Case cases[] = {
      {{"UP", "RET"}, {1, 3}, 3},
      {{"DW", "DW", "DW", "RET"}, {1, 2, 3, 1}, 1},
      {{"DW", "DW", "UP", "RET"}, {1, 2, 3, 2}, 2},
  };
  for (const Case& c : cases) {
    Harness h;
    test::RecordingFrontEnd rec(h);
    EXPECT_EQ(run_menu(h, c.keys), c.result);
    EXPECT_EQ(highlighted(rec), c.current);
  }
}

TEST(SelectMenu, ASingleItemStaysCurrent) {
  Harness h;
  const std::vector<std::string> one = {to_sjis("ひとつ"), "END"};
  EXPECT_EQ(run_menu(h, {"UP", "DW", "UP", "RET"}, one), 1);
  // A chosen item ends in colour 5, not the 2 it has while the menu waits.
  EXPECT_EQ(text_cell(h.ctx.screen, 6, 5).colour, 5);
}

TEST(SelectMenu, KeysThatLeaveWithoutAChoiceGiveTheirCodes) {
  struct Case {
    const char* key;
    int result;
  };
  // ESC and HELP give 80 and 81, and F1 to F5 give 90 plus their number, which keeps them apart
  // from the small item numbers that RET returns.
  const Case cases[] = {{"ESC", 80}, {"HELP", 81}, {"F1", 91}, {"F2", 92}, {"F3", 93}, {"F4", 94}, {"F5", 95}};
  for (const Case& c : cases) {
    Harness h;
    // DW comes first so that the highlight to be removed is on item 2, not on the one the menu
    // starts with.
    EXPECT_EQ(run_menu(h, {"DW", c.key}), c.result) << c.key;
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(text_cell(h.ctx.screen, 5 + i, 5).colour, 0) << c.key << " item " << i;
  }
}

TEST(SelectMenu, RetLeavesTheChosenItemMarked) {
  Harness h;
  EXPECT_EQ(run_menu(h, {"DW", "RET"}), 2);
  EXPECT_EQ(text_cell(h.ctx.screen, 6, 5).colour, 0);
  EXPECT_EQ(text_cell(h.ctx.screen, 7, 5).colour, 5);
  EXPECT_EQ(text_cell(h.ctx.screen, 8, 5).colour, 0);
}

TEST(SelectMenu, OtherKeysDoNothing) {
  Harness h;
  test::RecordingFrontEnd rec(h);
  // K and M move along the command bar but mean nothing here. RET comes last, to end the menu and
  // show that item 1 is still the choice.
  EXPECT_EQ(run_menu(h, {"a", "Z", "あ", "RUP", "RDW", "HOME", "F6", "F7", "F8", "F9", "F10", "TAB", "BS", "K", "M",
                         "INS", "DEL", "RET"}),
            1);
  for (int current : highlighted(rec)) EXPECT_EQ(current, 1);
}

TEST(SelectMenu, EveryCallStartsOnTheFirstItem) {
  Harness h;
  EXPECT_EQ(run_menu(h, {"DW", "RET"}), 2);
  // The same harness is used again, so neither the earlier choice nor the mark it left on item 2
  // may carry over.
  EXPECT_EQ(run_menu(h, {"RET"}), 1);
}

TEST(SelectMenu, AnEmptyListWaitsForAKeyThatLeaves) {
  Harness h;
  const std::vector<std::string> none = {"END", to_sjis("見えない")};
  // With no item to choose, RET does not end the menu either; ESC does, with its usual 80.
  EXPECT_EQ(run_menu(h, {"RET", "UP", "ESC"}, none), 80);
  // Item n is on row 5 + n, so this is the row where an item 0 would be drawn.
  EXPECT_EQ(test::screen_text(h.ctx.screen, 5, 1, 80), "");
  EXPECT_EQ(test::screen_text(h.ctx.screen, 6, 1, 80), "");
}

// ---- command bar -----------------------------------------------------------

struct BarRun {
  // Neither value is one the bar returns, so an empty string in a result shows that the bar wrote
  // it.
  std::string hot_key = "unset", ending_key = "unset";
};

// With `interactive` 0 the bar is drawn and the call returns without taking a key, so such runs
// pass an empty script.
BarRun run_bar(Harness& h, const std::vector<std::string>& items, std::initializer_list<std::string_view> keys,
               int interactive = 1) {
  h.keys(keys);
  BarRun r;
  // The bar is given the number of its items; unlike the menu's list, this one has no "END".
  EXPECT_TRUE(
      h.run([&] { command_bar(h.ctx, items, static_cast<int>(items.size()), interactive, r.hot_key, r.ending_key); }));
  EXPECT_EQ(h.front.keys_left(), 0u);
  return r;
}

// Each item takes nine columns, two blanks and seven of text, so the texts start at columns 3, 12
// and 21 and the hot keys are at 8, 17 and 26.
std::vector<std::string> directory_items() { return {to_sjis("更新(U)"), to_sjis("登録(I)"), to_sjis("削除(D)")}; }

bool guide_shows_home_clr(const Screen& s) {
  return test::screen_row(s, 20, 11, 18) == "HOME CLR" && test::screen_row(s, 20, 20, 27) == "ｻﾌﾞ ﾒﾆｭｰ";
}

TEST(CommandBar, DrawOnlyWritesTheBarInWhiteReverse) {
  Harness h;
  BarRun r = run_bar(h, directory_items(), {}, 0);
  EXPECT_EQ(r.hot_key, "");
  EXPECT_EQ(r.ending_key, "");
  const Screen& s = h.ctx.screen;
  EXPECT_EQ(test::screen_row(s, 4), "  更新(U)  登録(I)  削除(D)" + std::string(53, ' '));
  // ASSERT stops at the first wrong column instead of reporting up to eighty.
  for (int c = 1; c <= 80; ++c) ASSERT_EQ(text_cell(s, 4, c).colour, 15) << c;
  EXPECT_TRUE(guide_shows_home_clr(s));
  EXPECT_EQ(s.text.current_colour, 0);
}

TEST(CommandBar, ChoosingMarksTheCurrentItemAndColoursTheHotKeys) {
  Harness h;
  test::RecordingFrontEnd rec(h);
  run_bar(h, directory_items(), {"M", "RET"});
  // At the first key: item 1 marked in 5 (the blank before it to the blank after it), hot keys of the others in 13.
  const Screen& first = rec.shot(0);
  for (int c = 2; c <= 10; ++c) EXPECT_EQ(text_cell(first, 4, c).colour, 5) << c;
  // The second blank between items 1 and 2 belongs to item 2's mark: 15 here, and 5 once item 2 is
  // current.
  EXPECT_EQ(text_cell(first, 4, 11).colour, 15);
  EXPECT_EQ(test::screen_row(first, 4, 17, 17), "I");
  EXPECT_EQ(text_cell(first, 4, 17).colour, 13);
  EXPECT_EQ(text_cell(first, 4, 16).colour, 15);
  EXPECT_EQ(text_cell(first, 4, 26).colour, 13);
  // At the second key: item 2 marked, item 1 back to 15 with its hot key in 13.
  const Screen& second = rec.shot(1);
  EXPECT_EQ(text_cell(second, 4, 3).colour, 15);
  EXPECT_EQ(text_cell(second, 4, 8).colour, 13);
  EXPECT_EQ(text_cell(second, 4, 11).colour, 5);
  EXPECT_EQ(text_cell(second, 4, 17).colour, 5);
}

TEST(CommandBar, EndingsAndTheKeysThatChoose) {
  struct Case {
    std::initializer_list<std::string_view> keys;
    const char* hot_key;
    const char* ending_key;
  };
  // A hot key ends the bar at once but is reported as "RET", just as if RET had been pressed on
  // its item. Small letters do not match, so "u" and "i" are passed over and only the closing "U"
  // chooses. ESC returns no hot key, even after a move.
  const Case cases[] = {
      {{"RET"}, "U", "RET"},
      {{"M", "M", "RET"}, "D", "RET"},
      {{"M", "M", "M", "RET"}, "U", "RET"},  // → on the last goes to the first
      {{"K", "RET"}, "D", "RET"},            // ← on the first goes to the last
      {{"I"}, "I", "RET"},
      {{"D"}, "D", "RET"},
      {{"u", "i", "X", "@", "1", "あ", "UP", "DW", "F1", "HELP", "HOME", "TAB", "U"}, "U", "RET"},
      {{"M", "ESC"}, "", "ESC"},
  };
  for (const Case& c : cases) {
    Harness h;
    BarRun r = run_bar(h, directory_items(), c.keys);
    EXPECT_EQ(r.hot_key, c.hot_key);
    EXPECT_EQ(r.ending_key, c.ending_key);
  }
}

TEST(CommandBar, AChoiceClearsTheRowAndTheGuide) {
  Harness h;
  run_bar(h, directory_items(), {"D"});
  const Screen& s = h.ctx.screen;
  EXPECT_EQ(test::screen_row(s, 4), std::string(80, ' '));
  for (int c = 1; c <= 80; ++c) ASSERT_EQ(text_cell(s, 4, c).colour, 0) << c;
  EXPECT_FALSE(guide_shows_home_clr(s));
  // Only the sub-menu part of the guide goes; the rest of row 20 stays.
  EXPECT_EQ(test::screen_row(s, 20, 1, 3), "ESC");
}

TEST(CommandBar, EscLeavesTheBarOnOfferWithoutItsHotKeyColours) {
  Harness h;
  // M makes item 2 current before ESC, so an even 15 along the row shows that the mark is gone
  // too, not just the hot-key colours.
  run_bar(h, directory_items(), {"M", "ESC"});
  const Screen& s = h.ctx.screen;
  EXPECT_EQ(test::screen_row(s, 4), "  更新(U)  登録(I)  削除(D)" + std::string(53, ' '));
  for (int c = 1; c <= 80; ++c) ASSERT_EQ(text_cell(s, 4, c).colour, 15) << c;
  EXPECT_TRUE(guide_shows_home_clr(s));
}

TEST(CommandBar, ASingleItemStaysCurrent) {
  Harness h;
  // Both arrows wrap round to the same item.
  BarRun r = run_bar(h, {to_sjis("保存(W)")}, {"K", "M", "K", "RET"});
  EXPECT_EQ(r.hot_key, "W");
  EXPECT_EQ(r.ending_key, "RET");
}

TEST(CommandBar, TwoItemsWithTheSameHotKey) {
  const std::vector<std::string> items = {to_sjis("表示(S)"), to_sjis("保存(S)")};
  {
    // The hot key chooses (the first item that has it).
    Harness h;
    // Both items return "S", so the result alone cannot tell which of them was chosen.
    BarRun r = run_bar(h, items, {"M", "S"});
    EXPECT_EQ(r.hot_key, "S");
    EXPECT_EQ(r.ending_key, "RET");
  }
  {
    // → and RET reach the second, whose hot key is returned.
    Harness h;
    test::RecordingFrontEnd rec(h);
    BarRun r = run_bar(h, items, {"M", "RET"});
    EXPECT_EQ(r.hot_key, "S");
    EXPECT_EQ(r.ending_key, "RET");
    // Item 2's text starts at column 12, after 2 + 7 + 2 columns. The second shot is the screen on
    // which RET was taken, and it settles what the equal hot keys leave open.
    EXPECT_EQ(text_cell(rec.shot(1), 4, 12).colour, 5);  // the second item was current at RET
    EXPECT_EQ(text_cell(rec.shot(1), 4, 3).colour, 15);
  }
}

TEST(CommandBar, TheBarOfTheMailBrowserFitsEightyColumns) {
  Harness h;
  const std::vector<std::string> items = {to_sjis("表示順変更(S)"), to_sjis("新規作成(N)"), to_sjis("複写(C)"),
                                          to_sjis("削除(D)"), to_sjis("印刷(P)")};
  // Four moves reach the fifth item without wrapping. The texts take 13 + 11 + 7 + 7 + 7 columns,
  // and with two blanks before each the bar is 55 wide.
  BarRun r = run_bar(h, items, {"M", "M", "M", "M", "RET"});
  EXPECT_EQ(r.hot_key, "P");
  // Drawn again without keys, because the choice above cleared the row.
  run_bar(h, items, {}, 0);
  EXPECT_EQ(test::screen_text(h.ctx.screen, 4), "  表示順変更(S)  新規作成(N)  複写(C)  削除(D)  印刷(P)");
}

}  // namespace
}  // namespace pmk
