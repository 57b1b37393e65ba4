// Network and host log-in: the last step of a connection, and the hang-up.
#pragma once

#include "shell/context.h"

namespace pmk {

// Asks the network for the host, logs in with the User-ID and password of
// ctx.connection and runs the commands of HOSTSET.SGL (a missing file counts
// as an empty one).  result 0, or 9 after the failure has been reported; a
// failure after the User-ID was sent hangs the modem up (line_state 2000).
void login_to_host(Context& ctx, int& result);
// "+++" between two guard times of silence, then "ATH0"; result 9 (after
// message 92) when the modem does not confirm either, else 0.
void hang_up_modem(Context& ctx, int& result);

// The silence a Hayes modem needs on each side of "+++" to take it as the
// escape (register S12, one second by default), with a margin.
constexpr double kEscapeGuardSeconds = 1.2;

}  // namespace pmk
