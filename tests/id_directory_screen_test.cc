// The User-ID directory screen in its pick and manage uses: the letter tabs
// and paging, the entry editor and the delete question, the rewrite and the
// append of ID.FIL, the limit of 100 entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory/id_directory.h"
#include "harness.h"
#include "message_spy.h"
#include "ui/platform/sjis.h"

namespace pmk::test {
namespace {

// A line of ID.FIL as a rewrite writes it: every field at its full width.
std::string full_line(std::string_view id, std::string_view name_utf8 = "", std::string_view remark_utf8 = "") {
  // The name and remark are converted to Shift-JIS before they are fitted, so the widths 45, 16
  // and 20 count bytes, two for a kanji. With its quotation marks, commas and CR LF a full line is
  // 91 bytes.
  return "\"" + fit_width(id, 45) + "\",\"" + fit_width(to_sjis(name_utf8), 16) + "\",\"" +
         fit_width(to_sjis(remark_utf8), 20) + "\"\r\n";
}
// A line as a user or an append writes it.
std::string short_line(std::string_view id, std::string_view name_utf8 = "", std::string_view remark_utf8 = "") {
  return "\"" + std::string(id) + "\",\"" + to_sjis(name_utf8) + "\",\"" + to_sjis(remark_utf8) + "\"\r\n";
}

// A harness, a spy placed in front of it and the arguments of one directory call. The member order
// matters: spy is built from h, so h has to come first. user_id and name start as "junk" to show
// that the screen sets them itself, even on ESC, where both end up empty.
struct Rig {
  Harness h;
  MessageSpy spy{h.front, h.ctx.screen};
  Context& ctx = h.ctx;
  std::string user_id = "junk", name = "junk", result;
  Rig() { ctx.platform.front = &spy; }
  void keys(const std::vector<std::string_view>& names) {
    for (std::string_view k : names) h.keys({k});
  }
  bool run(IdDirectoryUse use) {
    bool ok = h.run([&] { id_directory(ctx, user_id, name, use, result); });
    // Keys left over mean that the screen closed earlier than the script expected, which the
    // result alone might not show.
    EXPECT_EQ(h.front.keys_left(), 0u);
    return ok;
  }
  // The tab shown as selected (1 "A" to 27 "?"), 0 for none.
  int selected_tab() const {
    // Tab k stands in column 2k + 3: "A" in column 5, "Z" in 55, "?" in 57.
    for (int k = 1; k <= 27; ++k)
      if (h.colour(6, 2 * k + 3) == 7) return k;
    return 0;
  }
  // The User-ID column of the list rows 9 to 15, trimmed, "" for a blank row.
  std::string list_ids() const {
    // The result has seven items and six commas whatever the page holds. The eight columns cut a
    // longer User-ID, and an entry with a blank one looks like an empty row.
    std::string out;
    for (int row = 9; row <= 15; ++row) {
      std::string id = h.row(row, 8, 15);
      while (!id.empty() && id.back() == ' ') id.pop_back();
      out += (row > 9 ? "," : "") + id;
    }
    return out;
  }
  // The list row (1 to 7) the highlight is on, 0 for none.
  int highlighted_row() const {
    for (int r = 1; r <= 7; ++r)
      if (h.px(8 * 8, 20 * (7 + r) + 10) == 10) return r;
    return 0;
  }
};

// Capitals go to the tab of their letter, while a digit, a blank User-ID, a small letter and "[",
// the character right after "Z", go to "?". Within a tab the order of the file is kept.
TEST(IdDirectoryScreen, TabsWrapAndTheQuestionTabTakesTheRest) {
  Rig r;
  write_file("ID.FIL", short_line("AAA") + short_line("ZZZ") + short_line("123") + short_line("        ") +
                           short_line("abc") + short_line("[x") + short_line("ABB"));
  std::vector<std::string_view> keys = {"K", "M"};
  for (int i = 0; i < 25; ++i) keys.push_back("M");
  keys.insert(keys.end(), {"M", "M", "ESC"});
  r.keys(keys);
  std::vector<std::pair<int, std::string>> seen;
  // The spy calls this as a key is taken, before the screen acts on it, so seen[0] is the opening
  // state and each later element shows the effect of the key before. K steps one tab left and M
  // one right: seen[2] is tab 1 again, and 25 more M give tab 26 at seen[27].
  r.spy.on_key = [&](const std::string&) { seen.emplace_back(r.selected_tab(), r.list_ids()); };
  ASSERT_TRUE(r.run(IdDirectoryUse::manage));
  ASSERT_EQ(seen.size(), keys.size());
  EXPECT_EQ(seen[0], std::make_pair(1, std::string("AAA,ABB,,,,,")));
  EXPECT_EQ(seen[1], std::make_pair(27, std::string("123,,abc,[x,,,")));  // A ← ?
  EXPECT_EQ(seen[2], std::make_pair(1, std::string("AAA,ABB,,,,,")));     // ? → A
  EXPECT_EQ(seen[3].first, 2);
  EXPECT_EQ(seen[27], std::make_pair(26, std::string("ZZZ,,,,,,")));    // Z
  EXPECT_EQ(seen[28].first, 27);                                        // Z → ?
  EXPECT_EQ(seen[29], std::make_pair(1, std::string("AAA,ABB,,,,,")));  // ? → A
  EXPECT_EQ(r.result, "ESC");
  EXPECT_EQ(r.user_id, "");
  EXPECT_EQ(r.name, "");
}

TEST(IdDirectoryScreen, PagesOfSevenAndThePickedEntry) {
  std::string file;
  // Ten entries under "A" are three more than a page holds, so the list has to scroll. The leading
  // zero keeps their User-IDs at three characters, A01 to A10.
  for (int i = 1; i <= 10; ++i)
    file += short_line((i < 10 ? "A0" : "A") + std::to_string(i), "名前" + std::to_string(i));
  file += short_line("B1234567890", "ビー");
  std::vector<std::string_view> dw9(9, "DW");
  auto plus = [](std::vector<std::string_view> a, std::vector<std::string_view> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    std::vector<std::string_view> keys;
    std::string picked, name, page;
    int row;
  };
  // Nine DW lead from A01 to A10 and scroll until A10 is in row 7 below A04; further DW change
  // nothing. Seven UP from there reach A03: six move the highlight up to A04 in row 1, the seventh
  // scrolls the page by one.
  const Case cases[] = {
      {{"RET"}, "A01", "名前1", "A01,A02,A03,A04,A05,A06,A07", 1},
      {{"UP", "RET"}, "A01", "名前1", "A01,A02,A03,A04,A05,A06,A07", 1},
      {plus(dw9, {"RET"}), "A10", "名前10", "A04,A05,A06,A07,A08,A09,A10", 7},
      {plus(dw9, {"DW", "DW", "RET"}), "A10", "名前10", "A04,A05,A06,A07,A08,A09,A10", 7},
      {plus(dw9, {"UP", "UP", "UP", "UP", "UP", "UP", "UP", "RET"}), "A03", "名前3", "A03,A04,A05,A06,A07,A08,A09", 1},
      {{"M", "RET"}, "B1234567890", "ビー", "B1234567,,,,,,", 1},
      // An empty tab: the arrows and RET do nothing.
      {{"K", "DW", "UP", "RET", "M", "RET"}, "A01", "名前1", "A01,A02,A03,A04,A05,A06,A07", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picked + " " + std::to_string(c.keys.size()));
    Rig r;
    write_file("ID.FIL", file);
    r.keys(c.keys);
    std::string page;
    int row = -1;
    // Each key overwrites these values, so what remains is the page as it stood when the final RET
    // was taken.
    r.spy.on_key = [&](const std::string&) { page = r.list_ids(), row = r.highlighted_row(); };
    ASSERT_TRUE(r.run(IdDirectoryUse::pick));
    EXPECT_EQ(r.result, "RET");
    // The caller gets the whole field, not what the list shows: B1234567890 is listed as B1234567
    // but returned in full, padded to 45.
    EXPECT_EQ(r.user_id, fit_width(c.picked, 45));
    EXPECT_EQ(r.name, fit_width(to_sjis(c.name), 16));
    EXPECT_EQ(page, c.page);
    EXPECT_EQ(row, c.row);
  }
}

TEST(IdDirectoryScreen, HeadingAndGuides) {
  struct Case {
    IdDirectoryUse use;
    int guide_row;
    const char* guide;
    const char* bar;
  };
  const Case cases[] = {
      {IdDirectoryUse::pick, 12, "を選択して RET を", ""},
      {IdDirectoryUse::manage, 12, "を選択して下さい。", "  更新(U)  登録(I)  削除(D)"},
  };
  for (const Case& c : cases) {
    Rig r;
    write_file("ID.FIL", short_line("PMK00001", "山田太郎", "友人") + short_line("XYZ"));
    r.keys({"ESC"});
    ASSERT_TRUE(r.run(c.use));
    EXPECT_EQ(r.h.row(7, 36, 53), "登録ＩＤ数：  2 件");
    EXPECT_EQ(r.h.row(8, 8, 53),
              to_utf8("User ID  " + SJ(" 氏名 (ﾍﾟﾝﾈｰﾑ)  ") + " " + fit_width(SJ("      補    足　　 "), 20)));
    EXPECT_EQ(r.h.row(6, 5, 57), "A B C D E F G H I J K L M N O P Q R S T U V W X Y Z ?");
    // A column holds one Shift-JIS byte, so the last column is worked out from the converted text:
    // the pick guide has 17 bytes and ends in column 76.
    EXPECT_EQ(r.h.row(c.guide_row, 60, 59 + static_cast<int>(to_sjis(c.guide).size())), c.guide);
    std::string bar = r.h.row(4);
    while (!bar.empty() && bar.back() == ' ') bar.pop_back();
    EXPECT_EQ(bar, c.bar);
  }
}

TEST(IdDirectoryScreen, EditorSavesOrLeavesTheFileAlone) {
  const std::string file = short_line("AAA", "Alice", "r1") + short_line("ABB", "Bob", "r2");
  // A save writes both entries again at full width, so even a walk through the fields without
  // typing turns file into rewritten. Typed text replaces what is under the cursor: B makes AAA
  // into BAA, which moves that entry to tab B and leaves ABB first on tab A.
  const std::string rewritten = full_line("AAA", "Alice", "r1") + full_line("ABB", "Bob", "r2");
  const std::string changed = full_line("BAA", "Alice", "r1") + full_line("ABB", "Bob", "r2");
  // Keys; "=..." is a text typed into the field.
  struct Case {
    const char* name;
    std::vector<std::string_view> keys;
    std::string file;
    const char* first_listed;  // on tab A afterwards
  };
  // The first RET opens the editor on the highlighted entry. RET or DW past the remark saves, as
  // does UP on the User-ID field, while ESC on any field drops the whole edit. The 17 characters
  // of the full field are one more than a name holds. Of the keys tried at the delete question,
  // RET alone deletes.
  const Case cases[] = {
      {"UP on the User-ID field saves at once", {"RET", "=B", "UP"}, changed, "ABB"},
      {"RET through the three fields", {"RET", "RET", "RET", "RET"}, rewritten, "AAA"},
      {"DW through the three fields", {"RET", "=B", "DW", "DW", "DW"}, changed, "ABB"},
      {"UP from the name field, then UP", {"RET", "=B", "RET", "UP", "UP"}, changed, "ABB"},
      {"HOME U edits too", {"HOME", "U", "=B", "UP"}, changed, "ABB"},
      {"the name replaced",
       {"RET", "RET", "=Z", "RET", "RET"},
       full_line("AAA", "Zlice", "r1") + full_line("ABB", "Bob", "r2"),
       "AAA"},
      // The field editor refuses a quotation mark, which ID.FIL cannot hold.
      {"a quotation mark is refused", {"RET", "=\"", "=B", "UP"}, changed, "ABB"},
      {"ESC on the User-ID field", {"RET", "=B", "ESC"}, file, "AAA"},
      {"ESC on the name field", {"RET", "=B", "RET", "ESC"}, file, "AAA"},
      {"ESC on the remark field", {"RET", "RET", "RET", "=Z", "ESC"}, file, "AAA"},
      {"a field typed full is edited again", {"RET", "RET", "=ABCDEFGHIJKLMNOPQ", "ESC"}, file, "AAA"},
      {"delete, RET", {"DW", "HOME", "D", "RET"}, full_line("AAA", "Alice", "r1"), "AAA"},
      {"delete, ESC", {"HOME", "D", "ESC"}, file, "AAA"},
      {"delete, another key", {"HOME", "D", "y"}, file, "AAA"},
      {"delete, DW", {"DW", "HOME", "D", "DW"}, file, "AAA"},
      {"ESC from the bar", {"HOME", "ESC"}, file, "AAA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    write_file("ID.FIL", file);
    for (std::string_view k : c.keys) {
      if (k[0] == '=')
        r.h.type(k.substr(1));
      else
        r.h.keys({k});
    }
    // The edit has returned to the list by now, so this ESC leaves the screen. It is also the last
    // key the spy sees, which makes list and row the state after the edit.
    r.keys({"ESC"});
    std::string list;
    int row = -1;
    r.spy.on_key = [&](const std::string&) { list = r.list_ids(), row = r.highlighted_row(); };
    ASSERT_TRUE(r.run(IdDirectoryUse::manage));
    EXPECT_EQ(read_file("ID.FIL"), c.file);
    // Back on the list of the tab, from its first row.
    EXPECT_EQ(row, 1);
    EXPECT_EQ(list.substr(0, 3), c.first_listed);
    EXPECT_TRUE(r.spy.shown.empty());
  }
}

TEST(IdDirectoryScreen, AnEntryAddedWithoutUserIdIsListedUnderQuestionAndDroppedLater) {
  Rig r;
  write_file("ID.FIL", short_line("AAA", "Alice", "r1"));
  r.keys({"HOME", "I", "RET"});
  r.h.type("nobody");
  r.keys({"RET", "RET"});  // the remark left untouched: saved
  std::string after_insert, question_tab;
  r.spy.on_key = [&](const std::string& k) {
    // The file is read while the screen is still open, because the rewrite that comes later in the
    // script would hide what the append wrote.
    if (k == key("K")) after_insert = read_file("ID.FIL");
    if (k == key("M") && question_tab.empty()) question_tab = r.h.row(9, 8, 33);
  };
  // K leads to the "?" tab and M back to "A", where four RET open AAA and save it unchanged. That
  // save rewrites the file, and the entry without a User-ID is not written again.
  r.keys({"K", "M", "RET", "RET", "RET", "RET", "ESC"});
  ASSERT_TRUE(r.run(IdDirectoryUse::manage));
  // The append leaves the old line unpadded. In the new line the typed name stands without
  // padding, the untouched remark is 20 blanks and the empty User-ID is eight blanks.
  EXPECT_EQ(after_insert, short_line("AAA", "Alice", "r1") + short_line("        ", "nobody", std::string(20, ' ')));
  EXPECT_EQ(question_tab, std::string(9, ' ') + "nobody" + std::string(11, ' '));
  EXPECT_EQ(read_file("ID.FIL"), full_line("AAA", "Alice", "r1"));
}

TEST(IdDirectoryScreen, AnAddedEntryIsNeverHiddenBehindWhatEndsTheFile) {
  // A last line without its line end is ended first; a DOS end mark (^Z),
  // where the reader stops, is not kept in front of the new entry.
  struct Case {
    const char* what;
    std::string before;
    std::string after_old_lines;  // what stands before the new line
  } cases[] = {
      {"no line end", "\"AAA\",\"Alice\",\"r1\"", "\"AAA\",\"Alice\",\"r1\"\r\n"},
      {"a trailing ^Z", "\"AAA\",\"Alice\",\"r1\"\r\n\x1a", full_line("AAA", "Alice", "r1")},
      {"^Z and junk after it", "\"AAA\",\"Alice\",\"r1\"\r\n\x1a\"JUNK\",\"\",\"\"\r\n",
       full_line("AAA", "Alice", "r1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig r;
    write_file("ID.FIL", c.before);
    r.keys({"HOME", "I"});
    r.h.type("NEW");
    r.keys({"UP", "ESC"});
    ASSERT_TRUE(r.run(IdDirectoryUse::manage));
    EXPECT_EQ(read_file("ID.FIL"), c.after_old_lines + short_line("NEW", std::string(16, ' '), std::string(20, ' ')));
    std::vector<UserIdEntry> entries;
    // Reading the file back shows that the new entry can be reached: behind a ^Z the reader would
    // stop too early and return one entry.
    read_id_directory(r.h.ctx, entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].user_id, fit_width("NEW", kUserIdWidth));
  }
}

TEST(IdDirectoryScreen, OneHundredEntriesAtMost) {
  std::string file;
  for (int i = 1; i <= 120; ++i) file += short_line("A" + std::to_string(1000 + i), "n", "r");
  std::string first_100, after_100;
  for (int i = 1; i <= 100; ++i) first_100 += full_line("A" + std::to_string(1000 + i), "n", "r");
  for (int i = 101; i <= 120; ++i) after_100 += short_line("A" + std::to_string(1000 + i), "n", "r");
  struct Case {
    const char* name;
    std::vector<std::string_view> keys;
    std::string file;
    std::vector<int> messages;
  };
  const Case cases[] = {
      {"adding is refused", {"HOME", "I", "RET", "ESC"}, file, {31}},
      {"an update rewrites the 100 read and keeps the lines after them",
       {"RET", "RET", "RET", "RET", "ESC"},
       first_100 + after_100,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    write_file("ID.FIL", file);
    r.keys(c.keys);
    std::string count;
    r.spy.on_key = [&](const std::string&) { count = r.h.row(7, 48, 53); };
    ASSERT_TRUE(r.run(IdDirectoryUse::manage));
    EXPECT_EQ(read_file("ID.FIL"), c.file);
    EXPECT_EQ(r.spy.shown, c.messages);
    EXPECT_EQ(count, "100 件");
  }
}

// A rewrite (after an update or a deletion) never drops what the screen did
// not read or show: the lines after the 100th entry stay byte for byte after
// the entries written, and a field longer than its width stays whole while
// it is not edited.  The screen shows the first 100 entries and the fields
// cut to their widths, as always.
TEST(IdDirectoryScreen, ARewriteKeepsWhatTheScreenDidNotRead) {
  // Each text exceeds its field: 50 bytes against 45, 23 against 16 and 30 against 20. The
  // Japanese remark has 14 characters, but 28 bytes.
  const std::string long_id = "A" + std::string(49, 'I'), long_name = std::string(20, 'N') + "xyz",
                    long_remark = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", kanji = "補足が二十バイトより長いです";
  std::string lines_150, kept_99, after_100, first_100, first_100_full;
  for (int i = 1; i <= 150; ++i) {
    const std::string id = "A" + std::to_string(1000 + i);
    lines_150 += short_line(id, "n", "r");
    if (i >= 2 && i <= 100) kept_99 += full_line(id, "n", "r");
    if (i > 100) after_100 += short_line(id, "n", "r");
    if (i <= 100) first_100 += short_line(id, "n", "r"), first_100_full += full_line(id, "n", "r");
  }
  // The tail opens with a valid entry, the 101st, so all of it lies past the limit and has to come
  // back as plain bytes, the blank lines and the end mark included.
  const std::string dos_tail = "\"A1\",\"n\",\"r\"\r\n\r\n  \r\n\x1a after the end mark";
  struct Case {
    const char* name;
    std::string before;
    std::vector<std::string_view> keys;
    std::string after;
  };
  // Long fields are met in three ways: in an entry nobody opened, in one walked through without
  // typing, and in one typed into. In the last, Z replaces the A of the 20 characters on show, so
  // "Z" and the 19 letters B to T are saved and the ten characters behind them are lost.
  const Case cases[] = {
      {"150 lines, the first deleted: 99 entries written, lines 101 to 150 as they were",
       lines_150,
       {"HOME", "D", "RET", "ESC"},
       kept_99 + after_100},
      {"100 entries, then blank lines and a DOS end mark: all of it kept after them",
       first_100 + dos_tail,
       {"RET", "RET", "RET", "RET", "ESC"},
       first_100_full + dos_tail},
      {"long fields of entries not edited stay whole",
       short_line("AAA", "n", "r") + "\"" + long_id + "\",\"" + long_name + "\",\"" + long_remark + "\"\r\n" +
           short_line("ACC", "名前", kanji),
       {"RET", "X", "RET", "RET", "RET", "ESC"},
       full_line("XAA", "n", "r") + "\"" + long_id + "\",\"" + long_name + "\",\"" + long_remark + "\"\r\n" + "\"" +
           fit_width("ACC", 45) + "\",\"" + fit_width(to_sjis("名前"), 16) + "\",\"" + to_sjis(kanji) + "\"\r\n"},
      {"an entry edited keeps the long fields it did not change",
       "\"AAA\",\"" + long_name + "\",\"" + long_remark + "\"\r\n",
       {"RET", "RET", "RET", "RET", "ESC"},
       "\"" + fit_width("AAA", 45) + "\",\"" + long_name + "\",\"" + long_remark + "\"\r\n"},
      {"an entry edited: the field typed over is cut to its width",
       "\"AAA\",\"n\",\"" + long_remark + "\"\r\n",
       {"RET", "RET", "RET", "Z", "RET", "ESC"},
       full_line("AAA", "n", "Z" + long_remark.substr(1, 19))},
      {"blank lines among the entries stay no entries",
       short_line("AAA", "n", "r") + "\r\n   \r\n" + short_line("ABB"),
       {"RET", "RET", "RET", "RET", "ESC"},
       full_line("AAA", "n", "r") + full_line("ABB")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    write_file("ID.FIL", c.before);
    r.keys(c.keys);
    ASSERT_TRUE(r.run(IdDirectoryUse::manage));
    EXPECT_EQ(read_file("ID.FIL"), c.after);
    EXPECT_TRUE(r.spy.shown.empty());
  }
}

}  // namespace
}  // namespace pmk::test
