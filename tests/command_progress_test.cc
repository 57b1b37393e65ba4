// The progress line and the stop signals of export, import and search: the
// line against a terminal (a pty) and a pipe, and each command stopped by
// SIGINT or SIGTERM at random moments in a child process, with what it
// leaves behind checked against an uninterrupted run.
#include "shell/command_progress.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "directory/search_command.h"
#include "mail/mail_export.h"
#include "mail/mime_import.h"
#include "search_fixtures.h"

namespace pmk {
namespace {

namespace fs = std::filesystem;

// In memory where there is a tmpfs: the Maildir export syncs its file
// system once a batch, which on a busy disk takes long.
fs::path quick_temp() { return ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path(); }

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void write_all(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Everything the pty's master side has, without waiting for more.
std::string drain(int master) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

struct Pty {
  int master = -1, slave = -1;
  Pty() {
    EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ::fcntl(master, F_SETFL, O_NONBLOCK);
  }
  ~Pty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
};

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// ---- the line itself, on the virtual clock --------------------------------

TEST(ProgressLine, DrawnAtMostTenTimesASecondAndClearedAtTheEnd) {
  Pty pty;
  VirtualClock clock;
  volatile std::sig_atomic_t stop = 0;
  CommandProgress p;
  p.stop = &stop;
  begin_progress(p, pty.slave, false, &clock);
  ASSERT_TRUE(p.shown);
  p.total_bytes = 10000000;
  progress_file(p, 1, 1, "RECMAIL.FIL");
  // 100 mails of 100 KB over two virtual seconds: a step every 20 ms.
  for (int i = 1; i <= 100; ++i) {
    EXPECT_TRUE(progress_step(p, i * 100000));
    clock.advance(0.02);
  }
  end_progress(p);
  std::string out = drain(pty.master);
  size_t lines = count_of(out, "\r") - 1;  // the last \r is the clearing one
  EXPECT_GE(lines, 15u) << out;
  EXPECT_LE(lines, 21u) << out;
  EXPECT_EQ(out.substr(out.size() - 4), "\r\033[K");
  EXPECT_NE(out.find(" mails, "), std::string::npos);
  EXPECT_EQ(out.find('\n'), std::string::npos) << "one line, never a new one";
}

// A line longer than the terminal is cut to one column less than its width,
// between characters, so that it never wraps onto a second line.
TEST(ProgressLine, CutToTheTerminalsWidth) {
  Pty pty;
  winsize ws{};
  ws.ws_col = 40;
  ws.ws_row = 20;
  ASSERT_EQ(::ioctl(pty.slave, TIOCSWINSZ, &ws), 0);
  VirtualClock clock;
  CommandProgress p;
  begin_progress(p, pty.slave, false, &clock);
  EXPECT_EQ(p.columns, 40);
  p.total_bytes = 1000000;
  progress_file(p, 1, 2, "受信メール一九九六年.FIL");  // UTF-8, 3 bytes a character
  for (int cut = 0; cut < 3; ++cut) {
    p.file_name = std::string(static_cast<size_t>(cut), 'x') + "受信メール一九九六年.FIL";
    clock.advance(1);
    progress_step(p, 100000 * (cut + 1));
  }
  end_progress(p);
  std::string out = drain(pty.master);
  size_t lines = 0;
  for (size_t at = out.find('\r'); at != std::string::npos && at + 1 < out.size(); at = out.find('\r', at + 1)) {
    size_t end = out.find("\033[K", at);
    std::string line = out.substr(at + 1, end - at - 1);
    if (line.empty()) continue;  // the clearing
    ++lines;
    EXPECT_LE(line.size(), 39u) << line;
    EXPECT_GE(line.size(), 37u) << line;
    EXPECT_NE(static_cast<unsigned char>(line.back()) & 0xC0, 0x80u) << line << ": cut inside a character";
    EXPECT_TRUE(line.size() < 3 || (static_cast<unsigned char>(line[line.size() - 1]) & 0xE0) != 0xE0) << line;
  }
  EXPECT_EQ(lines, 3u) << out;
}

TEST(ProgressLine, NothingOnAPipeOrWhenQuiet) {
  VirtualClock clock;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  Pty pty;
  struct Case {
    int fd;
    bool quiet;
    int read_fd;
  } cases[] = {{fds[1], false, fds[0]}, {pty.slave, true, pty.master}};
  for (const Case& c : cases) {
    CommandProgress p;
    begin_progress(p, c.fd, c.quiet, &clock);
    EXPECT_FALSE(p.shown);
    for (int i = 0; i < 10; ++i) {
      progress_step(p, i * 100);
      clock.advance(1);
    }
    end_progress(p);
    EXPECT_EQ(drain(c.read_fd), "");
  }
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(ProgressLine, Text) {
  CommandProgress p;
  p.total_bytes = 100000000;
  p.started = 10;
  struct Row {
    size_t mails;
    int64_t finished, in_file;
    size_t number, count;
    std::string verb;
    double now;
    std::string text;
  } rows[] = {
      {0, 0, 0, 1, 1, "", 10, "0 mails, 0.0 of 100.0 MB, -- MB/s, --:-- left"},
      {1234, 0, 50000000, 1, 1, "", 15, "1,234 mails, 50.0 of 100.0 MB, 10.0 MB/s, 0:05 left"},
      {1234567, 40000000, 20000000, 2, 3, "", 16,
       "1,234,567 mails, 60.0 of 100.0 MB, 10.0 MB/s, 0:04 left (file 2 of 3: B.FIL)"},
      {7, 0, 1000000, 1, 1, "adding them to R.FIL", 110,
       "7 mails, 1.0 of 100.0 MB, 0.0 MB/s, 165:00 left (adding them to R.FIL)"},
  };
  for (const Row& r : rows) {
    p.mails = r.mails;
    p.finished_bytes = r.finished;
    p.file_bytes = r.in_file;
    p.file_number = r.number;
    p.file_count = r.count;
    p.file_name = "B.FIL";
    p.verb = r.verb;
    EXPECT_EQ(progress_text(p, r.now), r.text);
  }
}

// The import's append after its conversion: its speed and time left are
// those of the append alone, not of the whole run so far.
TEST(ProgressLine, ASecondStageCountsItsOwnBytesAndTime) {
  VirtualClock clock;
  CommandProgress p;
  begin_progress(p, -1, false, &clock);
  p.total_bytes = 50000000;
  progress_step(p, 50000000, 5);
  clock.advance(100);
  progress_stage(p, "adding them to R.FIL", 2000000);
  progress_step(p, 1000000, 0);
  clock.advance(1);
  EXPECT_EQ(progress_text(p, clock.monotonic()), "5 mails, 1.0 of 2.0 MB, 1.0 MB/s, 0:01 left (adding them to R.FIL)");
}

TEST(ProgressLine, AStepAndAWriteSeeTheStop) {
  volatile std::sig_atomic_t stop = 0;
  CommandProgress p;
  p.stop = &stop;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  WriteFunction write = stoppable_write(p);
  EXPECT_TRUE(progress_step(p, 1));
  EXPECT_EQ(write(fds[1], "ab", 2), 2);
  stop = SIGTERM;
  EXPECT_FALSE(progress_step(p, 2));
  EXPECT_EQ(stop_requested(p), SIGTERM);
  errno = 0;
  EXPECT_EQ(write(fds[1], "cd", 2), -1);
  EXPECT_EQ(errno, ECANCELED);
  char buf[8];
  EXPECT_EQ(::read(fds[0], buf, sizeof buf), 2) << "nothing written after the stop";
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(stopped_status(SIGINT), 130);
  EXPECT_EQ(stopped_status(SIGTERM), 143);
}

// ---- the commands, in child processes --------------------------------------

// A received-mail file of `mails` mails of about 1 KB each.
std::string received_file(int mails) {
  std::vector<std::string> list;
  std::string text;
  for (int line = 0; line < 14; ++line) text += "line of the mail text, long enough to make a kilobyte mail\r\n";
  for (int i = 0; i < mails; ++i) {
    char date[16], time[8];
    std::snprintf(date, sizeof date, "96/%02d/%02d", 1 + i % 12, 1 + i % 28);
    std::snprintf(time, sizeof time, "%02d:%02d", i % 24, i % 60);
    list.push_back(test::received_mail("ABC" + std::to_string(10000 + i % 90000), date, time,
                                       "subject " + std::to_string(i), text + "number " + std::to_string(i)));
  }
  return test::mail_file(list);
}

// An mbox of `messages` messages of about 1 KB each.
std::string mbox_file(int messages) {
  std::string out;
  for (int i = 0; i < messages; ++i) {
    out += "From someone@example.com Mon Apr  1 10:00:00 1996\n";
    out += "From: Someone <someone@example.com>\nTo: ABC12345@niftyserve.or.jp\n";
    out += "Subject: message " + std::to_string(i) + "\nDate: Mon, 1 Apr 1996 10:00:00 +0900\n\n";
    for (int line = 0; line < 14; ++line) out += "a line of the body of message " + std::to_string(i) + ", some text\n";
    out += "\n";
  }
  return out;
}

// The result of one run: its exit and what it left in its directory.
struct ChildRun {
  int status = -1;  // the exit status; -1 when it did not exit
  std::string out, err;
};

// Runs the command in a child in `dir` with SIGINT and SIGTERM blocked until
// the command takes them (as a signal that comes during the program's start
// would wait), and sends `signal` after `delay` (none when signal is 0).
pid_t start_run(const std::string& dir, const std::function<int()>& command) {
  sigset_t both, old;
  sigemptyset(&both);
  sigaddset(&both, SIGINT);
  sigaddset(&both, SIGTERM);
  ::sigprocmask(SIG_BLOCK, &both, &old);
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(120);
    int out = ::open(".out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(".err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    ::dup2(err, 2);
    int status = command();
    std::fflush(nullptr);
    ::_exit(status);
  }
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  return child;
}

ChildRun finish_run(const std::string& dir, pid_t child) {
  ChildRun r;
  int status = 0;
  if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  r.out = read_all(dir + "/.out");
  r.err = read_all(dir + "/.err");
  fs::remove(dir + "/.out");
  fs::remove(dir + "/.err");
  return r;
}

// The names and bytes of the files under dir (recursively).
std::map<std::string, std::string> files_under(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = read_all(e.path().string());
  return files;
}

struct Command {
  const char* name;
  std::function<void(const std::string& dir)> set_up;  // the inputs and the old output
  std::function<int()> run;
  // Checks what a stopped run left, against the files and the run of an
  // uninterrupted one.
  std::function<void(const std::map<std::string, std::string>& stopped, const std::map<std::string, std::string>& whole,
                     const ChildRun& run, const ChildRun& whole_run)>
      check_stopped;
};

const std::string kOldMbox = "From old Mon Apr  1 10:00:00 1996\nSubject: the old file\n\nkept\n";

// A stop that comes while the import appends to FILE: at each of the
// append's writes in turn (the journal's, then each block of the mails), the
// stop is recorded as that write is made.  FILE is put back byte for byte
// and the journal removed; only a stop at the last write, which finds
// nothing more to write, lets the import end whole.
TEST(ImportStop, AStopWhileTheMailsAreAppendedPutsTheFileBack) {
  std::string dir = (quick_temp() / ("pmk-append-stop-" + std::to_string(::getpid()))).string();
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string old_target = received_file(3);
  write_all(dir + "/in.mbox", mbox_file(1500));
  const std::vector<std::string> args = {dir + "/in.mbox", "-o", dir + "/RECMAIL.FIL"};
  // The writes of a whole import.
  write_all(dir + "/RECMAIL.FIL", old_target);
  int writes = 0;
  testing::internal::CaptureStderr();
  int status = run_import_command(args, [&](int fd, const void* p, size_t n) {
    ++writes;
    return ::write(fd, p, n);
  });
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(status, 0);
  const std::string whole = read_all(dir + "/RECMAIL.FIL");
  ASSERT_GE(writes, 3) << "the journal and at least two blocks";
  for (int at = 1; at <= writes; ++at) {
    SCOPED_TRACE("stop at write " + std::to_string(at) + " of " + std::to_string(writes));
    write_all(dir + "/RECMAIL.FIL", old_target);
    int seen = 0;
    testing::internal::CaptureStderr();
    status = run_import_command(args, [&](int fd, const void* p, size_t n) {
      if (++seen == at) g_stop_signal = SIGTERM;
      return ::write(fd, p, n);
    });
    std::string err = testing::internal::GetCapturedStderr();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"RECMAIL.FIL", "in.mbox"})) << "no journal, no scratch file";
    if (at < writes) {
      EXPECT_EQ(status, 143);
      EXPECT_EQ(read_all(dir + "/RECMAIL.FIL"), old_target);
      EXPECT_NE(err.find("stopped by SIGTERM: " + dir + "/RECMAIL.FIL left as it was; 1500 mails read"),
                std::string::npos)
          << err;
    } else {
      EXPECT_EQ(status, 0) << err;
      EXPECT_EQ(read_all(dir + "/RECMAIL.FIL"), whole);
    }
  }
  g_stop_signal = 0;
  fs::remove_all(dir);
}

// The export stopped at chosen writes: a stop recorded as a write is made
// (seen at the next mail), and a write that the signal interrupts (EINTR).
// A Maildir keeps exactly the batches put into cur/ before the stop (1024
// mails each; a batch being written when the stop comes is let go whole),
// as the report counts them, and nothing in tmp/ or new/; an mbox file
// stays as it was.  With one job the batches are made one after the other,
// so where the stop falls decides what is kept; with several (in flight
// at once) the same holds of whatever was put into cur/.
TEST(ExportStop, AtChosenWritesTheOutputHoldsWholeBatchesOnly) {
  std::string dir = (quick_temp() / ("pmk-export-stop-" + std::to_string(::getpid()))).string();
  fs::remove_all(dir);
  fs::create_directories(dir);
  write_all(dir + "/RECMAIL.FIL", received_file(1500));
  const std::string md = dir + "/md", mbox = dir + "/out.mbox";
  const std::vector<std::string> to_maildir = {"--kind=R", "--format=maildir",  "--jobs=1", "-o",
                                               md,         dir + "/RECMAIL.FIL"};
  const std::vector<std::string> to_maildir_jobs = {"--kind=R", "--format=maildir",  "--jobs=4", "-o",
                                                    md,         dir + "/RECMAIL.FIL"};
  const std::vector<std::string> to_mbox = {"--kind=R", "-o", mbox, dir + "/RECMAIL.FIL"};
  constexpr size_t kAnyBatches = 1;  // with several jobs: some whole batches
  struct Row {
    const std::vector<std::string>* args;
    int at;  // the write (from 1)
    bool interrupts;
    size_t in_cur;  // the mails in cur/ after the stop
  } rows[] = {
      {&to_maildir, 1, false, 0},
      {&to_maildir, 1, true, 0},
      {&to_maildir, 1023, true, 0},
      {&to_maildir, 1024, false, 0},
      {&to_maildir, 1024, true, 0},
      {&to_maildir, 1025, true, 1024},
      {&to_maildir, 1500, false, 1024},
      {&to_maildir, 1500, true, 1024},
      {&to_maildir_jobs, 1, true, 0},
      {&to_maildir_jobs, 700, true, kAnyBatches},
      {&to_maildir_jobs, 1400, false, kAnyBatches},
      {&to_mbox, 1, false, 0},
      {&to_mbox, 1, true, 0},
      {&to_mbox, 2, true, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE((r.args == &to_mbox      ? "mbox, write "
                  : r.args == &to_maildir ? "maildir, write "
                                          : "maildir, 4 jobs, write ") +
                 std::to_string(r.at) + (r.interrupts ? " interrupted" : " made"));
    fs::remove_all(md);
    write_all(mbox, kOldMbox);
    std::atomic<int> seen = 0;
    testing::internal::CaptureStderr();
    int status = run_export_command(*r.args, [&](int fd, const void* p, size_t n) -> ssize_t {
      if (++seen == r.at) {
        g_stop_signal = SIGINT;
        if (r.interrupts) {
          errno = EINTR;
          return -1;
        }
      }
      return ::write(fd, p, n);
    });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 130) << err;
    EXPECT_EQ(read_all(mbox), kOldMbox);
    if (r.args == &to_mbox) {
      EXPECT_NE(err.find("stopped by SIGINT: " + mbox + " left as it was"), std::string::npos) << err;
      size_t files = 0;
      for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
      EXPECT_EQ(files, 2u) << "no temporary file beside the mbox";
      continue;
    }
    EXPECT_TRUE(fs::is_empty(md + "/tmp"));
    EXPECT_TRUE(fs::is_empty(md + "/new"));
    size_t in_cur = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(md + "/cur")) ++in_cur;
    if (r.in_cur == kAnyBatches)
      EXPECT_TRUE(in_cur == 0 || in_cur == 1024) << in_cur;  // the second batch is the last: never whole
    else
      EXPECT_EQ(in_cur, r.in_cur);
    EXPECT_NE(err.find("stopped by SIGINT: " + std::to_string(in_cur) + " mails are in " + md), std::string::npos)
        << err;
  }
  g_stop_signal = 0;
  fs::remove_all(dir);
}

std::vector<Command> commands() {
  static const std::string received = received_file(2500);
  static const std::string fewer = received_file(1500);  // two batches of the Maildir export
  static const std::string mbox = mbox_file(1500);
  static const std::string old_target = received_file(3);
  return {
      {"export -o FILE",
       [](const std::string& dir) {
         write_all(dir + "/RECMAIL.FIL", received);
         write_all(dir + "/out.mbox", kOldMbox);
       },
       [] {
         return run_export_command({"--kind=R", "-o", "out.mbox", "RECMAIL.FIL"});
       },
       [](const auto& stopped, const auto&, const ChildRun& r, const ChildRun&) {
         // The old file as it was, and nothing else beside the input.
         EXPECT_EQ(stopped.size(), 2u);
         EXPECT_EQ(stopped.at("out.mbox"), kOldMbox);
         EXPECT_NE(r.err.find("out.mbox left as it was"), std::string::npos) << r.err;
       }},
      {"export --format=maildir", [](const std::string& dir) { write_all(dir + "/RECMAIL.FIL", fewer); },
       [] {
         return run_export_command({"--kind=R", "--format=maildir", "-o", "md", "RECMAIL.FIL"});
       },
       [](const auto& stopped, const auto& whole, const ChildRun& r, const ChildRun&) {
         for (const auto& [name, bytes] : stopped) {
           if (name == "RECMAIL.FIL") continue;
           EXPECT_EQ(name.rfind("md/cur/", 0), 0u) << name << ": only messages in cur/, none in tmp/ or new/";
           auto it = whole.find(name);
           ASSERT_NE(it, whole.end()) << name << " is no message of the whole export";
           EXPECT_EQ(bytes, it->second) << name << " is not whole";
         }
         EXPECT_NE(r.err.find("each whole"), std::string::npos) << r.err;
       }},
      {"import",
       [](const std::string& dir) {
         write_all(dir + "/in.mbox", mbox);
         write_all(dir + "/RECMAIL.FIL", old_target);
       },
       [] {
         return run_import_command({"in.mbox", "-o", "RECMAIL.FIL"});
       },
       [](const auto& stopped, const auto&, const ChildRun& r, const ChildRun&) {
         // The target as it was: no journal, no scratch file.
         EXPECT_EQ(stopped.size(), 2u);
         EXPECT_EQ(stopped.at("RECMAIL.FIL"), old_target);
         EXPECT_NE(r.err.find("RECMAIL.FIL left as it was"), std::string::npos) << r.err;
       }},
      {"search", [](const std::string& dir) { write_all(dir + "/RECMAIL.FIL", received); },
       [] {
         return run_search_command({"--kind=R", "--text=number", "RECMAIL.FIL"});
       },
       [](const auto& stopped, const auto&, const ChildRun& r, const ChildRun& whole) {
         // Nothing, or the first whole lines of the results when the stop
         // came while they were written.
         EXPECT_EQ(stopped.size(), 1u);
         EXPECT_EQ(whole.out.compare(0, r.out.size(), r.out), 0);
         if (!r.out.empty()) {
           EXPECT_EQ(r.out.back(), '\n');
         }
         if (!r.out.empty()) {
           EXPECT_NE(r.err.find("only the first of them"), std::string::npos) << r.err;
         }
       }},
  };
}

std::string make_directory(const std::string& name) {
  std::string dir = (quick_temp() / ("pmk-stop-" + std::to_string(::getpid()) + "-" + name)).string();
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Each command, 20 times for each signal, stopped at a random moment from
// its start to a little past the time an uninterrupted run takes; four
// children at a time.  A run that ended before the signal must have the
// whole result; a stopped one must leave the outputs as above, exit 130 or
// 143 and say that it stopped.  The first run of each signal is stopped at
// once, so each kind of stop is seen at least once.
class StopSignals : public testing::TestWithParam<size_t> {};

TEST_P(StopSignals, TheCommandStopsCleanlyAtAnyMoment) {
  std::random_device seed_source;
  unsigned seed = seed_source();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  const Command c = commands()[GetParam()];
  {
    std::string base = make_directory(std::to_string(GetParam()));
    std::string whole_dir = base + "/whole";
    fs::create_directories(whole_dir);
    c.set_up(whole_dir);
    auto began = std::chrono::steady_clock::now();
    ChildRun whole = finish_run(whole_dir, start_run(whole_dir, c.run));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::map<std::string, std::string> whole_files = files_under(whole_dir);
    std::uniform_real_distribution<double> when(0, took * 1.2);
    for (int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(signal_name(signal));
      int stopped = 0;
      for (int batch = 0; batch < 5; ++batch) {
        struct Child {
          std::string dir;
          pid_t pid;
          double delay;
        };
        std::vector<Child> children;
        for (int k = 0; k < 4; ++k) {
          Child ch;
          ch.dir = base + "/run" + std::to_string(signal) + "-" + std::to_string(batch * 4 + k);
          fs::create_directories(ch.dir);
          c.set_up(ch.dir);
          ch.delay = batch == 0 && k == 0 ? 0 : when(random);
          children.push_back(ch);
        }
        auto start = std::chrono::steady_clock::now();
        for (Child& ch : children) ch.pid = start_run(ch.dir, c.run);
        std::vector<size_t> order = {0, 1, 2, 3};
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return children[a].delay < children[b].delay; });
        for (size_t i : order) {
          std::this_thread::sleep_until(start + std::chrono::duration<double>(children[i].delay));
          ::kill(children[i].pid, signal);
        }
        for (Child& ch : children) {
          ChildRun r = finish_run(ch.dir, ch.pid);
          std::map<std::string, std::string> left = files_under(ch.dir);
          if (r.status == 0) {
            EXPECT_EQ(left, whole_files) << "a run that ended before the signal has the whole result";
            EXPECT_EQ(r.out, whole.out);
          } else {
            ASSERT_EQ(r.status, 128 + signal) << r.err;
            EXPECT_NE(r.err.find(std::string("stopped by ") + signal_name(signal)), std::string::npos) << r.err;
            c.check_stopped(left, whole_files, r, whole);
            ++stopped;
          }
          fs::remove_all(ch.dir);
        }
      }
      EXPECT_GE(stopped, 1);
    }
    fs::remove_all(base);
  }
}

// The progress line on a terminal, drawn and cleared before the report; on
// a pipe only the report.
TEST_P(StopSignals, ProgressLineOnATerminalAndNoneOnAPipe) {
  const Command c = commands()[GetParam()];
  {
    std::string dir = make_directory("line" + std::to_string(GetParam()));
    c.set_up(dir);
    // On a pipe (.err is a file): no \r, no escape.
    ChildRun piped = finish_run(dir, start_run(dir, c.run));
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err.find('\r'), std::string::npos) << piped.err;
    EXPECT_EQ(piped.err.find('\033'), std::string::npos) << piped.err;
    fs::remove_all(dir);
    fs::create_directories(dir);
    c.set_up(dir);
    // On a pty: the child's standard error is its slave side.
    Pty pty;
    int slave = pty.slave;
    pid_t child = start_run(dir, [&] {
      ::dup2(slave, 2);
      return c.run();
    });
    ::close(pty.slave);
    pty.slave = -1;
    std::string seen;
    int status = 0;
    for (;;) {
      seen += drain(pty.master);
      if (::waitpid(child, &status, WNOHANG) == child) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    seen += drain(pty.master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << seen;
    size_t cleared = seen.rfind("\r\033[K");
    ASSERT_NE(cleared, std::string::npos) << seen;
    EXPECT_NE(seen.find(" of "), std::string::npos) << seen;
    EXPECT_NE(seen.find(" MB"), std::string::npos) << seen;
    // After the clearing only the report (the search has none).
    // The terminal turns LF into CR LF.
    std::string report = piped.err;
    for (size_t at = report.find('\n'); at != std::string::npos; at = report.find('\n', at + 2))
      report.insert(at, "\r");
    EXPECT_EQ(seen.substr(cleared + 4), report);
    fs::remove_all(dir);
  }
}

std::string command_name(const testing::TestParamInfo<size_t>& info) {
  static const char* const names[] = {"ExportMbox", "ExportMaildir", "Import", "Search"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Commands, StopSignals, testing::Range<size_t>(0, 4), command_name);

}  // namespace
}  // namespace pmk
