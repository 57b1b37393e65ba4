// The import of Internet messages into a received-mail file: the layout of
// the mails it writes, the conversion to CP932, the MIME shapes of real
// mail, the round trip through the export, the duplicate skip, and the
// command over hostile sources in a scratch directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "faulty_disk.h"
#include "harness.h"
#include "mail/mail_export.h"
#include "mail/mail_file.h"
#include "mail/mail_layout.h"
#include "mail/mime_import.h"
#include "ui/platform/sjis.h"

namespace pmk {
namespace {

// A received mail as the service delivers it (the export's fixture).
std::string received(std::string_view name, std::string_view id, std::string_view date, std::string_view title,
                     std::string_view body) {
  std::string h = to_sjis("発：") + fit_width(to_sjis(name), 16) + to_sjis("（") + fit_width(id, 8) + to_sjis("）") +
                  to_sjis("　日時：") + std::string(date) + " 10:23" + "\r\n";
  std::string s = to_sjis("　　件名：") + to_sjis(title) + "\r\n";
  return h + s + to_sjis(body);
}

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The mail a message becomes.
std::string import_one(const std::string& message, ImportCounts& c, ImportedMessage* out = nullptr) {
  ImportedMessage m;
  std::string why;
  EXPECT_TRUE(read_message(message, m, why)) << why;
  if (out) *out = m;
  return received_mail_bytes(m, ImportSettings{}, c);
}

// The header fields of a mail, trimmed, in UTF-8.
struct Fields {
  std::string name, user_id, date, time, title;
};
Fields fields_of(const std::string& mail) {
  ReceivedLines lines = received_header_lines(mail);
  ReceivedHeader h = decode_received_header(lines.line1, lines.line2);
  auto t = [](std::string_view v) { return to_utf8(trim_blanks(std::string(v))); };
  return {t(h.name), t(h.user_id), t(h.date), t(h.time), t(h.title)};
}
std::string text_of(const std::string& mail) { return to_utf8(mail.substr(received_header_lines(mail).body)); }

TEST(MailImport, ConversionToCp932KeepsLineEndsAndCountsWhatItCannotHold) {
  struct Case {
    std::string utf8, sjis;
    size_t replaced, dropped;
  } cases[] = {
      {"a\nb\r\nc", "a\r\nb\r\nc", 0, 0},
      // The JIS X 0208 forms and the full-width forms both land on CP932's codes.
      {"〜～−－‖∥¬￢—―", "\x81\x60\x81\x60\x81\x7c\x81\x7c\x81\x61\x81\x61\x81\xca\x81\xca\x81\x5c\x81\x5c", 0, 0},
      {"ｶﾅ①", "\xb6\xc5\x87\x40", 0, 0},
      {"😀x\xff", "\x81\xacx\x81\xac", 2, 0},
      // Cent and pound as their full-width forms, NO-BREAK SPACE a blank, a C1 control dropped.
      {"¢£\u00a0x\u0085", "\x81\x91\x81\x92 x", 0, 1},
      // Three-byte forms that are no character: overlong, a surrogate, cut off
      // at the end; one that is, outside CP932.
      {"\xe0\x80\x80|\xed\xa0\x80|\xed\x9f\xbf|\xe6\x97",
       "\x81\xac\x81\xac\x81\xac|\x81\xac\x81\xac\x81\xac|\x81\xac|\x81\xac\x81\xac", 9, 0},
      // A lone CR before a kanji or a letter is dropped, CR LF kept.
      {"a\r日\rb\r\n",
       "a\x93\xfa"
       "b\r\n",
       0, 2},
      // TAB stays; ETX, SUB, NUL, ESC, a lone CR and DEL are dropped.
      {std::string("a\tb\x03\x1a\0\x1b\rc\x7f", 10), "a\tbc", 0, 6},
  };
  for (const Case& k : cases) {
    ImportCounts c;
    EXPECT_EQ(utf8_to_cp932_text(k.utf8, c), k.sjis) << k.utf8;
    EXPECT_EQ(c.replaced, k.replaced) << k.utf8;
    EXPECT_EQ(c.dropped, k.dropped) << k.utf8;
  }
}

TEST(MailImport, JapaneseCharsetsAreReadCodeByCode) {
  struct Case {
    std::string bytes, charset, sjis;
    size_t replaced;
  } cases[] = {
      // ISO-2022-JP with NEC's row 13 (①) and the wave dash 0x2141, then ASCII.
      {"\x1b$B$\"!A-!\x1b(B ok", "ISO-2022-JP", "\x82\xa0\x81\x60\x87\x40 ok", 0},
      // A line end ends a two-byte run whose ESC ( B was forgotten.
      {"\x1b$B$\"\nab", "iso-2022-jp", "\x82\xa0\r\nab", 0},
      {"\x1b(I1\x1b(B", "iso-2022-jp", "\xb1", 0},
      {"\xa4\xa2\x8e\xb1\xa1\xc1", "EUC-JP", "\x82\xa0\xb1\x81\x60", 0},
      {"\x82\xa0\x87\x40\x81", "Shift_JIS", "\x82\xa0\x87\x40\x81\xac", 1},
      {"caf\xe9", "ISO-8859-1", "caf\x81\xac", 1},
      // A wrong label: Shift-JIS bytes said to be UTF-8.
      {"\x82\xa0", "utf-8", "\x81\xac\x81\xac", 2},
  };
  for (const Case& k : cases) {
    ImportCounts c;
    std::string out;
    EXPECT_TRUE(charset_to_cp932_text(k.bytes, k.charset, out, c)) << k.charset;
    EXPECT_EQ(out, k.sjis) << k.charset;
    EXPECT_EQ(c.replaced, k.replaced) << k.charset;
  }
  ImportCounts c;
  std::string out;
  EXPECT_FALSE(charset_to_cp932_text("abc", "x-no-such-charset", out, c));
  EXPECT_EQ(out, "abc");
}

TEST(MailImport, HtmlBecomesPlainTextByASimpleRule) {
  struct Case {
    std::string html, text;
  } cases[] = {
      {"<html><head><style>p{x}</style><script>a<b</script></head><body><p>Hello,\n  world</p><p>Two</p></body>",
       "Hello, world\n\nTwo\n"},
      {"a<br>b<BR/>c", "a\nb\nc\n"},
      {"<ul><li>one<li>two</ul>", "・one\n・two\n"},
      {"&lt;&amp;&gt;&quot;&#26085;&#x672c;&nbsp;x &bogus;", "<&>\"日本 x &bogus;\n"},
      {"<pre>a\n  b</pre>", "a\n  b\n"},
      {"<!-- hidden --><div>x</div><div>y</div>", "x\ny\n"},
      {"<p>unclosed <b", "unclosed\n"},
  };
  for (const Case& k : cases) EXPECT_EQ(html_to_plain_text(k.html), k.text) << k.html;
}

// A Japanese mail as the mailers of the 1990s wrote it: ISO-2022-JP in 7 bit,
// encoded-word headers, no MIME-Version in the body's way.
const char kJunetMail[] =
    "Date: Mon, 1 Jul 1996 20:30:00 +0000\n"
    "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <PMK00002@niftyserve.or.jp>\n"
    "Subject: =?ISO-2022-JP?B?GyRCMnE1RCRON28bKEI=?=\n"
    "MIME-Version: 1.0\n"
    "Content-Type: text/plain; charset=ISO-2022-JP\n"
    "Content-Transfer-Encoding: 7bit\n"
    "\n"
    "\x1b$B$3$s$K$A$O!A\x1b(B\n"
    "\x1b$B-!\x1b(B end\n";

TEST(MailImport, AJapaneseMailOfThe1990sBecomesAReceivedMail) {
  ImportCounts c;
  std::string mail = import_one(kJunetMail, c);
  Fields f = fields_of(mail);
  EXPECT_EQ(f.name, "山田");
  EXPECT_EQ(f.user_id, "PMK00002");
  EXPECT_EQ(f.date, "96/07/02");  // 20:30 UTC is 05:30 the next day in Japan
  EXPECT_EQ(f.time, "05:30");
  EXPECT_EQ(f.title, "会議の件");
  EXPECT_EQ(text_of(mail), "こんにちは～\r\n① end\r\n");
  EXPECT_EQ(c.replaced, 0u);
  // The header line as the service writes it: 54 bytes and CR LF.
  EXPECT_EQ(mail.find("\r\n"), 54u);
}

TEST(MailImport, MultipartGivesItsFirstTextAndListsTheAttachments) {
  const char message[] =
      "From: Alice Example <alice.wonderland@example.com>\n"
      "Date: Tue, 2 Jan 2024 09:05:00 +0900\n"
      "Subject: "
      "=?UTF-8?B?5Lya6K2w44Gu6LOH5paZ44Gn44GZ44CC6Kmz44GX44GP44Gv5re75LuY44OV44Kh44Kk44Or44KS44GU6Kan44GP44Gg44GV44GE?="
      "\n"
      "MIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=\"XX\"\n"
      "\n"
      "preamble\n"
      "--XX\n"
      "Content-Type: multipart/alternative; boundary=\"YY\"\n"
      "\n"
      "--YY\n"
      "Content-Type: text/plain; charset=utf-8\n"
      "Content-Transfer-Encoding: quoted-printable\n"
      "\n"
      "=E8=B3=87=E6=96=99=E3=81=A7=E3=81=99=E3=80=82\n"
      "--YY\n"
      "Content-Type: text/html; charset=utf-8\n"
      "\n"
      "<p>HTML version</p>\n"
      "--YY--\n"
      "--XX\n"
      "Content-Type: application/pdf; name=\"report.pdf\"\n"
      "Content-Disposition: attachment; filename=\"report.pdf\"\n"
      "Content-Transfer-Encoding: base64\n"
      "\n"
      "JVBERi0xLjQK\n"
      "--XX--\n";
  ImportCounts c;
  std::string mail = import_one(message, c);
  Fields f = fields_of(mail);
  EXPECT_EQ(f.name, "Alice Example");
  EXPECT_EQ(f.user_id, "alice.wo");
  EXPECT_EQ(f.date, "24/01/02");
  EXPECT_EQ(f.time, "09:05");
  // The title holds 40 bytes cut at a character; the whole subject follows.
  EXPECT_EQ(f.title, "会議の資料です。詳しくは添付ファイルをご");
  EXPECT_EQ(text_of(mail),
            "From: Alice Example <alice.wonderland@example.com>\r\n"
            "Subject: 会議の資料です。詳しくは添付ファイルをご覧ください\r\n"
            "資料です。\r\n"
            "\r\n"
            "添付ファイル：report.pdf (application/pdf, 9 bytes)\r\n");
}

TEST(MailImport, AnHtmlOnlyMailIsMadePlain) {
  const char message[] =
      "From: news@example.jp\n"
      "Subject: News\n"
      "Content-Type: text/html; charset=Shift_JIS\n"
      "Content-Transfer-Encoding: base64\n"
      "\n"
      "PGh0bWw+PGJvZHk+PGgxPoKxgvGCyYK/gs08L2gxPjxwPmxpbmUgMTxicj5saW5lIDI8L3A+PC9ib2R5PjwvaHRtbD4=\n";
  ImportCounts c;
  ImportedMessage m;
  std::string mail = import_one(message, c, &m);
  EXPECT_EQ(fields_of(mail).user_id, "news");
  EXPECT_EQ(fields_of(mail).date, "");  // no Date: the columns stay blank
  EXPECT_EQ(text_of(mail), "From: news@example.jp\r\nこんにちは\r\n\r\nline 1\r\nline 2\r\n");
  EXPECT_FALSE(m.problems.empty());
}

TEST(MailImport, BrokenAndHostileMessagesAreReadAsFarAsTheyGo) {
  struct Case {
    std::string message, text_has;
  } cases[] = {
      // A boundary that never comes: the part runs to the end.
      {"From: a@b\nContent-Type: multipart/mixed; boundary=Q\n\n--Q\nContent-Type: text/plain\n\nbody text\n",
       "body text"},
      // NUL bytes and ETX in the text: dropped, never in the file.
      {std::string("From: a@b\n\nx\0y\x03z\x1a\n", 18), "xyz"},
      // A charset nobody knows.
      {"From: a@b\nContent-Type: text/plain; charset=x-unknown\n\nplain\n", "plain"},
      // Not a message at all.
      {"\x01\x02\x03 garbage without a colon\n\n", ""},
  };
  for (const Case& k : cases) {
    ImportCounts c;
    ImportedMessage m;
    std::string why;
    if (!read_message(k.message, m, why)) continue;
    std::string mail = received_mail_bytes(m, ImportSettings{}, c);
    EXPECT_NE(text_of(mail).find(k.text_has), std::string::npos) << k.message;
    EXPECT_EQ(mail.find_first_of(std::string_view("\0\x03\x1a", 3)), std::string::npos);
    EXPECT_EQ(mail.substr(mail.size() - 2), "\r\n");
  }
}

// The mbox reader over a file of its own.
std::vector<std::string> mbox_messages(const std::string& bytes, size_t max = size_t{32} << 20,
                                       std::vector<MboxNext>* kinds = nullptr) {
  char path[] = "/tmp/pmk-mbox-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  lseek(fd, 0, SEEK_SET);
  unlink(path);
  MboxReader r;
  r.fd = fd;
  r.max_message = max;
  std::vector<std::string> out;
  std::string m;
  for (MboxNext n; (n = next_mbox_message(r, m)) != MboxNext::end && n != MboxNext::failed;) {
    out.push_back(n == MboxNext::message ? m : "<too large>");
    if (kinds) kinds->push_back(n);
  }
  close(fd);
  return out;
}

TEST(MailImport, MboxReaderSplitsAtFromLinesAndUnquotesMboxrd) {
  std::string mbox =
      "From a@b Mon Jan  1 00:00:00 1996\n"
      "Subject: one\n\n>From the start\n>>From deeper\nFrom inside a paragraph\n\n"
      "From c@d Mon Jan  1 00:00:00 1996\r\n"
      "Subject: two\r\n\r\nbody\r\n\r\n";
  std::vector<std::string> m = mbox_messages(mbox);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], "Subject: one\n\nFrom the start\n>From deeper\nFrom inside a paragraph\n");
  EXPECT_EQ(m[1], "Subject: two\r\n\r\nbody\r\n");
}

TEST(MailImport, AMessageOverTheLimitIsPassedOverWithoutBeingHeld) {
  // One line of 3 MiB, past a limit of 1 MiB: refused, and the next message
  // is read whole.
  std::string mbox = "From a\nSubject: big\n\n" + std::string(3 << 20, 'x') + "\n\nFrom b\nSubject: small\n\nok\n";
  std::vector<MboxNext> kinds;
  std::vector<std::string> m = mbox_messages(mbox, size_t{1} << 20, &kinds);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(kinds[0], MboxNext::too_large);
  EXPECT_EQ(m[1], "Subject: small\n\nok\n");
}

// The command over files in a scratch directory.
class ImportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pmk-import-XXXXXX";
    dir_ = mkdtemp(tmpl);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  static void write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  std::string dir_;
  std::filesystem::path old_;
};

// The export's fixtures: kanji, half-width katakana, NEC specials, the
// characters whose JIS X 0208 and CP932 forms differ, a line an mbox would
// take for a separator, an empty line inside the text, a full-length title,
// a name of 16 bytes and one of one letter.
std::string round_trip_file() {
  std::vector<std::string> mails = {
      received("山田太郎", "PMK00002", "94/07/01", "会議の件", "ｶﾀｶﾅと①№\r\nFrom here\r\n>From there\r\n\r\nend\r\n"),
      received("B", "PMK00003", "95/12/31", "～－∥￢―￠￡", "波～ダッシュ－と∥￢―￠￡\r\n\tタブ\r\n"),
      received("長い名前の送信者さん", "ABC01234", "00/02/29", "四十バイトちょうどの題名です。ぴったり四", "x\r\n"),
  };
  std::string file;
  for (size_t i = 0; i < mails.size(); ++i) file += (i ? "\x03" : "") + mails[i];
  return file;
}

TEST_F(ImportCommand, ExportThenImportGivesTheMailsBackByteForByte) {
  std::string original = round_trip_file();
  write("RECMAIL.FIL", original);
  for (const char* charset : {"--charset=utf-8", "--charset=iso-2022-jp"}) {
    std::filesystem::remove("NEW.FIL");
    ASSERT_EQ(run_export_command({charset, "-o", "out.mbox", "RECMAIL.FIL"}), 0);
    EXPECT_EQ(run_import_command({"out.mbox", "-o", "NEW.FIL"}), 0) << charset;
    EXPECT_EQ(read_all("NEW.FIL"), original) << charset;
    std::filesystem::remove_all("md");
    ASSERT_EQ(run_export_command({charset, "--format=maildir", "-o", "md", "RECMAIL.FIL"}), 0);
    std::filesystem::remove("MD.FIL");
    EXPECT_EQ(run_import_command({"md", "-o", "MD.FIL"}), 0) << charset;
    // A Maildir keeps no order of its own: the same mails, in any order.
    EXPECT_EQ(read_all("MD.FIL").size(), original.size()) << charset;
  }
  struct stat st {};
  ASSERT_EQ(stat("NEW.FIL", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ImportCommand, ASecondImportOfTheSameSourceImportsNothing) {
  write("RECMAIL.FIL", round_trip_file());
  ASSERT_EQ(run_export_command({"-o", "out.mbox", "RECMAIL.FIL"}), 0);
  // Into the file the mails came from: all of them are there already, one
  // of them marked deleted since.
  std::string before = read_all("RECMAIL.FIL");
  before.replace(0, 3, "#D ");
  write("RECMAIL.FIL", before);
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_import_command({"out.mbox", "-o", "RECMAIL.FIL"}), 0);
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_all("RECMAIL.FIL"), before);
  EXPECT_NE(report.find("3 mails read, 0 imported, 3 already there"), std::string::npos) << report;
  // A file of its own: the first import adds 3, the second none.
  ASSERT_EQ(run_import_command({"out.mbox", "-o", "OTHER.FIL"}), 0);
  std::string once = read_all("OTHER.FIL");
  ASSERT_EQ(run_import_command({"out.mbox", "out.mbox", "-o", "OTHER.FIL"}), 0);
  EXPECT_EQ(read_all("OTHER.FIL"), once);
}

TEST_F(ImportCommand, MailsGoAfterTheMailsThereAndEachSourceKindIsRead) {
  write("RECMAIL.FIL", received("A", "PMK00001", "94/01/01", "old", "old\r\n"));
  write("one.eml", kJunetMail);
  std::filesystem::create_directories("md/cur");
  std::filesystem::create_directories("md/new");
  write("md/new/2.x", "From: b@niftyserve.or.jp\nSubject: second\n\nnew\n");
  write("md/cur/1.x:2,S", "From: a@niftyserve.or.jp\nSubject: first\n\ncur\n");
  write("box.mbox", "From x\nFrom: c@niftyserve.or.jp\nSubject: mboxed\n\n>From quoted\n\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_import_command({"one.eml", "md", "box.mbox", "-o", "RECMAIL.FIL"}), 0);
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("4 mails read, 4 imported"), std::string::npos) << report;
  std::string file = read_all("RECMAIL.FIL");
  std::vector<FramedMail> mails = split_mail_file(file);
  ASSERT_EQ(mails.size(), 5u);
  std::vector<std::string> titles;
  for (const FramedMail& m : mails) titles.push_back(fields_of(std::string(m.bytes)).title);
  EXPECT_EQ(titles, (std::vector<std::string>{"old", "会議の件", "first", "second", "mboxed"}));
  EXPECT_EQ(text_of(std::string(mails[4].bytes)), "From quoted\r\n");
}

TEST_F(ImportCommand, BadSourcesAreRefusedAndTheFileStaysAsItWas) {
  std::string before = received("A", "PMK00001", "94/01/01", "old", "old\r\n");
  write("RECMAIL.FIL", before);
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  std::filesystem::create_directories("plain_dir");
  write("good.eml", "From: a@niftyserve.or.jp\nSubject: good\n\ntext\n");
  testing::internal::CaptureStderr();
  // The FIFO has no writer: a read would wait for ever.
  EXPECT_EQ(run_import_command({"fifo", "missing.mbox", "plain_dir", "RECMAIL.FIL", "good.eml", "-o", "RECMAIL.FIL"}),
            1);
  std::string report = testing::internal::GetCapturedStderr();
  // FILE as a source: its mails would be read back into it.
  EXPECT_NE(report.find("RECMAIL.FIL: is the file imported into; not read"), std::string::npos) << report;
  EXPECT_NE(report.find("fifo: not a regular file"), std::string::npos) << report;
  EXPECT_NE(report.find("missing.mbox: No such file"), std::string::npos) << report;
  EXPECT_NE(report.find("plain_dir: a directory that is no Maildir"), std::string::npos) << report;
  // What could be read is imported.
  EXPECT_EQ(split_mail_file(read_all("RECMAIL.FIL")).size(), 2u);

  // FILE itself a FIFO: refused before anything is read.
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_import_command({"good.eml", "-o", "fifo"}), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not a regular file"), std::string::npos);

  struct Usage {
    std::vector<std::string> args;
    std::string says;
  } usages[] = {
      {{"good.eml"}, "-o FILE is required"},
      {{"-o", "X.FIL"}, "no source"},
      {{"--charset=utf-8", "good.eml", "-o", "X.FIL"}, "--charset is an option of export"},
      {{"--bogus", "good.eml", "-o", "X.FIL"}, "unknown option --bogus"},
      {{"--jobs=0", "good.eml", "-o", "X.FIL"}, "--jobs takes a number from 1 to 64"},
      {{"--jobs=x", "good.eml", "-o", "X.FIL"}, "--jobs takes a number from 1 to 64"},
  };
  for (const Usage& u : usages) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_import_command(u.args), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(u.says), std::string::npos) << u.says;
  }
  EXPECT_FALSE(std::filesystem::exists("X.FIL"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_import_command({"--help"}), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("usage: posmikan import"), std::string::npos);
}

TEST_F(ImportCommand, AMailTooLargeIsReportedAndTheOthersImported) {
  std::string mbox = "From a\nSubject: big\n\n" + std::string((size_t{32} << 20) + 10, 'x') +
                     "\n\nFrom b\nFrom: b@niftyserve.or.jp\nSubject: small\n\nok\n";
  write("big.mbox", mbox);
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_import_command({"big.mbox", "-o", "RECMAIL.FIL"}), 1);
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("big.mbox: mail 1: larger than 32 MiB; not imported"), std::string::npos) << report;
  EXPECT_NE(report.find("2 mails read, 1 imported, 1 not imported"), std::string::npos) << report;
  EXPECT_EQ(fields_of(read_all("RECMAIL.FIL")).title, "small");
}

// Messages are converted on several threads in batches, and taken in the
// order they were read: FILE and the report are the same for every number
// of threads, over batch edges, with notes of the messages (no sender) and
// of the sources (a FIFO between two mboxes) in order, and a mail of the
// first mbox met again in the second skipped.
TEST_F(ImportCommand, ThreadsChangeNeitherTheMailsNorTheReport) {
  auto message = [](int k) {
    std::string from = k % 100 == 7 ? "" : "From: u" + std::to_string(k) + "@niftyserve.or.jp\n";
    return "From x\n" + from + "Subject: mail " + std::to_string(k) + "\n\nline of mail " + std::to_string(k) + "\n\n";
  };
  std::string first, second = message(0);
  for (int k = 0; k < 2500; ++k) first += message(k);
  for (int k = 2500; k < 2510; ++k) second += message(k);
  write("one.mbox", first);
  write("two.mbox", second);
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  std::string files[2], reports[2];
  for (int run = 0; run < 2; ++run) {
    std::string out = run == 0 ? "A.FIL" : "B.FIL";
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_import_command({run == 0 ? "--jobs=1" : "--jobs=4", "one.mbox", "fifo", "two.mbox", "-o", out}), 1);
    reports[run] = testing::internal::GetCapturedStderr();
    files[run] = read_all(out);
  }
  EXPECT_EQ(files[0], files[1]);
  EXPECT_EQ(reports[0], reports[1]);
  EXPECT_EQ(split_mail_file(files[1]).size(), 2510u);
  const std::string& r = reports[1];
  EXPECT_NE(r.find("2511 mails read, 2510 imported, 1 already there"), std::string::npos) << r;
  size_t last_of_one = r.find("one.mbox: mail 2408: no sender address");
  size_t fifo = r.find("fifo: not a regular file");
  size_t first_of_two = r.find("two.mbox: mail 9: no sender address");
  EXPECT_LT(r.find("one.mbox: mail 8: no sender address"), last_of_one);
  EXPECT_LT(last_of_one, fifo);
  EXPECT_LT(fifo, first_of_two);
  EXPECT_NE(first_of_two, std::string::npos) << r;
}

// An import killed after its mails reached FILE, before the append was
// finished: the journal is beside FILE.  The next import puts FILE back
// before it counts the mails there, and imports the mails again.
TEST(ImportAfterAKill, TheCutOffRunIsTakenBackAndItsMailsImportedAgain) {
  test::Harness h;
  const std::string before = received("A", "PMK00001", "94/01/01", "old", "old\r\n");
  test::write_file("T.FIL", before);
  test::write_file("one.eml", "From: b@niftyserve.or.jp\nSubject: again\n\ntext\n");
  ImportCounts c;
  const std::string mail = import_one(test::read_file("one.eml"), c);
  std::fflush(nullptr);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int writes = 0;
    h.ctx.platform.write_file = [&](int fd, const void* p, size_t n) -> ssize_t {
      ssize_t w = ::write(fd, p, n);
      if (++writes == 2) ::_exit(0);  // the journal, then the mail: killed before the sync
      return w;
    };
    h.run([&] {
      MailAppend a;
      if (begin_mail_append(h.ctx, "T.FIL", a)) put_mail(a, mail), finish_mail_append(a);
    });
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(std::filesystem::exists(".T.FIL.journal"));
  ASSERT_EQ(test::read_file("T.FIL"), before + "\x03" + mail);

  testing::internal::CaptureStderr();
  EXPECT_EQ(run_import_command({"one.eml", "-o", "T.FIL"}), 0);
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("1 mails read, 1 imported"), std::string::npos) << report;
  EXPECT_EQ(test::read_file("T.FIL"), before + "\x03" + mail);
  EXPECT_FALSE(std::filesystem::exists(".T.FIL.journal"));
}

// FILE on a file system that fills up while the mails go in, after the
// first blocks of them were written: the run stops, says why, and FILE is
// as it was, on a tmpfs of a mount namespace of a child, where the machine
// allows it.
TEST(ImportOnAFullDisk, FileIsAsItWasAndTheReportSaysWhy) {
  test::Harness h;
  const std::string before = received("A", "PMK00001", "94/01/01", "old", "old\r\n");
  std::string mbox;
  for (int k = 0; k < 3000; ++k)
    mbox += "From x\nFrom: a@niftyserve.or.jp\nSubject: mail " + std::to_string(k) + "\n\n" + std::string(1000, 'x') +
            "\n\n";
  test::write_file("in.mbox", mbox);
  test::SmallDisk result = test::on_small_tmpfs("size=1536k", [&] {
    test::write_file("disk/T.FIL", before);
    int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, 2);
    int code = run_import_command({"in.mbox", "-o", "disk/T.FIL"});
    std::string report = test::read_file("err.txt");
    bool ok = code == 1 && test::read_file("disk/T.FIL") == before && !std::filesystem::exists("disk/.T.FIL.journal") &&
              report.find("disk/T.FIL: No space left on device; the file is as it was") != std::string::npos;
    return ok;
  });
  if (result == test::SmallDisk::kNoDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(result, test::SmallDisk::kPassed) << test::read_file("err.txt");
}

}  // namespace
}  // namespace pmk
