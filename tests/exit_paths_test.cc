// What the program holds of the user's when it runs into a full disk or
// ends abruptly: the traffic log, the serial port's settings, the core dump
// and the log file's permissions.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "condition_set_lines.h"
#include "harness.h"
#include "message_spy.h"
#include "online/platform/fd_line.h"
#include "online/serial_io.h"
#include "scripted_line.h"
#include "settings/condition_sets.h"
#include "shell/files.h"
#include "shell/main_loop.h"
#include "ui/platform/terminal_front_end.h"

namespace pmk::test {
namespace {

// LOG.FIL on a full disk while the host keeps sending through a dozen
// waits: message 4 once, then the run goes on without the log (every wait
// still works), and the reason is kept for the end of the run.
TEST(LogOnAFullDisk, IsReportedOnceAndTheRunGoesOnWithoutIt) {
  Harness h;
  MessageSpy spy(h.front, h.ctx.screen);
  h.ctx.platform.front = &spy;
  ScriptedLine line(h.clock);
  h.ctx.platform.line = &line;
  ASSERT_TRUE(open_file(h.ctx, kOpenBytes, "LOG.FIL", h.ctx.log_file));
  h.ctx.platform.write_file = [](int, const void*, size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  h.ctx.mode_code = 2000;
  h.keys({"RET"});
  int results = 0;
  for (int k = 0; k < 12; ++k) {
    line.deliver(std::string(100 * 1024, 'h') + "\r\nprompt" + std::to_string(k) + "\r\n", 0.1);
    std::string text = "prompt" + std::to_string(k);
    int result = -1;
    ASSERT_TRUE(h.run([&] { wait_for_text(h.ctx, text, 10, result); }));
    results += result == kStepOk;
  }
  EXPECT_EQ(results, 12);
  EXPECT_EQ(spy.shown, std::vector<int>{4});
  EXPECT_EQ(h.ctx.log_file, 0);
  EXPECT_NE(h.ctx.log_failure.find("LOG.FIL"), std::string::npos);
  EXPECT_TRUE(h.ctx.log_pending.empty());
}

// A new LOG.FIL is the user's alone, whatever the umask lets through.
TEST(LogFile, IsCreatedOwnerOnly) {
  Harness h;
  mode_t old_mask = ::umask(0);
  start_up(h.ctx);
  ::umask(old_mask);
  struct stat st {};
  ASSERT_EQ(::stat("LOG.FIL", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Once LPARAM.FIL has been read the passwords are in memory: the process
// makes no core dump from then on.  Seen in a child, so that the test
// process keeps its own setting.
TEST(Secrets, NoCoreDumpOnceTheConditionSetsAreRead) {
  Harness h;
  write_file("LPARAM.FIL", set_line("A", 2, "1", 1, "PMK00001", "SECRET01"));
  std::fflush(nullptr);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
    ConditionSets sets{};
    int count = read_condition_sets(h.ctx, sets);
    ::_exit(count == 1 && ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the process could still dump core";
}

// A pty standing for a serial port; the test keeps the slave side open to
// look at its settings.
struct FakePort {
  int master = -1, slave = -1;
  std::string name;
  FakePort() {
    char n[256];
    termios cooked{};
    cfmakeraw(&cooked);
    cooked.c_lflag |= ECHO | ICANON;
    cooked.c_oflag |= OPOST;
    cooked.c_iflag |= ICRNL;
    cfsetispeed(&cooked, B9600);
    cfsetospeed(&cooked, B9600);
    EXPECT_EQ(::openpty(&master, &slave, n, &cooked, nullptr), 0);
    name = n;
  }
  ~FakePort() {
    ::close(master);
    ::close(slave);
  }
  termios settings() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return t;
  }
};

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

// The serial port's settings come back when the line closes, when the
// program ends through exit() (the error trap's way out), and on a fatal
// signal.
TEST(SerialPortSettings, AreGivenBackOnEveryWayOut) {
  FakePort port;
  const termios before = port.settings();
  {
    std::string error;
    std::unique_ptr<SerialLine> line = open_tty_line(port.name, error);
    ASSERT_TRUE(line) << error;
    EXPECT_FALSE(same_settings(port.settings(), before));  // raw while open
  }
  EXPECT_TRUE(same_settings(port.settings(), before)) << "closing the line";

  for (bool by_signal : {false, true}) {
    SCOPED_TRACE(by_signal ? "a fatal signal" : "exit()");
    std::fflush(nullptr);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string error;
      std::unique_ptr<SerialLine> line = open_tty_line(port.name, error);
      if (!line || same_settings(port.settings(), before)) ::_exit(3);
      if (by_signal) {
        ::signal(SIGTERM, [](int) {
          restore_tty_lines_now();
          ::_exit(0);
        });
        ::raise(SIGTERM);
      }
      std::exit(0);  // the line is never destroyed
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(same_settings(port.settings(), before));
  }
}

// The terminal front end's fatal-signal path runs the program's hook first:
// the log bytes held in memory reach LOG.FIL, and the process still ends by
// the signal.
TEST(FatalSignal, WritesTheHeldLogBytesBeforeTheProcessEnds) {
  Harness h;
  FakePort terminal;
  std::fflush(nullptr);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("TERM", "xterm", 1);
    static Context* held = &h.ctx;
    if (!open_file(h.ctx, kOpenBytes, "LOG.FIL", h.ctx.log_file)) ::_exit(3);
    test::write_file("LOG.FIL", "earlier\r\n");
    show_received(h.ctx, "logged and flushed\r\n", true);
    flush_log(h.ctx);
    show_received(h.ctx, "held in memory\r\n", true);
    TerminalOptions options;
    options.in_fd = options.out_fd = terminal.slave;
    options.ambiguous = AmbiguousWidth::narrow;  // nothing asked of the terminal
    options.colours = ColourMode::c256;
    TerminalFrontEnd front(h.clock, options);
    std::string error;
    if (!front.start(error)) ::_exit(4);
    set_fatal_signal_hook([] { write_pending_log_now(*held); });
    ::raise(SIGTERM);
    ::_exit(5);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(read_file("LOG.FIL"), "earlier\r\nlogged and flushed\r\nheld in memory\r\n");
}

}  // namespace
}  // namespace pmk::test
