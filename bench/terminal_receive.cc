// Terminal mode receiving 1 MB over a loopback TCP line, against the same
// stream through cat(1) into a pty, in one run.
//
// Posmikan's side: run_terminal_mode on a tcp: line, showing through the
// terminal front end into a pty whose master a thread drains (the screen
// model alone when this build has no terminal front end), logging to
// LOG.FIL in a temporary directory.  It leaves by f･2 as soon as every byte
// is in the log.  cat's side: the same bytes through a pipe into cat, whose
// output is the slave of a pty of the same kind, drained the same way.
//
//   bench_terminal_receive [megabytes]
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "online/platform/open_line.h"
#include "online/serial_io.h"
#include "shell/files.h"
#include "shell/modes.h"
#include "ui/platform/key_codes.h"
#include "ui/platform/sjis.h"

#if __has_include("ui/platform/terminal_front_end.h")
#include "ui/platform/terminal_front_end.h"
#define HAVE_TERMINAL_FRONT_END 1
#endif

extern char** environ;

namespace {

using Seconds = std::chrono::duration<double>;

std::string make_stream(size_t size) {
  std::string s;
  const std::string text = pmk::to_sjis(" 会員各位　本日のお知らせ：ﾒｰﾙ ｻｰﾋﾞｽ は通常どおり運用中です。");
  for (int i = 0; s.size() < size; ++i) {
    char head[16];
    std::snprintf(head, sizeof head, "%06d", i);
    s += head + text + "\r\n";
  }
  s.resize(size);
  return s;
}

// A pty whose master a thread reads and throws away, counting.
struct DrainedPty {
  DrainedPty() {
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) std::exit(2);
    reader = std::thread([this] {
      char b[65536];
      for (;;) {
        ssize_t r = ::read(master, b, sizeof b);
        if (r <= 0) break;
        count += static_cast<size_t>(r);
      }
    });
  }
  void finish() {
    if (slave >= 0) ::close(slave);
    slave = -1;
    reader.join();
    ::close(master);
  }
  int master = -1, slave = -1;
  std::atomic<size_t> count{0};
  std::thread reader;
};

// The stream through cat into a pty.
double run_cat(const std::string& stream, size_t& shown) {
  DrainedPty pty;
  int in[2];
  if (pipe(in) != 0) std::exit(2);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, pty.slave, 1);
  posix_spawn_file_actions_addclose(&fa, in[1]);
  char cat[] = "cat";
  char* argv[] = {cat, nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, "cat", &fa, nullptr, argv, environ) != 0) std::exit(2);
  ::close(in[0]);
  for (size_t done = 0; done < stream.size();) {
    ssize_t w = ::write(in[1], stream.data() + done, stream.size() - done);
    if (w <= 0) std::exit(2);
    done += static_cast<size_t>(w);
  }
  ::close(in[1]);
  int status;
  waitpid(pid, &status, 0);
  while (pty.count < stream.size()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  double t = Seconds(std::chrono::steady_clock::now() - start).count();
  shown = pty.count;
  pty.finish();
  return t;
}

// Hands f･2 to terminal mode once the whole stream is in the log.
class LeaveWhenLogged final : public pmk::FrontEnd {
 public:
  LeaveWhenLogged(pmk::FrontEnd& inner, pmk::Context& ctx, size_t total) : inner_(inner), ctx_(ctx), total_(total) {}
  void present(pmk::Screen& screen) override {
    ++presents;
    inner_.present(screen);
  }
  bool poll_key(std::string& key) override {
    if (!done()) return false;
    key = pmk::keys::special(pmk::keys::kF2);
    return true;
  }
  pmk::WaitSource wait_source() override {
    pmk::WaitSource s;
    s.ready = done();
    return s;
  }
  int presents = 0;

 private:
  bool done() const {
    int64_t written = ctx_.log_position > 0 ? ctx_.log_position - 1 : 0;
    return static_cast<size_t>(written) + ctx_.log_pending.size() >= total_;
  }
  pmk::FrontEnd& inner_;
  pmk::Context& ctx_;
  size_t total_;
};

double run_posmikan(const std::string& stream, size_t& terminal_bytes, size_t& logged, int& presents) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0) std::exit(2);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  std::thread sender([&] {
    int peer = ::accept(listener, nullptr, nullptr);
    for (size_t done = 0; done < stream.size();) {
      ssize_t w = ::send(peer, stream.data() + done, stream.size() - done, MSG_NOSIGNAL);
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
    ::shutdown(peer, SHUT_WR);
    char b[256];
    while (::read(peer, b, sizeof b) > 0) {
    }
    ::close(peer);
  });

  auto old_dir = std::filesystem::current_path();
  char tmpl[] = "/tmp/pmk-bench-XXXXXX";
  std::filesystem::path dir = mkdtemp(tmpl);
  std::filesystem::current_path(dir);

  pmk::Context ctx;
  pmk::RealClock clock;
  DrainedPty pty;
#ifdef HAVE_TERMINAL_FRONT_END
  pmk::TerminalOptions options;
  options.in_fd = -1;
  options.out_fd = pty.slave;
  options.term = "xterm-256color";
  options.charset = "UTF-8";
  options.ambiguous = pmk::AmbiguousWidth::wide;
  options.colours = pmk::ColourMode::c256;
  options.interactive = false;
  pmk::TerminalFrontEnd terminal(clock, options);
  std::string error;
  if (!terminal.start(error)) {
    std::fprintf(stderr, "terminal front end: %s\n", error.c_str());
    std::exit(2);
  }
  pmk::FrontEnd& inner = terminal;
#else
  pmk::HeadlessFrontEnd headless;
  pmk::FrontEnd& inner = headless;
#endif
  LeaveWhenLogged front(inner, ctx, stream.size());
  ctx.platform.front = &front;
  ctx.platform.clock = &clock;
  ctx.platform.end_program = [](int status, const std::string& reason) {
    std::fprintf(stderr, "%s\n", reason.c_str());
    std::exit(status);
  };
  pmk::set_standard_palette(ctx.screen);
  std::string error_text;
  auto line = pmk::open_line("tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port)), clock, error_text);
  if (!line) {
    std::fprintf(stderr, "%s\n", error_text.c_str());
    std::exit(2);
  }
  ctx.platform.line = line.get();
  pmk::open_file(ctx, pmk::kOpenBytes, "LOG.FIL", ctx.log_file);

  auto start = std::chrono::steady_clock::now();
  pmk::run_terminal_mode(ctx);
  double t = Seconds(std::chrono::steady_clock::now() - start).count();

  logged = static_cast<size_t>(pmk::file_length(ctx, ctx.log_file));
  presents = front.presents;
  pmk::close_all_files(ctx);
  line.reset();
  sender.join();
  ::close(listener);
#ifdef HAVE_TERMINAL_FRONT_END
  terminal.shutdown();
#endif
  pty.finish();
  terminal_bytes = pty.count;
  std::filesystem::current_path(old_dir);
  std::filesystem::remove_all(dir);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = argc > 1 ? std::atof(argv[1]) : 1.0;
  std::string stream = make_stream(static_cast<size_t>(megabytes * 1024 * 1024));
  size_t terminal_bytes = 0, logged = 0, cat_shown = 0;
  int presents = 0;
  double t_pmk = run_posmikan(stream, terminal_bytes, logged, presents);
  double t_cat = run_cat(stream, cat_shown);
#ifdef HAVE_TERMINAL_FRONT_END
  const char* shown_through = "the terminal front end into a pty";
#else
  const char* shown_through = "the screen model only (this build has no terminal front end)";
#endif
  std::printf("stream: %zu bytes of Shift-JIS text, CR LF lines\n", stream.size());
  std::printf("posmikan terminal mode, tcp: line, shown through %s and logged:\n", shown_through);
  std::printf("  %.3f s, %.2f MB/s shown and logged (LOG.FIL %zu bytes%s), %d screen updates, %zu bytes to the pty\n",
              t_pmk, stream.size() / t_pmk / 1e6, logged, logged == stream.size() ? ", complete" : ", INCOMPLETE",
              presents, terminal_bytes);
  std::printf("cat into a pty:\n  %.3f s, %.2f MB/s\n", t_cat, cat_shown / t_cat / 1e6);
  return logged == stream.size() ? 0 : 1;
}
