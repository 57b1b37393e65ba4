// The line reader of the data files (LPARAM.FIL, ID.FIL, MAILDIR.FIL and
// the command files) against files cut short, files edited under DOS (which
// end with ^Z), very long lines, and names that are no regular file.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "condition_set_lines.h"
#include "data_file_readers.h"
#include "harness.h"
#include "settings/condition_sets.h"
#include "shell/files.h"
#include "ui/platform/sjis.h"

namespace pmk::test {
namespace {

namespace fs = std::filesystem;

using Entry = DataFileEntry;

struct Reader {
  const char* file;
  std::string sample;        // a well-formed file
  bool blank_line_is_entry;  // a line of nothing (or a CR) counts as an entry
  std::function<std::vector<Entry>(Context&)> read;
};

std::string without_blanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<Reader> readers() {
  return {
      {"LPARAM.FIL",
       set_line("東京", 2, "03-5471-0001", 1, "PMK00001", "SAKURA01") +
           set_line("大阪第二", 1, "06-1234-5678", 1, "PMK00002", "") + set_line("", 0, "", 0, "", "") +
           set_line("名古屋", 2, "052-123-4567", 1, "PMK00003", "MOMIJI02") +
           set_line("札幌", 2, "011-222-3333", 1, "PMK00004", "YUKI0004"),
       false,
       [](Context& ctx) {
         ConditionSets sets{};
         int count = read_condition_sets(ctx, sets);
         std::vector<Entry> out;
         for (int k = 0; k < count; ++k) {
           const ConditionSet& s = sets[k];
           out.push_back(
               {{s.access_point_name, s.telephone_number, s.user_id, s.password}, {s.line_type, s.speed_flag}});
         }
         return out;
       }},
      {"ID.FIL",
       "\"PMK00001\",\"" + SJ("山田太郎") + "\",\"" + SJ("友人") + "\"\r\n\"HGA01234\",\"" + SJ("佐藤") +
           "\",\"\"\r\n\"ABC99999\",\"Smith\",\"" + SJ("会社の同僚") + "\"\r\n",
       false, id_directory_entries},
      {"MAILDIR.FIL", default_mail_register() + "\"MY.FIL\",\"R\",0,\"" + SJ("保存用") + "\",\"\",\"\"\r\n", true,
       mail_register_entries},
  };
}

// Every prefix of each sample, as it is, with a ^Z after it, and with a ^Z
// and more lines after it: the lines complete in the prefix give their full
// entries, the cut-off last line at most one entry whose texts are beginnings
// of the real ones and whose numbers are the real ones or 0.  Nothing after
// a ^Z is read.  No prefix crashes, shows a message, or makes an entry of
// the ^Z.
TEST(DataFileLines, EveryTruncationOfASampleReadsCleanly) {
  for (const Reader& r : readers()) {
    SCOPED_TRACE(r.file);
    std::vector<Entry> full;
    {
      Harness h;
      write_file(r.file, r.sample);
      ASSERT_TRUE(h.run([&] { full = r.read(h.ctx); }));
    }
    ASSERT_GT(full.size(), 2u);
    Harness h;
    for (size_t length = 0; length <= r.sample.size(); ++length) {
      const std::string prefix = r.sample.substr(0, length);
      size_t complete = 0, last_lf = 0;
      for (size_t i = 0; i < prefix.size(); ++i)
        if (prefix[i] == '\n') ++complete, last_lf = i + 1;
      std::string partial = prefix.substr(last_lf);
      bool partial_entry = r.blank_line_is_entry ? !partial.empty() : !partial.empty() && partial != "\r";
      for (const std::string& tail : {std::string(), std::string("\x1a"), std::string("\x1a\r\n\"JUNK\",9\r\n")}) {
        SCOPED_TRACE("prefix of " + std::to_string(length) + " bytes, tail of " + std::to_string(tail.size()));
        h.ctx.last_error = 0;
        write_file(r.file, prefix + tail);
        std::vector<Entry> got;
        ASSERT_TRUE(h.run([&] { got = r.read(h.ctx); }));
        EXPECT_EQ(h.ctx.last_error, 0);
        ASSERT_EQ(got.size(), complete + (partial_entry ? 1 : 0));
        for (size_t k = 0; k < got.size(); ++k) {
          ASSERT_EQ(got[k].texts.size(), full[k].texts.size());
          for (size_t f = 0; f < got[k].texts.size(); ++f) {
            if (k < complete) {
              EXPECT_EQ(got[k].texts[f], full[k].texts[f]) << "entry " << k << " field " << f;
            } else {
              std::string part = without_blanks(got[k].texts[f]);
              EXPECT_EQ(full[k].texts[f].compare(0, part.size(), part), 0) << "entry " << k << " field " << f;
            }
          }
          for (size_t f = 0; f < got[k].numbers.size(); ++f) {
            if (k < complete || got[k].numbers[f] != 0) {
              EXPECT_EQ(got[k].numbers[f], full[k].numbers[f]) << "entry " << k << " number " << f;
            }
          }
        }
      }
    }
  }
}

std::vector<std::string> lines_of_file(Harness& h, const std::string& bytes) {
  write_file("T.FIL", bytes);
  std::vector<std::string> lines;
  int n = 0;
  EXPECT_TRUE(h.run([&] {
    EXPECT_TRUE(open_file(h.ctx, kOpenRead, "T.FIL", n));
    std::string line;
    while (read_line(h.ctx, n, line)) lines.push_back(line);
    EXPECT_TRUE(at_end_of_file(h.ctx, n));
    close_file(h.ctx, n);
  }));
  return lines;
}

// ^Z ends the text wherever it stands; before it, lines are read as ever.
TEST(DataFileLines, ADosEndMarkEndsTheFile) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"after the last CR LF", "A\r\nB\r\n\x1a", {"A", "B"}},
      {"right after a line without CR LF", "A\r\nB\x1a", {"A", "B"}},
      {"alone", "\x1a", {}},
      {"lines after it are not read",
       "A\r\n\x1a"
       "B\r\n",
       {"A"}},
      {"between CR and LF", "A\r\x1a\n", {"A"}},
      {"several", "A\r\n\x1a\x1a\x1a", {"A"}},
      {"none", "A\r\n\r\nB", {"A", "", "B"}},
      {"past the first piece read",
       std::string(70000, 'x') + "\r\nB\r\n\x1a"
                                 "C\r\n",
       {std::string(70000 > kMaxLineBytes ? kMaxLineBytes : 70000, 'x'), "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    EXPECT_EQ(lines_of_file(h, c.bytes), c.lines);
  }
}

// A line longer than the reader keeps is cut; the reading goes on with the
// next line.  The file is read once, in pieces, whatever the line's length.
TEST(DataFileLines, AVeryLongLineIsCutAndTheNextLineRead) {
  Harness h;
  std::vector<std::string> lines = lines_of_file(h, "A\r\n" + std::string(20 * 1024 * 1024, 'x') + "\r\nB\r\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "A");
  EXPECT_EQ(lines[1], std::string(kMaxLineBytes, 'x'));
  EXPECT_EQ(lines[2], "B");
  // Without a line end at all: the cut line, then the end.
  lines = lines_of_file(h, std::string(kMaxLineBytes + 5, 'y'));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), kMaxLineBytes);
}

// A name that is no regular file is a bad file name (message 8) in every
// mode, at once: nothing waits for the other end of a FIFO, and nothing is
// written to a device.
TEST(DataFileLines, ANameThatIsNoRegularFileIsABadFileName) {
  Harness h;
  ASSERT_EQ(::mkfifo("FIFO.FIL", 0600), 0);
  fs::create_directory("DIR.FIL");
  for (const char* name : {"FIFO.FIL", "DIR.FIL", "/dev/null"}) {
    for (int mode : {kOpenRead, kOpenAppend, kOpenBytes, kOpenWrite}) {
      SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode));
      h.keys({"RET"});
      int n = 0;
      h.ctx.last_error = 0;
      ASSERT_TRUE(h.run([&] { EXPECT_FALSE(open_file(h.ctx, mode, name, n)); }));
      EXPECT_EQ(h.ctx.last_error, kErrBadFileName);
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat("FIFO.FIL", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Blank lines in ID.FIL (left by an editor) are no entries.
TEST(DataFileLines, BlankLinesOfTheDirectoryAreNoEntries) {
  Harness h;
  write_file("ID.FIL", "\r\n\"PMK00001\",\"A\",\"\"\r\n\r\n   \r\n\"PMK00002\",\"B\",\"\"\r\n\r\n\x1a");
  std::vector<Entry> entries;
  ASSERT_TRUE(h.run([&] { entries = id_directory_entries(h.ctx); }));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(without_blanks(entries[0].texts[0]), "PMK00001");
  EXPECT_EQ(without_blanks(entries[1].texts[0]), "PMK00002");
}

}  // namespace
}  // namespace pmk::test
