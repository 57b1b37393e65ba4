// The integrated search: the match rule, the scan over the registered files,
// and the screen from the conditions to the viewer.
#include "directory/integrated_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "harness.h"
#include "message_spy.h"
#include "search_fixtures.h"

namespace pmk::test {
namespace {

// Sets the two fields on which the conditions bear. The User-ID is left unpadded, so the match
// rule has to cope with one shorter than eight characters.
MailIndexEntry mail(const std::string& user_id, const std::string& date) {
  MailIndexEntry e;
  e.user_id = user_id;
  e.date = date;
  return e;
}

// The dates are numbers in the form yymmdd, and 0 means no limit on that side. The User-IDs are
// padded to the width of the input field, because the blanks behind the last one matter to the
// match rule.
SearchConditions conditions(const std::string& ids, int32_t first, int32_t last) {
  SearchConditions c;
  c.user_ids = fit_width(ids, kSearchUserIdsWidth);
  c.first_date = first;
  c.last_date = last;
  return c;
}

// The characters between the numbers are skipped, so received mail with "/" and send mail with "-"
// give the same value. The result is a plain number: the year 00 loses its zeros and becomes 105,
// and a blank date becomes 0.
TEST(MailDateValue, CharactersOneTwoFourFiveSevenEight) {
  EXPECT_EQ(mail_date_value("96/04/01"), 960401);
  EXPECT_EQ(mail_date_value("96-04-01"), 960401);
  EXPECT_EQ(mail_date_value("00/01/05"), 105);
  EXPECT_EQ(mail_date_value("        "), 0);
}

TEST(MailMatches, UserIdsAndDates) {
  struct Case {
    const char* what;
    SearchConditions c;
    MailIndexEntry m;
    bool matches;
  };
  const std::string none = SJ("宛先なし");
  // A short User-ID counts together with the blanks after it, so "ABC" is found at the end of the
  // padded list but not in front of a comma. Dates compare as plain numbers: a blank one is 0,
  // below the first date 940701 but within a range that has just the last date 951231, and
  // 00/01/05 is 105, which puts it before the 1990s.
  const Case cases[] = {
      {"no conditions: any mail", conditions("", 0, 0), mail("ABC12345", "96/04/01"), true},
      {"no conditions: a blank date", conditions("", 0, 0), mail("ABC12345", "        "), true},
      {"no conditions: a send mail without destination", conditions("", 0, 0), mail(none, "96-04-01"), true},
      {"two IDs: the first", conditions("ABC12345,DEF67890", 0, 0), mail("ABC12345", "96/04/01"), true},
      {"two IDs: the second", conditions("ABC12345,DEF67890", 0, 0), mail("DEF67890", "96/04/01"), true},
      {"two IDs: another", conditions("ABC12345,DEF67890", 0, 0), mail("GHI00000", "96/04/01"), false},
      {"short ID followed by enough blanks", conditions("DEF67890,ABC", 0, 0), mail("ABC", "96/04/01"), true},
      {"short ID followed by a comma", conditions("ABC,DEF67890", 0, 0), mail("ABC", "96/04/01"), false},
      {"short ID among five full ones", conditions("AAA00001,ABC", 0, 0), mail("ABC", "96/04/01"), true},
      {"the case counts", conditions("abc12345", 0, 0), mail("ABC12345", "96/04/01"), false},
      {"first date only: that day", conditions("", 940701, 0), mail("X", "94/07/01"), true},
      {"first date only: the day before", conditions("", 940701, 0), mail("X", "94/06/30"), false},
      {"first date only: a mail after today", conditions("", 940701, 0), mail("X", "99/12/31"), true},
      {"a month: its first day", conditions("", 950301, 950331), mail("X", "95/03/01"), true},
      {"a month: its last day", conditions("", 950301, 950331), mail("X", "95/03/31"), true},
      {"a month: the day before", conditions("", 950301, 950331), mail("X", "95/02/28"), false},
      {"a month: the day after", conditions("", 950301, 950331), mail("X", "95/04/01"), false},
      {"a send mail's date", conditions("", 950301, 950331), mail("X", "95-03-15"), true},
      {"a blank date with a first date", conditions("", 940701, 0), mail("X", "        "), false},
      {"a blank date with a last date only", conditions("", 0, 951231), mail("X", "        "), true},
      {"the year 2000 before a range of the 1990s", conditions("", 940701, 0), mail("X", "00/01/05"), false},
      {"no destination with a User-ID condition", conditions("PMK00001", 0, 0), mail(none, "96-04-01"), false},
      {"both conditions", conditions("ABC12345", 960101, 961231), mail("ABC12345", "97/01/01"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mail_matches(c.c, c.m), c.matches);
  }
}

// A working directory of registered mail files, searched without the screen.
struct Scan {
  Harness h;
  MessageSpy spy{h.front, h.ctx.screen};
  std::vector<MailIndexEntry> results;
  // The counts start at -1, which no search can produce, so a search that fails to set them does
  // not pass for one that found nothing.
  int total = -1, matches = -1;
  Scan() { h.ctx.platform.front = &spy; }
  bool run(const SearchConditions& c) {
    return h.run([&] { search_mail_files(h.ctx, c, results, total, matches); });
  }
};

// The titles without their padding and, for send mail, the CR the index
// keeps at the end of a short subject.
std::string title_of(const MailIndexEntry& r) {
  // The blanks go first because the CR stands in front of them: a title held as "s1", CR and
  // padding becomes "s1" in two steps.
  std::string t = trim_blanks(r.title);
  if (!t.empty() && t.back() == '\r') t.pop_back();
  return t;
}

std::vector<std::string> titles(const std::vector<MailIndexEntry>& results) {
  std::vector<std::string> out;
  for (const MailIndexEntry& r : results) out.push_back(title_of(r));
  return out;
}

TEST(SearchMailFiles, EveryFileWithFlagOneInRegisterOrder) {
  Scan s;
  // The register puts the send mail first and the file with flag 0 in the middle. The expected
  // titles follow this order, neither the dates nor the order in which the files are written
  // below.
  write_file("MAILDIR.FIL", register_line("SNDMAIL.FIL", "S", 1) + register_line("OLDMAIL.FIL", "R", 0) +
                                register_line("RECMAIL.FIL", "R", 1) + register_line("OTHER.FIL", " ", 1));
  write_file("RECMAIL.FIL", mail_file({received_mail("ABC12345", "96/04/01", "10:00", "r1"),
                                       received_mail("DEF67890", "96/04/02", "11:00", "r2")}));
  write_file("SNDMAIL.FIL", mail_file({send_mail("1996-05-01", "09:00:00", "ABC12345", "s1"),
                                       send_mail("1996-05-02", "09:30:00", "", "s2")}));
  write_file("OLDMAIL.FIL", mail_file({received_mail("ABC12345", "95/01/01", "10:00", "old")}));
  // A file of no kind is read as send mail.
  write_file("OTHER.FIL", mail_file({send_mail("1996-06-01", "08:00:00", "ABC12345", "o1")}));
  ASSERT_TRUE(s.run(conditions("", 0, 0)));
  EXPECT_EQ(s.total, 5);
  EXPECT_EQ(s.matches, 5);
  EXPECT_EQ(titles(s.results), (std::vector<std::string>{"s1", "s2", "r1", "r2", "o1"}));
  ASSERT_EQ(s.results.size(), 5u);
  // Send mail has its date and time in another form than received mail; the index brings both to
  // one form, so 1996-05-01 09:00:00 becomes 96/05/01 and 09:00.
  const MailIndexEntry& sent = s.results[0];
  EXPECT_EQ(sent.kind, "S");
  EXPECT_EQ(sent.file_name, "SNDMAIL.FIL         ");
  EXPECT_EQ(sent.date, "96/05/01");
  EXPECT_EQ(sent.time, "09:00");
  EXPECT_EQ(sent.user_id, "ABC12345");
  // An empty destination is replaced by this text, which the match rule then treats as a User-ID.
  EXPECT_EQ(s.results[1].user_id, fit_width(SJ("宛先なし"), 8));
  const MailIndexEntry& received = s.results[3];
  EXPECT_EQ(received.kind, "R");
  EXPECT_EQ(received.file_name, "RECMAIL.FIL         ");
  EXPECT_EQ(received.date, "96/04/02");
  // The position of the second mail depends on the length of the first, so it is a place in the
  // file and not the number of the mail.
  EXPECT_EQ(received.start_position,
            static_cast<int64_t>(received_mail("ABC12345", "96/04/01", "10:00", "r1").size() + 2));
  EXPECT_EQ(s.results[4].kind, " ");

  // The second search uses the same vector and counts. Three titles and a total of 5, not 10, show
  // that the search starts afresh, and that the total includes mails that do not match.
  ASSERT_TRUE(s.run(conditions("ABC12345", 0, 0)));
  EXPECT_EQ(s.total, 5);
  EXPECT_EQ(titles(s.results), (std::vector<std::string>{"s1", "r1", "o1"}));
  EXPECT_EQ(s.spy.shown, std::vector<int>{});
}

TEST(SearchMailFiles, FilesThatCannotBeReadGiveNoMailsNoMessageAndAreNotCreated) {
  Scan s;
  std::filesystem::create_directory("FOLDER.FIL");
  write_file("LOCKED.FIL", mail_file({received_mail("ABC12345", "96/04/01", "10:00", "locked")}));
  ::chmod("LOCKED.FIL", 0);
  // Root can read a file whatever its mode, so the expected result depends on what access reports
  // and not on the chmod call.
  bool locked_is_unreadable = ::access("LOCKED.FIL", R_OK) != 0;  // not so for root
  write_file("EMPTY.FIL", "");
  write_file("ONEBYTE.FIL", "\x1a");
  write_file("RECMAIL.FIL", mail_file({received_mail("ABC12345", "96/04/01", "10:00", "found")}));
  // The one ordinary file is registered last, behind a missing file, a directory, an empty file, a
  // file of one byte and a blank name. It is found only if none of these ends the search.
  write_file("MAILDIR.FIL", register_line("MISSING.FIL", "R", 1) + register_line("MISSING2.FIL", "S", 1) +
                                register_line("FOLDER.FIL", "S", 1) + register_line("LOCKED.FIL", "R", 1) +
                                register_line("EMPTY.FIL", "S", 1) + register_line("ONEBYTE.FIL", "R", 1) +
                                register_line("", "R", 1) + register_line("RECMAIL.FIL", "R", 1));
  ASSERT_TRUE(s.run(conditions("", 0, 0)));
  EXPECT_EQ(s.spy.shown, std::vector<int>{});
  EXPECT_FALSE(std::filesystem::exists("MISSING.FIL"));
  EXPECT_FALSE(std::filesystem::exists("MISSING2.FIL"));
  if (locked_is_unreadable) {
    EXPECT_EQ(titles(s.results), (std::vector<std::string>{"found"}));
    EXPECT_EQ(s.total, 1);
  } else {
    EXPECT_EQ(titles(s.results), (std::vector<std::string>{"locked", "found"}));
  }
}

TEST(SearchMailFiles, FileWithFlagZeroIsNotSearched) {
  Scan s;
  // The flag 2 shows that a file is searched for the value 1 and not for any value other than 0.
  write_file("MAILDIR.FIL", register_line("RECMAIL.FIL", "R", 0) + register_line("SNDMAIL.FIL", "S", 2));
  write_file("RECMAIL.FIL", mail_file({received_mail("ABC12345", "96/04/01", "10:00", "r1")}));
  write_file("SNDMAIL.FIL", mail_file({send_mail("1996-05-01", "09:00:00", "ABC12345", "s1")}));
  ASSERT_TRUE(s.run(conditions("", 0, 0)));
  EXPECT_EQ(s.total, 0);
  EXPECT_EQ(s.matches, 0);
  EXPECT_TRUE(s.results.empty());
}

TEST(SearchMailFiles, TheFirstThreeHundredMatchesAreKeptAndEveryMailCounted) {
  Scan s;
  std::vector<std::string> a, b, c;
  // 250, 100 and 10 mails make the total of 360. The limit of 300 falls inside the second file:
  // all of a and b0 to b49 are kept. C.FIL adds nothing to the results, but its ten mails are
  // still counted.
  for (int n = 0; n < 250; ++n) a.push_back(received_mail("ABC12345", "96/04/01", "10:00", "a" + std::to_string(n)));
  for (int n = 0; n < 100; ++n) b.push_back(send_mail("1996-05-01", "09:00:00", "ABC12345", "b" + std::to_string(n)));
  for (int n = 0; n < 10; ++n) c.push_back(received_mail("ABC12345", "96/04/01", "10:00", "c" + std::to_string(n)));
  write_file("A.FIL", mail_file(a));
  write_file("B.FIL", mail_file(b));
  write_file("C.FIL", mail_file(c));
  write_file("MAILDIR.FIL",
             register_line("A.FIL", "R", 1) + register_line("B.FIL", "S", 1) + register_line("C.FIL", "R", 1));
  ASSERT_TRUE(s.run(conditions("", 0, 0)));
  EXPECT_EQ(s.matches, 300);
  EXPECT_EQ(s.total, 360);
  ASSERT_EQ(s.results.size(), 300u);
  EXPECT_EQ(title_of(s.results[0]), "a0");
  EXPECT_EQ(title_of(s.results[249]), "a249");
  EXPECT_EQ(title_of(s.results[250]), "b0");
  EXPECT_EQ(title_of(s.results[299]), "b49");
}

TEST(SearchMailFiles, ATrapInsideOneScanDoesNotEndTheSearch) {
  // Without ID.FIL the send-mail scan goes through the error trap, which
  // creates the file and closes every open file.
  Scan s;
  write_file("MAILDIR.FIL", register_line("SNDMAIL.FIL", "S", 1) + register_line("RECMAIL.FIL", "R", 1));
  write_file("SNDMAIL.FIL", mail_file({send_mail("1996-05-01", "09:00:00", "ABC12345", "s1")}));
  write_file("RECMAIL.FIL", mail_file({received_mail("ABC12345", "96/04/01", "10:00", "r1")}));
  ASSERT_TRUE(s.run(conditions("", 0, 0)));
  // The file exists only because the trap ran, so this confirms that the test took the path it is
  // about. The title r1 below then comes from a file opened after the trap had closed everything.
  EXPECT_TRUE(std::filesystem::exists("ID.FIL"));
  EXPECT_EQ(titles(s.results), (std::vector<std::string>{"s1", "r1"}));
}

TEST(SearchMailFiles, MissingRegisterIsCreatedWithTheDefaults) {
  Scan s;
  write_file("RECMAIL.FIL", mail_file({received_mail("ABC12345", "96/04/01", "10:00", "r1")}));
  write_file("SNDMAIL.FIL", mail_file({send_mail("1996-05-01", "09:00:00", "ABC12345", "s1")}));
  // This RET closes message 35, which reports the missing register. The defaults name the received
  // mail first, hence r1 before s1.
  s.h.keys({"RET"});
  ASSERT_TRUE(s.run(conditions("", 0, 0)));
  EXPECT_EQ(s.spy.shown, std::vector<int>{35});
  EXPECT_EQ(titles(s.results), (std::vector<std::string>{"r1", "s1"}));
}

// The whole screen on a harness; at every key taken the text rows are noted.
struct SearchScreen {
  Harness h;
  MessageSpy spy{h.front, h.ctx.screen};
  std::vector<std::array<std::string, kTextRows + 1>> at_key;  // the rows' bytes at each key
  SearchScreen() {
    h.ctx.platform.front = &spy;
    spy.on_key = [this](const std::string&) {
      // The array has one element more than there are rows, so that it can be indexed by row
      // number from 1; element 0 stays empty.
      std::array<std::string, kTextRows + 1> rows;
      for (int r = 1; r <= kTextRows; ++r) rows[r] = text_row_bytes(h.ctx.screen, r, 1, kTextCols);
      at_key.push_back(rows);
    };
    // Four mails can be searched, three of them for ABC12345. The mail in OLDMAIL.FIL would match
    // too and is the newest, so it would show at once if its flag 0 were ignored.
    write_file("MAILDIR.FIL", register_line("RECMAIL.FIL", "R", 1) + register_line("SNDMAIL.FIL", "S", 1) +
                                  register_line("OLDMAIL.FIL", "R", 0));
    write_file("RECMAIL.FIL", mail_file({received_mail("ABC12345", "96/04/01", "10:00", "first", "one"),
                                         received_mail("DEF67890", "96/04/02", "11:00", "second", "two"),
                                         received_mail("ABC12345", "96/04/03", "12:00", "third", "three")}));
    write_file("SNDMAIL.FIL", mail_file({send_mail("1996-04-02", "12:00:00", "ABC12345", "sent", "four")}));
    write_file("OLDMAIL.FIL", mail_file({received_mail("ABC12345", "96/04/09", "10:00", "old", "five")}));
  }
  bool run() {
    return h.run([&] { integrated_search(h.ctx); });
  }
  // Columns first to last of row r as it stood when key n (from 1) was taken.
  std::string row_at(size_t n, int r, int first = 1, int last = kTextCols) const {
    // The row is cut while it is still Shift-JIS, where one byte is one column, and converted
    // afterwards. The range must therefore not split a two-byte character. A key number beyond the
    // last one makes at() throw.
    return to_utf8(at_key.at(n - 1)[r].substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1)));
  }
  // Reads the screen at the last key but one. A script that uses this has to end with two ESC, the
  // first at the question and the second on the conditions.
  std::string last_question_matches() const { return row_at(at_key.size() - 1, 14, 7, 27); }
};

TEST(IntegratedSearch, ConditionScreen) {
  SearchScreen s;
  s.h.keys({"ESC"});
  ASSERT_TRUE(s.run());
  const Harness& h = s.h;
  EXPECT_EQ(h.row(5, 3, 77), std::string(30, ' ') + "検索条件の設定" + std::string(31, ' '));
  EXPECT_EQ(h.row(7, 5, 12), "検索ＩＤ");
  EXPECT_EQ(h.row(7, 60, 77), "（未入力は全ＩＤ）");
  EXPECT_EQ(h.colour(7, 60), h.ctx.prompt_colour);
  EXPECT_EQ(h.row(8, 15, 65), "複数のＩＤを指定する場合：XXXXXXXX,XXXXXXXX,･･･････");
  EXPECT_EQ(h.row(9, 5, 12), "検索日付");
  EXPECT_EQ(h.row(9, 22, 23), "～");
  EXPECT_EQ(h.row(9, 33, 50), "（未入力は全日付）");
  EXPECT_EQ(h.row(10, 15, 48), "入力例：1994年07月01日  →  940701");
  EXPECT_EQ(h.px(8 * 14 - 8, 20 * 6 + 10), 7);  // the User-ID box
}

TEST(IntegratedSearch, CountsWithTheQuestionAndThePanelDuringTheScan) {
  SearchScreen s;
  // The screen shown when the scan starts: the panel is presented before
  // any file is read, and the first file read is the register.
  std::string during_scan;
  s.h.type("ABC12345");
  s.h.keys({"RET", "RET", "RET", "ESC", "ESC"});
  // No key is taken during the scan, so the notes made at each key cannot catch the panel. This
  // front end looks at the screen whenever it is presented and passes each call on to the spy.
  struct PanelSpy final : FrontEnd {
    FrontEnd& inner;
    Harness& h;
    std::string& seen;
    PanelSpy(FrontEnd& i, Harness& hh, std::string& s) : inner(i), h(hh), seen(s) {}
    void present(Screen& screen) override {
      if (h.row(13, 30, 49) == "ファイル検索中です。") seen = h.row(15, 28, 51);
      inner.present(screen);
    }
    bool poll_key(std::string& key) override { return inner.poll_key(key); }
    WaitSource wait_source() override { return inner.wait_source(); }
  } panel{s.spy, s.h, during_scan};
  // Replaces the spy that SearchScreen installed. The spy stays in the chain behind the panel, so
  // at_key and shown are still filled.
  s.h.ctx.platform.front = &panel;
  ASSERT_TRUE(s.run());
  EXPECT_EQ(during_scan, "しばらくおまちください。");
  // At the first ESC: the question with the counts.
  ASSERT_EQ(s.at_key.size(), 13u);
  // The eight letters and three RET are keys 1 to 11, so the ESC at the question is key 12 and the
  // one that leaves is key 13.
  EXPECT_EQ(s.row_at(12, 11, 5, 74), std::string(30, ' ') + "検索結果" + std::string(32, ' '));
  EXPECT_EQ(s.row_at(12, 13, 7, 27), "総メール数　　　    4");
  EXPECT_EQ(s.row_at(12, 14, 7, 27), "条件該当メール数    3");
  EXPECT_EQ(s.row_at(12, 13, 45, 68), "検索結果を表示しますか？");
  EXPECT_EQ(s.row_at(12, 14, 50, 63), "RET ：表示する");
  EXPECT_EQ(s.row_at(12, 15, 50, 65), "ESC ：キャンセル");
  // ESC there: back to the User-ID field with the panel left on screen; ESC
  // again leaves.
  EXPECT_EQ(s.row_at(13, 13, 7, 27), "総メール数　　　    4");
  EXPECT_EQ(s.spy.shown, std::vector<int>{});
}

TEST(IntegratedSearch, NoMatchShowsMessage34AndKeepsTheConditions) {
  SearchScreen s;
  s.h.type("NOBODY");
  // Three RET pass the fields and start the search, the fourth answers the question and brings
  // message 34, the fifth closes it. The next five work without typing because NOBODY is still in
  // its field.
  s.h.keys({"RET", "RET", "RET", "RET", "RET"});  // the search, RET: message 34, RET
  s.h.keys({"RET", "RET", "RET", "RET", "RET"});  // the same conditions again
  s.h.keys({"DW", "DW"});
  s.h.type("960402");
  s.h.keys({"RET", "ESC", "ESC"});  // field 3 typed: one more search
  ASSERT_TRUE(s.run());
  // Three searches find nothing but the message comes twice: the third question is answered with
  // ESC, and the message belongs to RET.
  EXPECT_EQ(s.spy.shown, (std::vector<int>{34, 34}));
  // The User-ID field still shows the condition; the count of the third search
  // has no match either (NOBODY on 96/04/02 and earlier).
  EXPECT_EQ(s.h.row(7, 14, 19), "NOBODY");
  EXPECT_EQ(s.last_question_matches(), "条件該当メール数    0");
}

TEST(IntegratedSearch, NewConditionsAfterMessage34) {
  SearchScreen s;
  s.h.type("NOBODY");
  s.h.keys({"RET", "RET", "RET", "RET", "RET"});
  // The eight characters go over the six of NOBODY from the start of the field, so nothing of the
  // old condition remains.
  s.h.type("DEF67890");
  s.h.keys({"RET", "RET", "RET", "ESC", "ESC"});
  ASSERT_TRUE(s.run());
  EXPECT_EQ(s.spy.shown, std::vector<int>{34});
  EXPECT_EQ(s.last_question_matches(), "条件該当メール数    1");
}

TEST(IntegratedSearch, ResultListNewestFirstAndTheViewer) {
  SearchScreen s;
  s.h.type("ABC12345");
  s.h.keys({"RET", "RET", "RET", "RET"});  // the search, RET: the list
  s.h.keys({"DW", "RET"});                 // the second newest: the viewer
  s.h.keys({"ESC"});                       // any key: back to the list
  s.h.keys({"ESC"});                       // ESC on the list: leave
  ASSERT_TRUE(s.run());
  // At the DW: the list.
  size_t list = 13;
  EXPECT_EQ(s.row_at(list, 5, 3, 6), "ＩＤ");
  EXPECT_EQ(s.row_at(list, 5, 8, 15), "ABC12345");
  EXPECT_EQ(s.row_at(list, 5, 59, 73), "       ～  本日");
  EXPECT_EQ(s.row_at(list, 6, 8, 15), " 日  付 ");
  // The newest mail comes first, whichever file it is from: the sent mail of 96/04/02 stands
  // between two received ones. The received mail of the same day is for DEF67890 and is missing.
  EXPECT_EQ(s.row_at(list, 7, 3, 21), "受信 96/04/03 12:00");
  EXPECT_EQ(s.row_at(list, 8, 3, 21), "送信 96/04/02 12:00");
  EXPECT_EQ(s.row_at(list, 9, 3, 21), "受信 96/04/01 10:00");
  EXPECT_EQ(s.row_at(list, 10, 2, 76), std::string(75, ' '));
  EXPECT_EQ(s.row_at(list, 7, 50, 54), "third");
  // At the ESC in the viewer: the mail and the way back.
  size_t viewer = 15;
  EXPECT_EQ(s.row_at(viewer, 5, 1, 10), "#S 1996-04");
  EXPECT_EQ(s.row_at(viewer, 8, 1, 4), "four");
  EXPECT_EQ(s.row_at(viewer, 17, 30, 67), "何かキーを押すとメール一覧へ戻ります。");
  // At the last ESC: the list again, from its first entry.
  size_t again = 16;
  EXPECT_EQ(s.row_at(again, 7, 50, 54), "third");
  EXPECT_EQ(s.row_at(again, 17, 30, 46), "ﾘﾀｰﾝ ：メール表示");
  EXPECT_EQ(s.at_key.size(), 16u);
}

TEST(IntegratedSearch, RangeBox) {
  struct Case {
    const char* first;
    const char* last;
    const char* box;
  };
  // Each range has to include at least one mail. Without a match, message 34 would come up in
  // place of the list and take the ESC of the script.
  const Case cases[] = {
      {"940701", "", " 940701 ～  本日"},
      {"", "961231", "       ～ 961231"},
      {"960401", "960430", " 960401 ～ 960430"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    SearchScreen s;
    s.h.keys({"RET"});
    s.h.type(c.first);
    s.h.keys({"RET"});
    s.h.type(c.last);
    s.h.keys({"RET", "RET", "ESC"});
    ASSERT_TRUE(s.run());
    // The last key is the ESC on the list. The width is taken from the Shift-JIS bytes: the first
    // box has 16 and ends in column 74.
    EXPECT_EQ(s.row_at(s.at_key.size(), 5, 59, 59 + static_cast<int>(to_sjis(c.box).size()) - 1), c.box);
  }
}

TEST(IntegratedSearch, UpAndDownBetweenTheFields) {
  SearchScreen s;
  // UP on the first field stays there; DW moves on like RET; UP goes back.
  s.h.keys({"UP"});
  s.h.type("DEF67890");
  // DW and UP go to the first date and back, two DW reach the last date, and RET there starts the
  // search. The single match shows that DEF67890 went into the User-ID field and survived the
  // moves.
  s.h.keys({"DW", "UP", "DW", "DW", "RET", "ESC", "ESC"});
  ASSERT_TRUE(s.run());
  EXPECT_EQ(s.last_question_matches(), "条件該当メール数    1");
}

TEST(IntegratedSearch, LargeTotalsWidenTheirBox) {
  SearchScreen s;
  // These files replace the ones the constructor wrote. With SNDMAIL.FIL empty the total is
  // exactly 12345, one digit more than fits up to column 27.
  std::vector<std::string> mails(12345, "a\r\nb\r\n");
  write_file("RECMAIL.FIL", mail_file(mails));
  write_file("SNDMAIL.FIL", "");
  s.h.keys({"RET", "RET", "RET", "ESC", "ESC"});
  ASSERT_TRUE(s.run());
  EXPECT_EQ(s.row_at(4, 13, 24, 28), "12345");
  // The box reaches column 28: its fill there, its edges after it.
  EXPECT_EQ(s.h.px(220, 250), 7);
  EXPECT_EQ(s.h.px(227, 250), 15);
  EXPECT_EQ(s.h.px(228, 250), 0);
  // The matches stop at 300 while the total goes on, and their number still ends in column 27.
  EXPECT_EQ(s.row_at(4, 14, 24, 28), " 300 ");
}

}  // namespace
}  // namespace pmk::test
