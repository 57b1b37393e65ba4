// Terminal mode (f･1): a plain communication terminal on the line.
//
// Keys go to the line unchanged, received bytes are shown in rows 4 to 18
// and logged.  The loop handles one key per pass and the bytes that are
// waiting, a piece at a time, so that a fast link neither falls behind nor
// keeps keys from being read; when neither has anything it blocks on the
// keyboard and the line together.
//
// Two keys of no PC-9801 key move the view through the rows that scrolled
// off the area (online/terminal_area.h) and go nowhere else.  Any key that
// is sent while the view is back first brings the live area back, so that
// what the host echoes is seen; the mode keys leave from either view.
#include <string>
#include <vector>

#include "online/serial_io.h"
#include "online/terminal_area.h"
#include "shell/events.h"
#include "shell/frame.h"
#include "shell/mode_codes.h"
#include "shell/modes.h"
#include "ui/draw.h"
#include "ui/platform/key_codes.h"

namespace pmk {

namespace {

// Bytes shown per pass before the keyboard is looked at again.
constexpr size_t kReceivePiece = 65536;
// While bytes keep coming, the screen is shown at most this often.
constexpr double kPresentInterval = 1.0 / 30.0;
// The receive lamp stays lit this long after the last byte, so that it is
// seen even when bytes come one at a time.
constexpr double kLampAfterglow = 0.1;

// The rows a view key moves the view back by (negative: forward), 0 for
// any other key.  A page is the whole area.
int view_step_of_key(const std::string& key) {
  if (key.size() != 2 || key[0] != '\0') return 0;
  if (key[1] == keys::kViewBack) return kTerminalAreaRows;
  if (key[1] == keys::kViewForward) return -kTerminalAreaRows;
  return 0;
}

// The mode a key of the mode row leaves for (0: not such a key).
int mode_of_key(const std::string& key) {
  if (key.size() != 2 || key[0] != '\0') return 0;
  switch (key[1]) {
    case ';':
      return kModeTerminal;  // PF1: this mode
    case '<':
      return kModeMenu;  // PF2: menu mode
    case '=':
      return kModeLocal;  // PF3: local processing
    case '>':
      return kModeSettings;  // PF4: environment settings
    case '?':
      return kModeExit;  // PF5: exit request
    default:
      return 0;
  }
}

}  // namespace

void run_terminal_mode(Context& ctx) {
  Screen& s = ctx.screen;
  ctx.mode_code = kModeTerminal;
  draw_status_row(ctx);
  ctx.mode_button_active[1] = true;
  draw_mode_buttons(ctx);
  set_scroll_region(s, 4, 18);
  text_write(s, 4, 1, std::string(80, ' '), 7);
  clear_area(ctx, 5, 2, 18, 78, 8, 3);
  ctx.terminal_cursor_row = 4;
  ctx.terminal_cursor_col = 1;
  set_cursor(s, 4, 1);
  show_cursor(s, true, CursorShape::low_bar);
  if (ctx.line_state > 2000) drain_receive_buffer(ctx);

  Clock& clock = *ctx.platform.clock;
  double last_present = clock.monotonic();
  double last_received = 0;
  bool lamp_lit = false;
  std::vector<uint8_t> piece(kReceivePiece);  // one read takes what a fast line has waiting
  for (;;) {
    // The cursor stands in the live area; while older rows are shown it is hidden.
    show_cursor(s, ctx.scrollback.view_back == 0, CursorShape::low_bar);
    std::string key;
    bool got_key = poll_key(ctx, key);
    if (got_key) {
      int mode = mode_of_key(key);
      if (mode > kModeTerminal) {
        ctx.mode_code = mode;
        break;
      }
      if (int step = view_step_of_key(key); step != 0) {
        scroll_view(ctx, step);
      } else if (mode == 0 && !key.empty()) {
        show_live_area(ctx);
        show_cursor(s, true, CursorShape::low_bar);
        int status = 0;
        send_text(ctx, key, status);
      }
    }
    SerialLine* line = ctx.platform.line;
    // What the line has now, up to a piece: a pty hands over 4 KB a read.
    size_t n = 0;
    while (line && n < piece.size() && line->bytes_waiting() > 0) n += line->read(piece.data() + n, piece.size() - n);
    if (n > 0) show_received(ctx, {reinterpret_cast<const char*>(piece.data()), n}, false);
    if (n > 0) {
      last_received = clock.monotonic();
      if (!lamp_lit) set_receive_lamp(ctx, lamp_lit = true);
    }
    if (n == 0 && !got_key) {
      flush_log(ctx);
      double quiet = clock.monotonic() - last_received;
      if (lamp_lit && quiet >= kLampAfterglow) set_receive_lamp(ctx, lamp_lit = false);
      // Shows the screen, then sleeps until a key or a byte (or the lamp's time).
      wait_for_input(ctx, lamp_lit ? kLampAfterglow - quiet : kForever);
      last_present = clock.monotonic();
    } else if (clock.monotonic() - last_present >= kPresentInterval) {
      ctx.platform.front->present(s);
      last_present = clock.monotonic();
    }
  }

  flush_log(ctx);
  if (lamp_lit) set_receive_lamp(ctx, false);
  // What the area shows stays in the scrollback for the next visit.
  keep_live_rows(ctx);
  // Clearing the text screen takes the title bar's texts with it; the frame
  // under them stays, so they are written again at once.
  clear_text(s);
  set_scroll_region(s, 1, kTextRows);
  draw_title_bar(ctx);
  ctx.mode_button_active[1] = false;
  draw_mode_buttons(ctx);
}

}  // namespace pmk
