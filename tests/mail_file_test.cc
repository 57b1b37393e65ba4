// Mail files: appending, the send-mail layout, copying, the two markings,
// the markers, and the half-width form of destinations.
#include "mail/mail_file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "directory/mail_index.h"
#include "faulty_disk.h"
#include "harness.h"
#include "message_spy.h"
#include "ordinary_user.h"
#include "shell/files.h"
#include "ui/platform/sjis.h"

namespace pmk {
namespace {

namespace fs = std::filesystem;
using test::Harness;
using test::MessageSpy;
using test::read_file;
using test::write_file;

const std::string kHeaderUnsent = "#S 1996-04-0110:00:00" + std::string(29, ' ') + "\r\n";

DisplayLines body(std::initializer_list<std::string> lines) {
  DisplayLines b;
  b.fill(std::string(kEndOfBodyMark));
  int k = 1;
  for (const std::string& l : lines) b[k++] = l;
  return b;
}

TEST(AppendMailFile, PlacesTheSeparatorAndKeepsWhatWasThere) {
  struct Case {
    const char* what;
    std::optional<std::string> before;  // nullopt: no target file
    std::string source;
    std::string after;
  };
  const Case cases[] = {
      {"no file: created, no ETX", std::nullopt, "A\r\n", "A\r\n"},
      {"zero bytes", "", "A\r\n", "A\r\n"},
      {"a second mail", "A\r\n", "B\r\nb\r\n",
       "A\r\n\x03"
       "B\r\nb\r\n"},
      {"one byte: overwritten", "\x1a", "B\r\n", "B\r\n"},
      {"not ending in CR LF: the bytes stay", "A\r\nxy", "B\r\n",
       "A\r\nxy\r\n\x03"
       "B\r\n"},
      {"ending in LF alone", "A\n", "B\r\n",
       "A\n\r\n\x03"
       "B\r\n"},
      {"ending in ETX: the mail follows it", "A\r\n\x03", "B\r\n",
       "A\r\n\x03"
       "B\r\n"},
      {"source not ending in CR LF: copied as it is", "A\r\n", "B",
       "A\r\n\x03"
       "B"},
      {"empty source: nothing added", "A\r\n", "", "A\r\n"},
      // The DOS end mark (SUB) at the end goes before the separator is
      // chosen; the readers stop at it, so the mail would never be seen.
      {"SUB after the last CR LF", "A\r\n\x1a", "B\r\n",
       "A\r\n\x03"
       "B\r\n"},
      {"several SUB bytes, a shorter mail: none stays", "A\r\n" + std::string(9, '\x1a'), "B",
       "A\r\n\x03"
       "B"},
      {"SUB after bytes without CR LF", "A\r\nxy\x1a", "B\r\n",
       "A\r\nxy\r\n\x03"
       "B\r\n"},
      {"nothing but SUB bytes: empty", "\x1a\x1a\x1a", "B\r\n", "B\r\n"},
      {"SUB inside a mail stays", "A\x1a\r\n", "B\r\n",
       "A\x1a\r\n\x03"
       "B\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    if (c.before) write_file("T.FIL", *c.before);
    write_file("S.FIL", c.source);
    ASSERT_TRUE(h.run([&] { append_mail_file(h.ctx, "S.FIL", "T.FIL"); }));
    EXPECT_EQ(read_file("T.FIL"), c.after);
    EXPECT_EQ(read_file("S.FIL"), c.source);
  }
}

TEST(AppendMailFile, MissingSourceIsReportedAndAppendsNothing) {
  Harness h;
  write_file("T.FIL", "A\r\n");
  h.keys({"RET"});  // message 3
  ASSERT_TRUE(h.run([&] { append_mail_file(h.ctx, "NONE.FIL", "T.FIL"); }));
  EXPECT_EQ(h.ctx.last_error, 53);
  EXPECT_EQ(read_file("T.FIL"), "A\r\n");
  EXPECT_FALSE(std::filesystem::exists("NONE.FIL"));
}

TEST(AppendMailFile, LargeSourceArrivesWhole) {
  Harness h;
  std::string big;
  for (int i = 0; big.size() < 3 * 1024 * 1024; ++i) big += "line " + std::to_string(i) + "\r\n";
  write_file("S.FIL", big);
  write_file("T.FIL", "A\r\n");
  ASSERT_TRUE(h.run([&] { append_mail_file(h.ctx, "S.FIL", "T.FIL"); }));
  EXPECT_EQ(read_file("T.FIL"), "A\r\n\x03" + big);
}

// A disk that fills after `room` more bytes of the target.
struct FullDisk {
  size_t room;
  std::function<ssize_t(int, const void*, size_t)> hook() {
    return [this](int fd, const void* p, size_t n) -> ssize_t {
      if (room == 0) {
        errno = ENOSPC;
        return -1;
      }
      ssize_t w = ::write(fd, p, std::min(n, room));
      if (w > 0) room -= static_cast<size_t>(w);
      return w;
    };
  }
};

std::string mail_of(size_t bytes) {
  std::string mail;
  for (int i = 0; mail.size() < bytes; ++i) mail += "line " + std::to_string(i) + SJ(" 本文") + "\r\n";
  return mail;
}

// A failed append takes back what it wrote: the target is byte for byte as
// before (a cut-off mail would be sealed as a whole one by the next append),
// message 4 is shown, and the next append, with room, adds the mail whole.
TEST(AppendMailFile, AFullDiskLeavesTheTargetAsItWas) {
  const std::string mail = mail_of(30 * 1024);
  struct Case {
    const char* what;
    std::string before;
    size_t room;
  } cases[] = {
      {"no room at all", "A\r\n", 0},
      {"room for the separator only", "A\r\n", 1},
      {"two thirds of the mail", "A\r\n", 20 * 1024},
      {"all but the last byte", "A\r\n", mail.size()},
      {"an empty target", "", 20 * 1024},
      {"a one-byte target keeps its byte", "\x1a", 100},
      {"a SUB end keeps its SUB bytes", "A\r\n\x1a\x1a", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    MessageSpy spy(h.front, h.ctx.screen);
    h.ctx.platform.front = &spy;
    write_file("T.FIL", c.before);
    write_file("S.FIL", mail);
    FullDisk disk{c.room};
    h.ctx.platform.write_file = disk.hook();
    h.keys({"RET"});
    ASSERT_TRUE(h.run([&] { append_mail_file(h.ctx, "S.FIL", "T.FIL"); }));
    EXPECT_EQ(h.ctx.last_error, kErrDiskFull);
    EXPECT_EQ(spy.shown, std::vector<int>{4});
    EXPECT_FALSE(h.ended());
    EXPECT_EQ(read_file("T.FIL"), c.before);
    h.ctx.platform.write_file = nullptr;
    ASSERT_TRUE(h.run([&] { append_mail_file(h.ctx, "S.FIL", "T.FIL"); }));
    std::string whole = read_file("T.FIL");
    ASSERT_GE(whole.size(), mail.size());
    EXPECT_EQ(whole.substr(whole.size() - mail.size()), mail);
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '\x03'), c.before.size() > 1 ? 1 : 0);
  }
}

TEST(AppendSendMail, AFullDiskLeavesTheTargetAsItWas) {
  Harness h;
  MessageSpy spy(h.front, h.ctx.screen);
  h.ctx.platform.front = &spy;
  const std::string before = kHeaderUnsent + "old\r\n";
  write_file("SND.FIL", before);
  FullDisk disk{60};
  h.ctx.platform.write_file = disk.hook();
  h.keys({"RET"});
  ASSERT_TRUE(h.run([&] { append_send_mail(h.ctx, "SND.FIL", "PMK00001", "subject", body({"a", "b", "c"})); }));
  EXPECT_EQ(spy.shown, std::vector<int>{4});
  EXPECT_EQ(read_file("SND.FIL"), before);
}

// The same on a real file system that fills up: a tmpfs of 64 KB mounted in
// a mount namespace of a child process, where the machine allows it.
TEST(AppendMailFile, AFullTmpfsLeavesTheTargetAsItWas) {
  Harness h;
  const std::string before = mail_of(2000), mail = mail_of(30 * 1024);
  test::SmallDisk result = test::on_small_tmpfs("size=64k", [&] {
    write_file("disk/T.FIL", before);
    write_file("disk/FILLER", std::string(40 * 1024, 'f'));  // about 20 KB stay free
    write_file("S.FIL", mail);
    h.keys({"RET"});
    h.run([&] { append_mail_file(h.ctx, "S.FIL", "disk/T.FIL"); });
    bool ok = h.ctx.last_error == kErrDiskFull && read_file("disk/T.FIL") == before;
    return ok;
  });
  if (result == test::SmallDisk::kNoDisk) GTEST_SKIP() << "no tmpfs can be mounted here";
  EXPECT_EQ(result, test::SmallDisk::kPassed) << "the target changed, or the error was not a full disk";
}

// ---- an append killed on the way ------------------------------------------

// Appends S.FIL to T.FIL in a child process that dies, as by kill -9, in the
// middle of it: the journal is written whole, the target takes the first
// `written` bytes of the separator and the mail, and the process ends at
// once, without any undo.
void append_killed_after(Harness& h, size_t written) {
  std::fflush(nullptr);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int writes = 0;
    h.ctx.platform.write_file = [&](int fd, const void* p, size_t n) -> ssize_t {
      if (++writes == 1) return ::write(fd, p, n);  // the journal
      ::write(fd, p, std::min(n, written));
      ::_exit(0);
    };
    h.run([&] { append_mail_file(h.ctx, "S.FIL", "T.FIL"); });
    ::_exit(1);  // the append did not get to the target
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
}

// After a kill in the middle of an append the target holds the first part
// of the mail and the journal is beside it.  The next open, for reading or
// for writing, puts the target back first: a reader sees the mails as they
// were, a writer appends its mail after them, whole.  Without the journal
// the cut mail was listed as an ordinary one, and the next append sealed it.
TEST(AppendJournal, TheNextOpenPutsBackAKilledAppend) {
  const std::string mail = mail_of(30 * 1024);
  const std::string header = "No.1" + std::string(16, 'N') + "  ABC12345" + std::string(10, ' ') + "96/04/01 10:23\r\n";
  struct Target {
    const char* what;
    std::string before;
    size_t written;
  } targets[] = {
      {"a separator and half of the mail", header + "A\r\n", 15 * 1024},
      {"the separator only", header + "A\r\n", 1},
      {"all of the mail but its sync", header + "A\r\n", mail.size() + 1},
      {"an empty file", "", 100},
      {"a file of one byte, written over", "\x1a", 1},
      {"SUB bytes at the end, written over", header + "A\r\n\x1a\x1a\x1a", 2},
  };
  struct Next {
    const char* what;
    bool writes;
    std::function<void(Context&)> open;
  } nexts[] = {
      {"the index", false,
       [](Context& c) {
         std::vector<MailIndexEntry> index;
         int code = 0;
         index_received_mail_file(c, "T.FIL", index, code);
       }},
      {"an append", true, [](Context& c) { append_mail_file(c, "S.FIL", "T.FIL"); }},
  };
  for (const Target& t : targets) {
    for (const Next& n : nexts) {
      SCOPED_TRACE(std::string(t.what) + ", then " + n.what);
      Harness h;
      MessageSpy spy(h.front, h.ctx.screen);
      h.ctx.platform.front = &spy;
      write_file("T.FIL", t.before);
      write_file("S.FIL", mail);
      append_killed_after(h, t.written);
      ASSERT_TRUE(fs::exists(".T.FIL.journal"));
      ASSERT_NE(read_file("T.FIL"), t.before);
      ASSERT_TRUE(h.run([&] { n.open(h.ctx); }));
      EXPECT_TRUE(spy.shown.empty());
      EXPECT_FALSE(fs::exists(".T.FIL.journal"));
      const std::string after = read_file("T.FIL");
      if (!n.writes) {
        EXPECT_EQ(after, t.before);
      } else {
        ASSERT_GE(after.size(), mail.size());
        EXPECT_EQ(after.substr(after.size() - mail.size()), mail);
        EXPECT_EQ(std::count(after.begin(), after.end(), '\x03'), t.before.size() > 1 ? 1 : 0);
      }
    }
  }
}

// A journal left behind that cannot be applied: the file has no write bit.
// A reader tells the user (message 7) and goes on; a writer refuses with
// message 7 and changes nothing, so that no append seals the cut mail; the
// journal stays until the file can be put back.
TEST(AppendJournal, AFileThatCannotBePutBackIsReportedAndNotWritten) {
  const std::string before = "No.1 A\r\nsubject\r\nA\r\n";
  Harness h;
  MessageSpy spy(h.front, h.ctx.screen);
  h.ctx.platform.front = &spy;
  write_file("T.FIL", before);
  write_file("S.FIL", mail_of(2000));
  append_killed_after(h, 500);
  const std::string cut = read_file("T.FIL");
  ASSERT_EQ(::chmod("T.FIL", 0444), 0);
  std::vector<MailIndexEntry> index;
  int code = -1;
  h.keys({"RET"});
  ASSERT_TRUE(h.run([&] { index_received_mail_file(h.ctx, "T.FIL", index, code); }));
  EXPECT_EQ(code, kIndexDone);
  EXPECT_EQ(spy.shown, std::vector<int>{7});
  h.keys({"RET"});
  ASSERT_TRUE(h.run([&] { append_mail_file(h.ctx, "S.FIL", "T.FIL"); }));
  EXPECT_EQ(spy.shown, (std::vector<int>{7, 7}));
  EXPECT_EQ(read_file("T.FIL"), cut);
  EXPECT_TRUE(fs::exists(".T.FIL.journal"));
  // Writable again: the next open puts it back.
  ASSERT_EQ(::chmod("T.FIL", 0644), 0);
  ASSERT_TRUE(h.run([&] { index_received_mail_file(h.ctx, "T.FIL", index, code); }));
  EXPECT_EQ(read_file("T.FIL"), before);
  EXPECT_FALSE(fs::exists(".T.FIL.journal"));
  EXPECT_EQ(spy.shown.size(), 2u);
}

// An append that cannot write its journal (a directory this user may not
// write, with a mail file that the user may) is refused with message 7: it
// could not be taken back after a kill.
TEST(AppendJournal, AnAppendWithoutItsJournalIsRefused) {
  Harness h;
  write_file("T.FIL", "A\r\n");
  write_file("S.FIL", "B\r\n");
  ASSERT_EQ(::chmod("T.FIL", 0666), 0);
  test::as_ordinary_user(h.dir(), [&] {
    ASSERT_EQ(::chmod(h.dir().c_str(), 0555), 0);
    MessageSpy spy(h.front, h.ctx.screen);
    h.ctx.platform.front = &spy;
    h.keys({"RET"});
    ASSERT_TRUE(h.run([&] { append_mail_file(h.ctx, "S.FIL", "T.FIL"); }));
    EXPECT_EQ(spy.shown, std::vector<int>{7});
    EXPECT_EQ(read_file("T.FIL"), "A\r\n");
    EXPECT_FALSE(fs::exists(".T.FIL.journal"));
    ::chmod(h.dir().c_str(), 0755);
  });
}

// A journal that does not apply is removed and the file left as it is: one
// cut short (the process was killed while writing it, before the file was
// touched), one of an earlier file of the same name, one that is no journal.
TEST(AppendJournal, AJournalThatDoesNotApplyIsRemoved) {
  const std::string before =
      "A\r\n\x03"
      "B\r\n";
  Harness h;
  write_file("T.FIL", before);
  write_file("S.FIL", "C\r\n");
  append_killed_after(h, 4);
  const std::string whole = read_file(".T.FIL.journal");
  const std::string cut = read_file("T.FIL");
  ASSERT_EQ(cut.size(), before.size() + 4);
  // The first journal line, then the numbers: "length from device inode count".
  const std::string numbers = whole.substr(whole.find('\n') + 1);
  std::string other_inode = numbers;
  other_inode.insert(other_inode.find(' ', other_inode.find(' ', other_inode.find(' ') + 1) + 1) + 1, "9");
  const std::string journals[] = {
      whole.substr(0, whole.size() - 1),  // without its last byte: the count does not match
      whole.substr(0, 10),
      "",
      whole.substr(0, whole.find('\n') + 1) + other_inode,
      "some other text\n",
  };
  for (const std::string& j : journals) {
    SCOPED_TRACE(j);
    write_file("T.FIL", cut);
    write_file(".T.FIL.journal", j);
    std::vector<MailIndexEntry> index;
    int code = 0;
    ASSERT_TRUE(h.run([&] { index_received_mail_file(h.ctx, "T.FIL", index, code); }));
    EXPECT_EQ(read_file("T.FIL"), cut);
    EXPECT_FALSE(fs::exists(".T.FIL.journal"));
  }
}

// Many mails as one change: ETX between them and after the mails there,
// and until the change is finished one call takes every mail of it out
// again, the old end's SUB bytes and a file of one byte put back too.  A
// change without mails writes nothing, not even the separator.
TEST(MailAppendOfManyMails, OneChangeFinishedOrCancelledWhole) {
  struct Case {
    const char* what;
    std::string before;
    std::vector<std::string> mails;
    bool cancel;
    std::string after;
  };
  const std::string big = mail_of(kAppendFlushSize + 100);  // written before the end
  const Case cases[] = {
      {"two mails after one",
       "A\r\n",
       {"B\r\n", "C\r\n"},
       false,
       "A\r\n\x03"
       "B\r\n\x03"
       "C\r\n"},
      {"into an empty file",
       "",
       {"B\r\n", "C\r\n"},
       false,
       "B\r\n\x03"
       "C\r\n"},
      {"over the SUB at the end",
       "A\r\n\x1a\x1a",
       {"B\r\n"},
       false,
       "A\r\n\x03"
       "B\r\n"},
      {"no mail: nothing written", "A\r\n", {}, false, "A\r\n"},
      {"cancelled", "A\r\n", {"B\r\n", big, "C\r\n"}, true, "A\r\n"},
      {"cancelled over the SUB bytes", "A\r\n\x1a\x1a", {big}, true, "A\r\n\x1a\x1a"},
      {"cancelled over a file of one byte", "\x1a", {big}, true, "\x1a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    write_file("T.FIL", c.before);
    MailAppend a;
    ASSERT_TRUE(h.run([&] {
      ASSERT_TRUE(begin_mail_append(h.ctx, "T.FIL", a));
      for (const std::string& m : c.mails) put_mail(a, m);
      EXPECT_TRUE(a.ok);
      if (c.cancel) {
        EXPECT_TRUE(fs::exists(".T.FIL.journal"));
        EXPECT_EQ(cancel_mail_append(a), 0);
      } else {
        finish_mail_append(a);
      }
    }));
    EXPECT_EQ(h.ctx.last_error, 0);
    EXPECT_EQ(read_file("T.FIL"), c.after);
    EXPECT_FALSE(fs::exists(".T.FIL.journal"));
  }
}

TEST(AppendSendMail, Layout) {
  struct Case {
    const char* what;
    std::string destination, subject;
    DisplayLines lines;
    std::string mail;
  };
  const std::string to = SJ("ＴＯ："), sub = SJ("ＳＵＢ：");
  const Case cases[] = {
      {"destination and subject", "ABC12345", SJ("会議"), body({"one"}),
       kHeaderUnsent + to + "ABC12345\r\n" + sub + SJ("会議") + "\r\none\r\n"},
      {"no destination: the subject is line 2", "", "S", body({"x"}), kHeaderUnsent + sub + "S\r\nx\r\n"},
      {"45 blanks is no destination, 40 blanks no subject", std::string(45, ' '), std::string(40, ' '), body({"x"}),
       kHeaderUnsent + "x\r\n"},
      {"neither: header and body only", "", "", body({"a", "", "c"}), kHeaderUnsent + "a\r\n\r\nc\r\n"},
      {"empty body", "D", "", body({}), kHeaderUnsent + to + "D\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    ASSERT_TRUE(h.run([&] { append_send_mail(h.ctx, "SNDMAIL.FIL", c.destination, c.subject, c.lines); }));
    EXPECT_EQ(read_file("SNDMAIL.FIL"), c.mail);
  }
}

TEST(AppendSendMail, SecondMailAndTheThreeHundredLineBody) {
  Harness h;
  DisplayLines full;
  for (int k = 1; k <= kMaxDisplayLines; ++k) full[k] = "L" + std::to_string(k);
  ASSERT_TRUE(h.run([&] { append_send_mail(h.ctx, "SNDMAIL.FIL", "", "", body({"first"})); }));
  h.clock.advance(61);
  ASSERT_TRUE(h.run([&] { append_send_mail(h.ctx, "SNDMAIL.FIL", "", "", full); }));
  std::string file = read_file("SNDMAIL.FIL");
  std::string expected = kHeaderUnsent + "first\r\n\x03#S 1996-04-0110:01:01" + std::string(29, ' ') + "\r\n";
  for (int k = 1; k <= kMaxDisplayLines; ++k) expected += "L" + std::to_string(k) + "\r\n";
  EXPECT_EQ(file, expected);
}

TEST(MarkMailSent, StampsOnlyASendMailHeaderOfFiftyBytes) {
  const std::string sent_earlier = "#S 1996-03-0109:00:00 1996-03-0208:00:00" + std::string(10, ' ') + "\r\n";
  const std::string stamped = "#S 1996-04-0110:00:00 1996-04-0110:00:05" + std::string(10, ' ') + "\r\n";
  const std::string restamped = "#S 1996-03-0109:00:00 1996-04-0110:00:05" + std::string(10, ' ') + "\r\n";
  const std::string forty = "#S 1996-04-0110:00:00" + std::string(18, ' ') + "\r\n";
  struct Case {
    const char* what;
    std::string before, after;
  };
  const Case cases[] = {
      {"unsent", kHeaderUnsent + "x\r\n", stamped + "x\r\n"},
      {"sent before: the newer stamp", sent_earlier + "x\r\n", restamped + "x\r\n"},
      {"deleted: unchanged", "#D " + kHeaderUnsent.substr(3) + "x\r\n", "#D " + kHeaderUnsent.substr(3) + "x\r\n"},
      {"a 40-byte header: unchanged", forty + "x\r\n", forty + "x\r\n"},
      {"a line end inside the 50 bytes: unchanged", "#S 1996\r\n" + std::string(60, 'y'),
       "#S 1996\r\n" + std::string(60, 'y')},
      {"at the end of the file: unchanged", "#S 1996-04-01", "#S 1996-04-01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    h.clock.advance(5);
    write_file("M.FIL", "A\r\n\x03" + c.before);
    ASSERT_TRUE(h.run([&] { mark_mail_sent(h.ctx, "M.FIL", 5); }));
    EXPECT_EQ(read_file("M.FIL"), "A\r\n\x03" + c.after);
  }
}

// The stamp goes only where the mail picked for sending still starts: a
// place that starts no mail, or a mail whose creation stamp is not the one
// taken when the mail was picked (another mail, the file changed meanwhile),
// is not written to, and message 38 says so.
TEST(MarkMailSent, OnlyTheMailPickedIsStamped) {
  const std::string other = "#S 1996-03-3108:00:00" + std::string(29, ' ') + "\r\nother\r\n";
  const std::string file = "A\r\n\x03" + kHeaderUnsent + "x\r\n";
  const std::string stamp = kHeaderUnsent.substr(0, 21);
  struct Case {
    const char* what;
    std::string now;  // the file when the stamp is written
    int64_t position;
    bool stamped;
  };
  const Case cases[] = {
      {"the same mail", file, 5, true},
      {"a mail appended meanwhile", file + "\x03" + other, 5, true},
      {"another mail in its place", "A\r\n\x03" + other, 5, false},
      {"bytes put before it: the place lies inside a mail", "AB\r\n\x03" + kHeaderUnsent + "x\r\n", 5, false},
      {"cut before it", "A\r\n", 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    MessageSpy spy(h.front, h.ctx.screen);
    h.ctx.platform.front = &spy;
    write_file("M.FIL", file);
    std::string picked;
    ASSERT_TRUE(h.run([&] { picked = send_mail_creation_stamp(h.ctx, "M.FIL", 5); }));
    EXPECT_EQ(picked, stamp);
    write_file("M.FIL", c.now);
    if (!c.stamped) h.keys({"RET"});
    bool written = false;
    ASSERT_TRUE(h.run([&] { written = mark_mail_sent(h.ctx, "M.FIL", c.position, picked); }));
    EXPECT_EQ(written, c.stamped);
    EXPECT_EQ(read_file("M.FIL") != c.now, c.stamped);
    EXPECT_EQ(spy.shown, c.stamped ? std::vector<int>{} : std::vector<int>{38});
  }
}

TEST(CopyMail, CopiesOneMailUpToItsEtx) {
  const std::string file =
      "A\r\n\x03"
      "BB\r\n\x03"
      "CCC\r\n";
  struct Case {
    const char* what;
    int64_t position;
    std::string target_after;
  };
  const Case cases[] = {
      {"the first mail", 1,
       "T\r\n\x03"
       "A\r\n"},
      {"a middle mail", 5,
       "T\r\n\x03"
       "BB\r\n"},
      {"the last mail: up to the end and nothing more", 10,
       "T\r\n\x03"
       "CCC\r\n"},
      {"a position past the end: nothing", 40, "T\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    write_file("M.FIL", file);
    write_file("T.FIL", "T\r\n");
    ASSERT_TRUE(h.run([&] { copy_mail(h.ctx, "M.FIL", c.position, "T.FIL"); }));
    EXPECT_EQ(read_file("T.FIL"), c.target_after);
    EXPECT_EQ(read_file("M.FIL"), file);
  }
}

TEST(CopyMail, IntoTheSameFileCopiesTheMailOnce) {
  Harness h;
  write_file("M.FIL",
             "A\r\n\x03"
             "B\r\n");
  ASSERT_TRUE(h.run([&] { copy_mail(h.ctx, "M.FIL", 5, "M.FIL"); }));
  EXPECT_EQ(read_file("M.FIL"),
            "A\r\n\x03"
            "B\r\n\x03"
            "B\r\n");
}

// The mark goes over the mail's own bytes, at a place where a mail starts.
// A place that starts no mail (the file has changed since the list was made)
// is not written to: message 37 says so.
TEST(MarkMailDeleted, WritesTheMarkOverTheMailsOwnBytes) {
  struct Case {
    const char* what;
    std::string before;
    int64_t position;
    std::string after;
    std::vector<int> messages;
  };
  const Case cases[] = {
      {"a mail",
       "A\r\n\x03"
       "Hello\r\n",
       5,
       "A\r\n\x03#D lo\r\n",
       {}},
      {"the first mail", "Hello\r\n", 1, "#D lo\r\n", {}},
      {"an empty last mail after a final ETX", "A\r\n\x03", 5, "A\r\n\x03#D ", {}},
      {"a mail shorter than the mark before an ETX: unchanged",
       "A\r\n\x03X\x03"
       "B\r\n",
       5,
       "A\r\n\x03X\x03"
       "B\r\n",
       {}},
      {"inside a mail: unchanged, the file changed",
       "A\r\n\x03"
       "Hello\r\n",
       6,
       "A\r\n\x03"
       "Hello\r\n",
       {37}},
      {"on an ETX: unchanged",
       "A\r\n\x03"
       "B\r\n",
       4,
       "A\r\n\x03"
       "B\r\n",
       {37}},
      {"past the end: unchanged, the file changed", "A\r\n", 9, "A\r\n", {37}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness h;
    MessageSpy spy(h.front, h.ctx.screen);
    h.ctx.platform.front = &spy;
    write_file("M.FIL", c.before);
    for (size_t k = 0; k < c.messages.size(); ++k) h.keys({"RET"});
    bool written = false;
    ASSERT_TRUE(h.run([&] { written = mark_mail_deleted(h.ctx, "M.FIL", c.position); }));
    EXPECT_EQ(read_file("M.FIL"), c.after);
    EXPECT_EQ(written, c.after != c.before);
    EXPECT_EQ(spy.shown, c.messages);
  }
}

TEST(Markers, FirstMarkerOfTheListWinsAndValuesEndAtControlBytes) {
  std::string value;
  // "SUB:" is tried before "題名：" even where it comes later in the line.
  ASSERT_TRUE(subject_of_line(SJ("題名：aaa SUB:bbb"), value));
  EXPECT_EQ(value, "bbb");
  ASSERT_TRUE(subject_of_line("xx SUB:" + std::string(50, 'z'), value));
  EXPECT_EQ(value, std::string(40, 'z'));
  EXPECT_FALSE(subject_of_line("SUB :x", value));
  // A marker counts anywhere in the line; the value stops at the CR.
  ASSERT_TRUE(destination_of_line(SJ("本文 宛先：ＡＢＣ１２３４５\r"), value));
  EXPECT_EQ(value, "ABC12345");
  ASSERT_TRUE(destination_of_line(SJ("ＴＯ： ab TO:cd\x01z"), value));
  EXPECT_EQ(value, "cd");
  EXPECT_EQ(value_after_marker("a TO:x TO:y", "TO:"), "x TO:y");
  EXPECT_EQ(value_after_marker("TO:", "TO:"), "");
  EXPECT_EQ(value_after_marker("TO:ab\tc", "TO:"), "ab");  // TAB is below 31
}

TEST(Halfwidth, LettersDigitsSignsAndKatakana) {
  struct Case {
    std::string full, half;
  };
  const Case cases[] = {
      {SJ("ＡＢＣ１２３４５"), "ABC12345"},
      {SJ("ａｚ０９＠．－＿"), "az09@.-_"},
      {SJ("　”’￥"), " \"'\\"},
      {SJ("カタカナー"), SJ("ｶﾀｶﾅｰ")},
      {SJ("ガパヴ"), SJ("ｶﾞﾊﾟｳﾞ")},
      {SJ("。「」、・゛゜"), SJ("｡｢｣､･ﾞﾟ")},
      {SJ("漢字ひらがな"), SJ("漢字ひらがな")},  // no single-byte counterpart
      {SJ("ヰヶ"), SJ("ヰヶ")},
      {"abc" + SJ("ｱ"), "abc" + SJ("ｱ")},
      {"x\x82", "x\x82"},  // a lone lead byte at the end stays
      {std::string("\0\x81", 2), std::string("\0\x81", 2)},
  };
  for (const Case& c : cases) EXPECT_EQ(to_halfwidth(c.full), c.half) << to_utf8(c.full);
}

}  // namespace
}  // namespace pmk
