#include "online/serial_io.h"

#include <algorithm>

#include "online/line_drop.h"
#include "shell/files.h"
#include "ui/platform/sjis.h"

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

// The terminal area of terminal mode.
constexpr int kTerminalTop = 4, kTerminalBottom = 18;

constexpr int kSendLampX = 128, kReceiveLampX = 184, kLampY = 50, kLampRadius = 7;

// Lights a lamp (colour 4) or puts it out (colour 7).  The lamps exist only
// while the status row shows them: in terminal and menu mode.
void set_lamp(Context& ctx, int x, bool lit) {
  if (ctx.mode_code < 1000 || ctx.mode_code > 2999) return;
  draw_circle(ctx.screen, x, kLampY, kLampRadius, 0);
  flood_fill(ctx.screen, x, kLampY, lit ? 4 : 7, 0);
}

void present(Context& ctx) {
  if (ctx.platform.front) ctx.platform.front->present(ctx.screen);
}

void log_bytes(Context& ctx, std::string_view bytes) {
  if (ctx.log_file == 0) return;  // no log open: nothing to keep them for
  ctx.log_pending.append(bytes);
  if (ctx.log_pending.size() >= kLogChunk) flush_log(ctx);
}

// Moves the terminal cursor to the start of the next row, scrolling the
// terminal area (rows 4 to 18, and nothing else) when it is on its last row.
void terminal_line_feed(Context& ctx) {
  Screen& s = ctx.screen;
  if (ctx.terminal_cursor_row < kTerminalBottom) {
    ++ctx.terminal_cursor_row;
  } else {
    int top = s.text.scroll_top, bottom = s.text.scroll_bottom;
    set_scroll_region(s, kTerminalTop, kTerminalBottom);
    s.text.current_colour = 7;
    scroll_up(s);
    set_scroll_region(s, top, bottom);
  }
  ctx.terminal_cursor_col = 1;
}

// Shows one received byte at the terminal cursor and moves the cursor.
void show_byte(Context& ctx, uint8_t b) {
  Screen& s = ctx.screen;
  int& row = ctx.terminal_cursor_row;
  int& col = ctx.terminal_cursor_col;
  row = std::clamp(row, kTerminalTop, kTerminalBottom);
  col = std::clamp(col, 1, kTextCols);
  switch (b) {
    case 0:   // NUL
    case 17:  // XON
      return;
    case 8:  // BS: one column left, nothing erased
      if (col > 1) --col;
      return;
    case 13:  // CR: back to column 1, no line feed
      col = 1;
      return;
    case 10:  // LF
      terminal_line_feed(ctx);
      return;
    default:
      break;
  }
  if (b < 32 || b == 127) {
    // Other control bytes never reach the user's terminal: each shows in one
    // column as its caret letter (ESC as "[", BEL as "G", DEL as "?") in
    // reverse video, so that an escape sequence is seen and not obeyed.  The
    // letter is a cell of its own: it never joins a lead byte before it.
    char letter = b == 127 ? '?' : static_cast<char>('@' + b);
    text_write(s, row, col, std::string_view(&letter, 1), 15);
  } else {
    if (col == kTextCols && is_sjis_lead(b)) {
      const TextCell& prev = text_cell(s, row, col - 1);
      bool joins_previous = prev.half == CellHalf::single && is_sjis_lead(prev.byte) && is_sjis_trail(b);
      if (!joins_previous) {
        // A lead byte in the last column would split its character over two
        // rows: the column stays blank and the character starts the next row.
        text_put_byte(s, row, col, ' ', 7);
        terminal_line_feed(ctx);
      }
    }
    text_put_byte(s, row, col, b, 7);
  }
  if (col < kTextCols) {
    ++col;
  } else {
    terminal_line_feed(ctx);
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
  std::string bytes;
  bytes.swap(ctx.log_pending);
  if (write_at(ctx, ctx.log_file, ctx.log_position, bytes)) {
    ctx.log_position += static_cast<int64_t>(bytes.size());
  } else {
    ctx.log_position = 0;  // reported by the trap; the next write finds the end again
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

void wait_for_text(Context& ctx, std::string& text, int timeout_seconds, int& result) {
  result = kStepOk;
  std::string line, last_text;
  Clock& clock = *ctx.platform.clock;
  SerialLine* port = ctx.platform.line;
  const double start = clock.monotonic();
  set_lamp(ctx, kReceiveLampX, true);
  for (;;) {
    bool got = false;
    if (port && port->bytes_waiting() > 0) {
      uint8_t c = 0;
      got = port->read(&c, 1) == 1;
      if (got) {
        std::string_view byte(reinterpret_cast<const char*>(&c), 1);
        if (ctx.mode_code <= 1000) {
          show_received(ctx, byte, false);
        } else if (ctx.mode_code != 2211) {
          show_received(ctx, byte, true);
        } else {
          watch_received(ctx, byte);  // the capture: neither shown nor logged, but watched
        }
        if (c == 10) {
          if (text.empty()) {
            text = line;
            break;
          }
          // The last text keeps the line that ends here (when it had any byte).
          if (!line.empty()) last_text.swap(line);
          line.clear();
        }
        if (c >= 32) {
          line.push_back(static_cast<char>(c));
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
      text = line.empty() ? last_text : line;
      result = kStepTimeout;
      break;
    }
    if (!got) {
      // Nothing waiting: show the screen and sleep until a byte may be
      // there or the time-out is just past.
      flush_log(ctx);
      present(ctx);
      WaitSource source = port ? port->wait_source() : WaitSource{};
      clock.wait({&source, 1}, timeout_seconds - elapsed + 0.001);
    }
  }
  flush_log(ctx);
  set_lamp(ctx, kReceiveLampX, false);
  check_line_drop(ctx);
}

void show_received(Context& ctx, std::string_view bytes, bool log_only) {
  watch_received(ctx, bytes);
  log_bytes(ctx, bytes);
  if (log_only) return;
  for (char b : bytes) show_byte(ctx, static_cast<uint8_t>(b));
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
