// The mail file index: received and send mail scanned into entries, and the
// text of one mail for the viewer.
#include "directory/mail_index.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "harness.h"
#include "ui/platform/sjis.h"

namespace pmk {
namespace {

using test::Harness;
using test::write_file;

// A received-mail header line of the service: name at 5, User-ID at 23, date
// at 41, time at 50.
std::string received_header(std::string name, std::string user_id, std::string date, std::string time) {
  // The widths put the fields in their columns: 4 + 16 + 2 = 22 bytes, so the User-ID starts at
  // 23; 22 + 8 + 10 = 40, so the date starts at 41. The time lands at 50 only when the date is 8
  // bytes long, because date and time are not padded here.
  return "No.1" + fit_width(name, 16) + "  " + fit_width(user_id, 8) + std::string(10, ' ') + date + " " + time +
         " x\r\n";
}
// The prefix is 10 bytes long, so the title begins at the 11th byte of the line.
std::string subject_line(std::string title) { return "Subject : " + title + "\r\n"; }

// A send header is 50 bytes plus CR LF: 3 for the mark, 10 for the date, 8 for the time, then 29
// blanks. The blanks cover the place where a sent mail carries its second stamp, and that is what
// makes this mail count as unsent.
const std::string kUnsent = "#S 1996-04-0110:00:00" + std::string(29, ' ') + "\r\n";
// Same 52-byte length as kUnsent (21 + 1 + 18 + 10 + 2), with the sending stamp in bytes 23 to 40.
// The tests expect its date without the century, "96-04-02".
const std::string kSent = "#S 1996-04-0110:00:00 1996-04-0211:22:33" + std::string(10, ' ') + "\r\n";

// The numbers start at -1, which no test expects as a result, so a scan that did not run cannot
// pass for an empty one.
struct Received {
  std::vector<MailIndexEntry> index;
  int count = -1, code = -1;
};

// Rewrites R.FIL on each call and scans it through the harness context. The check is EXPECT rather
// than ASSERT because ASSERT cannot be used in a function that returns a value. A failed run is
// therefore recorded and the caller goes on with the -1 values.
Received index_received(Harness& h, const std::string& file, size_t block = kMailScanBlock) {
  write_file("R.FIL", file);
  Received r;
  EXPECT_TRUE(h.run([&] { r.count = index_received_mail_file(h.ctx, "R.FIL", r.index, r.code, block); }));
  return r;
}

TEST(IndexReceivedMailFile, HeaderColumnsAndDeletedMail) {
  Harness h;
  std::string mail1 =
      received_header(SJ("山田太郎"), "ABC12345", "96/04/01", "10:23") + subject_line(SJ("会議の件")) + "text\r\n";
  // "#D " takes the place of the three bytes "No.", so the deleted mail keeps the same length and
  // columns as a live one and differs only in its mark.
  std::string mail2 = "#D " + received_header("B", "DEF", "96/04/02", "11:00").substr(3) + subject_line("t") + "x\r\n";
  Received r = index_received(h, mail1 + "\x03" + mail2);
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(r.count, 1);
  const MailIndexEntry& e = r.index[0];
  EXPECT_EQ(e.name, fit_width(SJ("山田太郎"), 16));
  EXPECT_EQ(e.user_id, "ABC12345");
  EXPECT_EQ(e.date, "96/04/01");
  EXPECT_EQ(e.time, "10:23");
  EXPECT_EQ(e.title, fit_width(SJ("会議の件"), 40));
  // Positions count from 1, so the first byte of the file is 1 and not 0.
  EXPECT_EQ(e.start_position, 1);
}

TEST(IndexReceivedMailFile, FramesAndShortFiles) {
  struct Case {
    const char* what;
    std::string file;
    int code;
    std::vector<int64_t> starts;
  };
  // Each start is the 1-based position just after an ETX. In "two mails" the first mail is 6
  // bytes, its ETX is byte 7, and the next mail starts at 8. In the case with ETX inside the
  // header lines the separators are bytes 2, 7 and 15, giving 3, 8 and 16. The literals are split
  // after "\x03" because a following hex digit such as C or b would be taken into the escape.
  const Case cases[] = {
      {"empty file", "", 8, {}},
      {"one byte", "\x1a", 8, {}},
      {"two mails",
       "A\r\nb\r\n\x03"
       "C\r\nd\r\n",
       0,
       {1, 8}},
      {"a final ETX starts no mail", "A\r\nb\r\n\x03", 0, {1}},
      {"an ETX inside the header lines separates mails too",
       "a\x03"
       "b\r\nc\x03"
       "d\r\nbody\x03"
       "E\r\n",
       0,
       {1, 3, 8, 16}},
      {"no line ends at all",
       "abc\x03"
       "def",
       0,
       {1, 5}},
      {"a mail of only a header line: the next mail is its own",
       "A\r\n\x03"
       "B\r\n",
       0,
       {1, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new harness for each case, so that no state in the context passes from one file to the
    // next.
    Harness h;
    Received r = index_received(h, c.file);
    EXPECT_EQ(r.code, c.code);
    // The sizes must agree before the loop below indexes both vectors. A mismatch leaves the whole
    // test, so the cases after it are not run.
    ASSERT_EQ(r.index.size(), c.starts.size());
    for (size_t i = 0; i < c.starts.size(); ++i) EXPECT_EQ(r.index[i].start_position, c.starts[i]);
  }
  Harness h;
  // The two ETX are bytes 7 and 8. The second mail has no bytes at all, yet its fields still come
  // back at full width as blanks, and the last ETX opens no third mail.
  Received r = index_received(h, "A\r\nb\r\n\x03\x03");
  ASSERT_EQ(r.count, 2);  // an empty mail between two ETX is still a mail
  EXPECT_EQ(r.index[1].name, std::string(16, ' '));
  EXPECT_EQ(r.index[1].title, std::string(40, ' '));
}

TEST(IndexReceivedMailFile, EveryMailIsIndexedPastOneHundred) {
  Harness h;
  std::string file;
  for (int k = 1; k <= 150; ++k) {
    // The separator goes between mails only, so the file holds exactly 150 mails and does not lean
    // on the rule for a final ETX.
    if (k > 1) file += "\x03";
    file += received_header("N", "ID" + std::to_string(k), "96/04/01", "10:00") + subject_line("s") + "b\r\n";
  }
  Received r = index_received(h, file);
  ASSERT_EQ(r.count, 150);
  // Index 149 is the mail built with k = 150. Checking its User-ID shows that the last entry
  // really is the last mail, which the count alone would not show.
  EXPECT_EQ(r.index[149].user_id, fit_width("ID150", 8));
}

TEST(IndexReceivedMailFile, CannotOpen) {
  Harness h;
  h.keys({"RET"});  // a missing path is still reported (message 36)
  std::vector<MailIndexEntry> index;
  int code = -1;
  // The returned count is not looked at: the failure is told by the code, and the list has to stay
  // empty.
  ASSERT_TRUE(h.run([&] { index_received_mail_file(h.ctx, "NODIR/R.FIL", index, code); }));
  EXPECT_EQ(code, 9);
  EXPECT_TRUE(index.empty());
}

struct Sent {
  std::vector<MailIndexEntry> index;
  int count = -1, unsent = -1, code = -1;
};

// The counterpart of index_received for S.FIL, with the unsent count added. A test that expects
// names from the directory has to write ID.FIL before calling it.
Sent index_send(Harness& h, const std::string& file, size_t block = kMailScanBlock) {
  write_file("S.FIL", file);
  Sent r;
  EXPECT_TRUE(h.run([&] { r.count = index_send_mail_file(h.ctx, "S.FIL", r.index, r.unsent, r.code, block); }));
  return r;
}

TEST(IndexSendMailFile, HeaderDatesAndTheUnsentCount) {
  struct Case {
    const char* what;
    std::string header;
    std::string date, time, sent;
    int unsent;
  };
  // The date is taken from bytes 6 to 13 of the header and the time from bytes 14 to 18. In the
  // short header byte 14 is already the CR, so the time becomes a CR padded with blanks and
  // nothing of "body" is drawn in. A header cut at 40 bytes gives "00000000" as its sent date and
  // is not counted as unsent, although the place of the stamp is blank; only the full-length blank
  // header counts.
  const Case cases[] = {
      {"unsent", kUnsent, "96-04-01", "10:00", "        ", 1},
      {"sent: the stamped date", kSent, "96-04-01", "10:00", "96-04-02", 0},
      {"a 40-byte header", "#S 1996-04-0110:00:00" + std::string(19, ' ') + "\r\n", "96-04-01", "10:00", "00000000", 0},
      {"no #S header", "hello\r\n", "        ", "     ", "        ", 0},
      {"a header too short for the time: the next line is not read", "#S 1996-04-01\r\n", "96-04-01", "\r    ",
       "00000000", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    Sent r = index_send(h, c.header + "body\r\n");
    ASSERT_EQ(r.count, 1);
    EXPECT_EQ(r.unsent, c.unsent);
    const MailIndexEntry& e = r.index[0];
    EXPECT_EQ(e.date, c.date);
    EXPECT_EQ(e.time, c.time);
    EXPECT_EQ(e.sent_date, c.sent);
    // With no destination line the placeholder fills the field. It is four double-byte characters,
    // exactly the 8 bytes of a User-ID, so it needs no padding, while the title placeholder is
    // padded to 40.
    EXPECT_EQ(e.user_id, SJ("宛先なし"));
    EXPECT_EQ(e.title, fit_width(SJ("題名なし"), 40));
  }
}

TEST(IndexSendMailFile, DestinationAndSubjectLines) {
  const std::string to = SJ("ＴＯ："), sub = SJ("ＳＵＢ：");
  struct Case {
    const char* what;
    std::string mail;
    std::string user_id, name, title;
  };
  // A line's value runs up to its LF, so a short subject keeps its CR ("Hello\r"), while one of 60
  // bytes is cut to 40 and loses it. The directory is searched with the value before it is cut to
  // 8 bytes: 8 + 37 blanks = 45 bytes still finds the entry, 8 + 200 does not, though both show
  // "ABC12345". A leading blank is kept and counts towards the 8 bytes, which gives " ABC1234".
  const Case cases[] = {
      {"a User-ID in the directory", kUnsent + to + "ABC12345\r\n" + sub + "Hello\r\n", "ABC12345", SJ("山田"),
       "Hello\r"},
      {"a User-ID not in the directory: blank name", kUnsent + to + "ZZZ99999\r\n", "ZZZ99999", "", SJ("題名なし")},
      {"full-width destination listed half-width", kUnsent + to + SJ("ＡＢＣ１２３４５") + "\r\n", "ABC12345",
       SJ("山田"), SJ("題名なし")},
      {"two TO lines: the first counts", kUnsent + to + "FIRST\r\n" + to + "ABC12345\r\n", "FIRST", "", SJ("題名なし")},
      {"a marker inside a first line does not count, nor a later TO line",
       kUnsent + "reply TO:XYZ please\r\n" + to + "ABC12345\r\n", SJ("宛先なし"), "", SJ("題名なし")},
      {"宛先： in the body does not count", kUnsent + "text\r\nmore " + SJ("宛先：") + "ABC12345\r\n", SJ("宛先なし"),
       "", SJ("題名なし")},
      {"SUB: wins over 題名： on one line", kUnsent + SJ("題名：one SUB:two") + "\r\n", SJ("宛先なし"), "", "two\r"},
      {"the subject is 40 bytes", kUnsent + "SUB:" + std::string(60, 's') + "\r\n", SJ("宛先なし"), "",
       std::string(40, 's')},
      {"trailing blanks after the User-ID still match", kUnsent + to + "ABC12345   \r\n", "ABC12345", SJ("山田"),
       SJ("題名なし")},
      {"a value longer than 45 bytes matches no entry", kUnsent + to + "ABC12345" + std::string(200, ' ') + "\r\n",
       "ABC12345", "", SJ("題名なし")},
      {"a value of 45 bytes matches", kUnsent + to + "ABC12345" + std::string(37, ' ') + "\r\n", "ABC12345", SJ("山田"),
       SJ("題名なし")},
      {"a leading blank does not match", kUnsent + to + " ABC12345\r\n", " ABC1234", "", SJ("題名なし")},
      {"an unterminated last line is searched", kUnsent + "TO:ABC12345", "ABC12345", SJ("山田"), SJ("題名なし")},
      {"a marker on the #S line itself does not count", "#S 1996-04-0110:00:00 TO:HDR" + std::string(23, ' ') + "\r\n",
       SJ("宛先なし"), "", SJ("題名なし")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    // The directory holds a single entry, so a non-blank name in a result can only come from a
    // match on ABC12345.
    write_file("ID.FIL", "\"ABC12345\",\"" + SJ("山田") + "\",\"\"\r\n");
    Sent r = index_send(h, c.mail);
    ASSERT_EQ(r.count, 1);
    // The cases give their values unpadded. The padding is added here, so an empty name in the
    // table means 16 blanks in the entry.
    EXPECT_EQ(r.index[0].user_id, fit_width(c.user_id, 8));
    EXPECT_EQ(r.index[0].name, fit_width(c.name, 16));
    EXPECT_EQ(r.index[0].title, fit_width(c.title, 40));
  }
}

TEST(IndexSendMailFile, FramesPositionsAndDeletedMail) {
  const std::string m1 = kUnsent + "a\r\n";  // 52 + 3 bytes
  const std::string m2 = "#D " + kUnsent.substr(3) + "TO:GONE\r\n";
  const std::string m3 = kSent + "c\r\n";
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::pair<int64_t, int64_t>> positions;  // start, end
    int unsent;
  };
  // The lengths are 55, 61 and 55. With a deleted second mail the file is 1 to 55, ETX at 56, 57
  // to 117, ETX at 118, then 119 to 173: start 55 + 61 + 3 = 119, end 55 + 61 + 55 + 2 = 173. An
  // end position is the last byte of the mail itself, without the ETX or SUB after it.
  const int64_t l1 = static_cast<int64_t>(m1.size()), l2 = static_cast<int64_t>(m2.size()),
                l3 = static_cast<int64_t>(m3.size());
  // In the SUB case an unsent mail follows the SUB, so an unsent count of 1 instead of 2 shows
  // that nothing after it was read. The NUL case passes its length of 5 explicitly, because a
  // string built from the literal alone would stop at the NUL.
  const Case cases[] = {
      {"a deleted second mail", m1 + "\x03" + m2 + "\x03" + m3, {{1, l1}, {l1 + l2 + 3, l1 + l2 + l3 + 2}}, 1},
      {"SUB ends the data",
       m1 + "\x03" + m3 +
           "\x1a"
           "\x03" +
           m1,
       {{1, l1}, {l1 + 2, l1 + l3 + 1}},
       1},
      {"a mail without a complete first line gets no entry and changes none",
       m1 + "\x03"
            "TO:X",
       {{1, l1}},
       1},
      {"a final ETX", m1 + "\x03", {{1, l1}}, 1},
      {"an empty file", "", {}, 0},
      {"NUL bytes are text", std::string("x\0y\r\n", 5), {{1, 5}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    Sent r = index_send(h, c.file);
    // An empty send file is a valid list with no mails and code 0, whereas an empty received file
    // gives code 8.
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.unsent, c.unsent);
    ASSERT_EQ(r.index.size(), c.positions.size());
    for (size_t i = 0; i < c.positions.size(); ++i) {
      EXPECT_EQ(r.index[i].start_position, c.positions[i].first) << i;
      EXPECT_EQ(r.index[i].end_position, c.positions[i].second) << i;
    }
    // The incomplete second mail holds a TO: marker. Its destination must not end up in the entry
    // of the mail before it, so that entry still shows the placeholder.
    if (c.positions.size() == 1 && c.file.find("TO:X") != std::string::npos) {
      EXPECT_EQ(r.index[0].user_id, SJ("宛先なし"));
    }
  }
}

// No message: the scanners report nothing for a missing file.  It cannot be
// opened (code 9), and a look at a list never creates the file.
TEST(IndexSendMailFile, MissingFileCannotBeOpenedAndIsNotCreated) {
  // No key is scripted, unlike in CannotOpen: there the directory of the path is missing and a
  // message waits for RET, here only the file is missing and the scan returns silently.
  Harness h;
  std::vector<MailIndexEntry> index;
  int unsent = -1, code = -1;
  ASSERT_TRUE(h.run([&] { index_send_mail_file(h.ctx, "SNDMAIL.FIL", index, unsent, code); }));
  EXPECT_EQ(code, kIndexCannotOpen);
  EXPECT_TRUE(index.empty());
  ASSERT_TRUE(h.run([&] { index_received_mail_file(h.ctx, "RECMAIL.FIL", index, code); }));
  EXPECT_EQ(code, kIndexCannotOpen);
  EXPECT_FALSE(std::filesystem::exists("SNDMAIL.FIL"));
  EXPECT_FALSE(std::filesystem::exists("RECMAIL.FIL"));
}

TEST(MailIndex, SmallBlocksGiveTheSameEntries) {
  const std::string to = SJ("ＴＯ："), sub = SJ("ＳＵＢ：");
  // Four mails, of which the second is marked deleted, so three entries are expected. The third
  // has its marker behind 100 bytes of body, and the last has no #S header.
  std::string send = kUnsent + to + "ABC12345\r\n" + std::string(300, 'b') + "\r\n" + sub + "S\r\n\x03" + "#D " +
                     kSent.substr(3) + "\x03" + kSent + std::string(100, 'x') + SJ("宛先：") + "ABC12345\r\n\x03" +
                     "plain " + SJ("題名：") + "T\r\n";
  std::string received = received_header("A", "B", "96/04/01", "10:00") + subject_line("S") + "body\r\n\x03" +
                         "one line without end\x03" + received_header("C", "D", "96/04/02", "11:00");
  // Compares every field the other scans fill, end position included, so a block boundary that
  // shifts a single byte shows up.
  auto same = [](const MailIndexEntry& a, const MailIndexEntry& b) {
    return a.name == b.name && a.user_id == b.user_id && a.date == b.date && a.time == b.time &&
           a.sent_date == b.sent_date && a.title == b.title && a.start_position == b.start_position &&
           a.end_position == b.end_position;
  };
  Harness h;
  write_file("ID.FIL", "\"ABC12345\",\"" + SJ("山田") + "\",\"\"\r\n");
  Sent whole = index_send(h, send);
  Received whole_r = index_received(h, received);
  ASSERT_EQ(whole.count, 3);
  ASSERT_EQ(whole_r.count, 3);  // the second mail's header ends at its ETX
  // The sizes run 16, 23, 30 and so on to 79. The odd step moves the block edges through headers,
  // markers and double-byte characters, and the sizes up to 51 are shorter than the 52-byte send
  // header.
  for (size_t block = 16; block < 80; block += 7) {
    SCOPED_TRACE(block);
    Sent s = index_send(h, send, block);
    ASSERT_EQ(s.count, whole.count);
    EXPECT_EQ(s.unsent, whole.unsent);
    for (int i = 0; i < s.count; ++i) EXPECT_TRUE(same(s.index[i], whole.index[i])) << i;
    Received r = index_received(h, received, block);
    ASSERT_EQ(r.count, whole_r.count);
    for (int i = 0; i < r.count; ++i) EXPECT_TRUE(same(r.index[i], whole_r.index[i])) << i;
  }
}

// The browsers' lists keep positions and keys only and read a row back
// from the file when it is drawn: for every file, the list holds the mails
// the full index holds, with the keys of their fields, and each row read
// back is the full index's entry, whatever the block the rows are read in.
TEST(MailIndex, ListRowsReadBackAsTheIndexGivesThem) {
  const std::string to = SJ("ＴＯ："), sub = SJ("ＳＵＢ：");
  const std::string huge(1 << 16, 'x');  // lines far longer than a block
  const std::string send_files[] = {
      kUnsent + to + "ABC12345\r\n" + std::string(300, 'b') + "\r\n" + sub + "S\r\n\x03" + "#D " + kSent.substr(3) +
          "\x03" + kSent + std::string(100, 'x') + SJ("宛先：") + "ABC12345\r\n\x03" + "plain " + SJ("題名：") +
          "T\r\n",
      kUnsent + "TO:FAR " + huge + "\r\nSUB:T\r\n" + huge + "TO:NOT\r\n\x03" + huge + "\x03" + kUnsent + "b\r\n",
      kSent + sub + "first\r\n" + to + SJ("ＡＢＣ１２３４５") + "\r\nbody\r\n\x1a" + "after SUB\x03",
      "#S short\r\n\x03\x03" + kUnsent + "\x03",
      // Header lines in every order and mix: the list reads a mail's lines
      // only up to its destination and never decodes the subject.
      kUnsent + "SUB:s TO:d\r\nTO:x\r\n\x03" + kUnsent + sub + "s\r\n" + sub + "t\r\n" + to + "z\r\n\x03" + kUnsent +
          "SUB:s\r\n" + SJ("宛先：ＡＢ") + "\r\n\x03" + kUnsent + to + " ab TO:cd\r\n\x03" + "TO:X\r\nSUB:Y\r\n\x03" +
          kUnsent + "SUB:s " + SJ("宛先：") + "q TO:r\r\n\x03" + kUnsent + "TO:a SUB:b\r\nSUB:c\r\nTO:d\r\n\x03" +
          kSent + SJ("宛先：ＡＢ") + "\r\n\x03" + kSent + SJ("宛先：") + "x" + to + "y\r\n\x03" + kSent +
          "TO:\x01z\r\n",
  };
  const std::string received_files[] = {
      received_header("A", "B", "96/04/01", "10:00") + subject_line("S") + "body\r\n\x03" + "one line without end\x03" +
          received_header("C", "D", "96/04/02", "11:00"),
      huge + "\r\n" + huge + "\r\nbody\x03" + received_header("A", "B", "x", "y"),
      "#D " + received_header("A", "B", "96/04/01", "10:00").substr(3) + "\x03\x03" + "\r\n\x03",
  };
  // The end position is left out here, so this test says nothing about it for a row that is read
  // back.
  auto same = [](const MailIndexEntry& a, const MailIndexEntry& b) {
    return a.name == b.name && a.user_id == b.user_id && a.date == b.date && a.time == b.time &&
           a.sent_date == b.sent_date && a.title == b.title && a.start_position == b.start_position;
  };
  Harness h;
  write_file("ID.FIL", "\"ABC12345\",\"" + SJ("山田") + "\",\"\"\r\n");
  std::vector<UserIdEntry> ids;
  ASSERT_TRUE(h.run([&] { read_id_directory(h.ctx, ids); }));
  // The names handed to the list rows come from the same ID.FIL that the full index uses. With
  // another directory the name fields would differ even when the rows were read correctly.
  const DirectoryNamesHandle names = directory_names_of(ids);
  // Takes the full index as the reference and compares the position list with it. The scans for
  // the reference write S.FIL or R.FIL themselves, but the list is read from L.FIL, which the
  // caller must have filled with the same bytes. An ASSERT in here leaves only this lambda, so the
  // remaining files are still checked.
  auto check = [&](const std::string& file, bool send) {
    std::vector<MailIndexEntry> index;
    int unsent = 0;
    if (send) {
      index = index_send(h, file).index;
      unsent = index_send(h, file).unsent;
    } else {
      index = index_received(h, file).index;
    }
    for (size_t block : {kMailScanBlock, size_t{16}, size_t{37}}) {
      SCOPED_TRACE(block);
      FileWindow w;
      std::string error;
      ASSERT_TRUE(open_path_window(w, "L.FIL", error, block)) << error;
      MailPositions list;
      int list_unsent = 0;
      int n = send ? index_send_positions(w, list, list_unsent) : index_received_positions(w, list);
      ASSERT_EQ(n, static_cast<int>(index.size()));
      // For received mail neither count is touched and both stay 0; the comparison means something
      // for send files only.
      EXPECT_EQ(list_unsent, unsent);
      for (size_t i = 0; i < index.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].start_position, index[i].start_position);
        // The date is checked by packing the field of the full index, the User-ID by unpacking the
        // key. The second way also shows that the key gives back all 8 bytes, blanks included.
        EXPECT_EQ(list[i].date_key, pack_field_key(index[i].date.view()));
        EXPECT_EQ(unpack_field_key(list[i].user_id_key), index[i].user_id.view());
      }
      // Read back in reverse, as a page far from the window's place.
      for (size_t i = index.size(); i-- > 0;) {
        // The countdown tests the index before lowering it, so it visits the last row down to row
        // 0 and is skipped for an empty list; with an unsigned index a test for >= 0 would not
        // end.
        MailIndexEntry row;
        EXPECT_TRUE(read_list_row(w, send, names, list[i], row)) << i;
        EXPECT_TRUE(same(row, index[i])) << i;
      }
      // The window has to stay open until the last row is read, since the list itself holds no
      // names or titles.
      close_path_window(w);
    }
  };
  for (const std::string& file : send_files) {
    write_file("S.FIL", file);
    write_file("L.FIL", file);
    check(file, true);
  }
  for (const std::string& file : received_files) {
    write_file("R.FIL", file);
    write_file("L.FIL", file);
    check(file, false);
  }
}

TEST(MailIndex, LinesOfMegabytes) {
  Harness h;
  // 3 MiB in one line, so no line end is found for a very long stretch of the file.
  const std::string huge(3 << 20, 'x');
  const std::string file =
      kUnsent + "TO:FAR " + huge + "\r\nSUB:T\r\n" + huge + "TO:NOT\r\n\x03" + huge + "\x03" + kUnsent + "b\r\n";
  Sent sent = index_send(h, file);
  ASSERT_EQ(sent.count, 2);  // the middle mail's first line never ends
  // The value is "FAR " followed by the x run, and its first 8 bytes are "FAR xxxx". The TO:NOT at
  // the end of the other long line must not replace it.
  EXPECT_EQ(sent.index[0].user_id, "FAR xxxx");
  EXPECT_EQ(sent.index[0].title, fit_width("T\r", 40));
  // rfind gives an offset from 0, positions count from 1.
  EXPECT_EQ(sent.index[1].start_position, static_cast<int64_t>(file.rfind(kUnsent) + 1));
  Received received = index_received(h, huge + "\r\n" + huge + "\r\nbody\x03" + received_header("A", "B", "x", "y"));
  ASSERT_EQ(received.count, 2);
  // The name is cut from bytes 5 to 20 of the first line whatever stands there, here 16 times x.
  EXPECT_EQ(received.index[0].name, std::string(16, 'x'));
  EXPECT_EQ(received.index[1].name, fit_width("A", 16));
}

TEST(LoadMailText, WrapsAtEightyDropsSubAndStopsAtEtx) {
  struct Case {
    const char* what;
    std::string file;
    int64_t position;
    std::vector<std::string> lines;
  };
  // Lines are split at LF and the CR stays as text: 199 w and the CR are 200 bytes, shown as 80,
  // 80 and 39 w plus the CR. The LF then opens one more line, which is the empty string closing
  // each list. In the last case "A\r\n" and its ETX take bytes 1 to 4, so position 5 is the start
  // of the second mail.
  const Case cases[] = {
      {"a line of 200 bytes: 80, 80, 40",
       std::string(199, 'w') + "\r\n",
       1,
       {std::string(80, 'w'), std::string(80, 'w'), std::string(39, 'w') + "\r", ""}},
      {"SUB is dropped, not the end",
       "a\x1a"
       "b\r\nc\r\n",
       1,
       {"ab\r", "c\r", ""}},
      {"ETX ends the mail",
       "A\r\n\x03"
       "B\r\n\x03"
       "C\r\n",
       5,
       {"B\r", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    write_file("M.FIL", c.file);
    DisplayLines lines;
    int count = -1;
    ASSERT_TRUE(h.run([&] { count = load_mail_text(h.ctx, "M.FIL", c.position, lines); }));
    ASSERT_EQ(count, static_cast<int>(c.lines.size()));
    // Display lines are numbered from 1, the expected vector from 0.
    for (int k = 1; k <= count; ++k) EXPECT_EQ(lines[k], c.lines[k - 1]) << k;
  }
}

TEST(LoadMailText, ThreeHundredLinesAndAVanishedFile) {
  std::string text;
  for (int k = 1; k <= 300; ++k) text += "l\r\n";
  {
    Harness h;
    write_file("M.FIL", text);
    DisplayLines lines;
    int count = -1;
    ASSERT_TRUE(h.run([&] { count = load_mail_text(h.ctx, "M.FIL", 1, lines); }));
    // Exactly 300 lines fit. The empty line that follows the last LF in shorter texts is not added
    // here, and no key is scripted because no message is due.
    EXPECT_EQ(count, 300);
  }
  {
    Harness h;
    write_file("M.FIL", text + "tail");
    h.keys({"RET"});  // message 30
    DisplayLines lines;
    int count = -1;
    ASSERT_TRUE(h.run([&] { count = load_mail_text(h.ctx, "M.FIL", 1, lines); }));
    EXPECT_EQ(count, 300);
    // The RET has been consumed, which shows that the message did come up; the count would be the
    // same without it.
    EXPECT_EQ(h.front.keys_left(), 0u);
  }
  {
    Harness h;
    h.keys({"RET"});  // message 3
    DisplayLines lines;
    int count = -1;
    ASSERT_TRUE(h.run([&] { count = load_mail_text(h.ctx, "GONE.FIL", 1, lines); }));
    // A vanished file gives 0 lines after the message, not the single empty line of an empty text,
    // and asking for it must not create it.
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(std::filesystem::exists("GONE.FIL"));
  }
}

}  // namespace
}  // namespace pmk

namespace pmk {
namespace {

// The subcommands read mail files through a plain descriptor: the same
// entries as through the file table, and a failed read comes back as a
// value (no trap, no screen).
TEST(MailIndex, ThroughAPlainDescriptor) {
  Harness h;
  write_file("ID.FIL", "\"ABC12345\",\"" + SJ("山田") + "\",\"\"\r\n");
  const std::string received = received_header("A", "B", "96/04/01", "10:00") + subject_line("S") + "body\r\n\x03" +
                               "only a header line\r\n\x03" + received_header("C", "D", "96/04/02", "11:00") + "\x03";
  const std::string send = kUnsent + SJ("ＴＯ：") + "ABC12345\r\n" + "SUB:x\r\nb\r\n\x03" + kSent + "y\r\n\x03";
  // These two results, scanned through the harness context, are the reference for both block sizes
  // below.
  Received by_table = index_received(h, received);
  Sent send_by_table = index_send(h, send);
  std::vector<UserIdEntry> directory;
  // The descriptor scan of send mail does not look up ID.FIL by itself; it is handed the entries,
  // so they are read once beforehand.
  ASSERT_TRUE(h.run([&] { read_id_directory(h.ctx, directory); }));
  for (size_t block : {kMailScanBlock, size_t{16}}) {
    SCOPED_TRACE(block);
    write_file("R.FIL", received);
    write_file("S.FIL", send);
    FileWindow w;
    std::string error;
    std::vector<MailIndexEntry> index;
    ASSERT_TRUE(open_path_window(w, "R.FIL", error, block)) << error;
    ASSERT_EQ(index_received_mails(w, index), 3);
    close_path_window(w);
    for (size_t i = 0; i < index.size(); ++i) {
      EXPECT_EQ(index[i].name, by_table.index[i].name);
      EXPECT_EQ(index[i].title, by_table.index[i].title);
      EXPECT_EQ(index[i].start_position, by_table.index[i].start_position);
    }
    int unsent = -1;
    ASSERT_TRUE(open_path_window(w, "S.FIL", error, block)) << error;
    // The vector still holds the three received entries at this point. The scan has to replace
    // them, not append, or the comparison below would meet the wrong mails.
    ASSERT_EQ(index_send_mails(w, directory, index, unsent), 2);
    close_path_window(w);
    EXPECT_EQ(unsent, send_by_table.unsent);
    for (size_t i = 0; i < index.size(); ++i) {
      EXPECT_EQ(index[i].user_id, send_by_table.index[i].user_id);
      EXPECT_EQ(index[i].name, send_by_table.index[i].name);
      EXPECT_EQ(index[i].title, send_by_table.index[i].title);
      EXPECT_EQ(index[i].end_position, send_by_table.index[i].end_position);
    }
  }
  // Makes sure the reference itself found the name, since two blank names would also have compared
  // equal.
  EXPECT_EQ(send_by_table.index[0].name, fit_width(SJ("山田"), 16));

  FileWindow w;
  std::string error;
  // The error text is the path, a colon and the reason, ready to be printed by a command that has
  // no screen.
  EXPECT_FALSE(open_path_window(w, "MISSING.FIL", error));
  EXPECT_EQ(error, "MISSING.FIL: No such file or directory");
  std::filesystem::create_directory("DIR.FIL");
  // Opening a directory for reading succeeds on Linux, so it has to be refused by its file type
  // and not by a failed open.
  EXPECT_FALSE(open_path_window(w, "DIR.FIL", error));
  EXPECT_EQ(error, "DIR.FIL: not a regular file");
  // A read that fails ends the data there, with its errno.
  int fd = ::open("DIR.FIL", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // This window works on a descriptor the test opened itself and closes itself at the end. Reading
  // from a directory fails with EISDIR, which gives a dependable read error.
  open_descriptor_window(w, fd, 100);
  std::vector<MailIndexEntry> index;
  EXPECT_EQ(index_received_mails(w, index), 0);
  // A count of 0 alone would look like an empty file; the caller has to check this flag to tell a
  // failed read from the real end of the data.
  EXPECT_TRUE(w.failed);
  EXPECT_EQ(w.error, EISDIR);
  ::close(fd);
}

}  // namespace
}  // namespace pmk
