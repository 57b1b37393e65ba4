#include "online/line_drop.h"

#include <cstring>
#include <string>

#include "shell/mode_codes.h"

namespace pmk {

namespace {

// The modem's result word when the carrier is gone, on a line of its own.
constexpr std::string_view kNoCarrier = "NO CARRIER";

void connection_dropped(Context& ctx) {
  if (ctx.line_state > 2000) ctx.line_state = 0;
  ctx.logged_in_to_host = false;
  ctx.modem_online_by_hand = false;
}

// The modem's word when a call is made, "CONNECT" and the speed.
constexpr std::string_view kConnect = "CONNECT";

// Whether a line of received text can be the modem's report: not from the
// host (logged in), not in terminal mode (whatever the user is talking to),
// never in the download capture (mode code 2211).
bool modem_speaks(const Context& ctx) {
  return !ctx.logged_in_to_host && ctx.mode_code > kModeTerminal && ctx.mode_code != kModeDownload;
}

}  // namespace

void check_line_drop(Context& ctx) {
  if (ctx.platform.line && ctx.platform.line->connection_ended()) connection_dropped(ctx);
}

void watch_received(Context& ctx, std::string_view bytes) {
  std::string& line = ctx.received_line;
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '\r' || c == '\n') {
      if (line == kNoCarrier && modem_speaks(ctx)) connection_dropped(ctx);
      // In terminal mode, before any connection of the program's own, the
      // modem's "CONNECT" is a call the user dialled; its "NO CARRIER" ends it.
      if (ctx.mode_code == kModeTerminal && ctx.line_state == 0) {
        if (line.starts_with(kConnect)) ctx.modem_online_by_hand = true;
        if (line == kNoCarrier) ctx.modem_online_by_hand = false;
      }
      line.clear();
      ++p;
    } else if (line.size() > kNoCarrier.size()) {
      // A line longer than the word can no longer be the report: what is
      // left of it up to its end needs no look.
      const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(end - p)));
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>((cr ? cr : end) - p)));
      p = lf ? lf : cr ? cr : end;
    } else {
      // One byte more than the word is kept, to say the line is longer.
      if (c >= 32) line.push_back(static_cast<char>(c));
      ++p;
    }
  }
  check_line_drop(ctx);
}

}  // namespace pmk
