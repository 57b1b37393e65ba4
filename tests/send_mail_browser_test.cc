// The send-mail browser: the list and its orders, paging, the colour of
// unsent mail, loading a picked mail into the caller's buffers, and the
// statuses of every way out (a new mail, ESC, no mail, an unreadable file).
#include <gtest/gtest.h>

#include "harness.h"
#include "mail/mail_browser.h"
#include "mail/mail_file.h"
#include "mail_browser_fixtures.h"
#include "message_spy.h"

namespace pmk::test {
namespace {

// The buffers the browser fills for its caller, preset to values that no expected result uses for
// a written field. A test that still finds "untouched" or -1 after the call knows the browser left
// that field alone, as it must on ESC.
struct Browse {
  DisplayLines body;
  std::string destination = "untouched", subject = "untouched";
  int line_count = -1, status = -1;
  int64_t position = -1;
};

// A harness, the spy in front of its screen and keyboard, and one set of caller buffers. The spy
// is built from `h`, so `h` has to stay declared before it. The constructor stores the address of
// the member `spy` in the context, so a rig has to be used where it was built.
struct SendRig {
  Harness h;
  MessageSpy spy{h.front, h.ctx.screen};
  Browse b;
  explicit SendRig(const std::string& file, int mode_code = 3100) {
    h.ctx.platform.front = &spy;
    h.ctx.mode_code = mode_code;
    write_file("SNDMAIL.FIL", file);
  }
  // Runs one browse inside the harness and returns what the harness run returns, which the tests
  // assert. The keys have to be queued before the call. It can be called again on the same rig
  // with new keys; the buffers in `b` then keep what the earlier call left.
  bool browse(std::string_view name = "SNDMAIL.FIL") {
    return h.run([&] {
      browse_send_mail_file(h.ctx, name, b.body, b.destination, b.subject, b.line_count, b.position, b.status);
    });
  }
};

// In file order the dates run 01, 03, 02, so neither newest first nor oldest first matches the
// order of the mails in the file. A list that was not sorted at all would show up in either
// direction.
const std::string kThree = mail_file({send_mail("1993-08-01", "CCC00001", SJ("一通目"), {"one"}),
                                      send_mail("1993-08-03", "AAA00001", SJ("二通目"), {"two"}),
                                      send_mail("1993-08-02", "BBB00001", SJ("三通目"), {"three"})});

TEST(SendMailBrowser, OrdersOfTheList) {
  struct Case {
    const char* what;
    std::vector<std::string_view> keys;
    std::vector<std::string> dates, ids;
  };
  // The last case walks the bar without hot keys: HOME starts on the first item, three RIGHT reach
  // the fourth, 表示順変更(S), and RET opens the order bar. There one RIGHT and RET take the ascending
  // order, with the same result as S and A.
  const Case cases[] = {
      {"newest first on entry", {}, {"93-08-03", "93-08-02", "93-08-01"}, {"AAA00001", "BBB00001", "CCC00001"}},
      {"日付昇順(A)", {"HOME", "S", "A"}, {"93-08-01", "93-08-02", "93-08-03"}, {"CCC00001", "BBB00001", "AAA00001"}},
      {"ＩＤ順(I) by destination",
       {"HOME", "S", "I"},
       {"93-08-03", "93-08-02", "93-08-01"},
       {"AAA00001", "BBB00001", "CCC00001"}},
      {"日付降順(D) after ascending",
       {"HOME", "S", "A", "HOME", "S", "D"},
       {"93-08-03", "93-08-02", "93-08-01"},
       {"AAA00001", "BBB00001", "CCC00001"}},
      {"ESC at the order bar keeps the order",
       {"HOME", "S", "A", "HOME", "S", "ESC"},
       {"93-08-01", "93-08-02", "93-08-03"},
       {"CCC00001", "BBB00001", "AAA00001"}},
      {"by the hot key's bar position too",
       {"HOME", "RIGHT", "RIGHT", "RIGHT", "RET", "RIGHT", "RET"},
       {"93-08-01", "93-08-02", "93-08-03"},
       {"CCC00001", "BBB00001", "AAA00001"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendRig r(kThree);
    // Calls of `keys` append to the queue, so a vector of keys can be fed one at a time and the
    // final ESC added afterwards.
    for (std::string_view k : c.keys) r.h.keys({k});
    std::vector<std::string> dates, ids;
    // Runs each time a key is taken, while the screen still shows what the user would be looking
    // at. Each run overwrites the last, so what remains is the list as it stood when the closing
    // ESC was taken.
    r.spy.on_key = [&](const std::string&) {
      dates = list_column(r.h, 28, 8);
      ids = list_column(r.h, 19, 8);
    };
    r.h.keys({"ESC"});
    ASSERT_TRUE(r.browse());
    EXPECT_EQ(dates, c.dates);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(r.b.status, kBrowseLeft);
    // Leaving with ESC must not write to the caller's buffers, whatever was done to the order
    // before.
    EXPECT_EQ(r.b.line_count, -1);
    EXPECT_EQ(r.b.destination, "untouched");
  }
}

// The screen of the list as specified, seen while the browser waits for a
// key.
TEST(SendMailBrowser, ListScreen) {
  SendRig r(kThree);
  r.h.keys({"ESC"});
  std::string header, headings, prompt, bar, first_row;
  int bar_pixel = -1, unsent_colour = -1, name_colour = -1;
  // ESC is the only key queued, so this runs once, on the list as first drawn. It has to be
  // captured here because the browser blanks the work area before it returns.
  r.spy.on_key = [&](const std::string&) {
    header = r.h.row(3, 13, 80);
    headings = r.h.row(5, 2, 77);
    prompt = r.h.row(16, 30, 66) + "|" + r.h.row(17, 30, 40);
    bar = r.h.row(4);
    first_row = r.h.row(6, 2, 76);
    // Text cells are 8 dots wide and 20 high, so row 6 starts at y = 100. The dot at (16, 105)
    // lies in column 3 of the first list row, where the bar stands on entry.
    bar_pixel = r.h.px(8 * 2, 20 * 5 + 5);
    unsent_colour = r.h.colour(6, 2);
    name_colour = r.h.colour(3, 25);
  };
  ASSERT_TRUE(r.browse());
  EXPECT_EQ(header, "ファイル名 :SNDMAIL.FIL  メール数 :   3 通（未送信メール   3 通）   ");
  EXPECT_EQ(headings, "送信先氏名        User ID 作成日付 タイトル" + std::string(33, ' '));
  EXPECT_EQ(prompt, "↑・↓キーでメールを選択して下さい。 |ﾘﾀｰﾝ ：表示");
  EXPECT_EQ(bar, "  新規作成(N)  複写(C)  削除(D)  表示順変更(S)  印刷(P)" + std::string(25, ' '));
  // The name column is blank for these mails: 17 blanks fill columns 2 to 18, then the User ID
  // starts at 19, the date at 28 and the title at 37. Other tests read the list at these same
  // columns.
  EXPECT_EQ(first_row, std::string(17, ' ') + "AAA00001 93-08-03 二通目" + std::string(34, ' '));
  EXPECT_EQ(bar_pixel, 10);
  EXPECT_EQ(unsent_colour, 20);
  EXPECT_EQ(name_colour, 7);
  // ESC gives the work area back: text blank, grey between white edges.
  EXPECT_EQ(r.h.row(6), std::string(80, ' '));
  EXPECT_EQ(r.h.row(4), std::string(80, ' '));
  EXPECT_EQ(r.h.px(320, 200), 8);
  EXPECT_EQ(r.h.px(0, 200), 15);
  EXPECT_EQ(r.h.px(639, 200), 15);
}

TEST(SendMailBrowser, OnlineTheBarOffersOnlyTheOrder) {
  SendRig r(kThree, 2220);
  // N, C, D and P are pressed while the bar is open and must have no effect. A working N would end
  // the browse with kBrowseNewMail, and a working D would change the file, so the status and the
  // file contents below cover both.
  r.h.keys({"HOME", "N", "C", "D", "P", "ESC", "ESC"});
  std::string bar;
  r.spy.on_key = [&](const std::string&) {
    // Keeps only the first screen, the one seen before HOME, so later keys cannot replace it.
    if (bar.empty()) bar = r.h.row(4);
  };
  ASSERT_TRUE(r.browse());
  EXPECT_EQ(bar, "  表示順変更(S)" + std::string(65, ' '));
  EXPECT_EQ(r.b.status, kBrowseLeft);
  EXPECT_EQ(read_file("SNDMAIL.FIL"), kThree);
}

TEST(SendMailBrowser, UnsentColourAndCountAfterSending) {
  // Only the second mail carries a sent date. Being the newer one it is listed on row 6, and the
  // unsent mail, first in the file, comes on row 7.
  const std::string file = mail_file(
      {send_mail("1993-08-01", "AAA00001", "a", {"x"}), send_mail("1993-08-02", "BBB00001", "b", {"y"}, "1993-08-05")});
  SendRig r(file);
  r.h.keys({"ESC"});
  std::vector<int> colours;
  std::string unsent;
  r.spy.on_key = [&](const std::string&) {
    colours = {r.h.colour(6, 2), r.h.colour(6, 40), r.h.colour(7, 2)};
    // Columns 70 to 72 of the header hold the unsent count, right-aligned in three digits, hence "
    // 1" and "  0".
    unsent = r.h.row(3, 70, 72);
  };
  ASSERT_TRUE(r.browse());
  EXPECT_EQ(colours, (std::vector<int>{r.h.ctx.body_colour, r.h.ctx.body_colour, 20}));  // newest (sent) first
  EXPECT_EQ(unsent, "  1");

  // Marks the first mail of the file, the one on row 7. The second browse reads the file again, so
  // the colour of that row and the count must both follow.
  mark_mail_sent(r.h.ctx, "SNDMAIL.FIL", 1);
  r.h.keys({"ESC"});
  ASSERT_TRUE(r.browse());
  EXPECT_EQ(colours, (std::vector<int>{r.h.ctx.body_colour, r.h.ctx.body_colour, r.h.ctx.body_colour}));
  EXPECT_EQ(unsent, "  0");
}

// Builds a file whose mail k is also entry k of the list: mail 1 is dated 08-31, mail 2 08-30,
// mail 10 08-22. Above 31 mails the day would fall below 01.
std::string numbered_send_file(int count) {
  std::vector<std::string> mails;
  for (int k = 1; k <= count; ++k) {
    char date[32];
    std::snprintf(date, sizeof date, "1993-08-%02d", 32 - k);  // newest first is file order
    mails.push_back(send_mail(date, "ID" + std::to_string(k), "mail " + std::to_string(k), {"body"}));
  }
  return mail_file(mails);
}

// The entry under the bar is the one RET loads: its subject tells which.
TEST(SendMailBrowser, Paging) {
  // The list shows nine entries, on rows 6 to 14. With ten mails, eight DW reach the last row and
  // the ninth moves the list on, so row 6 shows mail 2 (08-30) and the bar is on mail 10. From
  // there eight UP reach the top row and the ninth brings mail 1 back.
  struct Case {
    const char* what;
    int count;
    int downs, ups;
    std::string subject;
    std::string first_row_date;
  };
  const Case cases[] = {
      {"DW on row 9 of 10 entries shows entries 2 to 10", 10, 9, 0, "mail 10", "93-08-30"},
      {"DW again does nothing", 10, 10, 0, "mail 10", "93-08-30"},
      {"4 entries: DW from row 4 keeps row 4", 4, 4, 0, "mail 4", "93-08-31"},
      {"UP on row 1 of the second page shows the first", 10, 9, 9, "mail 1", "93-08-31"},
      {"UP on row 1 of the first page stays", 3, 0, 1, "mail 1", "93-08-31"},
      {"a single entry", 1, 3, 0, "mail 1", "93-08-31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendRig r(numbered_send_file(c.count));
    for (int k = 0; k < c.downs; ++k) r.h.keys({"DW"});
    for (int k = 0; k < c.ups; ++k) r.h.keys({"UP"});
    std::string first_row_date;
    // Overwritten at each key, so it ends as the date on the first list row when RET is taken.
    r.spy.on_key = [&](const std::string&) { first_row_date = r.h.row(6, 28, 35); };
    r.h.keys({"RET"});
    ASSERT_TRUE(r.browse());
    EXPECT_EQ(r.b.status, kBrowseLoaded);
    EXPECT_EQ(r.b.subject, c.subject);
    EXPECT_EQ(first_row_date, c.first_row_date);
  }
}

TEST(SendMailBrowser, LoadingThePickedMail) {
  // The newer mail stands second in the file, so it is the first entry, which a lone RET picks,
  // and its position differs from that of the file's start.
  const std::string second =
      send_mail("1993-08-03", "AAA00001", SJ("最初の題名"),
                {"line 1", SJ("ＳＵＢ：途中の題名"), "line 2", SJ("ＳＵＢ：最後の題名"), "line 3"});
  const std::string file = mail_file({send_mail("1993-08-01", "BBB", "b", {"x"}), second});
  SendRig r(file);
  // Lies past the lines this mail fills, to show that the browser does not clear the whole array.
  r.b.body[7] = "slot 7 stays";
  r.h.keys({"RET"});
  ASSERT_TRUE(r.browse());
  EXPECT_EQ(r.b.status, kBrowseLoaded);
  // Positions count bytes from 1, while `find` counts from 0.
  EXPECT_EQ(r.b.position, static_cast<int64_t>(file.find(second) + 1));
  // The subject is the header's; subject lines in the body are body text.
  EXPECT_EQ(r.b.destination, "AAA00001");
  EXPECT_EQ(r.b.subject, SJ("最初の題名"));
  // Body lines are stored from index 1, and the count is one more than the number of text lines:
  // five lines give 6, with slot 6 set to empty.
  ASSERT_EQ(r.b.line_count, 6);
  EXPECT_EQ(r.b.body[1], "line 1");
  EXPECT_EQ(r.b.body[2], SJ("ＳＵＢ：途中の題名"));
  EXPECT_EQ(r.b.body[3], "line 2");
  EXPECT_EQ(r.b.body[4], SJ("ＳＵＢ：最後の題名"));
  EXPECT_EQ(r.b.body[5], "line 3");
  EXPECT_EQ(r.b.body[6], "");
  EXPECT_EQ(r.b.body[7], "slot 7 stays");
}

TEST(SendMailBrowser, LinesOf80BytesForSendingAnd72ForEditing) {
  const std::string file = send_mail("1993-08-01", "AAA", "s", {std::string(100, 'x')});
  for (int mode_code : {3100, 2220}) {
    SCOPED_TRACE(mode_code);
    // The 100 characters are split into 72 and 28 in mode 3100, and into 80 and 20 in mode 2220.
    // Two text lines give a line count of 3.
    size_t width = mode_code == 3100 ? 72 : 80;
    SendRig r(file, mode_code);
    r.h.keys({"RET"});
    ASSERT_TRUE(r.browse());
    ASSERT_EQ(r.b.line_count, 3);
    EXPECT_EQ(r.b.body[1], std::string(width, 'x'));
    EXPECT_EQ(r.b.body[2], std::string(100 - width, 'x'));
  }
}

// What stands under the name SNDMAIL.FIL when the browser opens it: the file the rig wrote,
// nothing, or a directory.
enum FileKind { kept, missing, directory };

TEST(SendMailBrowser, StatusesWithoutAMail) {
  struct Case {
    const char* what;
    FileKind file_kind;
    std::string file;
    std::vector<std::string_view> keys;
    int status, line_count;
    std::string destination, subject;
  };
  // Replaces the three-byte mark "#S " at the start of the mail with "#D ", the mark of a deleted
  // mail, and leaves the rest as it was.
  const std::string deleted = "#D " + send_mail("1993-08-01", "A", "a", {"x"}).substr(3);
  // With nothing to list, the browser returns kBrowseLoaded without waiting for a key, and only
  // the line count of 0 tells this from a loaded mail. A new mail hands back blank fields, 45
  // bytes for the destination and 40 for the subject, but leaves the line count at -1.
  const Case cases[] = {
      {"新規作成(N)", kept, kThree, {"HOME", "N"}, kBrowseNewMail, -1, std::string(45, ' '), std::string(40, ' ')},
      {"新規作成(N) by its bar position",
       kept,
       kThree,
       {"HOME", "RET"},
       kBrowseNewMail,
       -1,
       std::string(45, ' '),
       std::string(40, ' ')},
      {"ESC", kept, kThree, {"ESC"}, kBrowseLeft, -1, "untouched", "untouched"},
      {"an empty file", kept, "", {}, kBrowseLoaded, 0, "untouched", "untouched"},
      {"every mail deleted", kept, deleted, {}, kBrowseLoaded, 0, "untouched", "untouched"},
      {"a missing file", missing, "", {}, kBrowseOpenFailed, -1, "untouched", "untouched"},
      // The trap reports what is wrong with the name (a directory: message 8).
      {"a file that cannot be opened", directory, "", {"RET"}, kBrowseOpenFailed, -1, "untouched", "untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendRig r(c.file);
    // The rig has already written the file, so it has to be removed before a directory can take
    // its name.
    if (c.file_kind != kept) std::filesystem::remove("SNDMAIL.FIL");
    if (c.file_kind == directory) std::filesystem::create_directory("SNDMAIL.FIL");
    for (std::string_view k : c.keys) r.h.keys({k});
    ASSERT_TRUE(r.browse());
    EXPECT_EQ(r.b.status, c.status);
    EXPECT_EQ(r.b.line_count, c.line_count);
    EXPECT_EQ(r.b.destination, c.destination);
    EXPECT_EQ(r.b.subject, c.subject);
    EXPECT_EQ(r.b.position, -1);
    EXPECT_EQ(r.spy.shown, c.file_kind == directory ? std::vector<int>{8} : std::vector<int>{});
    // No key may be left over. In the directory case this shows that the RET was used up by the
    // message.
    EXPECT_EQ(r.h.front.keys_left(), 0u);
  }
}

TEST(SendMailBrowser, Deleting) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string_view> keys;
    int status, line_count;
    std::vector<std::string> dates_after;
    // Deleted mails stay in the file with a changed mark, so this has one flag for each mail. In
    // the DW case the bar is on the second newest, 08-02, which is the third mail in the file,
    // hence {false, false, true}.
    std::vector<bool> deleted;  // of each mail in file order
  };
  const std::string one = send_mail("1993-08-01", "A", "a", {"x"});
  const Case cases[] = {
      {"the only mail: status 0, line count 0", one, {"HOME", "D", "RET"}, kBrowseLoaded, 0, {}, {true}},
      {"ESC at the question keeps the mail", one, {"HOME", "D", "ESC", "ESC"}, kBrowseLeft, -1, {"93-08-01"}, {false}},
      {"any other key deletes",
       kThree,
       {"DW", "HOME", "D", "y", "ESC"},
       kBrowseLeft,
       -1,
       {"93-08-03", "93-08-01"},
       {false, false, true}},
      {"the list rebuilt in its order",
       kThree,
       {"HOME", "S", "A", "HOME", "D", "RET", "ESC"},
       kBrowseLeft,
       -1,
       {"93-08-02", "93-08-03"},
       {true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendRig r(c.file);
    for (std::string_view k : c.keys) r.h.keys({k});
    std::vector<std::string> dates;
    r.spy.on_key = [&](const std::string&) { dates = list_column(r.h, 28, 8); };
    ASSERT_TRUE(r.browse());
    EXPECT_EQ(r.b.status, c.status);
    EXPECT_EQ(r.b.line_count, c.line_count);
    // After the only mail is deleted the browser returns without waiting for another key, so
    // `dates` still holds the screen from before the deletion and is not compared.
    if (c.status == kBrowseLeft) {
      EXPECT_EQ(dates, c.dates_after);
    }
    std::string now = read_file("SNDMAIL.FIL");
    size_t start = 0;
    for (size_t k = 0; k < c.deleted.size(); ++k) {
      EXPECT_EQ(now.compare(start, 3, "#D ") == 0, c.deleted[k]) << "mail " << k + 1;
      // Moves past the ETX to the start of the next mail. After the last mail `find` returns npos
      // and the sum wraps to 0, which does no harm because the loop ends there.
      start = now.find('\x03', start) + 1;
    }
  }
}

TEST(SendMailBrowser, CopyingToAnotherFile) {
  const std::string mail2 = send_mail("1993-08-03", "AAA00001", SJ("二通目"), {"two"});
  const std::string file = mail_file({send_mail("1993-08-01", "CCC", "c", {"one"}), mail2});
  const std::string other = send_mail("1990-01-01", "Z", "z", {"old"});
  struct Case {
    const char* what;
    std::vector<std::string_view> keys;
    std::string target;
  };
  // The bar stands on the newest mail, `mail2`, so that is the one copied. It is appended after an
  // ETX, and the mail already in the target stays first.
  const Case cases[] = {
      {"typed name", {"HOME", "C"}, other + "\x03" + mail2},
      {"RET on an empty field asks again", {"HOME", "C", "RET"}, other + "\x03" + mail2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendRig r(file);
    write_file("OTHER.FIL", other);
    for (std::string_view k : c.keys) r.h.keys({k});
    r.h.type("OTHER.FIL");
    r.h.keys({"RET", "ESC"});
    ASSERT_TRUE(r.browse());
    EXPECT_EQ(read_file("OTHER.FIL"), c.target);
    EXPECT_EQ(read_file("SNDMAIL.FIL"), file);
    EXPECT_EQ(r.b.status, kBrowseLeft);
  }
  // ESC at the question copies nothing.
  SendRig r(file);
  write_file("OTHER.FIL", other);
  // The first ESC drops the question with "O" already typed, and the second leaves the list.
  r.h.keys({"HOME", "C", "O", "ESC", "ESC"});
  ASSERT_TRUE(r.browse());
  EXPECT_EQ(read_file("OTHER.FIL"), other);
  EXPECT_EQ(r.b.status, kBrowseLeft);
}

// Counts of more than three digits take the room they need; at the end of
// the row the text moves left and the file name is cut to what is left.
TEST(SendMailBrowser, HeaderWithWideCounts) {
  struct Case {
    int count, unsent;
    const char* name;
    std::string header;  // row 3 from column 13
  };
  // The header has 68 columns. Two counts of 999 leave three blanks at the end, and 1000 takes one
  // of them. Two counts of 10000 need 69 columns with the usual two blanks after the name, so one
  // of those goes. The 17-byte name is then cut to the 11 bytes that remain.
  const Case cases[] = {
      {999, 999, "SNDMAIL.FIL", "ファイル名 :SNDMAIL.FIL  メール数 : 999 通（未送信メール 999 通）   "},
      {1000, 10, "SNDMAIL.FIL", "ファイル名 :SNDMAIL.FIL  メール数 : 1000 通（未送信メール  10 通）  "},
      {10000, 10000, "SNDMAIL.FIL", "ファイル名 :SNDMAIL.FIL メール数 : 10000 通（未送信メール 10000 通）"},
      {10000, 10000, "LONGNAME01234.FIL", "ファイル名 :LONGNAME012 メール数 : 10000 通（未送信メール 10000 通）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    const std::string unsent = send_mail("1993-08-01", "A", "a", {});
    const std::string sent = send_mail("1993-08-01", "A", "a", {}, "1993-08-02");
    std::string file;
    // Puts an ETX before each mail but the first, with the unsent mails at the front of the file.
    for (int k = 0; k < c.count; ++k) file += (k ? "\x03" : "") + (k < c.unsent ? unsent : sent);
    // The rig writes an empty SNDMAIL.FIL; the next line overwrites it or adds the file with the
    // long name, which is why the name is passed to `browse`.
    SendRig r("");
    write_file(c.name, file);
    std::string header;
    r.spy.on_key = [&](const std::string&) { header = r.h.row(3, 13, 80); };
    r.h.keys({"ESC"});
    ASSERT_TRUE(r.browse(c.name));
    EXPECT_EQ(header, c.header);
  }
}

// HELP at the copy question offers the register's send-mail files; the one
// picked is the target when nothing is typed.
TEST(SendMailBrowser, CopyingToAFilePickedFromTheRegister) {
  const std::string mail2 = send_mail("1993-08-03", "AAA00001", SJ("二通目"), {"two"});
  const std::string file = mail_file({send_mail("1993-08-01", "CCC", "c", {"one"}), mail2});
  const std::string other = send_mail("1990-01-01", "Z", "z", {"old"});
  SendRig r(file);
  write_file("MYSEND.FIL", other);
  write_file("MAILDIR.FIL",
             "\"RECMAIL.FIL\",\"R\",1,\"\",\"\",\"\"\r\n\"SNDMAIL.FIL\",\"S\",1,\"\",\"\",\"\"\r\n"
             "\"OLDMAIL.FIL\",\"R\",1,\"\",\"\",\"\"\r\n\"MYSEND.FIL\",\"S\",1,\"\",\"\",\"\"\r\n");
  std::string shown;
  r.spy.on_key = [&](const std::string&) { shown = r.h.row(18, 29, 48); };
  // HELP, ↓ to the second send-mail file, RET picks it; RET copies.
  r.h.keys({"HOME", "C", "HELP", "DW", "RET", "RET"});
  r.h.keys({"ESC"});
  ASSERT_TRUE(r.browse());
  EXPECT_EQ(read_file("MYSEND.FIL"), other + "\x03" + mail2);
  EXPECT_EQ(read_file("SNDMAIL.FIL"), file);
}

}  // namespace
}  // namespace pmk::test
