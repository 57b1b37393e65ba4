// The export of mail files to Internet messages: the mapping of both
// layouts, the conversion from CP932, the mbox and Maildir forms, and the
// command line over real files in a scratch directory.
#include "mail/mail_export.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "faulty_disk.h"
#include "ui/platform/sjis.h"

namespace pmk {
namespace {

// A received mail as the service delivers it: header line with the name at
// 5-20, the User-ID at 23-30, the date at 41-48, the time at 50-54; then the
// subject line with the title from column 11.
std::string received(std::string_view name, std::string_view id, std::string_view date, std::string_view title,
                     std::string_view body) {
  std::string h = to_sjis("発：") + fit_width(to_sjis(name), 16) + to_sjis("（") + fit_width(id, 8) + to_sjis("）") +
                  to_sjis("　日時：") + std::string(date) + " 10:23" + "\r\n";
  std::string s = to_sjis("　　件名：") + to_sjis(title) + "\r\n";
  return h + s + to_sjis(body);
}

std::string send_mail(std::string_view created, std::string_view sent, std::string_view to, std::string_view subject,
                      std::string_view body) {
  // "#S ", the creation date and time, then a blank and the sending date
  // and time once sent: 50 bytes.
  std::string h = "#S " + std::string(created);
  h += sent.empty() ? std::string(29, ' ') : " " + std::string(sent) + std::string(10, ' ');
  EXPECT_EQ(h.size(), 50u);
  std::string m = h + "\r\n";
  if (!to.empty()) m += to_sjis("ＴＯ：") + std::string(to) + "\r\n";
  if (!subject.empty()) m += to_sjis("ＳＵＢ：") + to_sjis(subject) + "\r\n";
  return m + to_sjis(body);
}

std::string header(const std::string& rendered, const std::string& name) {
  std::istringstream in(rendered);
  std::string line, value;
  bool in_it = false;
  while (std::getline(in, line) && !line.empty()) {
    if (in_it && (line[0] == ' ' || line[0] == '\t')) {
      value += line;
      continue;
    }
    in_it = line.compare(0, name.size() + 2, name + ": ") == 0;
    if (in_it)
      value = line.substr(name.size() + 2);
    else if (!value.empty())
      break;
  }
  return value;
}

std::string body_of(const std::string& rendered) { return rendered.substr(rendered.find("\n\n") + 2); }

TEST(MailExport, ReceivedMailMapsHeaderColumnsAndConvertsTheText) {
  // Kanji, half-width katakana, an NEC special character and a line that an
  // mbox would take for a separator.
  std::string file = received("山田太郎", "PMK00002", "94/07/01", "会議の件", "ｶﾀｶﾅと①№\r\nFrom here\r\n\r\n");
  std::vector<FramedMail> mails = split_mail_file(file);
  ASSERT_EQ(mails.size(), 1u);
  size_t replaced = 0, fell_back = 0;
  ExportSettings s;
  MailMessage m = received_mail_message("dir/RECMAIL.FIL", mails[0], s, replaced);
  std::string r = render_message(m, ExportCharset::utf8, fell_back);
  EXPECT_EQ(header(r, "From"), "=?UTF-8?B?5bGx55Sw5aSq6YOO?= <PMK00002@niftyserve.or.jp>");  // 山田太郎
  EXPECT_EQ(header(r, "Date"), "Fri, 01 Jul 1994 10:23:00 +0900");
  EXPECT_EQ(header(r, "Subject"), "=?UTF-8?B?5Lya6K2w44Gu5Lu2?=");  // 会議の件
  EXPECT_EQ(body_of(r), "ｶﾀｶﾅと①№\nFrom here\n");
  EXPECT_EQ(replaced, 0u);
  std::string mbox = mbox_entry(m, r);
  EXPECT_EQ(mbox.substr(0, mbox.find('\n')), "From PMK00002@niftyserve.or.jp Fri Jul  1 10:23:00 1994");
  EXPECT_NE(mbox.find("\n>From here\n"), std::string::npos);
  EXPECT_EQ(mbox.substr(mbox.size() - 2), "\n\n");
}

TEST(MailExport, TwoDigitYearsAndBrokenDates) {
  struct Case {
    const char* date;
    const char* expected;  // empty: no Date header
  } cases[] = {
      {"99/12/31", "Fri, 31 Dec 1999 10:23:00 +0900"},
      {"03/01/05", "Sun, 05 Jan 2003 10:23:00 +0900"},
      {"80-02-29", "Fri, 29 Feb 1980 10:23:00 +0900"},
      {"79/02/28", "Tue, 28 Feb 2079 10:23:00 +0900"},
      {"9x/01/01", ""},
      {"94/13/01", ""},
  };
  for (const Case& c : cases) {
    size_t replaced = 0, fell_back = 0;
    std::string file = received("A", "PMK00002", c.date, "t", "x\r\n");
    MailMessage m = received_mail_message("R", split_mail_file(file)[0], ExportSettings{}, replaced);
    EXPECT_EQ(header(render_message(m, ExportCharset::utf8, fell_back), "Date"), c.expected) << c.date;
  }
}

TEST(MailExport, SendMailDestinationsSubjectDatesAndDraftFlag) {
  std::string unsent = send_mail("2026-12-2009:15:30", "", "PMK00002,PMK00003", "ご挨拶", "本文です。\r\n");
  std::string sent =
      send_mail("1996-04-0112:00:00", "1996-04-0208:30:00", "PMK00004", "", "\r\nline after a blank\r\n");
  std::string file = unsent + "\x03" + sent;
  ASSERT_EQ(detect_mail_kind(file), 'S');
  std::vector<FramedMail> mails = split_mail_file(file);
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[1].position, static_cast<int64_t>(unsent.size()) + 2);
  size_t replaced = 0, fell_back = 0;
  ExportSettings s;
  s.domain = "example.jp";
  s.from = "me@example.jp";

  MailMessage a = send_mail_message("SNDMAIL.FIL", mails[0], s, replaced);
  std::string ra = render_message(a, ExportCharset::utf8, fell_back);
  EXPECT_EQ(header(ra, "To"), "PMK00002@example.jp, PMK00003@example.jp");
  EXPECT_EQ(header(ra, "From"), "me@example.jp");
  EXPECT_EQ(header(ra, "Date"), "Sun, 20 Dec 2026 09:15:30 +0900");
  EXPECT_EQ(header(ra, "Subject"), "=?UTF-8?B?44GU5oyo5ou2?=");  // ご挨拶
  EXPECT_EQ(header(ra, "X-Posmikan-Sent"), "");
  EXPECT_EQ(body_of(ra), "本文です。\n");
  EXPECT_TRUE(a.draft);
  EXPECT_NE(maildir_name(a).find(":2,DS"), std::string::npos);
  EXPECT_NE(mbox_entry(a, ra).find("X-Status: T\n"), std::string::npos);

  MailMessage b = send_mail_message("SNDMAIL.FIL", mails[1], s, replaced);
  std::string rb = render_message(b, ExportCharset::utf8, fell_back);
  EXPECT_EQ(header(rb, "To"), "PMK00004@example.jp");
  EXPECT_EQ(header(rb, "Subject"), "");
  EXPECT_EQ(header(rb, "X-Posmikan-Sent"), "1996-04-02 08:30:00 +0900");
  EXPECT_EQ(body_of(rb), "\nline after a blank\n");  // a blank first line is the mail's own
  EXPECT_FALSE(b.draft);
  EXPECT_EQ(replaced, 0u);
}

TEST(MailExport, DeletedMailsAreMarkedAndIdsAreStable) {
  std::string one = received("A", "PMK00002", "94/07/01", "one", "1\r\n");
  std::string two = received("B", "PMK00003", "94/07/02", "two", "2\r\n");
  two.replace(0, 3, "#D ");
  std::string file = one + "\x03" + two;
  std::vector<FramedMail> mails = split_mail_file(file);
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_FALSE(mails[0].deleted);
  EXPECT_TRUE(mails[1].deleted);
  size_t replaced = 0, fell_back = 0;
  MailMessage d = received_mail_message("RECMAIL.FIL", mails[1], ExportSettings{}, replaced);
  EXPECT_NE(maildir_name(d).find(":2,ST"), std::string::npos);
  EXPECT_NE(mbox_entry(d, render_message(d, ExportCharset::utf8, fell_back)).find("X-Status: D\n"), std::string::npos);
  // The same mail in the same file gives the same Message-ID; another file
  // name or another mail another one.
  MailMessage again = received_mail_message("/elsewhere/RECMAIL.FIL", mails[1], ExportSettings{}, replaced);
  MailMessage other = received_mail_message("OTHER.FIL", mails[1], ExportSettings{}, replaced);
  MailMessage first = received_mail_message("RECMAIL.FIL", mails[0], ExportSettings{}, replaced);
  EXPECT_EQ(header(render_message(d, ExportCharset::utf8, fell_back), "Message-ID"),
            header(render_message(again, ExportCharset::utf8, fell_back), "Message-ID"));
  EXPECT_NE(d.maildir_key, other.maildir_key);
  EXPECT_NE(d.maildir_key, first.maildir_key);
}

TEST(MailExport, BytesThatAreNoCharacterAreReplacedAndCounted) {
  struct Case {
    std::string sjis;
    std::string utf8;
    size_t replaced;
  } cases[] = {
      {"ab\r\ncd\r\n", "ab\ncd\n", 0},
      {"\x82\xa0", "\xe3\x81\x82", 0},        // あ
      {"x\x80y", "x\xef\xbf\xbdy", 1},        // 0x80 stands for nothing
      {"\x82", "\xef\xbf\xbd", 1},            // a lead byte at the end
      {"a\x1b[2Jb", "a\xef\xbf\xbd[2Jb", 1},  // ESC may not stand in a message
      {"tab\there", "tab\there", 0},          //
      {"lone\rcr",
       "lone\xef\xbf\xbd"
       "cr",
       1},                                                  //
      {"\x87\x40\xfa\x40", "\xe2\x91\xa0\xe2\x85\xb0", 0},  // ① (NEC) and ⅰ (IBM)
  };
  for (const Case& c : cases) {
    size_t replaced = 0;
    EXPECT_EQ(cp932_to_utf8(c.sjis, replaced), c.utf8) << c.sjis;
    EXPECT_EQ(replaced, c.replaced) << c.sjis;
  }
}

// Plain ASCII is copied many bytes at a time: every byte that needs care is
// found wherever it stands in such a run, a two-byte character or a CR LF
// across the end of one included, and what comes before the text converted
// is kept.
TEST(MailExport, ConversionFindsEveryByteThatNeedsCareWhereverItStands) {
  const std::string fffd = "\xef\xbf\xbd";
  struct Case {
    std::string sjis, utf8;
    size_t replaced;
  } cases[] = {
      {"\x82\xa0", "\xe3\x81\x82", 0},  // あ
      {"\x81\x60", "\xef\xbd\x9e", 0},  // 〜, U+FF5E
      {"\x83\xbf", "\xce\xb1", 0},      // α, two bytes in UTF-8
      {"\xb1", "\xef\xbd\xb1", 0},      // ｱ, half-width
      {"\r\n", "\n", 0},
      {"\t\n", "\t\n", 0},
      {"\r", fffd, 1},             // a lone CR
      {"\r\r\n", fffd + "\n", 1},  // outside a body CR CR LF is a lone CR and a line end
      {"\x1b", fffd, 1},           //
      {"\x7f", fffd, 1},           //
      {"\x80", fffd, 1},           // no character
      {"\x82 ", fffd + " ", 1},    // a lead byte before a byte that is no trail
      {"\x82\xa0\x82\xa2\xb1", "\xe3\x81\x82\xe3\x81\x84\xef\xbd\xb1", 0},  // あい then ｱ
  };
  const std::string after(20, 'z');
  for (const Case& c : cases) {
    for (size_t before = 0; before <= 20; ++before) {
      SCOPED_TRACE(testing::Message() << c.utf8 << " after " << before << " bytes");
      std::string out = "kept";
      size_t replaced = 0;
      append_cp932_as_utf8(out, std::string(before, 'a') + c.sjis + after, replaced);
      EXPECT_EQ(out, "kept" + std::string(before, 'a') + c.utf8 + after);
      EXPECT_EQ(replaced, c.replaced);
    }
  }
  size_t replaced = 0;
  EXPECT_EQ(cp932_to_utf8(std::string(15, 'a') + "\x82", replaced), std::string(15, 'a') + fffd);  // a lead at the end
  EXPECT_EQ(replaced, 1u);
}

// A body is its lines, each ending in LF: CR LF, LF and CR CR LF end a line,
// a last line without a line end gets one, the empty lines at the end are
// left out, and any other CR stands for nothing.
TEST(MailExport, BodyLinesAndTheirEnds) {
  const std::string fffd = "\xef\xbf\xbd";
  struct Case {
    std::string body, text;
    size_t replaced;
  } cases[] = {
      {"a\r\nb\r\n", "a\nb\n", 0},
      {"a\nb\n", "a\nb\n", 0},
      {"a\r\n\r\n\r\n", "a\n", 0},
      {"a\r\n\r\nb", "a\n\nb\n", 0},
      {"a\r\r\nb\r\n", "a\nb\n", 0},
      {"a\r\r\r\n", "a" + fffd + "\n", 1},
      {"a\rb\r\n", "a" + fffd + "b\n", 1},
      {"a\r", "a\n", 0},
      {"a\r\r", "a\n", 0},
      {"a\r\n\r", "a\n", 0},
      {"a\r\n\n\r\n\r", "a\n", 0},
      {"\r\n\r\n", "", 0},
      {"\r\r\n", "\n", 0},  // a line of a CR before CR LF is not empty
      {"a\r\n \r\n", "a\n \n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.body));
    size_t replaced = 0;
    std::string file = received("A", "PMK00002", "94/07/01", "t", "x\r\n") + "\x03" +
                       received("A", "PMK00002", "94/07/01", "t", "") + c.body;
    MailMessage m = received_mail_message("R", split_mail_file(file)[1], ExportSettings{}, replaced);
    EXPECT_EQ(m.body, c.text);
    EXPECT_EQ(replaced, c.replaced);
  }
}

// In an mbox a body line that is "From " after any number of ">" gets one
// ">" more; "From " elsewhere in a line, and lines of ">" alone, stay.
TEST(MailExport, MboxQuotesTheLinesAReaderWouldTakeForSeparators) {
  MailMessage m;
  m.envelope_sender = "a@b";
  m.unix_time = 0;
  const std::string body = "From me\n>From you\n>>From x\nsay From here\n>\n>>\nFrom\nFrom ";
  std::string entry = mbox_entry(m, "Subject: s\n\n" + body);
  EXPECT_EQ(entry.substr(entry.find("\n\n") + 2),
            ">From me\n>>From you\n>>>From x\nsay From here\n>\n>>\nFrom\n>From \n\n");
  std::string appended = "before";
  append_mbox_entry(appended, m, "Subject: s\n\n" + body);
  EXPECT_EQ(appended, "before" + entry);
}

TEST(MailExport, Iso2022JpBodiesAndHeadersFallBackToUtf8ForWhatItLacks) {
  size_t replaced = 0, fell_back = 0;
  std::string plain = received("鈴木", "PMK00002", "94/07/01", "日本語の題名", "日本語の本文\r\n");
  MailMessage m = received_mail_message("R", split_mail_file(plain)[0], ExportSettings{}, replaced);
  std::string r = render_message(m, ExportCharset::iso2022jp, fell_back);
  EXPECT_NE(r.find("Content-Type: text/plain; charset=ISO-2022-JP\n"), std::string::npos);
  EXPECT_EQ(header(r, "Subject").substr(0, 16), "=?ISO-2022-JP?B?");
  EXPECT_EQ(body_of(r), "\x1b$BF|K\\8l$NK\\J8\x1b(B\n");
  EXPECT_EQ(fell_back, 0u);

  std::string nec = received("A", "PMK00002", "94/07/01", "t", "①とｶﾅ\r\n");
  MailMessage n = received_mail_message("R", split_mail_file(nec)[0], ExportSettings{}, replaced);
  std::string rn = render_message(n, ExportCharset::iso2022jp, fell_back);
  EXPECT_NE(rn.find("charset=UTF-8"), std::string::npos);
  EXPECT_EQ(body_of(rn), "①とｶﾅ\n");
  EXPECT_EQ(fell_back, 1u);
}

TEST(MailExport, MarkingAMailDeletedOrSentKeepsItsIdentity) {
  std::string rec = received("A", "PMK00002", "94/07/01", "one", "1\r\n");
  std::string draft = send_mail("2026-12-2009:15:30", "", "PMK00002", "s", "body\r\n");
  std::string sent = send_mail("2026-12-2009:15:30", "2026-12-2110:00:00", "PMK00002", "s", "body\r\n");
  std::string resent = send_mail("2026-12-2009:15:30", "2026-12-2211:11:11", "PMK00002", "s", "body\r\n");
  auto deleted = [](std::string m) { return m.replace(0, 3, "#D "); };
  auto key = [](const std::string& bytes, char kind) {
    size_t replaced = 0;
    FramedMail mail = split_mail_file(bytes)[0];
    return kind == 'S' ? send_mail_message("SNDMAIL.FIL", mail, ExportSettings{}, replaced).maildir_key
                       : received_mail_message("RECMAIL.FIL", mail, ExportSettings{}, replaced).maildir_key;
  };
  EXPECT_EQ(key(rec, 'R'), key(deleted(rec), 'R'));
  EXPECT_EQ(key(draft, 'S'), key(sent, 'S'));
  EXPECT_EQ(key(draft, 'S'), key(resent, 'S'));
  EXPECT_EQ(key(draft, 'S'), key(deleted(sent), 'S'));
  // Anything else in the mail is another mail.
  EXPECT_NE(key(draft, 'S'), key(send_mail("2026-12-2009:15:31", "", "PMK00002", "s", "body\r\n"), 'S'));
  EXPECT_NE(key(draft, 'S'), key(send_mail("2026-12-2009:15:30", "", "PMK00002", "s", "Body\r\n"), 'S'));
  EXPECT_NE(key(rec, 'R'), key(received("A", "PMK00002", "94/07/01", "one", "2\r\n"), 'R'));
}

TEST(MailExport, ABodyLineLongerThan998OctetsGoesOutQuotedPrintable) {
  struct Case {
    std::string body;
    ExportCharset charset;
    const char* type;
    const char* encoding;
  } cases[] = {
      {std::string(998, 'a'), ExportCharset::utf8, "charset=UTF-8", "7bit"},
      {std::string(999, 'a'), ExportCharset::utf8, "charset=UTF-8", "quoted-printable"},
      {[] {
         std::string k;
         for (int i = 0; i < 333; ++i) k += "漢";  // 999 bytes of UTF-8
         return k;
       }(),
       ExportCharset::utf8, "charset=UTF-8", "quoted-printable"},
      {[] {
         std::string k;
         for (int i = 0; i < 496; ++i) k += "漢";  // 998 bytes of ISO-2022-JP with its escapes
         return k;
       }(),
       ExportCharset::iso2022jp, "charset=ISO-2022-JP", "7bit"},
      {[] {
         std::string k;
         for (int i = 0; i < 497; ++i) k += "漢";
         return k;
       }(),
       ExportCharset::iso2022jp, "charset=ISO-2022-JP", "quoted-printable"},
  };
  for (const Case& c : cases) {
    size_t replaced = 0, fell_back = 0;
    std::string file = received("A", "PMK00002", "94/07/01", "t", c.body + "\r\nshort\r\n");
    MailMessage m = received_mail_message("R", split_mail_file(file)[0], ExportSettings{}, replaced);
    std::string r = render_message(m, c.charset, fell_back);
    EXPECT_NE(header(r, "Content-Type").find(c.type), std::string::npos) << c.body.size();
    EXPECT_EQ(header(r, "Content-Transfer-Encoding"), c.encoding) << c.body.size();
    size_t longest = 0, start = 0;
    while (start < r.size()) {
      size_t lf = r.find('\n', start);
      if (lf == std::string::npos) lf = r.size();
      longest = std::max(longest, lf - start);
      start = lf + 1;
    }
    EXPECT_LE(longest, 998u);
    EXPECT_EQ(fell_back, 0u);
  }
}

TEST(MailExport, LogBecomesTextWithCaretLetters) {
  size_t replaced = 0;
  std::string log = "ATZ\r\r\nOK\r\n\x1b[2J" + to_sjis("＞") + "\x07\x7f\x80";
  EXPECT_EQ(log_to_utf8(log, replaced), "ATZ^M\nOK\n^[[2J＞^G^?\xef\xbf\xbd");
  EXPECT_EQ(replaced, 1u);
}

// The command over files in a scratch directory.
class ExportCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pmk-export-XXXXXX";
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
  static size_t count_files(const std::string& d) {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(d)) n += e.is_regular_file();
    return n;
  }
  std::string dir_;
  std::filesystem::path old_;
};

TEST_F(ExportCommand, MaildirExportWritesEachMailOnceAndKeepsDeletedOut) {
  std::string a = received("A", "PMK00002", "94/07/01", "one", "1\r\n");
  std::string b = received("B", "PMK00003", "94/07/02", "two", "2\r\n");
  std::string c = received("C", "PMK00004", "94/07/03", "three", "3\r\n");
  b.replace(0, 3, "#D ");
  write("RECMAIL.FIL", a + "\x03" + b + "\x03" + c);
  EXPECT_EQ(run_export_command({"--format=maildir", "-o", "md", "RECMAIL.FIL"}), 0);
  EXPECT_EQ(count_files("md/cur"), 2u);
  EXPECT_EQ(count_files("md/tmp"), 0u);
  EXPECT_EQ(run_export_command({"--format", "maildir", "-o", "md", "RECMAIL.FIL"}), 0);
  EXPECT_EQ(count_files("md/cur"), 2u);
  EXPECT_EQ(run_export_command({"--format=maildir", "-o", "md", "--include-deleted", "RECMAIL.FIL"}), 0);
  EXPECT_EQ(count_files("md/cur"), 3u);
}

// Mails go into the Maildir in batches: more mails than a batch holds all
// arrive, each once, with nothing left in tmp/; a file named twice in one
// export finds its first copies (still in the batch) and adds none.
TEST_F(ExportCommand, MaildirBatchesLeaveEveryMailOnceInCur) {
  std::string file;
  for (int k = 0; k < 1100; ++k) {
    if (k) file += "\x03";
    file += received("A", "PMK00002", "94/07/01", "mail " + std::to_string(k), std::to_string(k) + "\r\n");
  }
  write("RECMAIL.FIL", file);
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_export_command({"--format=maildir", "-o", "md", "RECMAIL.FIL", "RECMAIL.FIL"}), 0);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("1100 mails written, 1100 already there"), std::string::npos) << said;
  EXPECT_EQ(count_files("md/cur"), 1100u);
  EXPECT_EQ(count_files("md/tmp"), 0u);
}

TEST_F(ExportCommand, SendingOrDeletingAMailRenamesItsMaildirFileInPlaceOfASecondCopy) {
  write("SNDMAIL.FIL", send_mail("2026-12-2009:15:30", "", "PMK00002", "s", "body\r\n"));
  auto only_file = []() {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator("md/cur")) names.push_back(e.path().filename().string());
    EXPECT_EQ(names.size(), 1u);
    return names.empty() ? std::string() : names[0];
  };
  auto text_of = [](const std::string& name) {
    std::ifstream in("md/cur/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  ASSERT_EQ(run_export_command({"--format=maildir", "-o", "md", "SNDMAIL.FIL"}), 0);
  std::string draft = only_file();
  ASSERT_EQ(draft.substr(draft.size() - 5), ":2,DS");
  std::string id = header(text_of(draft), "Message-ID");
  // The reader flags it; the program stamps it sent.
  std::string key = draft.substr(0, draft.size() - 5);
  std::filesystem::rename("md/cur/" + draft, "md/cur/" + key + ":2,DFS");
  {
    std::fstream f("SNDMAIL.FIL", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(21);
    f << " 2026-12-2110:00:00";
  }
  ASSERT_EQ(run_export_command({"--format=maildir", "-o", "md", "SNDMAIL.FIL"}), 0);
  EXPECT_EQ(only_file(), key + ":2,FS");
  EXPECT_EQ(header(text_of(key + ":2,FS"), "X-Posmikan-Sent"), "2026-12-21 10:00:00 +0900");
  EXPECT_EQ(header(text_of(key + ":2,FS"), "Message-ID"), id);
  // Deleted: the same file, trashed; left out, nothing changes.
  {
    std::fstream f("SNDMAIL.FIL", std::ios::in | std::ios::out | std::ios::binary);
    f << "#D ";
  }
  ASSERT_EQ(run_export_command({"--format=maildir", "-o", "md", "SNDMAIL.FIL"}), 0);
  EXPECT_EQ(only_file(), key + ":2,FS");
  ASSERT_EQ(run_export_command({"--format=maildir", "-o", "md", "--include-deleted", "SNDMAIL.FIL"}), 0);
  EXPECT_EQ(only_file(), key + ":2,FST");
  EXPECT_EQ(count_files("md/tmp"), 0u);
}

TEST_F(ExportCommand, AMailExportedUnderItsEarlierNameIsRenamedNotCopied) {
  std::string mail = received("A", "PMK00002", "94/07/01", "one", "1\r\n");
  write("RECMAIL.FIL", mail);
  size_t replaced = 0;
  MailMessage m = received_mail_message("RECMAIL.FIL", split_mail_file(mail)[0], ExportSettings{}, replaced);
  ASSERT_NE(m.earlier_key, m.maildir_key);
  std::filesystem::create_directories("md/cur");
  write("md/cur/" + m.earlier_key + ":2,RS", "an earlier export\n");
  ASSERT_EQ(run_export_command({"--format=maildir", "-o", "md", "RECMAIL.FIL"}), 0);
  EXPECT_EQ(count_files("md/cur"), 1u);
  EXPECT_TRUE(std::filesystem::exists("md/cur/" + m.maildir_key + ":2,RS"));
}

// Many messages, found again whatever has become of their names: some
// under the names an earlier export gave (renamed, which takes them out of
// the export's table of names while the others must stay found), some
// moved to new/ without an info part, some flagged by the reader, some with
// an info part of another kind, beside names the export never gives.  The
// file is named twice, so that every mail is looked up again after those
// renames.
TEST_F(ExportCommand, AManyMessageMaildirIsFoundAgainWhateverBecameOfTheNames) {
  constexpr int kMails = 3000;
  std::string file;
  for (int k = 0; k < kMails; ++k) {
    if (k) file += "\x03";
    file += received("A", "PMK00002", "94/07/01", "mail " + std::to_string(k), std::to_string(k) + "\r\n");
  }
  write("RECMAIL.FIL", file);
  ASSERT_EQ(run_export_command({"-q", "--format=maildir", "-o", "md", "RECMAIL.FIL"}), 0);
  size_t replaced = 0;
  std::vector<FramedMail> mails = split_mail_file(file);
  ASSERT_EQ(mails.size(), size_t{kMails});
  std::vector<std::string> expected;  // the name each mail must have after the second export
  for (int k = 0; k < kMails; ++k) {
    MailMessage m = received_mail_message("RECMAIL.FIL", mails[static_cast<size_t>(k)], ExportSettings{}, replaced);
    std::string now = "md/cur/" + m.maildir_key + ":2,S";
    ASSERT_TRUE(std::filesystem::exists(now)) << now;
    std::string moved = now, name = m.maildir_key + ":2,S";
    if (k % 2 == 0) {
      moved = "md/cur/" + m.earlier_key + ":2,RS", name = m.maildir_key + ":2,RS";
    } else if (k % 3 == 0) {
      moved = "md/new/" + m.maildir_key, name = m.maildir_key + ":2,S";
    } else if (k % 5 == 0) {
      moved = now + "F", name = m.maildir_key + ":2,FS";
    } else if (k % 7 == 0) {
      moved = "md/cur/" + m.maildir_key + ":1,x", name = m.maildir_key + ":2,";
    }
    std::filesystem::rename(now, moved);
    expected.push_back(name);
  }
  write("md/cur/1608000000.M1P2.host:2,S", "a message of another client\n");
  write("md/new/0000000000000ABC.1.posmikan", "not a name this export gives\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_export_command({"--format=maildir", "-o", "md", "RECMAIL.FIL", "RECMAIL.FIL"}), 0);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("0 mails written"), std::string::npos) << said;
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator("md/cur")) names.push_back(e.path().filename().string());
  expected.push_back("1608000000.M1P2.host:2,S");
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(count_files("md/new"), 1u);
  EXPECT_EQ(count_files("md/tmp"), 0u);
}

TEST_F(ExportCommand, AMailWithoutAReadableDateTakesTheDateBeforeItOrTheFiles) {
  std::string first = received("A", "PMK00002", "9x/01/01", "first", "1\r\n");
  std::string dated = received("B", "PMK00003", "94/07/01", "dated", "2\r\n");
  std::string third = received("C", "PMK00004", "  /  /  ", "third", "3\r\n");
  write("RECMAIL.FIL", first + "\x03" + dated + "\x03" + third);
  // 2001-02-03 04:05:06 in Japan.
  std::filesystem::last_write_time("RECMAIL.FIL", std::filesystem::file_time_type::clock::from_sys(
                                                      std::chrono::sys_seconds(std::chrono::seconds(981140706))));
  ASSERT_EQ(run_export_command({"-o", "out.mbox", "RECMAIL.FIL"}), 0);
  std::ifstream in("out.mbox");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> messages;
  for (size_t at = 0; (at = text.find("\nFrom: ", at)) != std::string::npos; ++at) {
    size_t end = text.find("\n\n", at);
    messages.push_back(text.substr(at + 1, end - at));
  }
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(header(messages[0], "Date"), "Sat, 03 Feb 2001 04:05:06 +0900");
  EXPECT_EQ(header(messages[0], "X-Posmikan-Date"), "9x/01/01 10:23");
  EXPECT_EQ(header(messages[1], "X-Posmikan-Date"), "");
  EXPECT_EQ(header(messages[2], "Date"), "Fri, 01 Jul 1994 10:23:00 +0900");
  EXPECT_EQ(header(messages[2], "X-Posmikan-Date"), "/  /   10:23");
  EXPECT_EQ(text.find(" 1970\n"), std::string::npos);
  EXPECT_EQ(text.substr(0, text.find('\n')), "From PMK00002@niftyserve.or.jp Sat Feb  3 04:05:06 2001");
}

// Large mails convert in batches on several threads: a run of undated mails
// that crosses from one batch into the next still takes the date of the last
// dated mail before it, and the entries keep the order of the file.
TEST_F(ExportCommand, UndatedMailsAcrossBatchesTakeTheDateBeforeThem) {
  std::string body;
  for (int i = 0; i < 2000; ++i) body += "0123456789012345678901234567890123456789012345678901234567890123456789\r\n";
  struct Mail {
    const char* date;
    const char* expected;  // the Date the entry gets
  };
  std::vector<Mail> mails = {{"94/07/01", "Fri, 01 Jul 1994 10:23:00 +0900"}};
  for (int i = 0; i < 70; ++i) mails.push_back({"  /  /  ", "Fri, 01 Jul 1994 10:23:00 +0900"});
  mails.push_back({"95/01/02", "Mon, 02 Jan 1995 10:23:00 +0900"});
  for (int i = 0; i < 70; ++i) mails.push_back({"9x/01/01", "Mon, 02 Jan 1995 10:23:00 +0900"});
  std::string file;
  for (size_t i = 0; i < mails.size(); ++i) {
    if (i) file += "\x03";
    file += received("A", "PMK00002", mails[i].date, "mail " + std::to_string(i), body);
  }
  write("RECMAIL.FIL", file);
  testing::internal::CaptureStderr();
  ASSERT_EQ(run_export_command({"-o", "out.mbox", "RECMAIL.FIL"}), 0);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("140 with a date that could not be read"), std::string::npos) << said;
  std::ifstream in("out.mbox");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> messages;
  for (size_t at = 0; (at = text.find("\nFrom: ", at)) != std::string::npos; ++at) {
    size_t end = text.find("\n\n", at);
    messages.push_back(text.substr(at + 1, end - at));
  }
  ASSERT_EQ(messages.size(), mails.size());
  for (size_t i = 0; i < mails.size(); ++i) {
    EXPECT_EQ(header(messages[i], "Date"), mails[i].expected) << i;
    EXPECT_EQ(header(messages[i], "Subject"), "mail " + std::to_string(i)) << i;
  }
}

// A Maildir comes out the same however its messages are written: as
// unnamed files of cur/ or as files of tmp/ renamed (file systems without
// unnamed files), on one thread or several.  The file holds three batches,
// the second starting with mails without a date (they take the date of the
// mail before them, in another batch), and deleted mails; between the two
// exports a reader flags a message, moves one back to new/, and the file
// gets a mail marked deleted, so the second export writes, renames and
// leaves messages alone.
TEST_F(ExportCommand, EveryWayOfWritingAMaildirGivesTheSameMessages) {
  std::vector<std::string> mails;
  for (int k = 0; k < 2600; ++k) {
    std::string date = k >= 1024 && k < 1031 ? "  /  /  " : "94/07/" + std::string(k % 3 ? "01" : "02");
    mails.push_back(received("A", "PMK00002", date, "mail " + std::to_string(k), std::to_string(k) + "\r\n"));
    if (k % 97 == 5) mails.back().replace(0, 3, "#D ");
  }
  const std::string original_300 = mails[300];
  auto file_of = [&] {
    std::string file;
    for (size_t k = 0; k < mails.size(); ++k) file += (k ? "\x03" : "") + mails[k];
    return file;
  };
  // Every file of the Maildir with its text, and the report.
  auto snapshot = [](const std::string& said) {
    std::vector<std::string> files;
    for (const char* sub : {"/cur", "/new", "/tmp"})
      for (auto& e : std::filesystem::directory_iterator(std::string("md") + sub)) {
        std::ifstream in(e.path(), std::ios::binary);
        files.push_back(sub + e.path().filename().string() + "\n" +
                        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
      }
    std::sort(files.begin(), files.end());
    files.push_back(said);
    return files;
  };
  struct Way {
    bool unnamed;
    const char* jobs;
  };
  std::vector<std::string> first_round, second_round;
  for (Way way : {Way{true, "--jobs=1"}, Way{true, "--jobs=4"}, Way{false, "--jobs=1"}, Way{false, "--jobs=4"}}) {
    SCOPED_TRACE(std::string(way.unnamed ? "unnamed files, " : "files in tmp/, ") + way.jobs);
    std::filesystem::remove_all("md");
    mails[300] = original_300;
    write("RECMAIL.FIL", file_of());
    ExportDisk disk;
    disk.unnamed_files = way.unnamed;
    testing::internal::CaptureStderr();
    ASSERT_EQ(run_export_command({way.jobs, "--format=maildir", "-o", "md", "RECMAIL.FIL"}, disk), 0);
    std::vector<std::string> one = snapshot(testing::internal::GetCapturedStderr());
    EXPECT_NE(one.back().find("2573 mails written, 27 deleted left out"), std::string::npos) << one.back();
    EXPECT_NE(one.back().find("7 with a date that could not be read"), std::string::npos) << one.back();
    // The reader's changes, and a mail deleted since.
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator("md/cur")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::filesystem::rename("md/cur/" + names[10], "md/cur/" + names[10] + "F");
    std::filesystem::rename("md/cur/" + names[20], "md/new/" + names[20].substr(0, names[20].find(':')));
    mails[300].replace(0, 3, "#D ");
    write("RECMAIL.FIL", file_of());
    testing::internal::CaptureStderr();
    ASSERT_EQ(run_export_command({way.jobs, "--format=maildir", "--include-deleted", "-o", "md", "RECMAIL.FIL"}, disk),
              0);
    std::vector<std::string> two = snapshot(testing::internal::GetCapturedStderr());
    EXPECT_NE(two.back().find("27 mails written, 3 updated, 2570 already there"), std::string::npos) << two.back();
    EXPECT_EQ(count_files("md/tmp"), 0u);
    EXPECT_EQ(count_files("md/new"), 0u);
    if (first_round.empty()) {
      first_round = one;
      second_round = two;
      // The mails without a date took the one of the mail before them.
      auto undated = std::find_if(one.begin(), one.end(), [](const std::string& f) {
        return f.find("Subject: mail 1026\n") != std::string::npos;
      });
      ASSERT_NE(undated, one.end());
      EXPECT_NE(undated->find("Date: Sat, 02 Jul 1994 10:23:00 +0900\n"), std::string::npos) << *undated;
      continue;
    }
    EXPECT_TRUE(one == first_round);
    EXPECT_TRUE(two == second_round);
  }
}

// Each unnamed file holds a descriptor until its batch is named: an export
// of several batches in flight raises a low soft limit of open files for
// itself and puts it back.
TEST_F(ExportCommand, AMaildirExportNeedsNoMoreOpenFilesThanTheLimitAllows) {
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  if (old.rlim_max != RLIM_INFINITY && old.rlim_max < 5000) GTEST_SKIP() << "hard limit of open files too low";
  std::string file;
  for (int k = 0; k < 4500; ++k)
    file += (k ? "\x03" : "") + received("A", "PMK00002", "94/07/01", "m" + std::to_string(k), "x\r\n");
  write("RECMAIL.FIL", file);
  rlimit low = old;
  low.rlim_cur = 300;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  testing::internal::CaptureStderr();
  int status = run_export_command({"--jobs=4", "--format=maildir", "-o", "md", "RECMAIL.FIL"});
  std::string said = testing::internal::GetCapturedStderr();
  rlimit after{};
  getrlimit(RLIMIT_NOFILE, &after);
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(status, 0) << said;
  EXPECT_EQ(count_files("md/cur"), 4500u);
  EXPECT_EQ(after.rlim_cur, rlim_t{300});
}

TEST_F(ExportCommand, KindComesFromTheRegisterThenTheContentThenTheOption) {
  // A send-mail file whose only mail was written by hand without "#S ".
  write("OUT.FIL", to_sjis("ＴＯ：PMK00009\r\nhello\r\n"));
  write("MAILDIR.FIL", "\"OUT.FIL\",\"S\",1,\"\",\"\",\"\"\r\n");
  EXPECT_EQ(run_export_command({"-o", "reg.mbox", "OUT.FIL"}), 0);
  std::ifstream reg("reg.mbox");
  std::string text((std::istreambuf_iterator<char>(reg)), {});
  EXPECT_NE(text.find("To: PMK00009@niftyserve.or.jp\n"), std::string::npos);
  EXPECT_EQ(run_export_command({"-o", "forced.mbox", "--kind=R", "OUT.FIL"}), 0);
  std::ifstream forced("forced.mbox");
  std::string as_received((std::istreambuf_iterator<char>(forced)), {});
  EXPECT_EQ(as_received.find("To: PMK00009"), std::string::npos);
}

// Every file the export writes goes through the disk it is given: one that
// takes a few bytes at a time gets the same files as write(2) itself; a
// write of 0 bytes (a full disk) and a failing write end the export with
// status 1 and the reason, after that one write, and a Maildir keeps no half
// mail in tmp/ or cur/.
TEST_F(ExportCommand, AFullOrFailingDiskEndsTheExportWithTheReason) {
  write("RECMAIL.FIL", received("A", "PMK00002", "94/07/01", "one", "1\r\n") + "\x03" +
                           received("B", "PMK00003", "94/07/02", "two", "2\r\n"));
  write("LOG.FIL", "ATZ\r\nOK\r\nATDT03-5471-0001\r\nCONNECT 2400/REL\r\n");
  struct Form {
    const char* what;
    std::vector<std::string> options;
    std::string output;  // the file, or the Maildir whose cur/ holds the mails
  };
  const Form forms[] = {
      {"mbox", {"-o", "out.mbox", "RECMAIL.FIL"}, "out.mbox"},
      {"Maildir", {"--format=maildir", "-o", "md", "RECMAIL.FIL"}, "md"},
      {"the log as text", {"--log", "-o", "log.txt", "LOG.FIL"}, "log.txt"},
  };
  auto contents = [](const std::string& output) {
    std::vector<std::string> files;
    if (!std::filesystem::is_directory(output)) {
      std::ifstream in(output, std::ios::binary);
      files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      return files;
    }
    for (const char* sub : {"/cur", "/tmp", "/new"})
      for (auto& e : std::filesystem::directory_iterator(output + sub)) {
        std::ifstream in(e.path(), std::ios::binary);
        files.push_back(e.path().filename().string() + ":" +
                        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
      }
    std::sort(files.begin(), files.end());
    return files;
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.what);
    ASSERT_EQ(run_export_command(f.options), 0);
    const std::vector<std::string> by_write = contents(f.output);
    ASSERT_FALSE(by_write.empty());
    std::filesystem::remove_all(f.output);

    test::FaultyDisk pieces;
    ASSERT_EQ(run_export_command(f.options, pieces.function()), 0);
    EXPECT_EQ(contents(f.output), by_write);
    EXPECT_GT(pieces.calls, 2);
    std::filesystem::remove_all(f.output);

    struct Fault {
      test::FaultyDisk::Kind kind;
      int error;
      const char* reason;
    };
    for (Fault fault : {Fault{test::FaultyDisk::kTakesNothing, 0, "No space left on device"},
                        Fault{test::FaultyDisk::kFails, EIO, "Input/output error"},
                        Fault{test::FaultyDisk::kFails, EDQUOT, "Disk quota exceeded"}}) {
      SCOPED_TRACE(fault.reason);
      test::FaultyDisk disk;
      disk.kind = fault.kind;
      disk.error = fault.error;
      testing::internal::CaptureStderr();
      EXPECT_EQ(run_export_command(f.options, disk.function()), 1);
      std::string said = testing::internal::GetCapturedStderr();
      EXPECT_NE(said.find(fault.reason), std::string::npos) << said;
      EXPECT_EQ(disk.calls, 1);
      if (std::filesystem::is_directory(f.output)) {
        EXPECT_EQ(count_files(f.output + "/cur"), 0u);
        EXPECT_EQ(count_files(f.output + "/tmp"), 0u);
      }
      std::filesystem::remove_all(f.output);
    }
  }
}

// An mbox of several blocks is written a block behind the conversion: a
// write that fails once at any block, the first, one in the middle or the
// last, still ends the export with the reason and leaves the user's file as it
// was, with nothing beside it.
TEST_F(ExportCommand, AWriteThatFailsAtAnyBlockOfALargeMboxLeavesTheOldFile) {
  std::string file;
  const std::string line(70, 'x');
  for (int k = 0; k < 3000; ++k) {  // about 3 MiB of mbox
    if (k) file += "\x03";
    std::string body;
    for (int l = 0; l < 12; ++l) body += line + "\r\n";
    file += received("A", "PMK00002", "94/07/01", "mail " + std::to_string(k), body);
  }
  write("RECMAIL.FIL", file);
  int blocks = 0;
  WriteFunction counting = [&](int fd, const void* bytes, size_t n) {
    ++blocks;
    return ::write(fd, bytes, n);
  };
  ASSERT_EQ(run_export_command({"-o", "out", "RECMAIL.FIL"}, counting), 0);
  ASSERT_GE(blocks, 3);
  for (int failing : {1, 2, blocks}) {
    SCOPED_TRACE(failing);
    write("out", "the user's own mbox\n");
    int calls = 0;
    WriteFunction disk = [&](int fd, const void* bytes, size_t n) -> ssize_t {
      if (++calls != failing) return ::write(fd, bytes, n);  // the disk fails once
      errno = ENOSPC;
      return -1;
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_export_command({"-o", "out", "RECMAIL.FIL"}, disk), 1);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("out: No space left on device"), std::string::npos) << said;
    std::ifstream in("out", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own mbox\n");
    EXPECT_EQ(count_files("."), 2u);  // RECMAIL.FIL and out
  }
}

// An mbox or log text written over a file the user has replaces it whole
// or not at all: a full or failing disk leaves the old file as it was and
// no temporary file beside it; a good export replaces it, keeping its
// permissions.
TEST_F(ExportCommand, AnExistingOutputFileIsReplacedWholeOrLeftAsItWas) {
  write("RECMAIL.FIL", received("A", "PMK00002", "94/07/01", "one", "1\r\n"));
  write("LOG.FIL", "ATZ\r\nOK\r\n");
  const std::vector<std::string> forms[] = {{"-o", "out", "RECMAIL.FIL"}, {"--log", "-o", "out", "LOG.FIL"}};
  for (const auto& options : forms) {
    SCOPED_TRACE(options[0]);
    write("out", "the user's own mbox\n");
    std::filesystem::permissions("out", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                            std::filesystem::perms::group_read);
    for (auto kind : {test::FaultyDisk::kTakesNothing, test::FaultyDisk::kFails}) {
      test::FaultyDisk disk;
      disk.kind = kind;
      testing::internal::CaptureStderr();
      EXPECT_EQ(run_export_command(options, disk.function()), 1);
      testing::internal::GetCapturedStderr();
      std::ifstream in("out", std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own mbox\n");
      EXPECT_EQ(count_files("."), 3u);  // RECMAIL.FIL, LOG.FIL, out: nothing left beside them
    }
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_export_command(options), 0);
    testing::internal::GetCapturedStderr();
    std::ifstream in("out", std::ios::binary);
    std::string now(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(now.find("the user's own"), std::string::npos);
    EXPECT_NE(now.find(options[0] == "--log" ? "ATZ" : "From "), std::string::npos);
    EXPECT_EQ(count_files("."), 3u);
    EXPECT_EQ(
        std::filesystem::status("out").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write | std::filesystem::perms::group_read);
    std::filesystem::remove("out");
  }
  // A file that cannot be read leaves the mbox of that name as it was too.
  write("out", "the user's own mbox\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_export_command({"-o", "out", "RECMAIL.FIL", "MISSING.FIL"}), 1);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("out left as it was"), std::string::npos) << said;
  std::ifstream in("out", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's own mbox\n");
  EXPECT_EQ(count_files("."), 3u);
}

// A FIFO given as a mail file, as the log or as the mail register is
// refused with the reason at once: nothing waits for a writer to come.
TEST_F(ExportCommand, AFifoAsInputOrRegisterIsRefusedNotWaitedOn) {
  write("RECMAIL.FIL", received("A", "PMK00002", "94/07/01", "one", "1\r\n"));
  ASSERT_EQ(mkfifo("PIPE.FIL", 0600), 0);
  const std::vector<std::string> forms[] = {
      {"-o", "out.mbox", "PIPE.FIL"},
      {"--format=maildir", "-o", "md", "PIPE.FIL"},
      {"--log", "-o", "log.txt", "PIPE.FIL"},
  };
  for (const auto& options : forms) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_export_command(options), 1);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("PIPE.FIL: not a regular file"), std::string::npos) << said;
  }
  ASSERT_EQ(mkfifo("MAILDIR.FIL", 0600), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_export_command({"-o", "reg.mbox", "RECMAIL.FIL"}), 1);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("MAILDIR.FIL: not a regular file"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists("reg.mbox"));
  // With the kind given, the register is not read at all.
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_export_command({"--kind=R", "-o", "reg.mbox", "RECMAIL.FIL"}), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::filesystem::exists("reg.mbox"));
}

// An output in a directory that is not there is refused with the name of
// that directory, and nothing is created on the way.
TEST_F(ExportCommand, AnOutputInADirectoryThatIsNotThereIsNamed) {
  write("RECMAIL.FIL", received("A", "PMK00002", "94/07/01", "one", "1\r\n"));
  const std::vector<std::string> forms[] = {{"-o", "no/such/out.mbox", "RECMAIL.FIL"},
                                            {"--format=maildir", "-o", "no/such/md", "RECMAIL.FIL"},
                                            {"--format=maildir", "-o", "no/such/md/", "RECMAIL.FIL"},
                                            {"--log", "-o", "no/such/log.txt", "RECMAIL.FIL"}};
  for (const auto& options : forms) {
    SCOPED_TRACE(options[options.size() - 2]);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_export_command(options), 1);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(": no directory no/such/ ("), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists("no"));
  }
}

TEST_F(ExportCommand, BadUsageAndMissingFiles) {
  EXPECT_EQ(run_export_command({}), 2);
  EXPECT_EQ(run_export_command({"--format=pst", "X"}), 2);
  EXPECT_EQ(run_export_command({"--format=maildir", "X"}), 2);  // no -o
  EXPECT_EQ(run_export_command({"--charset=latin1", "X"}), 2);
  EXPECT_EQ(run_export_command({"--bogus", "X"}), 2);
  EXPECT_EQ(run_export_command({"--domain=a b", "X"}), 2);
  EXPECT_EQ(run_export_command({"--domain=x.jp>", "X"}), 2);
  EXPECT_EQ(run_export_command({"--from=me, you@x.jp", "X"}), 2);
  EXPECT_EQ(run_export_command({"--from=Me <me>", "X"}), 2);
  EXPECT_EQ(run_export_command({"-o", "x.mbox", "MISSING.FIL"}), 1);
  // Reading never creates what it reads, nor the register.
  EXPECT_FALSE(std::filesystem::exists("MISSING.FIL"));
  EXPECT_FALSE(std::filesystem::exists("MAILDIR.FIL"));
}

}  // namespace
}  // namespace pmk
