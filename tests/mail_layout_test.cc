// The mail file's layout as every reader decodes it: the frame, the received
// header lines and the send-mail header lines, as tables of whole files and
// of lines (written ones, cut, blank and hostile ones).  Then the readers
// side by side on the same files: the index, the loaders and the export see
// the same mails with the same destination.
#include "mail/mail_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory/mail_index.h"
#include "harness.h"
#include "mail/mail_export.h"
#include "mail/mail_file.h"
#include "mail/mail_loaders.h"
#include "ui/platform/sjis.h"

namespace pmk {
namespace {

using test::Harness;
using test::write_file;

// A 50-byte header line plus CR LF: "#S " (3 bytes), a 10-byte date, an 8-byte time, then 29
// blanks. The blanks cover the place where a sent mail carries its sending date, which is what
// makes the line decode as unsent.
const std::string kUnsent = "#S 1996-04-0110:00:00" + std::string(29, ' ') + "\r\n";

// Holds just the parts of a MailSpan that the table compares, so that a whole file's frames can be
// checked with one vector comparison.
struct Frame {
  size_t start, end;
  bool deleted;
  bool operator==(const Frame&) const = default;
};

// Walks a file as the readers do: mail_at finds the mail at offset 0, next_mail each later one,
// until one of them returns false. The same span goes in as the previous mail and comes back as
// the next, so its values are copied out on each turn.
std::vector<Frame> frames(std::string_view file, bool sub_ends_data) {
  std::vector<Frame> out;
  MailSpan m;
  for (bool more = mail_at(file, 0, sub_ends_data, m); more; more = next_mail(file, m, sub_ends_data, m))
    out.push_back({m.start, m.end, m.deleted});
  return out;
}

TEST(MailLayout, TheFrame) {
  struct Case {
    const char* what;
    std::string file;
    bool sub_ends_data;
    std::vector<Frame> mails;  // offsets: first byte, the byte that ends it
  };
  // Offsets count from 0 and the end is exclusive: in "A\r\n", ETX, "B\r\n" the ETX is byte 3, so
  // the second mail runs from 4 to 7. The deletion mark needs its blank: "#D x" is deleted, "#Dx"
  // and a bare "#D" are not. Literals are split after \x03 where a hex digit follows, since
  // "\x03B" would be read as one escape.
  const Case cases[] = {
      {"an empty file holds no mail", "", false, {}},
      {"one mail without ETX", "A\r\n", false, {{0, 3, false}}},
      {"two mails",
       "A\r\n\x03"
       "B\r\n",
       false,
       {{0, 3, false}, {4, 7, false}}},
      {"an ETX at the very end starts no mail", "A\r\n\x03", false, {{0, 3, false}}},
      {"an empty mail between two ETX is a mail",
       "A\x03\x03"
       "B",
       false,
       {{0, 1, false}, {2, 2, false}, {3, 4, false}}},
      {"a lone ETX: one empty mail", "\x03", false, {{0, 0, false}}},
      {"the deletion mark",
       "#D x\x03"
       "#Dx\x03"
       "#D",
       false,
       {{0, 4, true}, {5, 8, false}, {9, 11, false}}},
      {"SUB ends the data of a send file",
       "A\x1a\x03"
       "B",
       true,
       {{0, 1, false}}},
      {"SUB is text elsewhere",
       "A\x1a\x03"
       "B",
       false,
       {{0, 2, false}, {3, 4, false}}},
      {"SUB right after an ETX: no further mail", "A\x03\x1a", true, {{0, 1, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(frames(c.file, c.sub_ends_data), c.mails);
  }
}

TEST(MailLayout, ReceivedHeaderLines) {
  const std::string line1 = "No.1" + fit_width(SJ("山田太郎"), 16) + "  ABC12345          96/04/01 10:23";
  struct Case {
    const char* what;
    std::string mail;
    std::string name, user_id, date, time, title;
    size_t body;
  };
  const Case cases[] = {
      {"as delivered", line1 + "\r\nSubject : " + SJ("会議") + "\r\nbody\r\n", fit_width(SJ("山田太郎"), 16),
       "ABC12345", "96/04/01", "10:23", SJ("会議"), line1.size() + 2 + 14 + 2},
      {"a CR before the LF of line 1 stays in it", "No.1name\r\nxx", "name\r", "", "", "", "", 12},
      {"only a header line: the subject line is empty", line1 + "\r\n", fit_width(SJ("山田太郎"), 16), "ABC12345",
       "96/04/01", "10:23", "", line1.size() + 2},
      {"a header line cut before the User-ID", "No.1abc", "abc", "", "", "", "", 7},
      {"blank lines", "\r\n\r\n", "", "", "", "", "", 4},
      {"nothing", "", "", "", "", "", "", 0},
      {"line 2 ends at a lone CR", "h\n0123456789title\rrest\nbody", "", "", "", "", "title", 23},
      {"NUL bytes and a lone lead byte are column bytes", std::string("ab\0d\x88x", 6) + "\n", std::string("\x88x", 2),
       "", "", "", "", 7},
      {"a line of 2000 bytes is cut at its columns", std::string(2000, 'z') + "\n" + std::string(2000, 'y'),
       std::string(16, 'z'), std::string(8, 'z'), std::string(8, 'z'), std::string(5, 'z'), std::string(40, 'y'), 4001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Decoding takes two steps: the first call cuts the mail into two lines and the body offset,
    // the second reads the columns out of those lines.
    ReceivedLines l = received_header_lines(c.mail);
    ReceivedHeader h = decode_received_header(l.line1, l.line2);
    EXPECT_EQ(h.name, c.name);
    EXPECT_EQ(h.user_id, c.user_id);
    EXPECT_EQ(h.date, c.date);
    EXPECT_EQ(h.time, c.time);
    EXPECT_EQ(h.title, c.title);
    EXPECT_EQ(l.body, c.body);
  }
}

TEST(MailLayout, SendHeaderLine) {
  struct Case {
    const char* what;
    std::string line;
    bool system, deleted, unsent;
    std::string date, time, sent;
  };
  const std::string unsent = kUnsent.substr(0, 50);
  // The list date leaves out the century: it is read from byte 5, so "#S 1996-0" still yields
  // "96-0" while the time is empty. Blanks in the sending date mean unsent only if the line is
  // long enough to hold that date. At 40 bytes the result is "00000000" and not unsent, although
  // the bytes present are all blank there.
  const Case cases[] = {
      {"unsent", unsent, true, false, true, "96-04-01", "10:00", "        "},
      {"sent", "#S 1996-04-0110:00:00 1996-04-0211:22:33" + std::string(10, ' '), true, false, false, "96-04-01",
       "10:00", "96-04-02"},
      {"40 bytes: no room for the sending date", unsent.substr(0, 40), true, false, false, "96-04-01", "10:00",
       "00000000"},
      {"cut inside the date", "#S 1996-0", true, false, false, "96-0", "", "00000000"},
      {"deleted", "#D " + unsent.substr(3), false, true, false, "", "", ""},
      {"another first line", "TO:X", false, false, false, "", "", ""},
      {"blank", "", false, false, false, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SendHeaderLine h = decode_send_header_line(c.line, static_cast<int64_t>(c.line.size()));
    EXPECT_EQ(h.system, c.system);
    EXPECT_EQ(h.deleted, c.deleted);
    EXPECT_EQ(h.unsent, c.unsent);
    EXPECT_EQ(h.list_date, c.date);
    EXPECT_EQ(h.list_time, c.time);
    EXPECT_EQ(h.sent_date, c.sent);
  }
}

// Header lines are those right after the #S or #D line that begin with a destination or subject
// marker, each kind counted once. The first line that does not fit starts the body, so an empty
// line, a leading blank or a second destination line already belongs to the body.
TEST(MailLayout, SendHeaderLinesAndTheFirstBodyLine) {
  const std::string to = SJ("ＴＯ："), sub = SJ("ＳＵＢ：");
  struct Case {
    const char* what;
    std::string mail;
    bool has_destination;
    std::string destination;
    bool has_subject;
    std::string subject;
    std::string body;  // the mail from its first body line on
  };
  // The line's start decides whether it is a header line, but the value may come from a marker
  // further in: "ＴＯ： ab TO:cd" gives "cd", because TO: is looked for first. A destination ends at
  // a control byte such as NUL, \x01 or CR and is made half-width. A subject keeps its CR unless
  // the 40-byte cut removes it.
  const Case cases[] = {
      {"as append_send_mail writes it", kUnsent + to + "PMK00002\r\n" + sub + SJ("件名") + "\r\nbody\r\n", true,
       "PMK00002", true, SJ("件名") + "\r", "body\r\n"},
      {"typed by hand: subject first, Japanese markers", kUnsent + SJ("題名：x\r\n宛先：ＡＢＣ\r\n") + "b", true, "ABC",
       true, "x\r", "b"},
      {"a quoted marker in the body never counts",
       kUnsent + to + "PMK00002\r\n" + sub + "Fwd\r\n" + SJ("> ＴＯ：PMK00001\r\n"), true, "PMK00002", true, "Fwd\r",
       SJ("> ＴＯ：PMK00001\r\n")},
      {"without a destination line, a marker inside the first body line is body",
       kUnsent + sub + "s\r\n" + SJ("…宛先：PMK00001 に送ってください\r\n"), false, "", true, "s\r",
       SJ("…宛先：PMK00001 に送ってください\r\n")},
      {"a second destination line is body", kUnsent + to + "A\r\n" + to + "B\r\nx", true, "A", false, "",
       to + "B\r\nx"},
      {"an empty line ends the header", kUnsent + "\r\n" + to + "A\r\n", false, "", false, "", "\r\n" + to + "A\r\n"},
      {"a leading blank makes a body line", kUnsent + " TO:A\r\n", false, "", false, "", " TO:A\r\n"},
      {"a marker on the #S line does not count", "#S 1996-04-0110:00:00 TO:HDR\r\nb", false, "", false, "", "b"},
      {"one line with both markers", kUnsent + "TO:A SUB:B\r\nb", true, "A SUB:B", true, "B\r", "b"},
      {"the first marker of the list wins in a header line", kUnsent + to + " ab TO:cd\x01z\r\n", true, "cd", false, "",
       ""},
      {"no #S line: the header lines start at line 1", "TO:X\r\nSUB:Y\r\nb", true, "X", true, "Y\r", "b"},
      {"a deleted mail keeps its header lines", "#D " + kUnsent.substr(3) + "TO:X\r\n", true, "X", false, "", ""},
      {"cut inside a header line", kUnsent + "TO:AB", true, "AB", false, "", ""},
      {"cut inside the #S line", "#S 1996", false, "", false, "", ""},
      {"blank", "", false, "", false, "", ""},
      {"a NUL ends a destination value", kUnsent + std::string("TO:AB\0CD\r\n", 10), true, "AB", false, "", ""},
      {"a subject is 40 bytes", kUnsent + "SUB:" + std::string(60, 's') + "\r\n", false, "", true, std::string(40, 's'),
       ""},
      {"a header line of 10000 bytes is decoded from its first 256",
       kUnsent + "TO:" + std::string(10000, 'x') + "\r\nb", true, std::string(kHeaderLineScan - 3, 'x'), false, "",
       "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    size_t body = 0;
    SendHeader h = decode_send_header(c.mail, body);
    EXPECT_EQ(h.has_destination, c.has_destination);
    EXPECT_EQ(h.destination, c.destination);
    EXPECT_EQ(h.has_subject, c.has_subject);
    EXPECT_EQ(h.subject, c.subject);
    // Comparing the rest of the mail rather than the offset shows at once which line was wrongly
    // taken or left. The offset may equal the mail's size, which gives an empty rest.
    EXPECT_EQ(c.mail.substr(body), c.body);
  }
}

// A forwarded mail whose header sends it to PMK00002 and whose body quotes
// a mail to PMK00001: every reader sends it to PMK00002 and keeps the
// quoted lines as body text (the loader once took the last marker line of
// the mail, and dropped it from the body).
TEST(MailLayout, EveryReaderTakesTheDestinationFromTheHeaderLines) {
  const std::string quote = SJ("> ＴＯ：PMK00001"), plea = SJ("…宛先：PMK00001 に送ってください");
  // Display lines are numbered from 1, and slot 0 is not used here. The end mark in slot 4 tells
  // append_send_mail that the body has three lines.
  DisplayLines body;
  body[1] = quote;
  body[2] = plea;
  body[3] = "secret";
  body[4] = kEndOfBodyMark;
  Harness h;
  ASSERT_TRUE(h.run([&] { append_send_mail(h.ctx, "S.FIL", "PMK00002", "Fwd", body); }));

  std::vector<MailIndexEntry> index;
  int unsent = 0, code = 0;
  ASSERT_TRUE(h.run([&] { index_send_mail_file(h.ctx, "S.FIL", index, unsent, code); }));
  // This has to stop the test on failure, because the next line reads the first entry.
  ASSERT_EQ(index.size(), 1u);
  EXPECT_EQ(index[0].user_id, "PMK00002");

  DisplayLines lines;
  std::string destination, subject;
  int count = 0;
  h.ctx.mode_code = 2220;  // loaded for sending
  ASSERT_TRUE(h.run([&] { load_send_mail(h.ctx, "S.FIL", 1, lines, destination, subject, count); }));
  EXPECT_EQ(destination, "PMK00002");
  EXPECT_EQ(subject, "Fwd");
  // Three body lines plus the empty line that follows the last CR LF.
  ASSERT_EQ(count, 4);
  EXPECT_EQ(lines[1], quote);
  EXPECT_EQ(lines[2], plea);
  EXPECT_EQ(lines[3], "secret");

  std::string file = test::read_file("S.FIL");
  size_t replaced = 0;
  MailMessage m = send_mail_message("S.FIL", split_mail_file(file)[0], ExportSettings{}, replaced);
  size_t fell_back = 0;
  // The newline put in front lets the search for "\nTo: " find the header on the first line too,
  // and only at the start of a line.
  std::string rendered = "\n" + render_message(m, ExportCharset::utf8, fell_back);
  size_t to = rendered.find("\nTo: ");
  // Skips the 5 bytes of "\nTo: " and takes the text up to the next newline. In "\nTo: X\n" the
  // match is at 0 and the next newline at 6, so the length is 6 - 0 - 5 = 1. A missing header
  // gives an empty string, which fails the comparison below instead of throwing in substr.
  std::string to_header = to == std::string::npos ? "" : rendered.substr(to + 5, rendered.find('\n', to + 1) - to - 5);
  EXPECT_EQ(to_header, "PMK00002@niftyserve.or.jp");
  EXPECT_NE(m.body.find(to_utf8(quote)), std::string::npos);
  EXPECT_NE(m.body.find(to_utf8(plea)), std::string::npos);
}

}  // namespace
}  // namespace pmk
