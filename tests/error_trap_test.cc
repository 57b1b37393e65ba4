// The file layer and the error trap: error numbers, messages and actions, the
// repairs of missing files, and the rewrite that never loses the old file.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "harness.h"
#include "recording_front_end.h"
#include "shell/files.h"
#include "shell/message_box.h"
#include "ui/platform/sjis.h"

namespace pmk {
namespace {

namespace fs = std::filesystem;
using test::Harness;

// The first 34-byte piece of a message as the box shows it on row 9.
std::string first_piece(int message) {
  // Columns 22 to 55 inclusive are 34 cells, hence the length. The first four bytes of the text
  // are skipped; substr throws if a message is shorter than that.
  std::string piece = message_text(message).substr(4, 34);
  // A row read back from the screen comes with its blanks, so a 20-byte piece needs 14 spaces
  // after it before the two compare equal.
  piece.resize(34, ' ');
  return piece;
}

// The names in the test's directory (to see that no temporary file is left).
std::vector<std::string> directory_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // A directory is iterated in no particular order; sorting lets callers compare against a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// EXPECT is used because ASSERT cannot stand in a function that returns a value. If stat fails, st
// stays zeroed and the result is 0.
mode_t permission_bits(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(ErrorNumbers, SystemErrorsMapToThePlatformNumbers) {
  struct Case {
    int system_errno;
    int number;
  };
  // Several errnos share one number, such as ENOSPC and EDQUOT at 61, so the number cannot be
  // turned back into the errno. Callers that want the system's text must pass the errno along as
  // well.
  const Case cases[] = {
      {ENOENT, 53},
      {ENOTDIR, 76},
      {ENOSPC, 61},
      {EDQUOT, 61},
      {ENAMETOOLONG, 64},
      {EINVAL, 64},
      {EISDIR, 64},
      {EACCES, 70},
      {EPERM, 70},
      {EROFS, 70},
      {ENXIO, 71},
      {ENODEV, 71},
      {ENOMEDIUM, 71},
      {EIO, 72},
      // Everything else is a system failure with a number of its own.
      {EXDEV, 100 + EXDEV},
      {EFBIG, 100 + EFBIG},
      {EMFILE, 100 + EMFILE},
      {ETIMEDOUT, 100 + ETIMEDOUT},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform_error_number(c.system_errno), c.number) << std::strerror(c.system_errno);
  // The numbers of system failures fit the three places of message 1 and differ from errno to errno.
  std::set<int> seen;
  // Numbers below 100 are passed over because they are shared on purpose. From 100 up, insert
  // reports false for a number already seen, which catches two errnos falling together.
  for (int e = 1; e < 134; ++e) {
    int n = platform_error_number(e);
    if (n >= 100) {
      EXPECT_LT(n, 1000);
      EXPECT_TRUE(seen.insert(n).second) << e;
    }
  }
}

TEST(HandleError, EachErrorNumberGivesItsMessageAndAction) {
  struct Case {
    int error;
    const char* file_name;
    int message;  // 0: nothing shown
    // In the table below, 9 goes with messages 1 and 2 and 0 with the rest. Through trap_error
    // those same two messages end the program, while 0 lets the caller go on.
    int action;
  };
  // Error 53 depends on current_file_name: it gives four different outcomes for LPARAM.FIL,
  // MAILDIR.FIL, the silent pair ID.FIL and NOP, and other names including the empty one. NOP
  // silences 53 but not the other errors, as 24 and 61 show.
  const Case cases[] = {
      {53, "LPARAM.FIL", 2, 9}, {53, "ID.FIL", 0, 0}, {53, "MAILDIR.FIL", 35, 0}, {53, "NOP", 0, 0},
      {53, "OTHER.FIL", 3, 0},  {53, "", 3, 0},       {24, "NOP", 91, 0},         {61, "NOP", 4, 0},
      {64, "NOP", 8, 0},        {70, "NOP", 7, 0},    {71, "NOP", 5, 0},          {72, "NOP", 6, 0},
      {76, "NOP", 36, 0},       {52, "NOP", 1, 9},    {127, "ID.FIL", 1, 9},      {5, "NOP", 1, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "error " << c.error << " with " << c.file_name);
    // Each row gets its own context, so bells, open files and files created by a repair do not
    // leak into the next row.
    Harness h;
    test::RecordingFrontEnd rec(h);
    h.ctx.current_file_name = c.file_name;
    h.ctx.last_error = 0;
    // A key is queued just for rows that show a box. With keys_left() at 0 afterwards, the box
    // must have taken exactly that key.
    if (c.message != 0) h.keys({"RET"});
    // No row expects -1, so a handler that never came back with a value would show up.
    int action = -1;
    ASSERT_TRUE(h.run([&] { action = handle_error(h.ctx, c.error); }));
    EXPECT_EQ(action, c.action);
    EXPECT_EQ(h.ctx.last_error, c.error);
    EXPECT_EQ(h.front.keys_left(), 0u);
    if (c.message == 0) {
      EXPECT_TRUE(rec.shots.empty());
      EXPECT_EQ(h.ctx.screen.bell_count, 0);
    } else {
      ASSERT_EQ(rec.shots.size(), 1u);
      EXPECT_EQ(text_row_bytes(rec.shot(), 9, 22, 55), first_piece(c.message));
      EXPECT_EQ(h.ctx.screen.bell_count, 2);
    }
  }
}

TEST(HandleError, EveryDataFileIsClosedButTheLogFileStaysOpen) {
  Harness h;
  int log = 0, data = 0;
  ASSERT_TRUE(open_file(h.ctx, kOpenBytes, "LOG.FIL", log));
  // Recording the number in log_file before the error is what marks this file as the log; the
  // clean-up has no other sign of it here than the open file itself.
  h.ctx.log_file = log;
  ASSERT_TRUE(open_file(h.ctx, kOpenWrite, "A.FIL", data));
  // NOP with error 53 takes the silent branch, so no key has to be queued for a box.
  h.ctx.current_file_name = "NOP";
  ASSERT_TRUE(h.run([&] { EXPECT_EQ(handle_error(h.ctx, 53), 0); }));
  EXPECT_FALSE(h.ctx.files[data].in_use);
  EXPECT_TRUE(h.ctx.files[log].in_use);
  // The in_use flag could stay set over a closed descriptor; a write that succeeds shows the file
  // still works.
  EXPECT_TRUE(write_bytes(h.ctx, log, "still open"));
}

TEST(HandleError, AMissingFileNamedNopShowsNothingAndTheCallerGoesOn) {
  Harness h;
  test::RecordingFrontEnd rec(h);
  // This is a copy, not a reference, so the cells can be compared after the failed open.
  const Screen before = h.ctx.screen;
  h.ctx.current_file_name = "NOP";
  h.ctx.last_error = 0;
  int n = 0;
  // Both flags start at the value opposite to the expected one. went_on turns true only if
  // open_file returns to its caller instead of leaving through the end of the program.
  bool opened = true, went_on = false;
  ASSERT_TRUE(h.run([&] {
    opened = open_file(h.ctx, kOpenRead, "MISSING.FIL", n);
    went_on = true;
  }));
  EXPECT_FALSE(opened);
  EXPECT_TRUE(went_on);
  EXPECT_FALSE(h.ended());
  EXPECT_EQ(h.ctx.last_error, 53);
  EXPECT_TRUE(rec.shots.empty());
  EXPECT_EQ(h.ctx.screen.text.cells, before.text.cells);
  EXPECT_EQ(h.ctx.screen.bell_count, 0);
  EXPECT_FALSE(fs::exists("MISSING.FIL"));
}

TEST(ErrorTrap, AnUnknownErrorShowsMessage1WithItsNumberAndEndsTheProgram) {
  struct Case {
    int error;
    const char* line;
  };
  // The number is right-aligned in three places: 7 is shown as two spaces and a 7. The whole line
  // is 14 cells, which puts the last digit in column 35, as 22 + 14 - 1.
  const Case cases[] = {{52, "ERR ｺｰﾄﾞ =  52"}, {7, "ERR ｺｰﾄﾞ =   7"}, {127, "ERR ｺｰﾄﾞ = 127"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Harness h;
    test::RecordingFrontEnd rec(h);
    std::string reason;
    // The harness's own hook is kept and called from the new one, so the reason is captured while
    // ended() and end_status() still work.
    auto recorded = h.ctx.platform.end_program;
    h.ctx.platform.end_program = [&](int status, const std::string& r) {
      reason = r;
      recorded(status, r);
    };
    h.keys({"a"});
    bool went_on = false;
    ASSERT_TRUE(h.run([&] {
      trap_error(h.ctx, c.error);
      went_on = true;
    }));
    EXPECT_TRUE(h.ended());
    EXPECT_FALSE(went_on);
    EXPECT_NE(h.end_status(), 0);
    EXPECT_NE(reason.find("error " + std::to_string(c.error)), std::string::npos) << reason;
    ASSERT_EQ(rec.shots.size(), 1u);
    const Screen& box = rec.shot();
    EXPECT_EQ(test::screen_text(box, 9, 22, 55), "システムに異常が発生しました。");
    EXPECT_EQ(test::screen_text(box, 10, 22, 55), c.line);
    EXPECT_EQ(text_cell(box, 10, 22).colour, 4);
    EXPECT_EQ(text_cell(box, 10, 35).colour, 4);  // the last digit
    EXPECT_EQ(test::screen_text(box, 11, 22, 55), "プログラムを終了します。");
    EXPECT_EQ(test::screen_text(box, 12, 22, 55), "何かキーを押して下さい。");
  }
}

TEST(ErrorTrap, TheReasonNamesTheSystemsErrorText) {
  Harness h;
  std::string reason;
  h.ctx.platform.end_program = [&](int status, const std::string& r) {
    reason = r;
    // The trap must not return to its caller, so the hook leaves by an exception, which carries
    // control out of trap_error and past the rest of the step.
    throw test::ProgramEnded{status, r};
  };
  h.ctx.current_file_name = "RECMAIL.FIL";
  h.keys({"RET"});
  ASSERT_TRUE(h.run([&] { trap_error(h.ctx, platform_error_number(EXDEV), EXDEV); }));
  EXPECT_EQ(h.ctx.last_error, 100 + EXDEV);
  EXPECT_NE(reason.find(std::strerror(EXDEV)), std::string::npos) << reason;
  EXPECT_NE(reason.find("RECMAIL.FIL"), std::string::npos) << reason;
  EXPECT_EQ(reason.find('\n'), std::string::npos);
}

// The real program's way out: the terminal is given back first, then the
// one-line reason goes to stderr, and the process exits with a failure.
TEST(ErrorTrapDeathTest, WithoutATestHookTheProgramRestoresTheTerminalAndPrintsTheReason) {
  // In this style the child runs the test binary afresh up to the death test, instead of going on
  // from a fork of the current process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // This is a regular expression, so the parentheses around the file name are escaped. The line
  // break after "terminal restored" fixes the order: shutdown has to print before the reason does.
  const std::string expected =
      "terminal restored\n.*error " + std::to_string(100 + EXDEV) + " \\(LPARAM.FIL\\): " + std::strerror(EXDEV) + "\n";
  // Clearing end_program sends the trap down its real exit path. The wrapper passes keys and
  // screen to the headless front end, so the queued RET still closes the message box; its shutdown
  // leaves a trace on stderr.
  EXPECT_EXIT(
      {
        Harness h;
        struct Terminal final : FrontEnd {
          HeadlessFrontEnd* keys;
          void present(Screen& s) override { keys->present(s); }
          bool poll_key(std::string& k) override { return keys->poll_key(k); }
          WaitSource wait_source() override { return keys->wait_source(); }
          void shutdown() override { std::fputs("terminal restored\n", stderr); }
        } terminal;
        terminal.keys = &h.front;
        h.ctx.platform.front = &terminal;
        h.ctx.platform.end_program = nullptr;
        h.keys({"RET"});
        h.ctx.current_file_name = "LPARAM.FIL";
        // The process ends inside the trap, past the harness's clean-up:
        // its scratch directory goes first (nothing here writes a file).
        std::filesystem::remove_all(h.dir());
        trap_error(h.ctx, platform_error_number(EXDEV), EXDEV);
      },
      testing::ExitedWithCode(1), expected);
}

TEST(MissingFiles, IdFilIsCreatedEmptySilentlyAndTheRetryOpensIt) {
  Harness h;
  test::RecordingFrontEnd rec(h);
  int n = 0;
  // The repair is chosen by current_file_name, not by the name given to open_file, so a caller of
  // open_file has to set it first.
  h.ctx.current_file_name = "ID.FIL";
  h.ctx.last_error = 0;
  // The call that triggers the repair still returns false; opening the new file is left to the
  // caller's second attempt.
  ASSERT_TRUE(h.run([&] { EXPECT_FALSE(open_file(h.ctx, kOpenRead, "ID.FIL", n)); }));
  EXPECT_EQ(h.ctx.last_error, 53);
  EXPECT_TRUE(rec.shots.empty());
  EXPECT_EQ(h.ctx.screen.bell_count, 0);
  ASSERT_TRUE(fs::exists("ID.FIL"));
  EXPECT_EQ(fs::file_size("ID.FIL"), 0u);
  h.ctx.last_error = 0;
  EXPECT_TRUE(open_file(h.ctx, kOpenRead, "ID.FIL", n));
  std::string line;
  // An empty file has no first line, so the very first read reports the end.
  EXPECT_FALSE(read_line(h.ctx, n, line));
}

TEST(MissingFiles, MailDirFilGivesMessage35AndTheTwoDefaultLines) {
  Harness h;
  test::RecordingFrontEnd rec(h);
  h.keys({"RET"});
  int n = 0;
  bool opened = false;
  // In contrast to open_file, this call repairs and retries by itself: one call ends with the file
  // open and last_error back at 0. No current_file_name is set beforehand.
  ASSERT_TRUE(h.run([&] { opened = open_data_file(h.ctx, kOpenRead, "MAILDIR.FIL", n); }));
  EXPECT_TRUE(opened);
  EXPECT_EQ(h.ctx.last_error, 0);
  ASSERT_EQ(rec.shots.size(), 1u);
  EXPECT_EQ(test::screen_text(rec.shot(), 9, 22, 55), "［メール管理簿］が存在しません。");
  EXPECT_EQ(test::screen_text(rec.shot(), 10, 22, 55), "自動作成を行います。");
  // The register is stored in Shift_JIS, so the Japanese names are converted before the bytes are
  // compared.
  const std::string expected = "\"RECMAIL.FIL\",\"R\",1,\"" + to_sjis("システム受信メールファイル") +
                               "\",\"\",\"\"\r\n\"SNDMAIL.FIL\",\"S\",1,\"" + to_sjis("システム送信メールファイル") +
                               "\",\"\",\"\"\r\n";
  EXPECT_EQ(test::read_file("MAILDIR.FIL"), expected);
  std::string line;
  ASSERT_TRUE(read_line(h.ctx, n, line));
  std::vector<std::string> fields = split_fields(line);
  // Empty quoted fields count, so the two at the end of the line bring it to six. Quotes are
  // stripped, and the bare 1 comes back as text.
  ASSERT_EQ(fields.size(), 6u);
  EXPECT_EQ(fields[0], "RECMAIL.FIL");
  EXPECT_EQ(fields[2], "1");
  ASSERT_TRUE(read_line(h.ctx, n, line));
  EXPECT_EQ(split_fields(line)[0], "SNDMAIL.FIL");
  EXPECT_FALSE(read_line(h.ctx, n, line));
}

TEST(MissingFiles, TheRepairNeverOverwritesAnExistingRegister) {
  // A stale current_file_name must not cost the user their register.
  Harness h;
  test::write_file("MAILDIR.FIL", "\"MINE.FIL\",\"R\",1,\"\",\"\",\"\"\r\n");
  // The directory must exist for this test to reach the repair: a missing one would give error 76,
  // whereas a missing file in an existing one gives 53.
  fs::create_directory("sub");
  h.ctx.current_file_name = "MAILDIR.FIL";
  h.keys({"RET"});
  int n = 0;
  ASSERT_TRUE(h.run([&] { open_file(h.ctx, kOpenRead, "sub/ELSEWHERE.FIL", n); }));
  EXPECT_EQ(test::read_file("MAILDIR.FIL"), "\"MINE.FIL\",\"R\",1,\"\",\"\",\"\"\r\n");
}

TEST(MissingFiles, ARegisterThatCannotBeWrittenWholeIsNotLeftHalfWritten) {
  Harness h;
  test::RecordingFrontEnd rec(h);
  // A request for more than ten bytes writes ten; one for ten or fewer fails. A loop writing 35
  // bytes gets 10, 10 and 10, then ENOSPC on the last 5, so the failure comes with most of the
  // data already on disk.
  h.ctx.platform.write_file = [](int fd, const void* p, size_t n) -> ssize_t {
    if (n > 10) return ::write(fd, p, 10);  // the disk fills after the first bytes
    errno = ENOSPC;
    return -1;
  };
  h.keys({"RET", "RET"});
  int n = 0;
  bool opened = true;
  ASSERT_TRUE(h.run([&] { opened = open_data_file(h.ctx, kOpenRead, "MAILDIR.FIL", n); }));
  EXPECT_FALSE(opened);
  // A partial register left behind would be found by the next open, which would then raise no
  // error 53 and start no repair.
  EXPECT_FALSE(fs::exists("MAILDIR.FIL"));
  ASSERT_EQ(rec.shots.size(), 2u);  // message 35, then the full disk; no endless retry
  EXPECT_EQ(text_row_bytes(rec.shot(0), 9, 22, 55), first_piece(35));
  EXPECT_EQ(text_row_bytes(rec.shot(1), 9, 22, 55), first_piece(4));
  EXPECT_EQ(h.front.keys_left(), 0u);
}

TEST(MissingFiles, LparamFilIsNeverCreatedAndItsAbsenceEndsTheProgram) {
  Harness h;
  test::RecordingFrontEnd rec(h);
  h.keys({"ESC"});
  int n = 0;
  // The result of the call is not looked at, because action 9 ends the program before
  // open_data_file can return.
  ASSERT_TRUE(h.run([&] { open_data_file(h.ctx, kOpenRead, "LPARAM.FIL", n); }));
  EXPECT_TRUE(h.ended());
  EXPECT_FALSE(fs::exists("LPARAM.FIL"));
  ASSERT_EQ(rec.shots.size(), 1u);
  EXPECT_EQ(test::screen_text(rec.shot(), 9, 22, 55), "通信条件設定ファイル(LPARAM.FIL)");
  EXPECT_EQ(test::screen_text(rec.shot(), 10, 22, 55), "が見つかりません。");
}

TEST(StartUpFiles, LogFilIsCreatedByByteAccessAndAnOldLogIsKept) {
  Harness h;
  int n = 0;
  ASSERT_TRUE(open_file(h.ctx, kOpenBytes, "LOG.FIL", n));
  ASSERT_TRUE(fs::exists("LOG.FIL"));
  EXPECT_EQ(fs::file_size("LOG.FIL"), 0u);
  close_file(h.ctx, n);
  test::write_file("LOG.FIL", "old traffic");
  // Byte access creates a missing file but does not cut an existing one, unlike kOpenWrite. The
  // length 11 is that of "old traffic".
  ASSERT_TRUE(open_file(h.ctx, kOpenBytes, "LOG.FIL", n));
  EXPECT_EQ(file_length(h.ctx, n), 11);
}

TEST(StartUpFiles, TheShippedLparamTemplateHoldsFiveEmptySets) {
  // The template is found from this source file's own path: up from tests to the directory above
  // it, then down into data.
  const fs::path templ = fs::path(__FILE__).parent_path().parent_path() / "data/template/LPARAM.FIL";
  // Each set is 68 bytes with its quotes, commas and CR LF, so the five sets make 340.
  const std::string line = "\"" + std::string(20, ' ') + "\",0,\"" + std::string(15, ' ') + "\",0,\"" +
                           std::string(8, ' ') + "\",\"" + std::string(8, ' ') + "\"\r\n";
  std::string expected;
  for (int i = 0; i < 5; ++i) expected += line;
  EXPECT_EQ(test::read_file(templ), expected);
}

TEST(OpenFile, ModesAndNumbers) {
  Harness h;
  test::write_file("A.FIL", "abc");
  int n1 = 0, n2 = 0, n3 = 0;
  // Mode 1 starts the file anew, mode 2 appends.
  ASSERT_TRUE(open_file(h.ctx, kOpenWrite, "A.FIL", n1));
  write_bytes(h.ctx, n1, "x");
  close_file(h.ctx, n1);
  ASSERT_TRUE(open_file(h.ctx, kOpenAppend, "A.FIL", n1));
  write_bytes(h.ctx, n1, "y");
  close_file(h.ctx, n1);
  EXPECT_EQ(test::read_file("A.FIL"), "xy");
  // Mode 4 reads and writes at positions (1-based) and creates the file.
  ASSERT_TRUE(open_file(h.ctx, kOpenRandom, "B.FIL", n1));
  write_at(h.ctx, n1, 1, "hello");
  write_at(h.ctx, n1, 2, "a");
  std::string got;
  // Writing "a" at position 2 turns "hello" into "hallo" without cutting the rest; three bytes
  // from position 2 are then "all".
  read_at(h.ctx, n1, 2, 3, got);
  EXPECT_EQ(got, "all");
  // Mode 6 opens nothing but gives the next free number, which stays free.
  ASSERT_TRUE(open_file(h.ctx, 6, "C.FIL", n2));
  EXPECT_NE(n2, 0);
  EXPECT_NE(n2, n1);
  EXPECT_FALSE(fs::exists("C.FIL"));
  ASSERT_TRUE(open_file(h.ctx, kOpenRead, "A.FIL", n3));
  EXPECT_EQ(n3, n2);
}

TEST(OpenFile, FailuresGoToTheTrapWithThePlatformNumber) {
  struct Case {
    // A std::string is needed to carry the name with a zero byte inside, which a C string would
    // cut to "A".
    std::string name;
    int mode;
    int error;
  };
  // The kernel reports ENOENT both for a missing file and for a missing directory on the way to
  // it, so telling 53 from 76 takes more than the errno table. The 300-byte name exceeds the usual
  // limit of 255 for one path component.
  const Case cases[] = {
      {"MISSING.FIL", kOpenRead, 53},
      {"nodir/A.FIL", kOpenRead, 76},
      {"nodir/A.FIL", kOpenWrite, 76},
      {"FILE.TXT/A.FIL", kOpenWrite, 76},  // a file where a directory should be
      {"", kOpenWrite, 64},
      {std::string("A\0B", 3), kOpenWrite, 64},
      {std::string(300, 'N'), kOpenWrite, 64},
      {"DIR", kOpenWrite, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    Harness h;
    fs::create_directory("DIR");
    test::write_file("FILE.TXT", "");
    // This name has no repair of its own, so error 53 shows a box like the other rows and one RET
    // serves them all.
    h.ctx.current_file_name = "OTHER";
    h.ctx.last_error = 0;
    h.keys({"RET"});
    int n = 0;
    ASSERT_TRUE(h.run([&] { EXPECT_FALSE(open_file(h.ctx, c.mode, c.name, n)); }));
    EXPECT_EQ(h.ctx.last_error, c.error);
    EXPECT_FALSE(h.ended());
  }
}

// ---- the rewrite through a temporary file ---------------------------------

TEST(RewriteFile, ReplacesTheBytesAndKeepsThePermissionBits) {
  Harness h;
  test::write_file("LPARAM.FIL", "old\r\n");
  ASSERT_EQ(chmod("LPARAM.FIL", 0600), 0);
  // No mode is passed, and 0600 must survive because it is the old file's. The new bytes arrive in
  // a different file, which would not inherit the bits by itself.
  ASSERT_TRUE(rewrite_file(h.ctx, "LPARAM.FIL", "new\r\nlines\r\n"));
  EXPECT_EQ(test::read_file("LPARAM.FIL"), "new\r\nlines\r\n");
  EXPECT_EQ(permission_bits("LPARAM.FIL"), 0600u);
  EXPECT_EQ(directory_names(h.dir()), std::vector<std::string>{"LPARAM.FIL"});
  // In a subdirectory the temporary file is made beside the target.
  fs::create_directory("sub");
  test::write_file("sub/ID.FIL", "x");
  ASSERT_EQ(chmod("sub/ID.FIL", 0640), 0);
  // Empty contents are a valid rewrite: the file stays, with length 0.
  ASSERT_TRUE(rewrite_file(h.ctx, "sub/ID.FIL", ""));
  EXPECT_EQ(fs::file_size("sub/ID.FIL"), 0u);
  EXPECT_EQ(permission_bits("sub/ID.FIL"), 0640u);
  EXPECT_EQ(directory_names(h.dir() / "sub"), std::vector<std::string>{"ID.FIL"});
}

TEST(RewriteFile, ANewFileGetsItsModeLessTheUmask) {
  Harness h;
  // The umask belongs to the whole process, so it is put back before the checks. With 022, 0666
  // becomes 0644, while 0600 has no bits to lose.
  mode_t old_mask = umask(022);
  ASSERT_TRUE(rewrite_file(h.ctx, "NEW.FIL", "a", 0666));
  ASSERT_TRUE(rewrite_file(h.ctx, "SECRET.FIL", "b", 0600));
  umask(old_mask);
  EXPECT_EQ(permission_bits("NEW.FIL"), 0644u);
  EXPECT_EQ(permission_bits("SECRET.FIL"), 0600u);
}

TEST(RewriteFile, AFullDiskLeavesTheOldFileIntactAndNoTemporaryFile) {
  Harness h;
  test::RecordingFrontEnd rec(h);
  const std::string old_bytes = "\"old set\",2,\"03-1234\",1,\"ABC12345\",\"secret  \"\r\n";
  test::write_file("LPARAM.FIL", old_bytes);
  ASSERT_EQ(chmod("LPARAM.FIL", 0600), 0);
  size_t written = 0;
  // The first 100 bytes really reach the disk and later calls fail. For 500 bytes that means one
  // short write of 100, then ENOSPC.
  h.ctx.platform.write_file = [&](int fd, const void* p, size_t n) -> ssize_t {
    if (written >= 100) {
      errno = ENOSPC;
      return -1;
    }
    // written is below 100 here, so the unsigned subtraction cannot wrap.
    ssize_t w = ::write(fd, p, std::min<size_t>(n, 100 - written));
    if (w > 0) written += static_cast<size_t>(w);
    return w;
  };
  h.ctx.current_file_name = "LPARAM.FIL";
  h.keys({"RET"});
  bool ok = true, went_on = false;
  ASSERT_TRUE(h.run([&] {
    ok = rewrite_file(h.ctx, "LPARAM.FIL", std::string(500, 'n'));
    went_on = true;
  }));
  EXPECT_FALSE(ok);
  EXPECT_TRUE(went_on);
  EXPECT_EQ(h.ctx.last_error, 61);
  // This shows that the failure struck midway, with a partly filled temporary file to remove.
  EXPECT_EQ(written, 100u);
  ASSERT_EQ(rec.shots.size(), 1u);
  EXPECT_EQ(text_row_bytes(rec.shot(), 9, 22, 55), first_piece(4));
  EXPECT_EQ(test::read_file("LPARAM.FIL"), old_bytes);
  EXPECT_EQ(permission_bits("LPARAM.FIL"), 0600u);
  EXPECT_EQ(directory_names(h.dir()), std::vector<std::string>{"LPARAM.FIL"});
}

// A real failure of the kernel: the file-size limit stops the write half way.
// That error has no number of its own, so the trap ends the program; the old
// file must still be whole.
TEST(RewriteFile, AWriteStoppedByTheKernelLeavesTheOldFileIntact) {
  Harness h;
  const std::string old_bytes(300, 'o');
  test::write_file("MAILDIR.FIL", old_bytes);
  h.keys({"RET"});
  // A child takes the limit because an ordinary process cannot raise a lowered hard limit again,
  // and because the trap is going to end the process.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal would kill the child at the limit; ignored, it lets write fail with
    // EFBIG instead.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
      1024, 1024
    };
    setrlimit(RLIMIT_FSIZE, &limit);
    // The exit status carries the error number to the parent: 100 + 27 is 127 on Linux, which fits
    // its eight bits. _exit also skips the destructors, so the child does not clean up the
    // directory the parent is about to inspect.
    h.ctx.platform.end_program = [&](int, const std::string&) { _exit(h.ctx.last_error); };
    h.ctx.current_file_name = "MAILDIR.FIL";
    rewrite_file(h.ctx, "MAILDIR.FIL", std::string(8192, 'n'));
    // Reached if the rewrite returns at all, and 0 then fails the parent's check.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 100 + EFBIG);
  EXPECT_EQ(test::read_file("MAILDIR.FIL"), old_bytes);
  EXPECT_EQ(directory_names(h.dir()), std::vector<std::string>{"MAILDIR.FIL"});
}

TEST(RewriteFile, AFailedRenameRemovesTheTemporaryFile) {
  Harness h;
  // The data can be written in full here, so the failure comes at the last step, and the temporary
  // file has to be removed on that path too.
  fs::create_directories("ID.FIL/inside");  // a directory cannot be replaced by the file
  h.ctx.current_file_name = "ID.FIL";
  h.keys({"RET"});
  bool ok = true;
  ASSERT_TRUE(h.run([&] { ok = rewrite_file(h.ctx, "ID.FIL", "data"); }));
  EXPECT_FALSE(ok);
  EXPECT_NE(h.ctx.last_error, 0);
  EXPECT_FALSE(h.ended());
  EXPECT_EQ(directory_names(h.dir()), std::vector<std::string>{"ID.FIL"});
  EXPECT_TRUE(fs::is_directory("ID.FIL/inside"));
}

TEST(RewriteFile, AMissingDirectoryIsReportedAsAMissingPath) {
  Harness h;
  h.keys({"RET"});
  ASSERT_TRUE(h.run([&] { EXPECT_FALSE(rewrite_file(h.ctx, "nodir/X.FIL", "data")); }));
  EXPECT_EQ(h.ctx.last_error, 76);
}

}  // namespace
}  // namespace pmk
