// LPARAM.FIL and its editor: reading what a user's editor may have left,
// writing the file byte for byte, and the edge cases of the set list and
// the field loop.
#include "settings/condition_sets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "condition_set_lines.h"
#include "harness.h"
#include "message_spy.h"
#include "shell/files.h"
#include "shell/modes.h"
#include "ui/platform/sjis.h"

namespace pmk::test {
namespace {

// Checks the set file at two levels. The ConditionSetFile tests call format_condition_set and
// parse_condition_set directly, while the ConditionSetEditor tests put a file in the harness
// directory, queue keys, run edit_condition_sets to its end and then compare the file's bytes and
// parts of the screen. Names are given in UTF-8 and turned into Shift-JIS before any comparison
// with the file, since widths there count bytes. The constant is the line for an empty set: text
// fields of 20, 15, 8 and 8 blanks and two zeros, 68 bytes with its CR LF.
const std::string kBlankSet = "\"                    \",0,\"               \",0,\"        \",\"        \"\r\n";

TEST(ConditionSetFile, LineIsWrittenAtFullWidths) {
  ConditionSet s;
  s.access_point_name = SJ("東京");
  s.line_type = 2;
  s.telephone_number = "03-5471-0001";
  s.speed_flag = 1;
  s.user_id = "PMK00001";
  s.password = "";
  // The two kanji take 4 bytes in Shift-JIS, so 16 blanks fill the name to 20. The 12-character
  // number gets 3 blanks to reach 15, and the empty password becomes 8 blanks.
  EXPECT_EQ(format_condition_set(s),
            "\"" + SJ("東京") + std::string(16, ' ') + "\",2,\"03-5471-0001   \",1,\"PMK00001\",\"        \"\r\n");
  EXPECT_EQ(format_condition_set(ConditionSet{}), kBlankSet);
  // A quotation mark cannot stand inside a quoted field.
  s.password = "pa\"ss";
  // The last 12 bytes are the password field: two quotes, 8 characters and CR LF. The inner quote
  // turns into a blank, so the width holds and a reader does not see the field end early.
  EXPECT_EQ(format_condition_set(s).substr(format_condition_set(s).size() - 12), "\"pa ss   \"\r\n");
}

TEST(ConditionSetFile, ReadingToleratesWhatAHandEditorLeaves) {
  struct Case {
    const char* name;
    std::string line;
    std::string access_point, number, user, password;
    int type, speed;
  };
  const std::string kanji19 = "1234567890123456789" + SJ("東");  // 21 bytes; the pair would be cut
  // Missing fields come out blank or zero, and those after the sixth are ignored. An unclosed
  // quote takes the rest of the line into its field, commas included, so "Nagoya,2,052" is all
  // name and both numbers stay 0. Over-wide text is cut: 30 letters to 20, 20 digits to 15, ten
  // characters to 8.
  const Case cases[] = {
      {"complete", "\"Tokyo\",2,\"03-1234\",1,\"PMK1\",\"PW\"", "Tokyo", "03-1234", "PMK1", "PW", 2, 1},
      {"short", "\"Tokyo\",1", "Tokyo", "", "", "", 1, 0},
      {"extra fields", "\"A\",2,\"1\",1,\"U\",\"P\",\"more\",7,8", "A", "1", "U", "P", 2, 1},
      {"no quotes", "Osaka,2,06-1111,1,PMK2,SECRET", "Osaka", "06-1111", "PMK2", "SECRET", 2, 1},
      {"comma inside quotes", "\"A, B\",2,\"1\",1,\"U\",\"P,Q\"", "A, B", "1", "U", "P,Q", 2, 1},
      {"unclosed quote", "\"Nagoya,2,052", "Nagoya,2,052", "", "", "", 0, 0},
      {"not numbers", "\"A\",x,\"1\",?,\"U\",\"P\"", "A", "1", "U", "P", 0, 0},
      {"commas only", ",,,,,,,,,,", "", "", "", "", 0, 0},
      {"too wide",
       "\"" + std::string(30, 'N') + "\",2,\"" + std::string(20, '9') + "\",1,\"ABCDEFGHIJ\",\"1234567890\"",
       std::string(20, 'N'), std::string(15, '9'), "ABCDEFGH", "12345678", 2, 1},
      {"pair at the edge", "\"" + kanji19 + "\"", "1234567890123456789", "", "", "", 0, 0},
      {"control bytes", std::string("\"\x01\x02\",\x7f"), "\x01\x02", "", "", "", 0, 0},
  };
  for (const Case& c : cases) {
    ConditionSet s = parse_condition_set(c.line);
    // The table holds texts without padding; fit_width brings them to the field's width, because a
    // parsed set carries its texts padded. For the pair at the edge this means 19 digits and one
    // blank, not half a kanji.
    EXPECT_EQ(s.access_point_name, fit_width(c.access_point, 20)) << c.name;
    EXPECT_EQ(s.line_type, c.type) << c.name;
    EXPECT_EQ(s.telephone_number, fit_width(c.number, 15)) << c.name;
    EXPECT_EQ(s.speed_flag, c.speed) << c.name;
    EXPECT_EQ(s.user_id, fit_width(c.user, 8)) << c.name;
    EXPECT_EQ(s.password, fit_width(c.password, 8)) << c.name;
  }
}

// The editor on a harness, with LPARAM.FIL in its directory.
struct Editor {
  Harness h;
  // Must stay below h, as it is built from h's front end and screen. The platform keeps this
  // member's address, so an Editor must not be copied or moved.
  MessageSpy spy{h.front, h.ctx.screen};
  explicit Editor(const std::string& file) {
    h.ctx.platform.front = &spy;
    write_file("LPARAM.FIL", file);
    ::chmod("LPARAM.FIL", 0600);
    h.ctx.mode_code = 4100;
  }
  bool run() {
    return h.run([&] { edit_condition_sets(h.ctx); });
  }
  std::string file() { return read_file("LPARAM.FIL"); }
  // Splits the file but leaves the CR LF on each line, so a comparison with set_line also checks
  // the line end. A last piece without CR LF is returned as it is: "a\r\nb" gives "a\r\n" and "b".
  // An empty file gives no lines.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    std::string f = file();
    for (size_t at = 0; at < f.size();) {
      size_t end = f.find("\r\n", at);
      if (end == std::string::npos) {
        out.push_back(f.substr(at));
        break;
      }
      out.push_back(f.substr(at, end - at + 2));
      at = end + 2;
    }
    return out;
  }
};

// The sets differ where the tests need it: set 1 has speed flag 0, so a change to 1 can be seen,
// and set 2 has no password, so its list row must show no asterisks. Three sets also leave two of
// the five rows empty.
const std::string kThreeSets = set_line("東京", 2, "03-5471-0001", 0, "PMK00001", "SAKURA01") +
                               set_line("大阪", 1, "06-1234-5678", 1, "PMK00002", "") +
                               set_line("名古屋", 2, "052-123-4567", 1, "PMK00003", "MOMIJI02");

TEST(ConditionSetEditor, ListShowsTheSetsReadAndWrapsAtTheirEnd) {
  struct Case {
    std::vector<std::string_view> keys;
    const char* name_in_editor;
  };
  // UP from set 1 lands on set 3, the last one read, and not on an empty row. DW does enter the
  // empty rows: three steps reach one with a blank name, and five steps are a full round back to
  // set 1.
  const Case cases[] = {{{"UP", "RET", "ESC"}, "名古屋"},
                        {{"DW", "DW", "DW", "RET", "ESC"}, ""},
                        {{"DW", "DW", "DW", "DW", "DW", "RET", "ESC"}, "東京"},
                        {{"DW", "UP", "RET", "ESC"}, "東京"}};
  for (const Case& c : cases) {
    Editor e(kThreeSets);
    std::vector<std::string> list_rows;
    // Rows are taken at the first key alone, while the list is still on the screen; after RET the
    // fields of one set are shown. Columns 3 to 56 make the 54 characters compared below.
    e.spy.on_key = [&](const std::string&) {
      if (list_rows.empty())
        for (int r = 6; r <= 10; ++r) list_rows.push_back(e.h.row(r, 3, 56));
    };
    for (std::string_view k : c.keys) e.h.keys({k});
    ASSERT_TRUE(e.run());
    ASSERT_EQ(list_rows.size(), 5u);
    // Name, number and User-ID at their full widths (the User-ID column
    // takes the number's last one); asterisks for a stored password.
    EXPECT_EQ(list_rows[0], "東京" + std::string(16 + 3, ' ') + "03-5471-0001  PMK00001 ********");
    EXPECT_EQ(list_rows[1], "大阪" + std::string(16 + 3, ' ') + "06-1234-5678  PMK00002         ");
    EXPECT_EQ(list_rows[2], "名古屋" + std::string(14 + 3, ' ') + "052-123-4567  PMK00003 ********");
    EXPECT_EQ(list_rows[3], std::string(54, ' '));
    EXPECT_EQ(list_rows[4], std::string(54, ' '));
    // Columns 23 to 42 are the 20 of the name box, still on the screen after ESC. The number of
    // keys differs in each case, so printing it tells which one failed.
    EXPECT_EQ(e.h.row(7, 23, 42), to_utf8(fit_width(to_sjis(c.name_in_editor), 20))) << c.keys.size();
    EXPECT_EQ(e.file(), kThreeSets);  // nothing saved
  }
}

TEST(ConditionSetEditor, SavingAShortFileWritesFiveLines) {
  Editor e(kThreeSets);
  e.h.keys({"RET", "HOME", "W"});
  ASSERT_TRUE(e.run());
  std::vector<std::string> lines = e.lines();
  ASSERT_EQ(lines.size(), 5u);
  // RET on the list only: the set is unchanged but for its speed flag.
  EXPECT_EQ(lines[0], set_line("東京", 2, "03-5471-0001", 1, "PMK00001", "SAKURA01"));
  EXPECT_EQ(lines[1] + lines[2], kThreeSets.substr(lines[0].size()));
  EXPECT_EQ(lines[3], kBlankSet);
  EXPECT_EQ(lines[4], kBlankSet);
}

TEST(ConditionSetEditor, ReturnOnEveryFieldKeepsTheTexts) {
  Editor e(kThreeSets);
  // The first RET opens set 2 and the next five accept fields with nothing typed. A field that
  // took an untouched box for empty input would lose its text here.
  e.h.keys({"DW", "RET", "RET", "RET", "RET", "RET", "RET", "UP", "HOME", "W"});
  ASSERT_TRUE(e.run());
  std::vector<std::string> lines = e.lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], set_line("大阪", 1, "06-1234-5678", 1, "PMK00002", ""));
  // Set 1 was never opened, so its speed flag is still 0; opening a set changes the flag of that
  // set alone.
  EXPECT_EQ(lines[0], set_line("東京", 2, "03-5471-0001", 0, "PMK00001", "SAKURA01"));
}

TEST(ConditionSetEditor, FieldsStoreWhatIsTyped) {
  struct Case {
    const char* name;
    std::vector<std::string_view> keys;  // after RET on set 1
    std::string expected;
  };
  // Editing starts in the name. DW goes to the line type, UP wraps round to the password, and a
  // second UP reaches the User-ID. The first character typed replaces the old text, and HOME
  // stores the field without a RET before it. A line type of 7 is kept as typed, while a letter
  // gives 0.
  const Case cases[] = {
      {"line type 2", {"DW", "2", "HOME", "W"}, set_line("東京", 2, "03-5471-0001", 1, "PMK00001", "SAKURA01")},
      {"line type x", {"DW", "x", "HOME", "W"}, set_line("東京", 0, "03-5471-0001", 1, "PMK00001", "SAKURA01")},
      {"line type out of range",
       {"DW", "7", "RET", "HOME", "W"},
       set_line("東京", 7, "03-5471-0001", 1, "PMK00001", "SAKURA01")},
      {"nine-character User-ID",
       {"UP", "UP", "A", "B", "C", "D", "E", "F", "G", "H", "I", "HOME", "W"},
       set_line("東京", 2, "03-5471-0001", 1, "ABCDEFGH", "SAKURA01")},
      {"password",
       {"UP", "n", "e", "w", "p", "w", "RET", "HOME", "W"},
       set_line("東京", 2, "03-5471-0001", 1, "PMK00001", "newpw")},
      // A quotation mark would be saved as a blank: it is refused as typed.
      {"a quotation mark in the password is refused",
       {"UP", "p", "a", "\"", "s", "s", "RET", "HOME", "W"},
       set_line("東京", 2, "03-5471-0001", 1, "PMK00001", "pass")},
      {"a quotation mark in the name is refused",
       {"\"", "N", "\"", "HOME", "W"},
       set_line("N", 2, "03-5471-0001", 1, "PMK00001", "SAKURA01")},
      {"full-width name",
       {"東", "京", "第", "二", "HOME", "W"},
       set_line("東京第二", 2, "03-5471-0001", 1, "PMK00001", "SAKURA01")},
      {"a key other than the listed ones reads the field again",
       {"F6", "TAB", "X", "HOME", "W"},
       set_line("X", 2, "03-5471-0001", 1, "PMK00001", "SAKURA01")},
      {"ESC on the command bar goes on with the field",
       {"HOME", "ESC", "Y", "HOME", "W"},
       set_line("Y", 2, "03-5471-0001", 1, "PMK00001", "SAKURA01")},
  };
  for (const Case& c : cases) {
    Editor e(kThreeSets);
    e.h.keys({"RET"});
    for (std::string_view k : c.keys) e.h.keys({k});
    ASSERT_TRUE(e.run()) << c.name;
    std::vector<std::string> lines = e.lines();
    ASSERT_EQ(lines.size(), 5u) << c.name;
    EXPECT_EQ(lines[0], c.expected) << c.name;
    // Keys left over would mean that the editor ended before it had read the whole case.
    EXPECT_EQ(e.h.front.keys_left(), 0u) << c.name;
  }
}

TEST(ConditionSetEditor, LineTypeZeroShowsAnEmptyBox) {
  Editor e(set_line("A", 0, "1", 1, "U", "P") + set_line("B", 12, "1", 1, "U", "P"));
  e.h.keys({"RET", "ESC"});
  ASSERT_TRUE(e.run());
  EXPECT_EQ(e.h.row(8, 23, 24), "  ");
  Editor e2(set_line("A", 0, "1", 1, "U", "P") + set_line("B", 2, "1", 1, "U", "P"));
  e2.h.keys({"DW", "RET", "ESC"});
  ASSERT_TRUE(e2.run());
  // The number stands at the right of its two columns, so 2 appears with a blank before it.
  EXPECT_EQ(e2.h.row(8, 23, 24), " 2");
}

TEST(ConditionSetEditor, EscapeLeavesTheFileUnchanged) {
  for (std::vector<std::string_view> keys :
       {std::vector<std::string_view>{"RET", "Z", "Z", "ESC"}, {"ESC"}, {"F3"}, {"RET", "DW", "DW", "DW", "ESC"}}) {
    Editor e(kThreeSets);
    for (std::string_view k : keys) e.h.keys({k});
    ASSERT_TRUE(e.run());
    EXPECT_EQ(e.file(), kThreeSets);
  }
}

TEST(ConditionSetEditor, PasswordIsNeverShownAndTheFileIsOwnerOnly) {
  Editor e(kThreeSets);
  ::chmod("LPARAM.FIL", 0644);
  std::vector<std::string> screens, password_box;
  e.spy.on_key = [&](const std::string&) {
    screens.push_back(e.h.dump());
    password_box.push_back(e.h.row(11, 23, 31));
  };
  // Eleven keys give eleven snapshots. Number 1 is taken once RET has opened the set and shows the
  // stored password's 8 asterisks; number 8 is taken once all six letters are typed.
  e.h.keys({"RET", "UP", "s", "e", "c", "r", "e", "t", "RET", "HOME", "W"});
  ASSERT_TRUE(e.run());
  screens.push_back(e.h.dump());
  for (const std::string& s : screens) {
    EXPECT_EQ(s.find("SAKURA01"), std::string::npos) << s;
    EXPECT_EQ(s.find("secret"), std::string::npos) << s;
    // Catches the screen after the fifth letter, before the whole word exists.
    EXPECT_EQ(s.find("secre"), std::string::npos) << s;
  }
  // The password box shows asterisks, for the stored one and while typing.
  ASSERT_EQ(password_box.size(), 11u);
  EXPECT_EQ(password_box[1], "******** ");
  EXPECT_EQ(password_box[8], "******   ");
  EXPECT_EQ(e.lines()[0], set_line("東京", 2, "03-5471-0001", 1, "PMK00001", "secret"));
  struct stat st {};
  ASSERT_EQ(::stat("LPARAM.FIL", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary copy with the passwords is left beside it.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(e.h.dir())) ++files;
  EXPECT_EQ(files, 1);
}

TEST(ConditionSetEditor, BrokenLinesNeverStopTheEditor) {
  // Five bad lines: a lone quote, commas alone, 5000 quotes, broken Shift-JIS with a zero byte,
  // and a number too large for an integer. The explicit length 9 is needed, because a string built
  // from the literal alone would stop at the zero byte.
  std::string junk = std::string("\"\r\n") + ",,,,,,,,,,,,,,,,\r\n" + std::string(5000, '"') + "\r\n" +
                     std::string("\xff\xfe\x81\"\x82,\0,9", 9) + "\r\n" + "\"A\",99999999999999999999\r\n";
  Editor e(junk);
  e.h.keys({"DW", "DW", "DW", "DW", "RET", "HOME", "W"});
  ASSERT_TRUE(e.run());
  std::vector<std::string> lines = e.lines();
  ASSERT_EQ(lines.size(), 5u);
  for (const std::string& l : lines) {
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l.substr(l.size() - 2), "\r\n");
    EXPECT_EQ(split_fields(l.substr(0, l.size() - 2)).size(), 6u) << l;
    // Saved lines must be a fixed point: reading one and writing it again gives the same bytes.
    // The CR LF is taken off first, since the parser gets a line without its end.
    EXPECT_EQ(format_condition_set(parse_condition_set(l.substr(0, l.size() - 2))), l);
  }
}

TEST(ConditionSetEditor, MissingFileEndsTheProgramWithMessage2) {
  Harness h;
  MessageSpy spy(h.front, h.ctx.screen);
  h.ctx.platform.front = &spy;
  // Answers the message. The Editor struct is not used here because it would create the file whose
  // absence is tested.
  h.keys({"RET"});
  ASSERT_TRUE(h.run([&] { edit_condition_sets(h.ctx); }));
  EXPECT_TRUE(h.ended());
  EXPECT_EQ(spy.shown, std::vector<int>{2});
  EXPECT_FALSE(std::filesystem::exists(h.dir() / "LPARAM.FIL"));
}

}  // namespace
}  // namespace pmk::test

namespace pmk::test {
namespace {

TEST(ConditionSetFile, DemoFileIsInTheSavedForm) {
  // Found from this source file's own path: the first parent_path gives the tests directory, the
  // second the one above it. The source tree must therefore be there when the test runs.
  const auto demo = std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "demo" / "LPARAM.FIL";
  std::string file = read_file(demo);
  std::string resaved;
  int lines = 0;
  for (size_t at = 0; at < file.size(); ++lines) {
    size_t end = file.find("\r\n", at);
    // Also demands CR LF after the last line; without it the length and the next position would be
    // computed from npos.
    ASSERT_NE(end, std::string::npos);
    resaved += format_condition_set(parse_condition_set(file.substr(at, end - at)));
    at = end + 2;
  }
  EXPECT_EQ(lines, 5);
  EXPECT_EQ(resaved, file);
}

}  // namespace
}  // namespace pmk::test
