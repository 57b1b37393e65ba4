// The end of a connection, noticed as it happens.
//
// A connection ends by the log-out, but also when the far side hangs up:
// the modem reports "NO CARRIER" on a line of its own, a carrier is lost on
// a serial port, a TCP or telnet link is closed.  The receive routines pass
// every received byte here and ask the line after each wait; when the
// connection has ended, line_state becomes 0 (not connected), so that the
// menus offer a new connection at once instead of waiting for answers that
// can no longer come.
#pragma once

#include <string_view>

#include "shell/context.h"

namespace pmk {

// Looks at received bytes for the modem's report of a lost carrier, and asks
// the line whether it has seen its connection end.
void watch_received(Context& ctx, std::string_view bytes);
// Asks the line only (after a wait, when no byte may have come).
void check_line_drop(Context& ctx);

}  // namespace pmk
