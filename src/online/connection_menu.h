// Menu mode (f･2): the connection menu, the choice of a condition set, the
// connection sequence and the log-out.
//
// line_state tells the whole program whether a connection is up: 0 never
// connected or logged out, 2000 hung up after a failed log-in, 2100
// connected, 2400 connected over an error-correcting link.  Above 2000 means
// connected.
#pragma once

#include <string>

#include "shell/context.h"

namespace pmk {

// run_menu_mode is declared in shell/modes.h.

// Lists the condition sets of LPARAM.FIL, lets the user pick one and asks for
// what it lacks; fills ctx.connection.  key: "ESC" when abandoned, else "RET".
void choose_condition_set(Context& ctx, std::string& key);
// Modem set-up, dialling and log-in, watched on the progress diagram.
void connect_to_service(Context& ctx);
// "BYE", "OFF" and the line's drop; line_state 0.  A time-out leaves the
// connection as it was (message 90).
void log_out(Context& ctx);

}  // namespace pmk
