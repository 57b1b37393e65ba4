/*
 * Keeps one progress line on a terminal and turns SIGINT and SIGTERM into a flag that the running
 * command polls. begin_progress comes first, as it decides whether a line is drawn; progress_file
 * and progress_stage then reset the byte counts that progress_step updates, and end_progress
 * erases the line. The handler set by take_stop_signals shares g_stop_signal with progress_step,
 * stop_requested and the stoppable_write wrapper, which read it through the pointer in
 * CommandProgress.
 */
#include "shell/command_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace pmk {

volatile std::sig_atomic_t g_stop_signal = 0;

namespace {

constexpr double kDrawInterval = 0.1;  // at most ten lines a second
// The clock is read only when this many bytes more are done: a step is then
// a few additions, and a gigabyte of small mails reads it some 16 000 times.
constexpr int64_t kClockEvery = int64_t{64} << 10;

extern "C" void record_stop_signal(int signal) { g_stop_signal = signal; }

// Writes all of the bytes to the terminal; a failed write only loses the line.
void put_text(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

std::string megabytes(int64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / 1e6);
  return buf;
}

// "1,234,567"
std::string grouped(size_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 gets one before index
    // 1 (6 left) and one before index 4 (3 left).
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// Cut to at most `width` bytes, never inside a UTF-8 character.
void cut_to(std::string& text, size_t width) {
  if (text.size() <= width) return;
  // The byte at `end` is the first one cut off; while it is a continuation byte (10xxxxxx), the
  // cut moves back to the start of that character.
  size_t end = width;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
}

void draw(CommandProgress& p, double now) {
  std::string line = progress_text(p, now);
  // One column stays free so that the line does not wrap, since a carriage return could not go
  // back over a wrapped row.
  cut_to(line, static_cast<size_t>(p.columns > 1 ? p.columns - 1 : 1));
  put_text(p.fd, "\r" + line + "\033[K");
  p.drawn = true;
  p.next_draw = now + kDrawInterval;
}

}  // namespace

void take_stop_signals(SavedStopSignals& saved) {
  // Cleared before the handlers go on and the signals are unblocked, so that a pending signal
  // delivered below is not wiped out.
  g_stop_signal = 0;
  struct sigaction action {};
  action.sa_handler = record_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked write returns at the signal
  ::sigaction(SIGINT, &action, &saved.interrupt);
  ::sigaction(SIGTERM, &action, &saved.terminate);
  sigset_t both;
  sigemptyset(&both);
  sigaddset(&both, SIGINT);
  sigaddset(&both, SIGTERM);
  ::sigprocmask(SIG_UNBLOCK, &both, &saved.mask);
  saved.taken = true;
}

void give_back_stop_signals(SavedStopSignals& saved) {
  // Without this check a call with nothing saved would install the zeroed dispositions and mask.
  if (!saved.taken) return;
  ::sigaction(SIGINT, &saved.interrupt, nullptr);
  ::sigaction(SIGTERM, &saved.terminate, nullptr);
  ::sigprocmask(SIG_SETMASK, &saved.mask, nullptr);
  saved.taken = false;
}

void begin_progress(CommandProgress& p, int fd, bool quiet, Clock* clock) {
  p.fd = fd;
  p.clock = clock;
  // A null clock forces `shown` off, which is why progress_step may use p.clock unchecked once
  // `shown` is set.
  p.shown = !quiet && clock && ::isatty(fd) == 1;
  winsize ws{};
  if (p.shown && ::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) p.columns = ws.ws_col;
  p.started = clock ? clock->monotonic() : 0;
  p.next_draw = p.started;
}

void progress_file(CommandProgress& p, size_t number, size_t count, const std::string& name) {
  // The bytes last reported for the previous file move into the finished sum; on the first call
  // this adds 0.
  p.finished_bytes += p.file_bytes;
  p.file_bytes = 0;
  p.file_number = number;
  p.file_count = count;
  p.file_name = name;
}

void progress_stage(CommandProgress& p, const std::string& verb, int64_t total) {
  p.verb = verb;
  p.total_bytes = total;
  p.finished_bytes = p.file_bytes = 0;
  // Far enough below zero that the next step reads the clock, yet halved so that the subtraction
  // in progress_step cannot overflow.
  p.clock_read_at = INT64_MIN / 2;
  if (p.clock) p.started = p.clock->monotonic();
}

bool progress_step(CommandProgress& p, int64_t bytes_in_file, size_t mails) {
  p.mails += mails;
  p.file_bytes = bytes_in_file;
  if (p.shown) {
    int64_t done = p.finished_bytes + p.file_bytes;
    // After a reading at 100,000 bytes the next comes at 165,536 or more, or at once if the count
    // has gone back.
    if (done < p.clock_read_at || done - p.clock_read_at >= kClockEvery) {
      p.clock_read_at = done;
      double now = p.clock->monotonic();
      if (now >= p.next_draw) draw(p, now);
    }
  }
  return *p.stop == 0;
}

int stop_requested(const CommandProgress& p) { return *p.stop; }

void end_progress(CommandProgress& p) {
  if (p.drawn) put_text(p.fd, "\r\033[K");
  p.drawn = false;
}

std::string progress_text(const CommandProgress& p, double now) {
  int64_t done = p.finished_bytes + p.file_bytes;
  std::string line =
      grouped(p.mails) + " " + p.unit + ", " + megabytes(done) + " of " + megabytes(p.total_bytes) + " MB";
  double seconds = now - p.started;
  char buf[64];
  if (seconds > 0 && done > 0) {
    double rate = static_cast<double>(done) / seconds;
    std::snprintf(buf, sizeof buf, ", %.1f MB/s", rate / 1e6);
    line += buf;
    if (p.total_bytes >= done) {
      // With 50 MB of 300 MB done in 20 s, the rate is 2.5 MB/s and 250 MB take 100 s, shown as
      // 1:40; the 0.5 rounds to the nearest second.
      long left = static_cast<long>(static_cast<double>(p.total_bytes - done) / rate + 0.5);
      std::snprintf(buf, sizeof buf, ", %ld:%02ld left", left / 60, left % 60);
      line += buf;
    }
  } else {
    line += ", -- MB/s, --:-- left";
  }
  if (!p.verb.empty())
    line += " (" + p.verb + ")";
  else if (p.file_count > 1)
    line +=
        " (file " + std::to_string(p.file_number) + " of " + std::to_string(p.file_count) + ": " + p.file_name + ")";
  return line;
}

WriteFunction stoppable_write(const CommandProgress& p, WriteFunction next) {
  // The lambda holds the flag's address and not `p`, so the flag has to outlive the returned
  // function but `p` need not.
  const volatile std::sig_atomic_t* stop = p.stop;
  return [stop, next](int fd, const void* bytes, size_t n) -> ssize_t {
    if (*stop) {
      errno = ECANCELED;
      return -1;
    }
    ssize_t w = next ? next(fd, bytes, n) : ::write(fd, bytes, n);
    if (w < 0 && errno == EINTR && *stop) errno = ECANCELED;
    return w;
  };
}

const char* signal_name(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "a signal";
  }
}

}  // namespace pmk
