// The mail list lines and the received-mail header, column by column in
// Shift-JIS bytes, as the program cuts them out.
#include <gtest/gtest.h>

#include "hostsim_client.h"

namespace {

using hostsim_test::J;
using hostsim_test::SimClient;

// Columns from..to (1-based, inclusive) of a line.
std::string cols(const std::string& line, size_t from, size_t to) {
  // substr throws when its start lies past the end, so a short line gives an empty string and the
  // caller's comparison fails instead. Columns 23 to 27 become index 22, length 5.
  if (line.size() < from) return "";
  return line.substr(from - 1, to - from + 1);
}

// sjis must not be longer than width, or the unsigned difference wraps to a huge count and the
// string constructor throws. The title of M0000003 has 5 one-byte and 6 double-byte characters, 17
// bytes, so 23 blanks fill it to 40.
std::string pad(const std::string& sjis, size_t width) { return sjis + std::string(width - sjis.size(), ' '); }

struct Logged {
  SimClient c;
  Logged() {
    EXPECT_TRUE(hostsim_test::dial_and_log_in(c));
    c.send_line("GO MAIL");
    EXPECT_TRUE(c.await(J("＞"), 10));
  }
};

TEST(HostsimLayout, ListLinesColumnByColumn) {
  Logged s;
  SimClient& c = s.c;
  c.send_line("LIST");
  std::string line;
  ASSERT_TRUE(c.read_until(J("受信数"), 10));
  ASSERT_TRUE(c.read_until(J("識別子"), 10));
  struct Expected {
    char mark;
    const char* number;
    const char* sender;  // as it fills columns 7-22
    const char* date;
    char kind;
    const char* title;  // as it fills columns 32-71
    const char* id;
  } rows[] = {
      {'*', " 1", "紅葉　花子", "03/18", ' ', "はじめまして", "M0000001"},
      {'*', " 2", "ＮＩＦＴＹ事務局", "03/19", ' ', "ご入会ありがとうございます", "M0000002"},
      {'*', " 3", "山田　一郎", "03/20", ' ', "ﾊﾟｿｺﾝ通信の集まり", "M0000003"},
      {'*', " 4", "紅葉　花子", "03/22", ' ', "Re: 長い行のテスト", "M0000004"},
      {' ', " 5", "鈴木　みどり", "03/24", 'B', "写真を送ります（ＧＩＦ）", "M0000005"},
      {'*', " 6", "山田　一郎", "03/25", ' ', "空行のある手紙", "M0000006"},
      // A name of 24 bytes and a title of 50 are cut at a character boundary.
      {' ', " 7", "パソコン通信同好", "03/27", ' ', "新年度の例会のお知らせと会費の納入につい", "M0000007"},
      {' ', " 8", "紅葉　花子", "03/28", ' ', "ﾓﾃﾞﾑの設定", "M0000008"},
      {' ', " 9", "山田　一郎", "03/29", ' ', "オフ会の写真", "M0000009"},
      {' ', "10", "ＮＩＦＴＹ事務局", "03/30", ' ', "料金のご案内", "M0000010"},
      {' ', "11", "鈴木　みどり", "03/31", ' ', "桜の便り", "M0000011"},
      {' ', "12", "紅葉　花子", "04/01", ' ', "四月になりました", "M0000012"},
  };
  for (const Expected& e : rows) {
    ASSERT_TRUE(c.read_line(line, 10));
    SCOPED_TRACE(e.id);
    EXPECT_EQ(line.size(), 79u);
    EXPECT_EQ(line[0], e.mark);
    EXPECT_EQ(cols(line, 2, 3), e.number);
    EXPECT_EQ(cols(line, 7, 22), pad(J(e.sender), 16));
    EXPECT_EQ(cols(line, 23, 27), e.date);
    // Counted from 0, so this is column 30.
    EXPECT_EQ(line[29], e.kind);
    EXPECT_EQ(cols(line, 32, 71), pad(J(e.title), 40));
    EXPECT_EQ(cols(line, 72, 79), e.id);
  }
  EXPECT_TRUE(c.await(J("電子メール"), 15));
}

TEST(HostsimLayout, CountLineCarriesHalfWidthDigitsBetweenDoubleByteWords) {
  Logged s;
  s.c.send_line("LIST");
  std::vector<std::string> seen;
  // read_until stores a line before it looks for the text, so the matching line is the last in
  // seen.
  ASSERT_TRUE(s.c.read_until(J("受信数"), 10, &seen));
  const std::string& line = seen.back();
  // count_of drops the double-byte words and skips blanks, leaving 12. Full-width digits would be
  // dropped with the words and give 0.
  EXPECT_EQ(hostsim_test::count_of(line), 12);
  EXPECT_NE(line.find(" 12 "), std::string::npos);
}

TEST(HostsimLayout, ReceivedMailHeaderColumnByColumn) {
  Logged s;
  SimClient& c = s.c;
  struct Expected {
    const char* id;
    const char* name;
    const char* user;
    const char* date;
    const char* time;
    const char* title;
  } mails[] = {
      {"M0000004", "紅葉　花子", "PMK00002", "96/03/22", "07:30", "Re: 長い行のテスト"},
      {"M0000007", "パソコン通信同好", "MAA00010", "96/03/27", "10:00", "新年度の例会のお知らせと会費の納入につい"},
  };
  for (const Expected& e : mails) {
    SCOPED_TRACE(e.id);
    c.send_line(std::string("DOWN PROT:NON ") + e.id);
    ASSERT_TRUE(c.await(J("開始"), 15));
    c.send_line("1");
    ASSERT_TRUE(c.await(J("－ダウンロード開始－"), 15));
    std::vector<std::string> lines;
    ASSERT_TRUE(c.read_until(J("－ダウンロード終了－"), 15, &lines));
    // The rest of the start message's line reads as empty. With the empty lines gone, the header
    // is lines[0] and the title line is lines[1].
    std::erase(lines, "");
    ASSERT_GE(lines.size(), 3u);
    const std::string& head = lines[0];
    EXPECT_EQ(cols(head, 5, 20), pad(J(e.name), 16));
    EXPECT_EQ(cols(head, 23, 30), e.user);
    EXPECT_EQ(cols(head, 41, 48), e.date);
    EXPECT_EQ(cols(head, 50, 54), e.time);
    EXPECT_EQ(hostsim::trim_text(cols(lines[1], 11, 50)), J(e.title));
    ASSERT_TRUE(c.await(J("削除"), 15));
    // Answer 2 keeps the mail; 1 would delete it.
    c.send_line("2");
    ASSERT_TRUE(c.await(J("＞"), 15));
  }
}

TEST(HostsimLayout, DemoMailTextHasWhatTheViewerMustHandle) {
  Logged s;
  SimClient& c = s.c;
  std::string all;
  for (const char* id : {"M0000003", "M0000004", "M0000006"}) {
    c.send_line(std::string("DOWN PROT:NON ") + id);
    ASSERT_TRUE(c.await(J("開始"), 15));
    // Taken before the answer, so the download can be cut out of received afterwards, from the
    // echo of the 1 on; await throws away the lines it reads.
    size_t from = c.received.size();
    c.send_line("1");
    ASSERT_TRUE(c.await(J("－ダウンロード終了－"), 15));
    all += c.received.substr(from);
    ASSERT_TRUE(c.await(J("削除"), 15));
    c.send_line("2");
    ASSERT_TRUE(c.await(J("＞"), 15));
  }
  bool long_line = false, katakana = false;
  size_t start = 0;
  // start moves behind the line end before at is searched again, so at - start is the length of a
  // line in bytes without its CR LF.
  for (size_t at = all.find("\r\n"); at != std::string::npos; start = at + 2, at = all.find("\r\n", start)) {
    long_line |= at - start > 80;
  }
  // unsigned char, since a signed char would hold these bytes as negative values and never reach
  // 0xA1.
  for (unsigned char b : all) katakana |= b >= 0xA1 && b <= 0xDF;
  EXPECT_TRUE(long_line);
  EXPECT_TRUE(katakana);
  // Three CR LF in a row are the end of one line and two empty lines.
  EXPECT_NE(all.find("\r\n\r\n\r\n"), std::string::npos) << "blank lines in the text";
}

}  // namespace
