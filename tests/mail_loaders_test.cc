// The two mail loaders: markers, header, wrapping, SUB, the 300-line limit.
#include "mail/mail_loaders.h"

#include "directory/mail_index.h"
#include "harness.h"
#include "mail/mail_file.h"
#include "ui/platform/sjis.h"

namespace pmk {
namespace {

using test::Harness;
using test::write_file;

// 50 bytes and CR LF, with blanks where a sending date would stand. The send loader takes this
// line as the header, so it does not appear among the body lines.
const std::string kHeader = "#S 1996-04-0110:00:00" + std::string(29, ' ') + "\r\n";

// Every line ends in CR LF, so a loader finds one more, empty line after the last: n lines of text
// make n + 1 display lines as long as the limit leaves room.
std::string lines_of(int n) {
  std::string text;
  for (int k = 1; k <= n; ++k) text += "line" + std::to_string(k) + "\r\n";
  return text;
}

// The -1 presets are values no case expects, so a loader that fails to set its status or count is
// noticed.
struct SendLoad {
  int status = -1;
  DisplayLines lines;
  std::string destination, subject;
  int count = -1;
};

// Loads the mail at the position; the slots are preset with the editor's end mark.
SendLoad load_send(Harness& h, const std::string& file, int64_t position, int mode_code) {
  write_file("S.FIL", file);
  // The mode code selects the wrapping width: in these tests 3100 wraps at 72 bytes and 2400, a
  // sending mode, at 80.
  h.ctx.mode_code = mode_code;
  SendLoad r;
  r.lines.fill(std::string(kEndOfBodyMark));
  // EXPECT rather than ASSERT, since the ASSERT macros return without a value and cannot be used
  // in a function that returns one.
  EXPECT_TRUE(
      h.run([&] { r.status = load_send_mail(h.ctx, "S.FIL", position, r.lines, r.destination, r.subject, r.count); }));
  return r;
}

TEST(LoadSendMail, LinesDestinationAndSubject) {
  const std::string to = SJ("ＴＯ："), sub = SJ("ＳＵＢ：");
  // What the loader returns for a missing destination (45 blanks) and a missing subject (40
  // blanks). Values that are found come back without padding.
  const std::string blanks45(45, ' '), blanks40(40, ' ');
  struct Case {
    const char* what;
    std::string file;
    int64_t position;
    int mode_code;
    std::vector<std::string> lines;
    std::string destination, subject;
  };
  // Positions count from 1: "A\r\n" and its ETX take 4 bytes, so the second mail is at position 5.
  // A final CR LF adds an empty last line, while a mail ending in plain text, or cut by SUB, has
  // none. A mail with only header lines therefore still counts one empty line. Unlike the received
  // loader, this one drops CR bytes, so "a\rb" becomes "ab".
  const Case cases[] = {
      {"header, destination, subject, two body lines",
       kHeader + to + "ABC12345\r\n" + sub + SJ("件名") + "\r\na\r\nb\r\n",
       1,
       3100,
       {"a", "b", ""},
       "ABC12345",
       SJ("件名")},
      {"no destination line", kHeader + sub + "S\r\nx\r\n", 1, 3100, {"x", ""}, blanks45, "S"},
      {"a full-width destination comes back half-width",
       kHeader + to + SJ("ＸＹＺ０１２３４") + "\r\nx\r\n",
       1,
       3100,
       {"x", ""},
       "XYZ01234",
       blanks40},
      {"100 bytes, local: 72 + 28",
       kHeader + std::string(100, 'a') + "\r\n",
       1,
       3100,
       {std::string(72, 'a'), std::string(28, 'a'), ""},
       blanks45,
       blanks40},
      {"100 bytes, sending: 80 + 20",
       kHeader + std::string(100, 'a') + "\r\n",
       1,
       2400,
       {std::string(80, 'a'), std::string(20, 'a'), ""},
       blanks45,
       blanks40},
      {"a subject line in the body is body text; the header's subject stays",
       kHeader + sub + "first\r\nx\r\n" + sub + "second\r\ny\r\n",
       1,
       3100,
       {"x", sub + "second", "y", ""},
       blanks45,
       "first"},
      {"a destination marker in the body is body text",
       kHeader + "x\r\n" + SJ("よろしく 宛先：ＡＢＣ") + "\r\n",
       1,
       3100,
       {"x", SJ("よろしく 宛先：ＡＢＣ"), ""},
       blanks45,
       blanks40},
      {"SUB: wins over 題名： on one line", kHeader + SJ("題名：one SUB:two") + "\r\n", 1, 3100, {""}, blanks45, "two"},
      {"subject cut at 40 bytes",
       kHeader + "SUB:" + std::string(45, 's') + "\r\n",
       1,
       3100,
       {""},
       blanks45,
       std::string(40, 's')},
      {"no #S header: the first line is body line 1",
       "plain\r\nx\r\n",
       1,
       3100,
       {"plain", "x", ""},
       blanks45,
       blanks40},
      {"#S only before the first body line", kHeader + "x\r\n#S y\r\n", 1, 3100, {"x", "#S y", ""}, blanks45, blanks40},
      {"CR dropped, no CR LF at the end", kHeader + "a\rb\r\nc", 1, 3100, {"ab", "c"}, blanks45, blanks40},
      {"SUB ends the mail", kHeader + "x\r\ny\x1az\r\n", 1, 3100, {"x", "y"}, blanks45, blanks40},
      {"ETX ends the mail; the second mail",
       "A\r\n\x03" + kHeader +
           "B\r\n\x03"
           "C\r\n",
       5,
       3100,
       {"B", ""},
       blanks45,
       blanks40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    SendLoad r = load_send(h, c.file, c.position, c.mode_code);
    EXPECT_EQ(r.status, 0);
    // Must stop the case on a mismatch, because the loop below indexes the expected lines up to
    // the loaded count.
    ASSERT_EQ(r.count, static_cast<int>(c.lines.size()));
    for (int k = 1; k <= r.count; ++k) EXPECT_EQ(r.lines[k], c.lines[k - 1]) << "line " << k;
    EXPECT_EQ(r.lines[r.count + 1], kEndOfBodyMark);  // the slots after are not touched
    EXPECT_EQ(r.destination, c.destination);
    EXPECT_EQ(r.subject, c.subject);
  }
}

// The outputs are set even when the file cannot be opened: count 0 and a blank destination, so a
// caller never sees leftovers. The attempt must not create the file either.
TEST(LoadSendMail, MissingFileReturnsOneWithoutAMessage) {
  Harness h;
  DisplayLines lines;
  std::string destination, subject;
  int count = -1, status = -1;
  ASSERT_TRUE(h.run([&] { status = load_send_mail(h.ctx, "NONE.FIL", 1, lines, destination, subject, count); }));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(destination, std::string(45, ' '));
  EXPECT_FALSE(std::filesystem::exists("NONE.FIL"));
}

TEST(LoadSendMail, ThreeHundredLineLimit) {
  {
    Harness h;  // exactly 300: no message (the script has no key for one)
    // The text has a 301st, empty line after the last CR LF. It is left out silently, so only a
    // further line with text in it brings up the message.
    SendLoad r = load_send(h, kHeader + lines_of(300), 1, 3100);
    EXPECT_EQ(r.count, 300);
    EXPECT_EQ(r.lines[300], "line300");
  }
  {
    Harness h;  // 301: message 30, 300 kept, a marker line after them is not seen
    h.keys({"RET"});
    SendLoad r = load_send(h, kHeader + lines_of(301) + "SUB:late\r\n", 1, 3100);
    // No keys left shows that the message appeared and took the RET.
    EXPECT_EQ(h.front.keys_left(), 0u);
    EXPECT_EQ(r.count, 300);
    EXPECT_EQ(r.lines[300], "line300");
    EXPECT_EQ(r.subject, std::string(40, ' '));
  }
}

struct ReceivedLoad {
  DisplayLines lines;
  int count = -1;
};

ReceivedLoad load_received(Harness& h, const std::string& file, int64_t position) {
  write_file("R.FIL", file);
  ReceivedLoad r;
  // Stale text in each slot shows whether the loader clears those it does not fill. It must, in
  // contrast to the send loader, which leaves them alone.
  r.lines.fill("stale");
  EXPECT_TRUE(h.run([&] { load_received_mail(h.ctx, "R.FIL", position, r.lines, r.count); }));
  return r;
}

TEST(LoadReceivedMail, LinesWrapAfterEightyAndKeepTheirCr) {
  struct Case {
    const char* what;
    std::string file;
    int64_t position;
    std::vector<std::string> lines;
  };
  // The CR counts towards the width: 80 letters fill a line, so their CR wraps onto the next,
  // while after 200 letters it fits behind the last 40. The explicit lengths in the NUL case keep
  // the string from ending at its first byte.
  const Case cases[] = {
      {"80 bytes plus CR: the CR on a line of its own",
       std::string(80, 'q') + "\r\n",
       1,
       {std::string(80, 'q'), "\r", ""}},
      {"200 bytes: 80, 80, 40",
       std::string(200, 'w') + "\r\n",
       1,
       {std::string(80, 'w'), std::string(80, 'w'), std::string(40, 'w') + "\r", ""}},
      {"markers are text", "TO:x\r\n", 1, {"TO:x\r", ""}},
      {"SUB ends the mail",
       "a\r\nb\x1a"
       "c\r\n",
       1,
       {"a\r", "b"}},
      {"ETX ends the mail; the second mail",
       "A\r\n\x03"
       "B\r\nC\r\n\x03"
       "D\r\n",
       5,
       {"B\r", "C\r", ""}},
      {"NUL and lone lead bytes are text", std::string("\0\x82\r\n", 4), 1, {std::string("\0\x82\r", 3), ""}},
      {"a position past the end: one empty line", "A\r\n", 9, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    ReceivedLoad r = load_received(h, c.file, c.position);
    ASSERT_EQ(r.count, static_cast<int>(c.lines.size()));
    for (int k = 1; k <= r.count; ++k) EXPECT_EQ(r.lines[k], c.lines[k - 1]) << "line " << k;
    for (int k = r.count + 1; k <= kMaxDisplayLines; ++k) ASSERT_EQ(r.lines[k], "") << "slot " << k;
  }
}

TEST(LoadReceivedMail, ThreeHundredLineLimit) {
  {
    Harness h;
    ReceivedLoad r = load_received(h, lines_of(300), 1);
    EXPECT_EQ(r.count, 300);  // the empty line after the last LF is left out, without a message
    EXPECT_EQ(r.lines[300], "line300\r");
  }
  {
    Harness h;
    h.keys({"RET"});
    ReceivedLoad r = load_received(h, lines_of(301), 1);
    EXPECT_EQ(h.front.keys_left(), 0u);
    EXPECT_EQ(r.count, 300);
  }
  {
    Harness h;  // 300 lines and an unterminated 301st: message 30 too
    h.keys({"RET"});
    ReceivedLoad r = load_received(h, lines_of(300) + "tail", 1);
    EXPECT_EQ(h.front.keys_left(), 0u);
    EXPECT_EQ(r.count, 300);
  }
}

TEST(Loaders, SmallBlocksGiveTheSameLines) {
  // Block edges everywhere: inside markers, inside CR LF, at the 80-byte wrap.
  std::string file = "A\r\n\x03" + kHeader + SJ("ＴＯ：ＡＢ") + "\r\n" + std::string(170, 'x') +
                     "\r\nSUB:" + std::string(50, 'y') + "\r\n" + SJ("漢字") + "\r\n";
  // Each size is compared with a load at the default block size, so a marker, CR LF or character
  // cut by a block edge shows up as a difference.
  for (size_t block : {size_t{16}, size_t{17}, size_t{23}, size_t{64}}) {
    SCOPED_TRACE(block);
    Harness h;
    write_file("F.FIL", file);
    DisplayLines a, b;
    std::string da, sa, db, sb;
    int ca = 0, cb = 0;
    h.ctx.mode_code = 2400;
    ASSERT_TRUE(h.run([&] {
      load_send_mail(h.ctx, "F.FIL", 5, a, da, sa, ca);
      load_send_mail(h.ctx, "F.FIL", 5, b, db, sb, cb, block);
    }));
    EXPECT_EQ(ca, cb);
    EXPECT_EQ(da, db);
    EXPECT_EQ(sa, sb);
    // Only the loaded lines can be compared, because the send loader does not touch the slots
    // after them. The received loader clears those, so its check below covers all slots.
    for (int k = 1; k <= ca; ++k) EXPECT_EQ(a[k], b[k]);
    ASSERT_TRUE(h.run([&] {
      load_received_mail(h.ctx, "F.FIL", 5, a, ca);
      load_received_mail(h.ctx, "F.FIL", 5, b, cb, block);
    }));
    EXPECT_EQ(ca, cb);
    for (int k = 1; k <= kMaxDisplayLines; ++k) EXPECT_EQ(a[k], b[k]);
  }
}

// No loader splits a double-byte character over two lines: when the byte at
// the width would be a first half, the line is wrapped one byte early.  The
// lines, joined, give the text back; none starts with a second half.
TEST(Loaders, WrappingNeverSplitsADoubleByteCharacter) {
  // Two bytes in Shift_JIS, 0x93 0xFA. The second one also lies in the range of lead bytes, so a
  // wrap that looked at a single byte without its context would go wrong here.
  const std::string nichi = SJ("日");
  std::string fifty;
  for (int k = 0; k < 50; ++k) fifty += nichi;
  // Fifty characters are 100 bytes. On their own, 40 of them fill a width of 80 exactly. With one
  // letter in front, the letter and 39 characters make 79 bytes and the next would straddle the
  // edge, so the line must end at 79. At 72 the same text breaks after 71.
  struct Case {
    const char* what;
    std::string text;  // one line of the mail, without its CR LF
  } cases[] = {
      {"50 of 日", fifty},
      {"a letter, then 50 of 日", "a" + fifty},
      {"three letters, then 50 of 日", "abc" + fifty},
      {"half-width katakana between", "a" + SJ("ｶﾅ") + fifty + SJ("ｶ") + fifty},
  };
  // (loader, width): the viewer's and the search's 80, the editor's 72 and
  // the sender's 80.
  for (const Case& c : cases) {
    // 0 is load_received_mail, 1 load_mail_text, 2 load_send_mail in the 72-byte mode and 3 the
    // same in the 80-byte mode.
    for (int loader = 0; loader < 4; ++loader) {
      SCOPED_TRACE(std::string(c.what) + ", loader " + std::to_string(loader));
      Harness h;
      DisplayLines lines;
      int count = 0;
      size_t width = loader == 2 ? 72 : 80;
      if (loader < 2) {
        write_file("M.FIL", c.text + "\r\n\x03");
        ASSERT_TRUE(h.run([&] {
          if (loader == 0) {
            load_received_mail(h.ctx, "M.FIL", 1, lines, count);
          } else {
            count = load_mail_text(h.ctx, "M.FIL", 1, lines);
          }
        }));
      } else {
        SendLoad r = load_send(h, kHeader + c.text + "\r\n", 1, loader == 2 ? 3100 : 2400);
        lines = r.lines;
        count = r.count;
      }
      ASSERT_GE(count, 2);
      std::string joined;
      for (int k = 1; k <= count; ++k) {
        std::string line = lines[k];
        // The CR some loaders keep is not part of the case's text. Without removing it the joined
        // lines would not match, and a full line could seem too long.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        EXPECT_LE(line.size(), width) << k;
        // Leaves out the last two lines, the remainder of the text and the empty line after its CR
        // LF, which may be of any length up to the width.
        if (k < count - 1) {
          EXPECT_GE(line.size(), width - 1) << k;  // only one byte early, never more
        }
        // Read from its start, the line ends on a whole character.
        size_t at = 0;
        while (at < line.size()) at += sjis_char_len(line, at);
        EXPECT_EQ(at, line.size()) << k;
        // A full line may end in a byte from the lead range if that byte is the second half of a
        // character, as with 日. It is wrong only when a character starts there, which
        // sjis_char_start finds out.
        EXPECT_FALSE(!line.empty() && line.size() == width && is_sjis_lead(static_cast<uint8_t>(line.back())) &&
                     sjis_char_start(line, width - 1) == width - 1)
            << k;
        joined += line;
      }
      EXPECT_EQ(joined, c.text);
      EXPECT_EQ(to_sjis(to_utf8(joined)), c.text);  // every pair still a character
    }
  }
}

}  // namespace
}  // namespace pmk
