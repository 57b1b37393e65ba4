// Printing through CUPS, with a CUPS server of the test's own: cupsd with
// its own configuration directory and socket, and one queue whose device is
// a capture backend of the test's (in a private ServerBin) that copies each
// job to a file.  The job that arrives is read back with pdftotext.
//
// Skipped where cupsd, lpadmin or pdftotext is not installed, or where the
// build has no CUPS.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "harness.h"
#include "mail/platform/printer.h"
#include "mail/printing.h"
#include "message_spy.h"
#include "printing_tools.h"
#include "ui/platform/sjis.h"

#if defined(POSMIKAN_HAVE_PANGO) && defined(POSMIKAN_HAVE_CUPS)
#include <cups/cups.h>
#endif

namespace pmk {
namespace {

namespace fs = std::filesystem;
using test::Harness;
using test::MessageSpy;

const char* const kCupsd = "/usr/sbin/cupsd";
const char* const kCupsExec = "/usr/lib/cups/daemon/cups-exec";

std::string find_program(const char* name) {
  for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
    std::string path = std::string(dir) + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

void write_text(const fs::path& p, const std::string& text, fs::perms perms = fs::perms(0644)) {
  std::ofstream(p) << text;
  fs::permissions(p, perms);
}

// Points libcups at a server (a socket path), as CUPS_SERVER would.
void use_cups_server(const std::string& server) {
#if defined(POSMIKAN_HAVE_PANGO) && defined(POSMIKAN_HAVE_CUPS)
  cupsSetServer(server.c_str());
#else
  (void)server;
#endif
}

bool socket_answers(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  path.copy(addr.sun_path, sizeof addr.sun_path - 1);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A private cupsd: started in SetUp, ended in TearDown.
class PrivateCups : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!cups_supported()) GTEST_SKIP() << "this build has no CUPS (libcups was not found)";
    if (!pdf_supported()) GTEST_SKIP() << "this build typesets no PDF (Pango or cairo missing)";
    if (::access(kCupsd, X_OK) != 0 || ::access(kCupsExec, X_OK) != 0)
      GTEST_SKIP() << "cupsd is not installed (Debian cups-daemon): no CUPS test";
    lpadmin_ = find_program("lpadmin");
    if (lpadmin_.empty()) GTEST_SKIP() << "lpadmin is not installed (Debian cups-client): no CUPS test";
    if (!test::have_program("pdftotext")) GTEST_SKIP() << "pdftotext is not installed (Debian poppler-utils)";

    char tmpl[] = "/tmp/pmk-cups-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::permissions(dir_, fs::perms(0755));
    for (const char* d : {"conf", "bin", "bin/backend", "bin/daemon", "spool", "tmp", "cache", "state", "log", "out"})
      fs::create_directories(dir_ / d);
    fs::permissions(dir_ / "out", fs::perms(0777));  // the backend may run as the lp user
    socket_ = (dir_ / "cups.sock").string();
    write_text(dir_ / "conf/cupsd.conf",
               "Listen " + socket_ +
                   "\n"
                   "LogLevel debug\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                   "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                   "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n</Policy>\n");
    std::string d = dir_.string();
    write_text(dir_ / "conf/cups-files.conf", "ServerRoot " + d + "/conf\nServerBin " + d +
                                                  "/bin\nDataDir /usr/share/cups\n" + "RequestRoot " + d +
                                                  "/spool\nTempDir " + d + "/tmp\nCacheDir " + d + "/cache\nStateDir " +
                                                  d + "/state\nAccessLog " + d + "/log/access_log\nErrorLog " + d +
                                                  "/log/error_log\nPageLog " + d + "/log/page_log\nFileDevice No\n");
    // The capture backend: without arguments it names its device kind; with
    // a job it copies the document (the file of the sixth argument, or
    // standard input) to the path of its device URI.
    write_text(dir_ / "bin/backend/capture",
               "#!/bin/sh\n"
               "if [ $# -eq 0 ]; then echo 'direct capture \"Unknown\" \"Posmikan test capture\"'; exit 0; fi\n"
               "out=\"${DEVICE_URI#capture:}\"\n"
               "if [ $# -ge 6 ]; then cat \"$6\" > \"$out.part\"; else cat > \"$out.part\"; fi\n"
               "mv \"$out.part\" \"$out\"\n",
               fs::perms(0700));

    // cupsd starts every backend through its cups-exec helper, which it
    // looks for in the ServerBin.
    fs::create_symlink(kCupsExec, dir_ / "bin/daemon/cups-exec");

    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      int null = ::open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execl(kCupsd, "cupsd", "-f", "-c", (d + "/conf/cupsd.conf").c_str(), "-s", (d + "/conf/cups-files.conf").c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    bool up = false;
    for (int i = 0; i < 400 && !up; ++i) {
      up = socket_answers(socket_);
      if (!up) usleep(25000);
      int status;
      if (!up && waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
    }
    if (!up && getuid() != 0) GTEST_SKIP() << "cupsd did not start without root:\n" << log();
    ASSERT_TRUE(up) << "cupsd did not start:\n" << log();
    use_cups_server(socket_);
    ::unsetenv("PRINTER");
    ::unsetenv("LPDEST");
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      waitpid(pid_, &status, 0);
    }
    if (!dir_.empty()) {
      std::error_code ec;
      fs::remove_all(dir_, ec);
    }
  }

  // Adds a queue printing to a capture file; returns the file's path.
  std::string add_queue(const std::string& name, bool make_default = false) {
    std::string out = (dir_ / "out" / (name + ".job")).string();
    std::string command =
        "CUPS_SERVER='" + socket_ + "' " + lpadmin_ + " -p " + name + " -E -v capture:" + out + " 2>&1";
    std::string said = test::run_program(command);
    if (make_default) said += test::run_program("CUPS_SERVER='" + socket_ + "' " + lpadmin_ + " -d " + name + " 2>&1");
    EXPECT_EQ(said.find("rror"), std::string::npos) << said;
    return out;
  }

  // Waits for the backend to write the job (cupsd works on its own time).
  bool wait_for_job(const std::string& file) {
    for (int i = 0; i < 600; ++i) {
      if (fs::exists(file)) return true;
      usleep(25000);
    }
    ADD_FAILURE() << "no job arrived at " << file << "\n" << log();
    return false;
  }

  std::string log() const { return test::run_program("tail -n 30 '" + (dir_ / "log/error_log").string() + "'"); }

  fs::path dir_;
  std::string socket_, lpadmin_;
  pid_t pid_ = -1;
};

struct Printing {
  Harness h;
  MessageSpy spy{h.front, h.ctx.screen};
  Printing() { h.ctx.platform.front = &spy; }
};

TEST_F(PrivateCups, AMailReachesTheQueueAsAPdfOfItsLines) {
  std::string job = add_queue("posmikan_test");
  Printing p;
  std::string error;
  auto printer = open_printer("cups:posmikan_test", Paper::a4, p.h.clock, error);
  ASSERT_NE(printer, nullptr) << error;
  p.h.ctx.platform.printer = printer.get();
  DisplayLines body;
  const char* lines[] = {"山田さん、こんにちは。", "明日の会議は１０時からです。", "Regards,", "Taro"};
  for (size_t k = 0; k < 4; ++k) body[k + 1] = to_sjis(lines[k]);
  body[5] = "\x03";
  ASSERT_TRUE(p.h.run([&] { print_edited_mail(p.h.ctx, SJ("PMK00002 山田花子"), SJ("会議の件"), body); }));
  EXPECT_TRUE(p.spy.shown.empty()) << printer->failure();
  ASSERT_TRUE(wait_for_job(job));
  EXPECT_EQ(test::read_file(job).substr(0, 5), "%PDF-");
  EXPECT_EQ(test::pdf_lines(job),
            (std::vector<std::string>{"宛先：PMK00002 山田花子", "", "題名：会議の件", "", "山田さん、こんにちは。",
                                      "明日の会議は１０時からです。", "Regards,", "Taro"}));
}

TEST_F(PrivateCups, TheDefaultPrinterIsTheServersDefaultDestination) {
  std::string job = add_queue("posmikan_default", true);
  Printing p;
  std::string error;
  auto printer = open_printer("", Paper::a4, p.h.clock, error);
  ASSERT_NE(printer, nullptr) << error;
  p.h.ctx.platform.printer = printer.get();
  DisplayLines lines;
  lines[1] = SJ("既定の印刷先\r");
  ASSERT_TRUE(p.h.run([&] { print_display_lines(p.h.ctx, lines, 1); }));
  EXPECT_TRUE(p.spy.shown.empty()) << printer->failure();
  ASSERT_TRUE(wait_for_job(job));
  EXPECT_EQ(test::pdf_lines(job), std::vector<std::string>{"既定の印刷先"});
  EXPECT_FALSE(fs::exists(p.h.dir() / "posmikan-19960401-100000.pdf"));
}

TEST_F(PrivateCups, AQueueThatDoesNotExistIsReportedAndTheProgramGoesOn) {
  Printing p;
  std::string error;
  auto printer = open_printer("cups:no_such_queue", Paper::a4, p.h.clock, error);
  ASSERT_NE(printer, nullptr) << error;
  p.h.ctx.platform.printer = printer.get();
  p.h.keys({"RET"});
  DisplayLines lines;
  lines[1] = "text\r";
  ASSERT_TRUE(p.h.run([&] { print_display_lines(p.h.ctx, lines, 1); }));
  EXPECT_FALSE(p.h.ended());
  EXPECT_EQ(p.spy.shown, std::vector<int>{91});
  EXPECT_NE(printer->failure().find("no_such_queue"), std::string::npos) << printer->failure();
}

// Without a CUPS server: "cups" is a printer that does not answer, and the
// default rule writes a PDF file named by the date and time instead.
TEST(CupsAbsent, NoServerMeansTheMessageBoxOrAPdfFile) {
  if (!cups_supported() || !pdf_supported()) GTEST_SKIP() << "this build has no CUPS or no PDF typesetting";
  Harness h;
  MessageSpy spy{h.front, h.ctx.screen};
  h.ctx.platform.front = &spy;
  use_cups_server((h.dir() / "no-server.sock").string());
  ::unsetenv("PRINTER");
  ::unsetenv("LPDEST");
  std::string error;
  auto cups = open_printer("cups", Paper::a4, h.clock, error);
  ASSERT_NE(cups, nullptr) << error;
  h.ctx.platform.printer = cups.get();
  h.keys({"RET"});
  DisplayLines lines;
  lines[1] = "text\r";
  ASSERT_TRUE(h.run([&] { print_display_lines(h.ctx, lines, 1); }));
  EXPECT_FALSE(h.ended());
  EXPECT_EQ(spy.shown, std::vector<int>{91});
  EXPECT_FALSE(cups->failure().empty());

  auto fallback = open_printer("", Paper::a4, h.clock, error);
  ASSERT_NE(fallback, nullptr) << error;
  h.ctx.platform.printer = fallback.get();
  ASSERT_TRUE(h.run([&] { print_display_lines(h.ctx, lines, 1); }));
  EXPECT_EQ(spy.shown.size(), 1u);
  ASSERT_TRUE(fs::exists("posmikan-19960401-100000.pdf"));
  if (test::have_program("pdftotext")) {
    EXPECT_EQ(test::pdf_lines("posmikan-19960401-100000.pdf"), std::vector<std::string>{"text"});
  }
}

}  // namespace
}  // namespace pmk
