// The end of a connection, noticed as it happens.
//
// A connection ends by the log-out, but also when the far side hangs up: a
// carrier is lost on a serial port, a TCP or telnet link is closed, the
// simulated modem drops its carrier.  The line itself tells of that
// (SerialLine::connection_ended), and that signal is trusted wherever it
// comes.  The modem's own report, "NO CARRIER" on a line of its own, is
// taken only where the modem is the one speaking: before the log-in to the
// host is complete and after the log-out's "BYE".  While the user is logged
// in, in terminal mode and during a download such a line is the host's
// text (a mail or a forum message quoting a modem log) and changes nothing.
// When the connection has ended, line_state becomes 0 (not connected), so
// that the menus offer a new connection at once instead of waiting for
// answers that can no longer come.
#pragma once

#include <string_view>

#include "shell/context.h"

namespace pmk {

// Follows received bytes for the modem's report of a lost carrier (acted on
// only where the modem speaks, see above), and asks the line whether it has
// seen its connection end.
void watch_received(Context& ctx, std::string_view bytes);
// Asks the line only (after a wait, when no byte may have come).
void check_line_drop(Context& ctx);

}  // namespace pmk
