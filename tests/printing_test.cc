// Printing: what TMP.FIL holds for each kind of printout, how
// print_text_file cuts it into lines for the printer, the printers behind
// the printer setting (raw bytes, a PDF file read back with pdftotext), and
// a printer that cannot be reached.
#include "mail/printing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "directory/mail_index.h"
#include "faulty_disk.h"
#include "harness.h"
#include "mail/platform/printer.h"
#include "message_spy.h"
#include "printing_tools.h"
#include "shell/files.h"
#include "ui/platform/sjis.h"

namespace pmk {
namespace {

using test::Harness;
using test::MessageSpy;
using test::read_file;
using test::write_file;

// A printer that keeps the lines it is given.
class RecordingPrinter final : public Printer {
 public:
  int open_error = 0;
  int open_job() override {
    ++jobs;
    if (open_error) return open_error;
    open = true;
    lines.clear();
    return 0;
  }
  int write_line(std::string_view line) override {
    EXPECT_TRUE(open) << "a line written outside a job";
    if (static_cast<int>(lines.size()) + 1 == write_error_at) return kErrDeviceTimeout;
    lines.emplace_back(line);
    return 0;
  }
  int close_job() override {
    open = false;
    ++closed;
    return 0;
  }
  void cancel_job() override {
    open = false;
    ++cancelled;
  }
  int write_error_at = 0;  // the line whose writing fails (from 1), 0 for none
  bool open = false;
  int jobs = 0, closed = 0, cancelled = 0;
  std::vector<std::string> lines;
};

// A harness whose printer records, and whose message boxes are noted.
struct Printing {
  Harness h;
  MessageSpy spy{h.front, h.ctx.screen};
  RecordingPrinter printer;
  Printing() {
    h.ctx.platform.front = &spy;
    h.ctx.platform.printer = &printer;
  }
  // The printed lines as UTF-8.
  std::vector<std::string> printed() const {
    std::vector<std::string> out;
    for (const std::string& l : printer.lines) out.push_back(to_utf8(l));
    return out;
  }
};

DisplayLines body_of(std::initializer_list<std::string_view> utf8_lines) {
  DisplayLines body;
  size_t k = 1;
  for (std::string_view l : utf8_lines) body[k++] = to_sjis(l);
  return body;
}

MailIndexEntry entry(std::string_view user_id, std::string_view name, std::string_view date, std::string_view title) {
  MailIndexEntry e = blank_mail_index_entry();
  e.user_id = to_sjis(user_id);
  e.name = to_sjis(name);
  e.date = to_sjis(date);
  e.title = to_sjis(title);
  return e;
}

const std::string kEnd = "\x03";

struct EditedMailCase {
  const char* what;
  std::string destination, subject;
  DisplayLines body;
  std::string want_file;                // TMP.FIL, UTF-8
  std::vector<std::string> want_lines;  // what the printer receives, UTF-8
};

TEST(PrintEditedMail, WritesTheFormAndTheNonEmptyBodyLines) {
  std::string blank45(45, ' '), blank40(40, ' '), blank72(72, ' ');
  DisplayLines fresh;
  fresh[1] = blank72;
  for (size_t k = 2; k < fresh.size(); ++k) fresh[k] = kEnd;
  DisplayLines loaded = body_of({"Hello.", "", "See you.", "Added in the editor", "\x03", "stale text after the mark"});
  DisplayLines full;
  for (size_t k = 1; k < full.size(); ++k) full[k] = "line " + std::to_string(k);
  const EditedMailCase cases[] = {
      {"a new mail whose body is one blank line: the destination, an empty line, the subject, an empty line",
       blank45,
       blank40,
       fresh,
       "宛先：" + blank45 + "\r\n\n題名：" + blank40 + "\r\n\n",
       {"宛先：" + blank45, "\n題名：" + blank40, "\n"}},
      {"lines added to a loaded mail print too; empty lines and whatever follows the end mark do not",
       "PMK00002 山田",
       "お知らせ",
       loaded,
       "宛先：PMK00002 山田\r\n\n題名：お知らせ\r\n\nHello.\r\nSee you.\r\nAdded in the editor\r\n",
       {"宛先：PMK00002 山田", "\n題名：お知らせ", "\nHello.", "See you.", "Added in the editor"}},
  };
  for (const EditedMailCase& c : cases) {
    Printing p;
    ASSERT_TRUE(p.h.run([&] { print_edited_mail(p.h.ctx, to_sjis(c.destination), to_sjis(c.subject), c.body); }));
    EXPECT_EQ(to_utf8(read_file("TMP.FIL")), c.want_file) << c.what;
    EXPECT_EQ(p.printed(), c.want_lines) << c.what;
    EXPECT_TRUE(p.spy.shown.empty()) << c.what;
  }
  // A body of 300 lines without an end mark ends at the last slot.
  Printing p;
  ASSERT_TRUE(p.h.run([&] { print_edited_mail(p.h.ctx, "PMK00002", "S", full); }));
  ASSERT_EQ(p.printer.lines.size(), 2u + 300u);
  EXPECT_EQ(p.printer.lines.back(), "line 300");
}

TEST(PrintDisplayLines, JoinsTheWrappedPiecesOfAReceivedMailsLine) {
  Printing p;
  // A received mail with a line of 100 bytes, read by the viewer's loader.
  std::string long_line;
  for (int i = 0; i < 50; ++i) long_line += SJ("あ");
  std::string mail = "#R header\r\n" + SJ("題名：長い行") + "\r\n\r\n" + long_line + "\r\nlast line\r\n";
  write_file("RECMAIL.FIL", mail + "\x03" + "the next mail\r\n\x03");
  DisplayLines lines;
  int count = load_mail_text(p.h.ctx, "RECMAIL.FIL", 1, lines);
  ASSERT_EQ(count, 7);  // the 100-byte line is two display lines; the mail ends with an empty line
  ASSERT_EQ(lines[4].size(), 80u);
  ASSERT_TRUE(p.h.run([&] { print_display_lines(p.h.ctx, lines, count); }));
  // The display lines keep the CR of each line end, not the LF.
  std::string without_lf;
  for (char c : mail)
    if (c != '\n') without_lf += c;
  EXPECT_EQ(read_file("TMP.FIL"), without_lf);
  std::vector<std::string> want = {"#R header", "題名：長い行", "", to_utf8(long_line), "last line"};
  EXPECT_EQ(p.printed(), want);

  // Only lines 1 to the count are printed.
  ASSERT_TRUE(p.h.run([&] { print_display_lines(p.h.ctx, lines, 2); }));
  EXPECT_EQ(p.printed(), (std::vector<std::string>{"#R header", "題名：長い行"}));
  ASSERT_TRUE(p.h.run([&] { print_display_lines(p.h.ctx, lines, 0); }));
  EXPECT_TRUE(p.printed().empty());
  EXPECT_EQ(read_file("TMP.FIL"), "");
}

TEST(PrintMailList, FiveMailsPrintNineLinesInTheListsOrder) {
  std::vector<MailIndexEntry> list = {
      entry("PMK00005", "鈴木一郎", "96-03-31", "五通目"),
      entry("PMK00002", "山田花子", "96-03-02", "Re: 会議の件"),
      entry("PMK00003", "", "96-02-28", "題名が四十バイトちょうどになるまで長いタイトルです"),
      entry("PMK00001", "Taro", "96-01-15", "Hello"),
      entry("PMK00004", "佐藤", "95-12-24", ""),
  };
  std::string sep(75, '-');
  struct Case {
    char kind;
    const char* title;
  };
  for (Case c : {Case{'S', "送信先名"}, Case{'R', "発信者名"}}) {
    Printing p;  // the virtual clock's today is 1996-04-01
    ASSERT_TRUE(p.h.run([&] { print_mail_list(p.h.ctx, "SNDMAIL.FIL", list, c.kind); }));
    std::vector<std::string> want = {
        "  メールファイル名 :  SNDMAIL.FIL          日付 :  1996-04-01",
        sep,
        std::string("  User-ID  ") + c.title + "          日  付    タイトル",
        sep,
    };
    for (const MailIndexEntry& e : list) {
      want.push_back(to_utf8(" " + std::string(e.user_id.view()) + "  " + std::string(e.name.view()) + "  " +
                             std::string(e.date.view()) + "  " + std::string(e.title.view())));
    }
    ASSERT_EQ(want.size(), 9u);
    EXPECT_EQ(want[6], " PMK00003                    96-02-28  題名が四十バイトちょうどになるまで長いタ");
    EXPECT_EQ(p.printed(), want) << c.kind;
    std::string file;
    for (const std::string& l : want) file += l + "\r\n";
    EXPECT_EQ(to_utf8(read_file("TMP.FIL")), file) << c.kind;
  }
}

TEST(PrintTextFile, CutsLinesAtCarriageReturns) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> want;
  };
  std::string big(65535, 'x');
  const Case cases[] = {
      {"CR LF ends a line", "a\r\nb\r\n", {"a", "b"}},
      {"a CR alone ends a line", "a\rb\r", {"a", "b"}},
      {"a lone LF belongs to the line", "a\nb\r\n", {"a\nb"}},
      {"an LF after CR LF begins the next line", "a\r\n\nb\r\n", {"a", "\nb"}},
      {"CR CR LF: an empty line", "a\r\r\nb", {"a", "", "b"}},
      {"bytes after the last CR make the last line", "a\r\nend", {"a", "end"}},
      {"an empty file prints nothing", "", {}},
      {"Shift-JIS bytes pass unchanged", SJ("表示\r\n"), {SJ("表示")}},
      {"CR LF across a block boundary", big + "\r\nb\r\n", {big, "b"}},
      {"CR at the end of a block, a lone LF after it", big + "a\r\n", {big + "a"}},
  };
  for (const Case& c : cases) {
    Printing p;
    write_file("TMP.FIL", c.file);
    ASSERT_TRUE(p.h.run([&] { print_text_file(p.h.ctx, "TMP.FIL"); }));
    EXPECT_EQ(p.printer.lines, c.want) << c.what;
    EXPECT_FALSE(p.printer.open) << c.what;
  }
}

TEST(Printing, TmpFilNeverHoldsAnEarlierPrintout) {
  Printing p;
  std::vector<MailIndexEntry> list(40, entry("PMK00001", "Taro", "96-01-15", "a long list"));
  ASSERT_TRUE(p.h.run([&] { print_mail_list(p.h.ctx, "RECMAIL.FIL", list, 'R'); }));
  ASSERT_GT(read_file("TMP.FIL").size(), 3000u);
  DisplayLines short_mail = body_of({"one\r"});
  ASSERT_TRUE(p.h.run([&] { print_display_lines(p.h.ctx, short_mail, 1); }));
  EXPECT_EQ(read_file("TMP.FIL"), "one\r");
  EXPECT_EQ(p.printed(), (std::vector<std::string>{"one"}));
}

TEST(Printing, APrinterThatCannotBeReachedIsReportedAndTheProgramGoesOn) {
  Printing p;
  p.printer.open_error = kErrDeviceTimeout;
  p.h.keys({"RET"});
  DisplayLines lines = body_of({"text\r"});
  ASSERT_TRUE(p.h.run([&] { print_display_lines(p.h.ctx, lines, 1); }));
  EXPECT_FALSE(p.h.ended());
  EXPECT_EQ(p.spy.shown, std::vector<int>{91});
  EXPECT_EQ(p.h.ctx.last_error, kErrDeviceTimeout);
  EXPECT_EQ(read_file("TMP.FIL"), "text\r");  // TMP.FIL is written before the printer is opened

  // The next printout, with the printer back, prints as usual.
  p.printer.open_error = 0;
  ASSERT_TRUE(p.h.run([&] { print_display_lines(p.h.ctx, lines, 1); }));
  EXPECT_EQ(p.printed(), std::vector<std::string>{"text"});
  EXPECT_EQ(p.spy.shown.size(), 1u);
}

TEST(Printing, APrinterThatFailsHalfWayIsReportedOnceAndTheJobDropped) {
  Printing p;
  p.printer.write_error_at = 2;
  p.h.keys({"RET"});
  DisplayLines lines = body_of({"one\r", "two\r", "three\r"});
  ASSERT_TRUE(p.h.run([&] { print_display_lines(p.h.ctx, lines, 3); }));
  EXPECT_FALSE(p.h.ended());
  EXPECT_EQ(p.spy.shown, std::vector<int>{91});
  EXPECT_EQ(p.printed(), std::vector<std::string>{"one"});
  EXPECT_EQ(p.printer.cancelled, 1);
  EXPECT_EQ(p.printer.closed, 0);
}

TEST(Printing, ATmpFilThatCannotBeWrittenIsReportedAndNothingIsPrinted) {
  Printing p;
  p.h.keys({"RET"});
  std::filesystem::create_directory("TMP.FIL");  // a directory in its place
  DisplayLines lines = body_of({"text\r"});
  ASSERT_TRUE(p.h.run([&] { print_display_lines(p.h.ctx, lines, 1); }));
  EXPECT_FALSE(p.h.ended());
  EXPECT_EQ(p.spy.shown, std::vector<int>{8});
  EXPECT_EQ(p.printer.jobs, 0);

  // print_text_file on a missing file: message 3, no line printed.
  p.h.keys({"RET"});
  ASSERT_TRUE(p.h.run([&] { print_text_file(p.h.ctx, "NOFILE.FIL"); }));
  EXPECT_EQ(p.spy.shown, (std::vector<int>{8, 3}));
  EXPECT_TRUE(p.printer.lines.empty());
  EXPECT_FALSE(p.printer.open);
}

// The printers behind the setting.

TEST(PrinterSetting, SettingsThatAreNotUnderstoodAreRefused) {
  VirtualClock clock;
  for (const char* spec : {"lpt1", "raw", "raw:", "pdf:", "cups:", "file:/tmp/x"}) {
    std::string error;
    EXPECT_EQ(open_printer(spec, Paper::a4, clock, error), nullptr) << spec;
    EXPECT_FALSE(error.empty()) << spec;
  }
  std::string error;
  EXPECT_NE(open_printer("raw:/dev/null", Paper::a4, clock, error), nullptr) << error;
}

TEST(PrinterSetting, TimePatternsInFileNames) {
  LocalTime t{1996, 4, 1, 9, 5, 7};
  EXPECT_EQ(expand_time_pattern("print-%Y%m%d-%H%M%S.pdf", t), "print-19960401-090507.pdf");
  EXPECT_EQ(expand_time_pattern("100%%-%x.pdf", t), "100%-%x.pdf");
  EXPECT_EQ(expand_time_pattern("out.pdf%", t), "out.pdf%");
}

TEST(RawPrinter, AppendsTheLinesExactlyWithCrLf) {
  Printing p;
  std::string error;
  auto raw = open_printer("raw:printer.out", Paper::a4, p.h.clock, error);
  ASSERT_NE(raw, nullptr) << error;
  p.h.ctx.platform.printer = raw.get();
  write_file("printer.out", "earlier\r\n");
  DisplayLines mail =
      body_of({"宛先\r", "a line of 80 bytes.......................................................end", "!\r", "\r"});
  ASSERT_TRUE(p.h.run([&] { print_display_lines(p.h.ctx, mail, 4); }));
  ASSERT_TRUE(p.h.run([&] { print_edited_mail(p.h.ctx, "PMK00002", SJ("件名"), body_of({"x", "\x03"})); }));
  EXPECT_EQ(read_file("printer.out"),
            "earlier\r\n" + SJ("宛先") +
                "\r\na line of 80 bytes.......................................................end!\r\n\r\n" +
                SJ("宛先：") + "PMK00002\r\n\n" + SJ("題名：件名") + "\r\n\nx\r\n");
  EXPECT_TRUE(p.spy.shown.empty());

  // A device that is not there: the message box, and the program goes on.
  auto gone = open_printer("raw:no-such-directory/lp0", Paper::a4, p.h.clock, error);
  p.h.ctx.platform.printer = gone.get();
  p.h.keys({"RET"});
  ASSERT_TRUE(p.h.run([&] { print_display_lines(p.h.ctx, mail, 1); }));
  EXPECT_FALSE(p.h.ended());
  EXPECT_EQ(p.spy.shown, std::vector<int>{36});
  EXPECT_NE(gone->failure().find("no-such-directory/lp0"), std::string::npos) << gone->failure();
  // A device that is not there is a printer that does not answer; no file
  // is made in its place.
  auto unplugged = open_printer("raw:/dev/posmikan-test-lp9", Paper::a4, p.h.clock, error);
  p.h.ctx.platform.printer = unplugged.get();
  p.h.keys({"RET"});
  ASSERT_TRUE(p.h.run([&] { print_display_lines(p.h.ctx, mail, 1); }));
  EXPECT_EQ(p.spy.shown, (std::vector<int>{36, 91}));
  EXPECT_FALSE(std::filesystem::exists("/dev/posmikan-test-lp9"));
}

TEST(RawPrinter, APrinterThatTakesNothingOrGoesAwayIsAPrinterNotReady) {
  Printing p;
  ASSERT_EQ(::mkfifo("lp", 0600), 0);
  DisplayLines lines;
  lines[1] = "text\r";

  // No reader: the open fails at once.
  auto printer = open_raw_printer("lp", 0.05);
  p.h.ctx.platform.printer = printer.get();
  p.h.keys({"RET"});
  ASSERT_TRUE(p.h.run([&] { print_display_lines(p.h.ctx, lines, 1); }));
  EXPECT_EQ(p.spy.shown, std::vector<int>{91});

  // A reader that reads nothing: the printer gives up after its time-out.
  int reader = ::open("lp", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::string many;
  for (int k = 0; k < 1000; ++k) many += std::string(78, 'x') + "\r\n";  // more than a pipe holds
  write_file("TMP.FIL", many);
  p.h.keys({"RET"});
  ASSERT_TRUE(p.h.run([&] { print_text_file(p.h.ctx, "TMP.FIL"); }));
  EXPECT_EQ(p.spy.shown, (std::vector<int>{91, 91}));
  EXPECT_NE(printer->failure().find("timed out"), std::string::npos) << printer->failure();

  // The reader goes away in the middle: no SIGPIPE, a printer not ready.
  ASSERT_EQ(printer->open_job(), 0);
  ::close(reader);
  EXPECT_EQ(printer->write_line("x"), kErrDeviceTimeout);
  printer->cancel_job();
  EXPECT_FALSE(p.h.ended());
}

// PDF printouts, read back with pdftotext.

class PdfPrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!pdf_supported()) GTEST_SKIP() << "this build typesets no PDF (Pango or cairo missing)";
    if (!test::have_program("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
  }
};

// The column of a word on the printer's grid, measured from a reference
// word that starts in column `ref_column` and spans `ref_columns` columns.
double column_of(const test::PdfWord& w, const test::PdfWord& ref, int ref_column, int ref_columns) {
  double cell = (ref.x_max - ref.x_min) / ref_columns;
  return (w.x_min - ref.x_min) / cell + ref_column;
}

const test::PdfWord* find_word(const std::vector<test::PdfWord>& words, std::string_view text, int nth = 1) {
  for (const test::PdfWord& w : words)
    if (w.text == text && --nth == 0) return &w;
  return nullptr;
}

TEST_F(PdfPrinterTest, AMailAndAListAsRealTextInAJapaneseMonospacedFont) {
  Printing p;  // the virtual clock stands at 1996-04-01 10:00:00
  std::string error;
  auto pdf = open_printer("pdf:print-%Y%m%d-%H%M%S.pdf", Paper::a4, p.h.clock, error);
  ASSERT_NE(pdf, nullptr) << error;
  p.h.ctx.platform.printer = pdf.get();
  DisplayLines body = body_of({"山田さん、こんにちは。", "", "会議は４月３日（水）１０時からです。", "\x03"});
  ASSERT_TRUE(p.h.run([&] { print_edited_mail(p.h.ctx, SJ("PMK00002 山田花子"), SJ("会議の件"), body); }));
  std::vector<MailIndexEntry> list = {entry("PMK00002", "山田花子", "96-03-02", "Re: 会議の件"),
                                      entry("PMK00001", "Taro", "96-01-15", "Hello")};
  ASSERT_TRUE(p.h.run([&] { print_mail_list(p.h.ctx, "SNDMAIL.FIL", list, 'S'); }));
  std::vector<std::string> list_printed;  // TMP.FIL's lines
  std::string scratch = to_utf8(read_file("TMP.FIL"));
  for (size_t at = 0, end; (end = scratch.find("\r\n", at)) != std::string::npos; at = end + 2)
    list_printed.push_back(scratch.substr(at, end - at));
  ASSERT_EQ(list_printed.size(), 6u);
  EXPECT_TRUE(p.spy.shown.empty());

  // The second printout in the same second does not replace the first.
  const std::string mail_pdf = "print-19960401-100000.pdf", list_pdf = "print-19960401-100000-2.pdf";
  EXPECT_EQ(test::pdf_pages(mail_pdf), 1);
  EXPECT_EQ(test::pdf_lines(mail_pdf),
            (std::vector<std::string>{"宛先：PMK00002 山田花子", "", "題名：会議の件", "", "山田さん、こんにちは。",
                                      "会議は４月３日（水）１０時からです。"}));
  EXPECT_EQ(test::pdf_lines(list_pdf), test::collapse_blanks(list_printed));

  // The font is the monospaced Japanese one fontconfig names.
  std::string family = test::run_program("fc-match -f '%{family[0]}' monospace:lang=ja");
  std::string fonts = test::run_program("pdffonts '" + mail_pdf + "'");
  EXPECT_NE(fonts.find("+" + family), std::string::npos) << fonts;

  // Every field of the list stands in its column.
  std::vector<test::PdfWord> words = test::pdf_words(list_pdf);
  const test::PdfWord* separator = find_word(words, std::string(75, '-'));
  ASSERT_NE(separator, nullptr);
  struct Place {
    const char* word;
    int nth;
    int column;  // from 0
  };
  for (Place w :
       {Place{"SNDMAIL.FIL", 1, 22}, Place{"1996-04-01", 1, 51}, Place{"User-ID", 1, 2}, Place{"送信先名", 1, 11},
        Place{"タイトル", 1, 39}, Place{"PMK00002", 1, 1}, Place{"山田花子", 1, 11}, Place{"96-03-02", 1, 29},
        Place{"Re:", 1, 39}, Place{"会議の件", 1, 43}, Place{"Taro", 1, 11}, Place{"Hello", 1, 39}}) {
    const test::PdfWord* found = find_word(words, w.word, w.nth);
    ASSERT_NE(found, nullptr) << w.word;
    EXPECT_NEAR(column_of(*found, *separator, 0, 75), w.column, 0.01) << w.word;
  }
}

TEST_F(PdfPrinterTest, ColumnsLineWrapsAndPageBreaksAreThePrintersOwn) {
  Printing p;
  std::string error;
  auto pdf = open_printer("pdf:out.pdf", Paper::a4, p.h.clock, error);
  ASSERT_NE(pdf, nullptr) << error;
  p.h.ctx.platform.printer = pdf.get();

  // Full-width characters take two columns, half-width katakana one; 80
  // columns fit the page.
  DisplayLines grid = body_of({std::string(80, 'x') + "\r", "A あ ｱ B い ｶﾞ\r"});
  ASSERT_TRUE(p.h.run([&] { print_display_lines(p.h.ctx, grid, 2); }));
  std::vector<test::PdfWord> words = test::pdf_words("out.pdf");
  const test::PdfWord* ruler = find_word(words, std::string(80, 'x'));
  ASSERT_NE(ruler, nullptr);
  EXPECT_GT(ruler->x_min, 0);
  EXPECT_LT(ruler->x_max, page_size(Paper::a4).width);
  EXPECT_NEAR(ruler->x_min + ruler->x_max, page_size(Paper::a4).width, 0.01) << "the 80 columns are centred";
  struct Place {
    const char* word;
    int column;
  };
  for (Place w : {Place{"A", 0}, Place{"あ", 2}, Place{"ｱ", 5}, Place{"B", 7}, Place{"い", 9}, Place{"ｶﾞ", 12}}) {
    const test::PdfWord* found = find_word(words, w.word);
    ASSERT_NE(found, nullptr) << w.word;
    EXPECT_NEAR(column_of(*found, *ruler, 0, 80), w.column, 0.01) << w.word;
  }

  // A line of 100 columns goes on on the next line after column 80; a
  // full-width character that would straddle column 80 starts the next line.
  std::string hundred;
  for (int i = 0; i < 10; ++i) hundred += std::string(9, static_cast<char>('a' + i)) + "|";
  std::string straddle = std::string(79, '-') + "字z";
  DisplayLines wrap = body_of({hundred + "\r", straddle + "\r"});
  ASSERT_TRUE(p.h.run([&] { print_display_lines(p.h.ctx, wrap, 2); }));
  EXPECT_EQ(test::pdf_lines("out.pdf"),
            (std::vector<std::string>{hundred.substr(0, 80), hundred.substr(80), std::string(79, '-'), "字z"}));

  // Page breaks where the page is full and nowhere else: 49 lines to an A4
  // page, 46 to a letter page.
  std::string bytes;
  for (int i = 1; i <= 120; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  write_file("TMP.FIL", bytes);
  ASSERT_TRUE(p.h.run([&] { print_text_file(p.h.ctx, "TMP.FIL"); }));
  EXPECT_EQ(test::pdf_pages("out.pdf"), 3);
  for (auto [page, first, last] : {std::tuple{1, 1, 49}, std::tuple{2, 50, 98}, std::tuple{3, 99, 120}}) {
    std::vector<std::string> lines = test::pdf_lines("out.pdf", page);
    ASSERT_EQ(lines.size(), static_cast<size_t>(last - first + 1)) << "page " << page;
    EXPECT_EQ(lines.front(), "line " + std::to_string(first));
    EXPECT_EQ(lines.back(), "line " + std::to_string(last));
  }
  auto letter = open_printer("pdf:letter.pdf", Paper::letter, p.h.clock, error);
  p.h.ctx.platform.printer = letter.get();
  ASSERT_TRUE(p.h.run([&] { print_text_file(p.h.ctx, "TMP.FIL"); }));
  EXPECT_EQ(test::pdf_lines("letter.pdf", 1).back(), "line 46");
  EXPECT_EQ(test::pdf_lines("letter.pdf", 2).front(), "line 47");
  EXPECT_NE(test::run_program("pdfinfo letter.pdf").find("612 x 792 pts"), std::string::npos);
  EXPECT_NE(test::run_program("pdfinfo out.pdf").find("595.276 x 841.89 pts (A4)"), std::string::npos);

  // Blank lines at the end of a printout make no page of their own.
  write_file("TMP.FIL", bytes.substr(0, bytes.find("line 50")) + "\r\n\r\n\r\n");
  p.h.ctx.platform.printer = pdf.get();
  ASSERT_TRUE(p.h.run([&] { print_text_file(p.h.ctx, "TMP.FIL"); }));
  EXPECT_EQ(test::pdf_pages("out.pdf"), 1);
  EXPECT_TRUE(p.spy.shown.empty());
}

// The PDF file is written through the disk the printer is given: in pieces
// it is the whole document; a write of 0 bytes is a full disk (61), a
// failing write its own error (72 for EIO), after that one write, with the
// file's name in the reason and no half file left behind.
TEST_F(PdfPrinterTest, AFullOrFailingDiskIsReportedAndLeavesNoFile) {
  struct Case {
    test::FaultyDisk::Kind kind;
    int error;
    int status;
    const char* reason;
  };
  const Case cases[] = {
      {test::FaultyDisk::kPieces, 0, 0, ""},
      {test::FaultyDisk::kTakesNothing, 0, kErrDiskFull, "No space left on device"},
      {test::FaultyDisk::kFails, EIO, kErrMedia, "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    Printing p;
    test::FaultyDisk disk;
    disk.kind = c.kind;
    disk.error = c.error;
    std::string error;
    auto pdf = open_printer("pdf:out.pdf", Paper::a4, p.h.clock, error, disk.function());
    ASSERT_NE(pdf, nullptr) << error;
    ASSERT_EQ(pdf->open_job(), 0) << pdf->failure();
    ASSERT_EQ(pdf->write_line("text"), 0) << pdf->failure();
    EXPECT_EQ(pdf->close_job(), c.status) << pdf->failure();
    if (c.kind == test::FaultyDisk::kPieces) {
      EXPECT_EQ(test::pdf_pages("out.pdf"), 1);
      EXPECT_GT(disk.calls, 2);
      continue;
    }
    EXPECT_EQ(disk.calls, 1);
    EXPECT_NE(pdf->failure().find("\"out.pdf\" cannot be written: " + std::string(c.reason)), std::string::npos)
        << pdf->failure();
    EXPECT_FALSE(std::filesystem::exists("out.pdf"));
  }
}

TEST_F(PdfPrinterTest, AnUnwritablePdfFileIsReported) {
  Printing p;
  std::string error;
  auto pdf = open_printer("pdf:no-such-directory/out.pdf", Paper::a4, p.h.clock, error);
  ASSERT_NE(pdf, nullptr) << error;
  p.h.ctx.platform.printer = pdf.get();
  p.h.keys({"RET"});
  DisplayLines lines = body_of({"text\r"});
  ASSERT_TRUE(p.h.run([&] { print_display_lines(p.h.ctx, lines, 1); }));
  EXPECT_FALSE(p.h.ended());
  EXPECT_EQ(p.spy.shown, std::vector<int>{36});
  EXPECT_NE(pdf->failure().find("no-such-directory/out.pdf"), std::string::npos) << pdf->failure();

  // A file that cannot be read (a directory): reported, and no PDF is made of
  // what was read before the error.
  auto file = open_printer("pdf:out.pdf", Paper::a4, p.h.clock, error);
  p.h.ctx.platform.printer = file.get();
  std::filesystem::create_directory("NOTAFILE");
  p.h.keys({"RET"});
  ASSERT_TRUE(p.h.run([&] { print_text_file(p.h.ctx, "NOTAFILE"); }));
  EXPECT_EQ(p.spy.shown, (std::vector<int>{36, 8}));
  EXPECT_FALSE(std::filesystem::exists("out.pdf"));
}

}  // namespace
}  // namespace pmk
