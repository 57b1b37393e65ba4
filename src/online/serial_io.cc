#include "online/serial_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "online/line_drop.h"
#include "online/terminal_area.h"
#include "shell/files.h"
#include "shell/message_box.h"
#include "shell/mode_codes.h"

namespace pmk {

namespace {

// The fixed pause before every send.  The modem (and the host behind it)
// gets a moment after its last answer before the next command arrives; the
// same pause for every send, keys typed in terminal mode included.
constexpr double kPreSendPause = 0.03;

// Received bytes are gathered in memory and written to LOG.FIL in pieces of
// about this size, and before every wait.
constexpr size_t kLogChunk = 64 * 1024;

constexpr size_t kDrainLimit = 1024 * 1024;

// How much of the current line a wait keeps: a far side that sends without
// a line feed must not fill the memory.  A match needs only the awaited
// text's length at the line's end, and callers search the last text of a
// time-out for short words, so the line's last kLineKeep bytes (more only
// for a longer awaited text) are all that is held; a line read whole in
// line mode comes back as its last kLineKeep bytes when it is longer.
constexpr size_t kLineKeep = 4096;

// Drops the front of a line that has grown past twice what is kept, so that
// each byte is moved at most once more (linear time).
void keep_tail(std::string& line, size_t keep) {
  if (line.size() >= 2 * keep) line.erase(0, line.size() - keep);
}

std::string tail_of(std::string&& line, size_t keep) {
  if (line.size() > keep) line.erase(0, line.size() - keep);
  return std::move(line);
}

constexpr int kSendLampX = 128, kReceiveLampX = 184, kLampY = 50, kLampRadius = 7;

// Lights a lamp (colour 4) or puts it out (colour 7).  The lamps exist only
// while the status row shows them: in terminal and menu mode.
void set_lamp(Context& ctx, int x, bool lit) {
  if (ctx.mode_code < kModeTerminal || ctx.mode_code >= kModeLocal) return;
  draw_circle(ctx.screen, x, kLampY, kLampRadius, 0);
  flood_fill(ctx.screen, x, kLampY, lit ? 4 : 7, 0);
}

void present(Context& ctx) {
  if (ctx.platform.front) ctx.platform.front->present(ctx.screen);
}

// The held bytes live in room made once for kLogChunk of them and are
// written out when it is full, so they never move in memory: the fatal-signal
// path may write them out at any moment (write_pending_log_now).
void log_bytes(Context& ctx, std::string_view bytes) {
  if (ctx.log_file == 0) return;  // no log open: nothing to keep them for
  if (ctx.log_pending.capacity() < kLogChunk) ctx.log_pending.reserve(kLogChunk);
  while (!bytes.empty() && ctx.log_file != 0) {
    size_t k = std::min(bytes.size(), kLogChunk - std::min(kLogChunk, ctx.log_pending.size()));
    ctx.log_pending.append(bytes.substr(0, k));
    bytes.remove_prefix(k);
    if (ctx.log_pending.size() >= kLogChunk) flush_log(ctx);
  }
}

}  // namespace

void set_receive_lamp(Context& ctx, bool lit) { set_lamp(ctx, kReceiveLampX, lit); }

void flush_log(Context& ctx) {
  if (ctx.log_pending.empty()) return;
  if (ctx.log_file == 0) {
    ctx.log_pending.clear();
    return;
  }
  // Each run's bytes go after those of the runs before, so that a short run
  // never leaves the tail of an older, longer log behind its own bytes.
  if (ctx.log_position < 1) ctx.log_position = file_length(ctx, ctx.log_file) + 1;
  if (ctx.log_file == 0) return;  // the length could not be had; the trap has reported it
  int err = write_at_unreported(ctx, ctx.log_file, ctx.log_position, ctx.log_pending);
  if (err == 0) {
    ctx.log_position += static_cast<int64_t>(ctx.log_pending.size());
    ctx.log_pending.clear();
    return;
  }
  // The log cannot be written (a full disk, most often) while the host goes
  // on sending: reported once, and the rest of the run goes without a log,
  // instead of a message box at every flush.  The end of the run says so on
  // standard error.
  ctx.log_pending.clear();
  close_file(ctx, ctx.log_file);
  ctx.log_file = 0;
  ctx.log_failure = "posmikan: LOG.FIL could not be written (" + std::string(std::strerror(err)) +
                    "); the rest of the run was not logged";
  if (ctx.defer_log_report) {
    ctx.log_failed_unreported = true;
    return;
  }
  std::string caller_file = std::move(ctx.current_file_name);
  ctx.current_file_name = "LOG.FIL";
  trap_error(ctx, platform_error_number(err), err);
  ctx.current_file_name = std::move(caller_file);
}

void write_pending_log_now(const Context& ctx) {
  // Only async-signal-safe calls, no allocation, nothing changed.
  if (ctx.log_file < 1 || ctx.log_file > kMaxFiles || !ctx.files[ctx.log_file].in_use) return;
  const int fd = ctx.files[ctx.log_file].fd;
  const char* bytes = ctx.log_pending.data();
  const size_t n = ctx.log_pending.size();
  off_t at = static_cast<off_t>(ctx.log_position - 1);
  if (ctx.log_position < 1) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    at = st.st_size;
  }
  size_t done = 0;
  while (done < n) {
    ssize_t w = ::pwrite(fd, bytes + done, n - done, at + static_cast<off_t>(done));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    done += static_cast<size_t>(w);
  }
}

void send_text(Context& ctx, std::string_view text, int& status) {
  set_lamp(ctx, kSendLampX, true);
  flush_log(ctx);
  present(ctx);
  ctx.platform.clock->wait({}, kPreSendPause);
  if (ctx.platform.line && !text.empty()) {
    int e = ctx.platform.line->write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (e != 0) trap_error(ctx, e);
  }
  set_lamp(ctx, kSendLampX, false);
  status = 0;
}

namespace {

// Hands a received byte on according to the mode code: shown and logged in
// terminal mode, neither in the download capture (only watched for the end
// of the connection), logged otherwise.
void hand_on(Context& ctx, uint8_t c) {
  std::string_view byte(reinterpret_cast<const char*>(&c), 1);
  if (ctx.mode_code <= kModeTerminal) {
    show_received(ctx, byte, false);
  } else if (ctx.mode_code != kModeDownload) {
    show_received(ctx, byte, true);
  } else {
    watch_received(ctx, byte);
  }
}

// Whether the connection a wait began on has ended.  Asked before each
// byte is read: the bytes that come after a carrier is lost are the modem's
// report, not the far side's text.
bool ended_under_wait(Context& ctx, bool began_connected) {
  if (!began_connected) return false;
  check_line_drop(ctx);
  return ctx.line_state <= 2000;
}

// Nothing waiting: shows the screen and sleeps until a byte may be there or
// `seconds` have passed.
void idle(Context& ctx, double seconds) {
  flush_log(ctx);
  present(ctx);
  SerialLine* port = ctx.platform.line;
  WaitSource source = port ? port->wait_source() : WaitSource{};
  ctx.platform.clock->wait({&source, 1}, seconds);
}

// Below 32 and neither CR nor LF.
bool is_control(uint8_t c) { return c < 32 && c != 13 && c != 10; }

void wait_for(Context& ctx, std::string& text, int timeout_seconds, bool controls_as_blanks, int& result) {
  result = kStepOk;
  std::string line, last_text;
  const size_t keep = std::max(kLineKeep, text.size());
  Clock& clock = *ctx.platform.clock;
  SerialLine* port = ctx.platform.line;
  const bool began_connected = ctx.line_state > 2000;
  const double start = clock.monotonic();
  set_lamp(ctx, kReceiveLampX, true);
  for (;;) {
    bool got = false;
    bool waiting = port && port->bytes_waiting() > 0;
    if (ended_under_wait(ctx, began_connected)) {
      text = tail_of(line.empty() ? std::move(last_text) : std::move(line), keep);
      result = kStepLineEnded;
      break;
    }
    if (waiting) {
      uint8_t c = 0;
      got = port->read(&c, 1) == 1;
      if (got) {
        hand_on(ctx, c);
        if (c == 10) {
          if (text.empty()) {
            text = tail_of(std::move(line), keep);
            break;
          }
          // The last text keeps the line that ends here (when it had any byte).
          if (!line.empty()) last_text.swap(line);
          line.clear();
        }
        if (controls_as_blanks && is_control(c)) c = ' ';
        if (c >= 32) {
          line.push_back(static_cast<char>(c));
          keep_tail(line, keep);
          // A match can only end at the byte just stored, so only the tail of
          // the line is compared: a long line without LF stays linear.
          if (!text.empty() && line.size() >= text.size() &&
              line.compare(line.size() - text.size(), text.size(), text) == 0)
            break;
        }
      }
    }
    double elapsed = clock.monotonic() - start;
    if (elapsed > timeout_seconds) {
      // The most recent non-empty line or partial line.
      text = tail_of(line.empty() ? std::move(last_text) : std::move(line), keep);
      result = kStepTimeout;
      break;
    }
    if (!got) idle(ctx, timeout_seconds - elapsed + 0.001);
  }
  flush_log(ctx);
  set_lamp(ctx, kReceiveLampX, false);
  check_line_drop(ctx);
}

// How much of a captured line is held before it goes to the spill.
constexpr size_t kCaptureHold = 4096;

}  // namespace

int failed_wait_message(int result) { return result == kStepLineEnded ? kMessageNotConnected : kMessageTimeout; }

void wait_for_text(Context& ctx, std::string& text, int timeout_seconds, int& result) {
  wait_for(ctx, text, timeout_seconds, false, result);
}

void read_column_line(Context& ctx, std::string& text, int timeout_seconds, int& result) {
  text.clear();
  wait_for(ctx, text, timeout_seconds, true, result);
}

void read_capture_line(Context& ctx, CaptureLine& line, int timeout_seconds,
                       const std::function<void(std::string_view)>& spill, int& result) {
  result = kStepOk;
  line.text.clear();
  line.spilled = false;
  Clock& clock = *ctx.platform.clock;
  SerialLine* port = ctx.platform.line;
  const bool began_connected = ctx.line_state > 2000;
  double last_byte = clock.monotonic();
  set_lamp(ctx, kReceiveLampX, true);
  for (;;) {
    bool got = false;
    bool waiting = port && port->bytes_waiting() > 0;
    if (ended_under_wait(ctx, began_connected)) {
      result = kStepLineEnded;
      break;
    }
    if (waiting) {
      uint8_t c = 0;
      got = port->read(&c, 1) == 1;
      if (got) {
        last_byte = clock.monotonic();
        hand_on(ctx, c);
        if (c == 10) break;
        if (c >= 32 || c == 9) {
          line.text.push_back(static_cast<char>(c));
          if (line.text.size() >= kCaptureHold) {
            spill(line.text);
            line.text.clear();
            line.spilled = true;
          }
        } else if (c != 13) {
          ++line.control_bytes_dropped;
        }
      }
    }
    double quiet = clock.monotonic() - last_byte;
    if (quiet > timeout_seconds) {
      result = kStepTimeout;
      break;
    }
    if (!got) idle(ctx, timeout_seconds - quiet + 0.001);
  }
  set_lamp(ctx, kReceiveLampX, false);
  check_line_drop(ctx);
}

void show_received(Context& ctx, std::string_view bytes, bool log_only) {
  watch_received(ctx, bytes);
  log_bytes(ctx, bytes);
  if (log_only) return;
  show_on_terminal(ctx, bytes);
  set_cursor(ctx.screen, ctx.terminal_cursor_row, ctx.terminal_cursor_col);
}

void drain_receive_buffer(Context& ctx) {
  SerialLine* port = ctx.platform.line;
  if (!port) return;
  // Everything waiting now; a line that keeps sending is not followed for
  // ever (the rest is read by whoever reads next).
  size_t taken = 0;
  for (size_t n; taken < kDrainLimit && (n = port->bytes_waiting()) > 0;) {
    std::string bytes(n, '\0');
    bytes.resize(port->read(reinterpret_cast<uint8_t*>(bytes.data()), n));
    if (bytes.empty()) break;
    taken += bytes.size();
    show_received(ctx, bytes, true);
  }
  flush_log(ctx);
  check_line_drop(ctx);
}

}  // namespace pmk
