// The received-mail browser: the file question, the list, the viewer with
// its print bar, copying through TMP.FIL, deleting, the function keys that
// leave local processing, and what the cells show for control bytes.
#include <gtest/gtest.h>

#include "harness.h"
#include "mail/mail_browser.h"
#include "mail_browser_fixtures.h"
#include "message_spy.h"
#include "shell/main_loop.h"

namespace pmk::test {
namespace {

const std::string kOlder = received_mail(SJ("山田太郎"), "ABC00001", "93/08/01", SJ("会議の件"), {"older text"});
const std::string kNewer = received_mail(SJ("鈴木花子"), "XYZ00002", "93/08/02", SJ("資料"), {"newer text", "line 2"});
const std::string kTwo = mail_file({kOlder, kNewer});

struct ReceivedRig {
  Harness h;
  MessageSpy spy{h.front, h.ctx.screen};
  explicit ReceivedRig(const std::string& file = kTwo, const char* name = "RECMAIL.FIL") {
    h.ctx.platform.front = &spy;
    h.ctx.mode_code = 3000;
    write_file(name, file);
  }
  bool browse() {
    return h.run([&] { browse_received_mail_file(h.ctx); });
  }
};

TEST(ReceivedMailBrowser, TheFileQuestion) {
  struct Case {
    const char* what;
    std::string typed;
    std::vector<std::string_view> keys;  // after the typed text
    std::vector<int> messages;
    std::vector<std::string> dates;  // listed, newest first; empty: no list
  };
  const Case cases[] = {
      {"RET on the empty field: RECMAIL.FIL", "", {"RET", "ESC"}, {}, {"93/08/02", "93/08/01"}},
      {"a typed name", "OTHER.FIL", {"RET", "ESC"}, {}, {"96/01/01"}},
      {"a missing file: message 3 and the question again", "NONE.FIL", {"RET", "RET", "ESC"}, {3}, {}},
      {"the field keeps the text typed before", "NONE", {"RET", "RET", "RET", "RET", "ESC"}, {3, 3}, {}},
      {"an empty file: message 18", "EMPTY.FIL", {"RET", "RET"}, {18}, {}},
      {"a file of one byte: message 18", "ONE.FIL", {"RET", "RET"}, {18}, {}},
      {"ESC at the question", "", {"ESC"}, {}, {}},
      {"a directory: the trap's message 8 and the question again", "DIR.FIL", {"RET", "RET", "ESC"}, {8}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReceivedRig r;
    write_file("OTHER.FIL", received_mail("A", "B", "96/01/01", "t", {"x"}));
    write_file("EMPTY.FIL", "");
    write_file("ONE.FIL", "\x1a");
    std::filesystem::create_directory("DIR.FIL");
    std::string question;
    std::vector<std::string> dates;
    r.spy.on_key = [&](const std::string&) {
      if (question.empty()) {
        question = r.h.row(16, 28, 63) + "|" + r.h.row(17, 51, 73) + "|" + r.h.row(18, 28, 69) + "|" +
                   r.h.row(19, 28, 43) + "|" + r.h.row(3, 2, 11);
      }
      if (r.h.row(5, 2, 11) == "発信者氏名") dates = list_column(r.h, 28, 8);
    };
    r.h.type(c.typed);
    for (std::string_view k : c.keys) r.h.keys({k});
    ASSERT_TRUE(r.browse());
    EXPECT_EQ(question,
              "参照するファイル名を指定して下さい。|HELP : メール管理簿表示|省略するとメール保存ファイル "
              "(RECMAIL.FIL)|を参照します。　|メール検索");
    EXPECT_EQ(r.spy.shown, c.messages);
    EXPECT_EQ(dates, c.dates);
    EXPECT_EQ(r.h.front.keys_left(), 0u);
    EXPECT_EQ(r.h.ctx.mode_code, 3200);
  }
}

TEST(ReceivedMailBrowser, ListScreen) {
  ReceivedRig r;
  r.h.keys({"RET", "ESC"});
  std::string header, headings, bar, rows;
  r.spy.on_key = [&](const std::string& key) {
    if (key != "\x1b") return;
    header = r.h.row(3, 13, 80);
    headings = r.h.row(5, 2, 44);
    bar = r.h.row(4);
    rows = r.h.row(6, 2, 76) + "|" + r.h.row(7, 2, 76);
  };
  ASSERT_TRUE(r.browse());
  EXPECT_EQ(header, std::string(23, ' ') + "ファイル名 : RECMAIL.FIL " + "メール数 :   2 通   ");
  EXPECT_EQ(headings, "発信者氏名       User ID  受信日付 タイトル");
  EXPECT_EQ(bar, "  複写(C)  削除(D)  表示順変更(S)  印刷(P)" + std::string(38, ' '));
  EXPECT_EQ(rows, "鈴木花子         XYZ00002 93/08/02 資料" + std::string(36, ' ') + "|" + "山田太郎         " +
                      "ABC00001 93/08/01 会議の件" + std::string(32, ' '));
}

// Files that other programs or a cut capture leave: a mail of only its
// header line, and an ETX as the file's last byte.  The list shows the
// three mails and no phantom row; the one-line mail is listed and viewed on
// its own (its ETX once ran into the next mail's header).
// The list holds positions and keys, and reads a row's texts back from the
// file when it draws the row.  A file changed under the list (mails added,
// moved, deleted, cut off) must never show one mail's texts in another's
// row: the rows drawn after the change are the file's mails as they are
// now, in the list's order, and the counts are the file's.
TEST(ReceivedMailBrowser, RowsDrawnAfterTheFileChangedUnderTheList) {
  auto mail = [](int i) {
    std::string n = std::to_string(i);
    return received_mail("SENDER " + n, "ID0000" + n, "93/08/" + n, "title " + n, {"text of mail " + n});
  };
  std::vector<std::string> twelve;
  for (int i = 10; i <= 21; ++i) twelve.push_back(mail(i));
  std::vector<std::string> deleted_one = twelve;
  deleted_one[5] = "#D " + deleted_one[5].substr(3);
  struct Case {
    const char* what;
    std::string changed;             // the file once the list is on screen
    std::vector<int> expected_days;  // the days of the rows after nine DW, top to bottom
    int count;                       // the header's count
  };
  std::vector<int> down_from_20 = {20, 19, 18, 17, 16, 15, 14, 13, 12};
  const Case cases[] = {
      {"mails appended: the listed mails stay where they were", mail_file(twelve) + "\x03" + mail(30), down_from_20,
       12},
      {"a mail put first: every position moves, the list is indexed anew",
       mail_file(
           {received_mail("NEW ONE", "NEW00001", "93/07/31", "first", {"a longer text " + std::string(40, 'x')})}) +
           "\x03" + mail_file(twelve),
       {20, 19, 18, 17, 16, 15, 14, 13, 12},
       13},
      {"a mail marked deleted in place", mail_file(deleted_one), {20, 19, 18, 17, 16, 14, 13, 12, 11}, 11},
      {"the file cut to five mails", mail_file({twelve.begin(), twelve.begin() + 5}), {14, 13, 12, 11, 10}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReceivedRig r(mail_file(twelve));
    bool changed = false;
    std::vector<std::string> names, ids, dates;
    std::string header;
    r.spy.on_key = [&](const std::string& key) {
      if (!changed && r.h.row(5, 2, 11) == "発信者氏名") {
        write_file("RECMAIL.FIL", c.changed);
        changed = true;
      }
      if (key == "\x1b") {  // ESC: the list as it was left
        names = list_column(r.h, 2, 16);
        ids = list_column(r.h, 19, 8);
        dates = list_column(r.h, 28, 8);
        header = r.h.row(3);
      }
    };
    r.h.keys({"RET"});
    for (int k = 0; k < 9; ++k) r.h.keys({"DW"});
    r.h.keys({"ESC"});
    ASSERT_TRUE(r.browse());
    std::vector<std::string> want_names, want_ids, want_dates;
    for (int day : c.expected_days) {
      std::string n = std::to_string(day);
      want_names.push_back(fit_width("SENDER " + n, 16));
      want_ids.push_back("ID0000" + n);
      want_dates.push_back("93/08/" + n);
    }
    EXPECT_EQ(names, want_names);
    EXPECT_EQ(ids, want_ids);
    EXPECT_EQ(dates, want_dates);
    EXPECT_NE(header.find(std::to_string(c.count) + " 通"), std::string::npos) << header;
  }
}

TEST(ReceivedMailBrowser, AOneLineMailAndAFinalEtx) {
  const std::string one_line = received_mail(SJ("佐藤"), "ONE00001", "93/08/03", "x", {}).substr(0, 60);
  ASSERT_EQ(one_line.substr(58), "\r\n");
  ReceivedRig r(kOlder + "\x03" + one_line + "\x03" + kNewer + "\x03");
  // RET on the question, RET to view the newest (the middle of the file).
  r.h.keys({"RET", "RET", "ESC", "ESC"});
  std::string header, rows, viewed;
  r.spy.on_key = [&](const std::string& key) {
    if (r.h.row(3, 38, 47) == "メール行数") {
      viewed = r.h.row(5, 1, 30) + "|" + r.h.row(6, 1, 20) + "|" + r.h.row(3, 51, 53);
    } else if (key == "\x1b" && header.empty()) {
      header = r.h.row(3, 13, 80);
      rows = r.h.row(6, 2, 35) + "|" + r.h.row(7, 2, 35) + "|" + r.h.row(8, 2, 35) + "|" + r.h.row(9, 2, 35);
    }
  };
  ASSERT_TRUE(r.browse());
  EXPECT_EQ(header, std::string(23, ' ') + "ファイル名 : RECMAIL.FIL " + "メール数 :   3 通   ");
  EXPECT_EQ(rows,
            "佐藤             ONE00001 93/08/03|鈴木花子         XYZ00002 93/08/02|"
            "山田太郎         ABC00001 93/08/01|" +
                std::string(34, ' '));
  EXPECT_EQ(viewed, "0001佐藤              ONE00001|" + std::string(20, ' ') + "|  2");
}

TEST(ReceivedMailBrowser, ViewingAMail) {
  ReceivedRig r;
  // RET on the question, DW to the older mail, RET to view it, DW in the
  // viewer (nothing to scroll), ESC back to the list, ESC out.
  r.h.keys({"RET", "DW", "RET", "DW", "ESC", "ESC"});
  std::vector<std::string> seen;
  r.spy.on_key = [&](const std::string& key) {
    if (r.h.row(3, 38, 47) == "メール行数") {
      seen.push_back(r.h.row(5, 1, 20) + "|" + r.h.row(6, 1, 20) + "|" + r.h.row(3, 51, 53) + "|" +
                     r.h.row(17, 30, 53) + "|" + r.h.row(4, 1, 11));
    } else if (key == "\x1b") {
      seen.push_back("list from " + r.h.row(6, 28, 35));
    }
  };
  ASSERT_TRUE(r.browse());
  const std::string viewer = "0001山田太郎        |Subject : 会議の件  |  4|何かキーを押して下さい。|  印刷(P)  ";
  EXPECT_EQ(seen, (std::vector<std::string>{viewer, viewer, "list from 93/08/02"}));
}

// HOME in the viewer offers "印刷(P)"; the viewer comes back after it and
// after ESC at the bar.
TEST(ReceivedMailBrowser, ViewerBar) {
  ReceivedRig r;
  r.h.keys({"RET", "RET", "HOME", "ESC", "RUP", "ESC", "ESC"});
  int viewer_keys = 0;
  r.spy.on_key = [&](const std::string&) {
    if (r.h.row(3, 38, 47) == "メール行数") ++viewer_keys;
  };
  ASSERT_TRUE(r.browse());
  EXPECT_EQ(viewer_keys, 4);  // HOME, ESC at the bar (the counters stay), RUP, ESC
  EXPECT_EQ(r.h.front.keys_left(), 0u);
}

TEST(ReceivedMailBrowser, FunctionKeysLeaveLocalProcessing) {
  for (auto [key, mode_code] : {std::pair{"F1", 1000}, {"F5", 9000}}) {
    ReceivedRig r;
    r.h.keys({"RET", key});
    ASSERT_TRUE(r.browse());
    EXPECT_EQ(r.h.ctx.mode_code, mode_code);
    EXPECT_EQ(r.h.front.keys_left(), 0u);
  }
  // From the mode selection through the local menu's item 2: f･5 in the
  // list reaches the shell's exit question, f･1 terminal mode.
  for (const char* key : {"F5", "F1"}) {
    ReceivedRig r;
    start_up(r.h.ctx);
    r.h.keys({"F3", "DW", "RET", "RET", key});
    if (std::string_view(key) == "F5") {
      r.h.keys({"RET"});
      ASSERT_TRUE(r.h.run([&] { main_loop(r.h.ctx, program_modes()); }));
      EXPECT_EQ(r.spy.shown, std::vector<int>{99});
    } else {
      // Terminal mode waits for keys on the line: the script ends there.
      EXPECT_THROW(main_loop(r.h.ctx, program_modes()), ScriptExhausted);
      EXPECT_EQ(r.h.ctx.mode_code / 1000, 1);
      EXPECT_TRUE(r.spy.shown.empty());
    }
    EXPECT_EQ(r.h.front.keys_left(), 0u);
  }
}

TEST(ReceivedMailBrowser, CopyingThroughTmpFil) {
  const std::string other = received_mail("A", "B", "96/01/01", "t", {"x"});
  struct Case {
    const char* what;
    std::vector<std::string_view> keys_before;
    std::string typed;
    std::string target;
  };
  const Case cases[] = {
      {"the newest (last) mail to another file", {}, "OTHER.FIL", other + "\x03" + kNewer},
      {"the older mail, up to its ETX", {"DW"}, "OTHER.FIL", other + "\x03" + kOlder},
      {"to a new file", {}, "NEW.FIL", kNewer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReceivedRig r;
    write_file("OTHER.FIL", other);
    r.h.keys({"RET"});
    for (std::string_view k : c.keys_before) r.h.keys({k});
    r.h.keys({"HOME", "C"});
    std::string question, after;
    r.spy.on_key = [&](const std::string&) {
      if (r.h.row(17, 28, 71) == "メールを複写するファイル名を指定して下さい。") question = r.h.row(18, 51, 73);
      after = r.h.row(6, 28, 35) + "|" + r.h.row(3, 2, 11);
    };
    r.h.type(c.typed);
    r.h.keys({"RET", "ESC"});
    ASSERT_TRUE(r.browse());
    EXPECT_EQ(question, "HELP : メール管理簿表示");
    EXPECT_EQ(read_file(c.typed), c.target);
    EXPECT_EQ(read_file("RECMAIL.FIL"), kTwo);
    EXPECT_EQ(after, "93/08/02|メール検索");  // the list again from its first entry
  }
  // TMP.FIL, which every copy and print empties, is not taken as the file
  // to browse (message 8, the question again), nor as a target.
  {
    ReceivedRig r(kTwo, "TMP.FIL");
    r.h.type("TMP.FIL");
    r.h.keys({"RET", "RET", "ESC"});
    ASSERT_TRUE(r.browse());
    EXPECT_EQ(r.spy.shown, std::vector<int>{8});
    EXPECT_EQ(read_file("TMP.FIL"), kTwo);
  }
  {
    ReceivedRig r;
    write_file("TMP.FIL", other);
    r.h.keys({"RET", "HOME", "C"});
    r.h.type("TMP.FIL");
    r.h.keys({"RET", "RET", "ESC", "ESC"});
    ASSERT_TRUE(r.browse());
    EXPECT_EQ(r.spy.shown, std::vector<int>{8});
    EXPECT_EQ(read_file("TMP.FIL"), other);
  }
  // ESC at the question, and RET with nothing typed or picked, copy nothing.
  ReceivedRig r;
  write_file("OTHER.FIL", other);
  r.h.keys({"RET", "HOME", "C", "RET", "ESC", "ESC"});
  ASSERT_TRUE(r.browse());
  EXPECT_EQ(read_file("OTHER.FIL"), other);
  EXPECT_EQ(r.h.front.keys_left(), 0u);
}

TEST(ReceivedMailBrowser, Deleting) {
  struct Case {
    const char* what;
    std::vector<std::string_view> keys;
    std::vector<std::string> dates;
    std::string file;
  };
  const Case cases[] = {
      {"RET deletes the mail under the bar",
       {"HOME", "D", "RET"},
       {"93/08/01"},
       kOlder + "\x03" + "#D " + kNewer.substr(3)},
      {"the older one", {"DW", "HOME", "D", "RET"}, {"93/08/02"}, "#D " + kOlder.substr(3) + "\x03" + kNewer},
      {"ESC keeps it", {"HOME", "D", "ESC"}, {"93/08/02", "93/08/01"}, kTwo},
      {"both: an empty list",
       {"HOME", "D", "RET", "HOME", "D", "RET"},
       {},
       "#D " + kOlder.substr(3) + "\x03" + "#D " + kNewer.substr(3)},
      // Nothing to open, copy or delete on an empty list.
      {"an empty list opens nothing",
       {"HOME", "D", "RET", "HOME", "D", "RET", "RET", "HOME", "C", "HOME", "D"},
       {},
       "#D " + kOlder.substr(3) + "\x03" + "#D " + kNewer.substr(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReceivedRig r;
    r.h.keys({"RET"});
    for (std::string_view k : c.keys) r.h.keys({k});
    r.h.keys({"ESC"});
    std::vector<std::string> dates;
    std::string question;
    r.spy.on_key = [&](const std::string&) {
      dates = list_column(r.h, 28, 8);
      if (r.h.row(17, 29, 50) == "メールを削除しますか？") question = r.h.row(18, 30, 54);
    };
    ASSERT_TRUE(r.browse());
    EXPECT_EQ(dates, c.dates);
    EXPECT_EQ(read_file("RECMAIL.FIL"), c.file);
    EXPECT_EQ(question, "ﾘﾀｰﾝ ：削除   ESC  ：中止");
    EXPECT_EQ(r.h.front.keys_left(), 0u);
  }
}

// The file changes between the listing and the deletion (another program,
// an editor): the mark is written only where the file still holds the mail
// the list showed, at the place the list holds; otherwise nothing is
// written, message 37 says that the file changed, and the list is made
// anew.  Before, the mark landed inside a mail or on another one.
TEST(ReceivedMailBrowser, AFileChangedSinceTheListIsMarkedOnlyWhereItStillHoldsTheMail) {
  const std::string other = received_mail(SJ("別人"), "QQQ00009", "93/09/09", SJ("別の"), {"other text"});
  const std::string third = received_mail(SJ("三人目"), "RRR00003", "93/07/01", SJ("後から"), {"appended"});
  struct Case {
    const char* what;
    std::string changed;  // the file when the question is answered
    std::string after;
    std::vector<int> messages;
    std::string count;  // the list's count afterwards
  };
  const Case cases[] = {
      {"bytes put before the mails: the place now lies inside one",
       "X\r\nY\r\n\x03" + kTwo,
       "X\r\nY\r\n\x03" + kTwo,
       {37},
       "3"},
      {"another mail in its place", kOlder + "\x03" + other, kOlder + "\x03" + other, {37}, "2"},
      {"the file cut before it", kOlder, kOlder, {37}, "1"},
      {"a mail appended meanwhile: the mark is written",
       kTwo + "\x03" + third,
       kOlder + "\x03" + "#D " + kNewer.substr(3) + "\x03" + third,
       {},
       "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ReceivedRig r;
    r.h.keys({"RET", "HOME", "D", "RET"});
    r.h.keys({"ESC", "ESC"});
    bool changed = false;
    std::string count;
    r.spy.on_key = [&](const std::string&) {
      if (!changed && r.h.row(17, 29, 50) == "メールを削除しますか？") {
        write_file("RECMAIL.FIL", c.changed);
        changed = true;
      }
      if (message_on_screen(r.h.ctx.screen) < 0) count = r.h.row(3, 61, 77);
    };
    if (c.messages.empty()) r.h.keys({"ESC"});  // no message took a key
    ASSERT_TRUE(r.browse());
    EXPECT_TRUE(changed);
    EXPECT_EQ(read_file("RECMAIL.FIL"), c.after);
    EXPECT_EQ(r.spy.shown, c.messages);
    EXPECT_EQ(count, "メール数 :   " + c.count + " 通");
  }
}

// Bytes below 32 in names, titles and mail text show as blanks in the
// list's cells and the viewer's rows.
// A delete answered after the file changed under the list: the mark would
// go over another mail's bytes, so nothing is written, and the list shown
// is the file's as it is now.
TEST(ReceivedMailBrowser, DeletingAfterTheFileChangedUnderTheList) {
  const std::string first =
      received_mail(SJ("佐藤一郎"), "NEW00003", "93/07/15", SJ("前の件"), {"a much longer text than the others"});
  const std::string changed = first + "\x03" + kTwo;
  ReceivedRig r;
  r.h.keys({"RET", "HOME", "D", "RET", "RET", "ESC"});  // the second RET answers "the file changed"
  std::vector<std::string> dates;
  r.spy.on_key = [&](const std::string&) {
    if (r.h.row(17, 29, 50) == "メールを削除しますか？") write_file("RECMAIL.FIL", changed);
    dates = list_column(r.h, 28, 8);
  };
  ASSERT_TRUE(r.browse());
  EXPECT_EQ(r.spy.shown, std::vector<int>{37});
  EXPECT_EQ(read_file("RECMAIL.FIL"), changed);
  EXPECT_EQ(dates, (std::vector<std::string>{"93/08/02", "93/08/01", "93/07/15"}));
  EXPECT_EQ(r.h.front.keys_left(), 0u);
}

// RET on a mail of a file changed under the list opens nothing: the list is
// read anew first, and the next RET shows the mail now under the bar.
TEST(ReceivedMailBrowser, ViewingAfterTheFileChangedUnderTheList) {
  const std::string first = received_mail(SJ("佐藤一郎"), "NEW00003", "93/07/15", SJ("前の件"),
                                          {"first mail text that is much longer than the others"});
  ReceivedRig r;
  r.h.keys({"RET", "RET", "RET", " ", "ESC"});
  bool changed = false;
  std::vector<std::string> texts;  // the body rows seen in the viewer, in order
  r.spy.on_key = [&](const std::string&) {
    if (!changed && r.h.row(5, 2, 11) == "発信者氏名") {
      write_file("RECMAIL.FIL", first + "\x03" + kTwo);
      changed = true;
    }
    for (int row = 4; row <= 15; ++row) {
      std::string text = r.h.row(row);
      if (text.find(" text") != std::string::npos) texts.push_back(text.substr(text.find_first_not_of(' ')));
    }
  };
  ASSERT_TRUE(r.browse());
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front().substr(0, 10), "newer text");
  EXPECT_EQ(r.h.front.keys_left(), 0u);
}

TEST(ReceivedMailBrowser, ControlBytesShowAsBlanks) {
  const std::string mail = "0001A\tB\x1b[31m\r\nSubject : x\x07y\x01z\r\nbell\x07 and CR\r\r\n";
  ReceivedRig r(mail);
  r.h.keys({"RET", "RET", "ESC", "ESC"});
  std::string list_row, viewer_rows;
  bool control_seen = false;
  r.spy.on_key = [&](const std::string&) {
    for (int row = 1; row <= 20; ++row)
      for (int col = 1; col <= 80; ++col)
        if (text_cell(r.h.ctx.screen, row, col).byte < 32) control_seen = true;
    if (r.h.row(3, 38, 47) == "メール行数") {
      viewer_rows = r.h.row(5, 1, 12) + "|" + r.h.row(6, 1, 14) + "|" + r.h.row(7, 1, 14);
    } else if (r.h.row(5, 2, 11) == "発信者氏名") {
      list_row = r.h.row(6, 2, 17) + "|" + r.h.row(6, 37, 42);
    }
  };
  ASSERT_TRUE(r.browse());
  EXPECT_FALSE(control_seen);
  EXPECT_EQ(list_row, "A B [31m        |x y z ");
  EXPECT_EQ(viewer_rows, "0001A B [31m|Subject : x y |bell  and CR  ");
}

// HELP at the file question and at the copy question offers the register's
// received-mail files; the one picked is used when nothing is typed.
TEST(ReceivedMailBrowser, FilesPickedFromTheRegister) {
  const std::string other = received_mail("A", "B", "96/01/01", "t", {"x"});
  ReceivedRig r(other, "OLDMAIL.FIL");
  write_file("RECMAIL.FIL", kTwo);
  write_file("MAILDIR.FIL",
             "\"RECMAIL.FIL\",\"R\",1,\"\",\"\",\"\"\r\n\"SNDMAIL.FIL\",\"S\",1,\"\",\"\",\"\"\r\n"
             "\"OLDMAIL.FIL\",\"R\",1,\"\",\"\",\"\"\r\n");
  std::vector<std::string> dates;
  r.spy.on_key = [&](const std::string&) {
    if (r.h.row(5, 2, 11) == "発信者氏名") dates = list_column(r.h, 28, 8);
  };
  // The question: HELP, RET on the first received-mail file (RECMAIL.FIL).
  // The list: copy the newest mail to the second one, picked with HELP, ↓.
  r.h.keys({"HELP", "RET", "RET", "HOME", "C", "HELP", "DW", "RET", "RET", "ESC"});
  ASSERT_TRUE(r.browse());
  EXPECT_EQ(dates, (std::vector<std::string>{"93/08/02", "93/08/01"}));
  EXPECT_EQ(read_file("OLDMAIL.FIL"), other + "\x03" + kNewer);
  EXPECT_EQ(read_file("RECMAIL.FIL"), kTwo);
  EXPECT_EQ(r.h.front.keys_left(), 0u);
}

}  // namespace
}  // namespace pmk::test
