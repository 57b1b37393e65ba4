// The search command: the word matcher's folding (widths, case, kana,
// character boundaries, line breaks), the dates and the century rule, the
// scan of a file at every block size, and the command over files in a
// scratch directory (output formats, the register, hostile files, exit
// statuses).
#include "directory/search_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "directory/text_match.h"
#include "mail/mail_scan.h"
#include "ui/platform/sjis.h"

using namespace pmk;

namespace {

SearchWord word_of(const std::string& utf8) {
  SearchWord w;
  std::string error;
  EXPECT_TRUE(make_search_word(utf8, w, error)) << error;
  return w;
}

TEST(SearchMatch, WordsMatchAfterFoldingOnBothSides) {
  struct Case {
    const char* what;
    std::string text;  // Shift-JIS
    const char* word;  // UTF-8
    bool found;
  };
  const Case cases[] = {
      {"half-width kana finds full-width", to_sjis("新しいメールです"), "ﾒｰﾙ", true},
      {"full-width kana finds half-width", to_sjis("ﾒｰﾙ送信"), "メール", true},
      {"full-width letters and case", to_sjis("ＮＩＦＴＹ－Ｓｅｒｖｅ"), "nifty", true},
      {"ASCII finds full-width", to_sjis("nifty"), "ＮＩＦＴＹ", true},
      {"mixed case", to_sjis("NiFtY"), "nIfTy", true},
      {"full-width digits", to_sjis("１０時から"), "10時", true},
      {"half-width digits for a full-width word", to_sjis("10時から"), "１０時", true},
      {"voiced half-width kana compose", to_sjis("ﾊﾟｿｺﾝ通信ｶﾞｲﾄﾞ"), "パソコン", true},
      {"a composed word in half-width text", to_sjis("ｶﾞｲﾄﾞ"), "ガイド", true},
      {"a composed kana is not its base", to_sjis("ｶﾞｲﾄﾞ"), "カイ", false},
      {"an enclosed sign holds its word", to_sjis("㈱ニフティ"), "(株)", true},
      {"Greek letters by case", to_sjis("ΑΒΓ"), "αβγ", true},
      {"a kanji word", to_sjis("来月の例会は"), "例会", true},
      {"not there", to_sjis("来月の例は"), "例会", false},
      {"a line break splits a word", to_sjis("例\r\n会"), "例会", false},
      {"trail byte and lead byte of two characters", "\x81\x8a\x83\x41", "潟", false},
      {"the same bytes from a character start", "\x8a\x83\x41", "潟", true},
      {"a trail byte is no ASCII letter", to_sjis("ア"), "a", false},
      {"a trail byte is no backslash", to_sjis("表示"), "\\", false},
      {"bytes that are no character", "\x80\xa0\xfd" + to_sjis("例会"), "例会", true},
      {"a lone lead byte takes the word's first byte", "\x83" + to_sjis("例会"), "例会", false},
  };
  for (const Case& c : cases) {
    SearchWord w = word_of(c.word);
    EXPECT_EQ(text_has_word(c.text, w), c.found) << c.what;
  }
}

TEST(SearchMatch, AnchorsAreTheBytesOfCharactersWithOneSpelling) {
  EXPECT_EQ(word_of("例会").anchor, to_sjis("例会"));
  EXPECT_EQ(word_of("ﾒｰﾙの例会").anchor, to_sjis("の例会"));
  EXPECT_EQ(word_of("nifty").anchor, "");   // every letter has a full-width twin
  EXPECT_EQ(word_of("メール").anchor, "");  // ﾒｰﾙ
  EXPECT_EQ(word_of("ガ").anchor, "");      // ｶﾞ
  SearchWord w;
  std::string error;
  EXPECT_FALSE(make_search_word("é", w, error));
  EXPECT_FALSE(make_search_word("", w, error));
}

// The spellings a line is searched for before it is folded: each folds to
// the word, none begins with a sound mark.
TEST(SearchMatch, SpellingsFoldToTheWord) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"メール", {to_sjis("メール"), to_sjis("ﾒｰﾙ")}},
      {"nifty", {"nifty", "NIFTY", to_sjis("ＮＩＦＴＹ")}},
      {"ＮＩＦＴＹ", {to_sjis("ＮＩＦＴＹ"), "nifty", "NIFTY"}},
      {"パソコン", {to_sjis("パソコン"), to_sjis("ﾊﾟｿｺﾝ")}},
      {"ﾞ", {}},
  };
  for (const auto& [text, expected] : cases) {
    SearchWord w = word_of(text);
    EXPECT_EQ(w.spellings, expected) << text;
    for (const std::string& s : w.spellings) {
      std::string folded;
      fold_sjis(s, folded);
      EXPECT_EQ(folded, w.folded) << text;
    }
  }
}

TEST(SearchMatch, PiecesEndAtCharacterStarts) {
  EXPECT_EQ(whole_characters(""), 0u);
  EXPECT_EQ(whole_characters("ab"), 2u);
  EXPECT_EQ(whole_characters("a\x83"), 1u);     // a lead waits for its trail
  EXPECT_EQ(whole_characters("\x83\x41"), 2u);  // ア
  EXPECT_EQ(whole_characters("\x83\x83\x83"), 2u);
  EXPECT_EQ(whole_characters("\x83\x83\x83\x83"), 4u);
  EXPECT_EQ(whole_characters("\xb1\x83"), 1u);  // ｱ and a lead
}

TEST(SearchMatch, AMatchAcrossPiecesIsFound) {
  SearchWord w = word_of("ﾒｰﾙ例会");
  std::string text = std::string(5000, 'x') + to_sjis("メール例会");
  for (size_t cut = 4990; cut < text.size(); ++cut) {
    FoldedMatcher m;
    start_matcher(m, w);
    std::string_view v(text);
    size_t first = whole_characters(v.substr(0, cut));
    feed_matcher(m, v.substr(0, first));
    EXPECT_TRUE(feed_matcher(m, v.substr(first))) << cut;
  }
}

TEST(SearchDates, OptionsAndHeadersWithTheCenturyRule) {
  const std::pair<const char*, int> options[] = {
      {"940701", 19940701},
      {"800101", 19800101},
      {"791231", 20791231},
      {"000105", 20000105},
      {"1994-07-01", 19940701},
      {"2001-12-31", 20011231},
      {"941301", 0},
      {"940700", 0},
      {"94070", 0},
      {"1994/07/01", 0},
      {"", 0},
      {"９４０７０１", 0},
  };
  for (const auto& [text, date] : options) EXPECT_EQ(parse_search_date(text), date) << text;
  EXPECT_EQ(received_mail_date("94/07/01"), 19940701);
  EXPECT_EQ(received_mail_date("00-01-05"), 20000105);
  EXPECT_EQ(received_mail_date("  /  /  "), 0);
  EXPECT_EQ(received_mail_date("94/07"), 0);
}

// ---- Mail files

std::string received(const std::string& name, const std::string& id, const std::string& date, const std::string& time,
                     const std::string& title, const std::string& body) {
  return "    " + fit_width(to_sjis(name), 16) + "  " + fit_width(id, 8) + std::string(10, ' ') + date + " " + time +
         "\r\n" + "Subject : " + to_sjis(title) + "\r\n" + to_sjis(body);
}

std::string send(const std::string& stamp, const std::string& to, const std::string& subject, const std::string& body) {
  std::string m = "#S " + stamp + std::string(29, ' ') + "\r\n";
  if (!to.empty()) m += to_sjis("ＴＯ：" + to) + "\r\n";
  if (!subject.empty()) m += to_sjis("ＳＵＢ：" + subject) + "\r\n";
  return m + to_sjis(body);
}

std::string joined(const std::vector<std::string>& mails) {
  std::string out;
  for (size_t i = 0; i < mails.size(); ++i) out += (i ? "\x03" : "") + mails[i];
  return out;
}

const std::vector<std::string>& received_mails() {
  static const std::vector<std::string> mails = {
      received("山田太郎", "PMK00001", "94/07/01", "10:20", "例会のお知らせ", "今月の例会は１０時からです。\r\n"),
      received("鈴木花子", "PMK00002", "99/12/31", "23:59", "NIFTYの話", "ＮＩＦＴＹ-Serveのﾒｰﾙです\r\n"),
      "#D " + received("x", "PMK00003", "95/01/01", "00:00", "例会(削除)", "例会\r\n").substr(3),
      received("佐藤", "PMK00003", "00/01/05", "08:00", "新年", "あけまして\r\n例\r\n会\r\n"),
      received("高橋", "PMK00004", "94/07/31", "09:00", "月末", "例会の会費\r\n"),
  };
  return mails;
}

const std::string& first_send_mail() {
  static const std::string mail = send("1999-05-0512:34:56", "PMK00001,PMK00009", "例会の出欠", "出席します。\r\n");
  return mail;
}

// Every block size gives the same mails as the default one.
TEST(SearchScan, SameMailsAtEveryBlockSize) {
  std::string file = joined(received_mails()) + "\x03" + received("長", "PMK00005", "95/02/02", "10:00", "長い", "") +
                     std::string(3000, 'z') + to_sjis("ﾒｰﾙ例会") + "\r\n";
  char path[] = "/tmp/pmk-search-scan-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
  for (const char* words : {"例会", "ﾒｰﾙ", "nifty", "会", "ｎ"}) {
    SearchQuery q;
    q.words.push_back(word_of(words));
    std::vector<int64_t> expected;
    for (size_t block : {size_t{1} << 18, size_t{16}, size_t{17}, size_t{31}, size_t{64}, size_t{1000}}) {
      FileWindow win;
      open_descriptor_window(win, fd, static_cast<int64_t>(file.size()), block);
      std::vector<FoundMail> found;
      size_t count = 0;
      search_mail_file(win, 'R', 0, q, &found, count);
      std::vector<int64_t> starts;
      for (const FoundMail& f : found) starts.push_back(f.start);
      if (block == size_t{1} << 18)
        expected = starts;
      else
        EXPECT_EQ(starts, expected) << words << " block " << block;
      EXPECT_EQ(count, found.size());
    }
    EXPECT_FALSE(expected.empty()) << words;
  }
  close(fd);
  unlink(path);
}

// A word in the last bytes of the file, with no line end after it.
TEST(SearchScan, AWordAtTheVeryEndIsFound) {
  for (const char* word : {"a", "例会", "ﾒｰﾙ", "nifty", "ＮＩＦＴＹ"}) {
    std::string file = received("x", "PMK00001", "94/07/01", "10:00", "t", "") + to_sjis(word);
    char path[] = "/tmp/pmk-search-end-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    SearchQuery q;
    q.words.push_back(word_of(word));
    FileWindow win;
    open_descriptor_window(win, fd, static_cast<int64_t>(file.size()));
    size_t count = 0;
    search_mail_file(win, 'R', 0, q, nullptr, count);
    EXPECT_EQ(count, 1u) << word;
    close(fd);
    unlink(path);
  }
}

// The mails a search of the bytes finds, as positions, at one block size;
// with count_only the way of a count (no fields, the line of the place first).
std::vector<int64_t> search_bytes(const std::string& file, char kind, const SearchWord& word, size_t block,
                                  bool count_only) {
  char path[] = "/tmp/pmk-search-bytes-XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
  SearchQuery q;
  q.words.push_back(word);
  FileWindow win;
  open_descriptor_window(win, fd, static_cast<int64_t>(file.size()), block);
  std::vector<FoundMail> found;
  size_t count = 0;
  search_mail_file(win, kind, 0, q, count_only ? nullptr : &found, count);
  close(fd);
  unlink(path);
  std::vector<int64_t> starts;
  for (const FoundMail& f : found) starts.push_back(f.start);
  if (count_only) starts.assign(count, 0);
  return starts;
}

// The places where a prefilter could lose a match: mixed widths, sound
// marks after half-width and full-width kana, trail bytes that look like a
// letter or a half-width kana, a title read from its column.  Each text is
// put in a mail at the start of a file, between two others and at the very
// end of the file (no line end after it), the file read at many block
// sizes, so that every place falls on a block edge; the search finds the
// mail exactly when folding the text whole finds the word.
TEST(SearchScan, PrefiltersFindWhatFoldingFinds) {
  struct Case {
    const char* what;
    std::string text;  // Shift-JIS, a line of the mail's text
    const char* word;  // UTF-8
    bool found;
  };
  const Case cases[] = {
      {"half, full and half width in one word", to_sjis("件のﾒーﾙです"), "メール", true},
      {"full-width and ASCII letters in one word", to_sjis("ＮiＦtＹ-Serve"), "nifty", true},
      {"a squared word holds the key", to_sjis("百㍍走"), "メー", true},
      {"a squared word is not more than it holds", to_sjis("百㍍走"), "メール", false},
      {"a circled digit", to_sjis("①０号室"), "10", true},
      {"a half-width semi-voiced kana", to_sjis("ﾊﾟｿｺﾝ通信"), "パソコン", true},
      {"a half-width voiced kana", to_sjis("ﾊﾞｽ停"), "バス", true},
      {"a semi-voiced kana is not the voiced one", to_sjis("ﾊﾟｿｺﾝ"), "バ", false},
      {"a voiced kana is not its base", to_sjis("ﾊﾞｽ"), "ハ", false},
      {"a half-width mark after a full-width kana", "\x83\x4a\xde" + to_sjis("ｲﾄﾞ"), "ガイド", true},
      {"the word's own bytes before a sound mark", "\x83\x4a\xde", "カ", false},
      {"a trail byte that looks like a letter", to_sjis("越境"), "z", false},
      {"a letter after that trail byte", to_sjis("越zebra"), "ZEBRA", true},
      {"a trail byte that looks like a half-width kana", to_sjis("編集"), "ﾒ", false},
      {"a half-width kana after that trail byte", to_sjis("編集ﾒｰﾙ"), "メール", true},
      {"a lone lead byte before the key", "x\x83" + to_sjis("ﾒｰﾙ"), "メール", false},
  };
  const std::string filler = received("x", "PMK00009", "94/07/01", "10:00", "予定", "予定です。\r\n");
  const std::string sent_filler = send("1999-05-0512:34:56", "PMK00009", "予定", "予定です。\r\n");
  for (const Case& c : cases) {
    SearchWord w = word_of(c.word);
    EXPECT_TRUE(has_prefilter(w)) << c.what;
    EXPECT_EQ(folded_text_has_word(c.text, w), c.found) << c.what;
    EXPECT_EQ(text_has_word(c.text, w), c.found) << c.what;
    const std::string mail = received("y", "PMK00001", "94/07/01", "10:00", "t", "") + c.text;
    const std::string sent = send("1999-05-0512:34:56", "PMK00001", "t", "") + "\r\n" + c.text;
    const std::pair<std::string, char> files[] = {
        {mail + "\r\n\x03" + filler, 'R'},
        {filler + "\x03" + mail + "\r\n\x03" + filler, 'R'},
        {filler + "\x03" + filler + "\x03" + mail, 'R'},
        {sent + "\r\n\x03" + sent_filler, 'S'},
        {sent_filler + "\x03" + sent, 'S'},
    };
    for (const auto& [file, kind] : files) {
      for (size_t block = 16; block <= 48; block += block < 40 ? 1 : 8) {
        for (bool count_only : {false, true}) {
          EXPECT_EQ(search_bytes(file, kind, w, block, count_only).size(), c.found ? 1u : 0u)
              << c.what << " in " << kind << " file of " << file.size() << " bytes, block " << block
              << (count_only ? ", a count" : "");
        }
      }
    }
  }
}

// A received mail's title is read from its 11th column on, whatever the
// bytes before it; a send mail's destination is no part of its text.
TEST(SearchScan, TitlesAreReadFromTheirColumns) {
  const std::string title_after_lead = "    x                 PMK00001          94/07/01 10:00\r\nSubject :\x83" +
                                       to_sjis("ﾒｰﾙ") + "\r\n" + to_sjis("本文") + "\r\n";
  const std::string same_in_text =
      received("x", "PMK00001", "94/07/01", "10:00", "t", "") + "Subject :\x83" + to_sjis("ﾒｰﾙ") + "\r\n";
  const std::string in_destination = send("1999-05-0512:34:56", "ﾒｰﾙ", "t", "本文\r\n");
  SearchWord w = word_of("メール");
  for (size_t block : {size_t{16}, size_t{23}, size_t{1} << 18}) {
    for (bool count_only : {false, true}) {
      EXPECT_EQ(search_bytes(title_after_lead, 'R', w, block, count_only).size(), 1u) << block;
      EXPECT_EQ(search_bytes(same_in_text, 'R', w, block, count_only).size(), 0u) << block;
      EXPECT_EQ(search_bytes(in_destination, 'S', w, block, count_only).size(), 0u) << block;
    }
  }
}

// The command over files in a scratch directory.
class SearchCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pmk-search-XXXXXX";
    dir_ = mkdtemp(tmpl);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    write("RECMAIL.FIL", joined(received_mails()));
    write("SNDMAIL.FIL", joined({first_send_mail(), send("1994-07-0108:00:00", "", "", "宛先のないメール\r\n")}));
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  static void write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The output lines of a search written to a file, and its status.
  static std::vector<std::string> lines(std::vector<std::string> args, int& status) {
    args.push_back("-o");
    args.push_back("out.txt");
    status = run_search_command(args);
    std::vector<std::string> out;
    std::istringstream in(read("out.txt"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // "USERID@position" of the mails found, in their order, from the TSV.
  static std::vector<std::string> found(std::vector<std::string> args) {
    args.push_back("--format=tsv");
    int status = 0;
    std::vector<std::string> out;
    for (const std::string& line : lines(args, status)) {
      std::vector<std::string> fields;
      std::istringstream in(line);
      for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
      EXPECT_EQ(fields.size(), 8u) << line;
      if (fields.size() == 8) out.push_back(fields[3] + "@" + fields[7]);
    }
    return out;
  }
  std::string dir_;
  std::filesystem::path old_;
};

TEST_F(SearchCommand, ConditionsSelectAndOrderNewestFirst) {
  std::vector<std::string> r = {"1"};  // the positions of the received mails
  size_t at = 1;
  for (size_t i = 0; i + 1 < received_mails().size(); ++i) {
    at += received_mails()[i].size() + 1;
    r.push_back(std::to_string(at));
  }
  const std::string s2 = to_utf8(SJ("宛先なし")) + "@" + std::to_string(first_send_mail().size() + 2);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> found;
  };
  const Case cases[] = {
      // Every mail, newest first: 2000 after 1999 (the century rule).
      {{}, {"PMK00003@" + r[3], "PMK00002@" + r[1], "PMK00001@1", "PMK00004@" + r[4], "PMK00001@" + r[0], s2}},
      // A word in the title or the text; the deleted mail stays out; a word
      // split by a line break is not found.
      {{"--text=例会"}, {"PMK00001@1", "PMK00004@" + r[4], "PMK00001@" + r[0]}},
      {{"--text=例会", "--kind=R"}, {"PMK00004@" + r[4], "PMK00001@" + r[0]}},
      {{"--text=例会", "--include-deleted", "--kind=R"}, {"PMK00003@" + r[2], "PMK00004@" + r[4], "PMK00001@" + r[0]}},
      // Every word must occur, or any one with --any.
      {{"--text=例会 会費"}, {"PMK00004@" + r[4]}},
      {{"--text=会費", "--text=例会"}, {"PMK00004@" + r[4]}},
      {{"--text=会費　ﾒｰﾙ", "--any", "--kind=R"}, {"PMK00002@" + r[1], "PMK00004@" + r[4]}},
      {{"--text=nifty"}, {"PMK00002@" + r[1]}},
      {{"--text=１０時"}, {"PMK00001@" + r[0]}},
      // The placeholder of a send mail without subject is no title.
      {{"--text=題名なし"}, {}},
      // Senders and addressees.
      {{"--from=pmk00001"}, {"PMK00001@1", "PMK00001@" + r[0]}},
      {{"--from=PMK00009"}, {"PMK00001@1"}},
      {{"--from=PMK00002,PMK00004"}, {"PMK00002@" + r[1], "PMK00004@" + r[4]}},
      // Dates: both ends included.
      {{"--since=940701", "--until=940731", "--kind=R"}, {"PMK00004@" + r[4], "PMK00001@" + r[0]}},
      {{"--since=1994-07-02", "--until=1994-07-31", "--kind=R"}, {"PMK00004@" + r[4]}},
      {{"--since=991231"}, {"PMK00003@" + r[3], "PMK00002@" + r[1]}},
      {{"--until=991230", "--kind=S"}, {"PMK00001@1", s2}},
  };
  for (const Case& c : cases) EXPECT_EQ(found(c.args), c.found) << (c.args.empty() ? "" : c.args[0]);
}

TEST_F(SearchCommand, TextLinesAreAlignedByColumns) {
  int status = 0;
  std::vector<std::string> out = lines({"--kind=R", "--text=例会"}, status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(out.size(), 2u);
  // Name and title padded to 16 and 40 columns, a full-width character
  // taking two: the file starts at the same column on every line.
  EXPECT_EQ(to_sjis(out[0]).find("RECMAIL.FIL:"), to_sjis(out[1]).find("RECMAIL.FIL:"));
  EXPECT_EQ(out[1].substr(0, 27), "1994-07-01 10:20 R PMK00001");
  EXPECT_NE(out[1].find("山田太郎"), std::string::npos);
  EXPECT_NE(out[1].find("RECMAIL.FIL:1"), std::string::npos);
}

TEST_F(SearchCommand, CountAndExitStatuses) {
  int status = 0;
  EXPECT_EQ(lines({"--count", "--text=例会"}, status), std::vector<std::string>{"3"});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(lines({"--count", "--text=ありません"}, status), std::vector<std::string>{"0"});
  EXPECT_EQ(status, 1);
  testing::internal::CaptureStderr();
  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{{"--since=941301"},
                                                                            {"--until"},
                                                                            {"--text="},
                                                                            {"--text=é"},
                                                                            {"--format=xml"},
                                                                            {"--kind=X"},
                                                                            {"--bogus"},
                                                                            {"--count", "--format=tsv"},
                                                                            {"--since=950101", "--until=940101"},
                                                                            {"MISSING.FIL"}})
    EXPECT_EQ(run_search_command(bad), 2) << bad[0];
  // The output never goes over a file the search reads.
  std::string before = read("RECMAIL.FIL");
  EXPECT_EQ(run_search_command({"--format=mbox", "-o", "RECMAIL.FIL"}), 2);
  EXPECT_EQ(run_search_command({"-o", "./SNDMAIL.FIL", "RECMAIL.FIL", "SNDMAIL.FIL"}), 2);
  EXPECT_EQ(read("RECMAIL.FIL"), before);
  // A register without a file to search.
  write("MAILDIR.FIL", "\"RECMAIL.FIL\",\"R\",0,\"\",\"\",\"\"\r\n");
  EXPECT_EQ(run_search_command({}), 2);
  testing::internal::GetCapturedStderr();
}

TEST_F(SearchCommand, RegisterDecidesTheFilesAndBadOnesAreReportedAndPassedOver) {
  write("OTHER.FIL", received("他", "PMK00007", "96/01/01", "12:00", "例会", "x\r\n"));
  write("OFF.FIL", received("他", "PMK00008", "96/01/01", "12:00", "例会", "x\r\n"));
  std::string junk(70000, '\0');
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>((i * 131) % 251);
  // A long run of lead bytes before the word: read from the mail's start
  // it pairs the word's first byte with a lead, so the word is not there.
  write("JUNK.FIL", junk + "\x1a" + std::string((1 << 17) + 1, '\x83') + to_sjis("例会"));
  ASSERT_EQ(mkfifo("FIFO.FIL", 0600), 0);
  std::filesystem::create_directory("DIR.FIL");
  write("MAILDIR.FIL",
        "\"FIFO.FIL\",\"R\",1,\"\",\"\",\"\"\r\n"
        "\"DIR.FIL\",\"S\",1,\"\",\"\",\"\"\r\n"
        "\"GONE.FIL\",\"R\",1,\"\",\"\",\"\"\r\n"
        "\"JUNK.FIL\",\"R\",1,\"\",\"\",\"\"\r\n"
        "\"OFF.FIL\",\"R\",0,\"\",\"\",\"\"\r\n"
        "\"OTHER.FIL\",\"R\",1,\"\",\"\",\"\"\r\n");
  testing::internal::CaptureStderr();
  std::vector<std::string> got = found({"--text=例会"});
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, std::vector<std::string>{"PMK00007@1"});
  for (const char* name : {"FIFO.FIL", "DIR.FIL", "GONE.FIL"})
    EXPECT_NE(errors.find(name), std::string::npos) << errors;
  EXPECT_EQ(errors.find("JUNK.FIL"), std::string::npos) << errors;

  // Without MAILDIR.FIL: RECMAIL.FIL and SNDMAIL.FIL, and no register is made.
  std::filesystem::remove("MAILDIR.FIL");
  EXPECT_EQ(found({"--text=例会"}).size(), 3u);
  EXPECT_FALSE(std::filesystem::exists("MAILDIR.FIL"));
  // Files given: their kind from the register (none here), else their content.
  EXPECT_EQ(found({"--text=例会", "SNDMAIL.FIL", "OTHER.FIL"}), (std::vector<std::string>{"PMK00001@1", "PMK00007@1"}));
}

}  // namespace
