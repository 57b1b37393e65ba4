// Modem set-up and dialling: the first two steps of a connection.
#pragma once

#include <string>
#include <string_view>

#include "shell/context.h"

namespace pmk {

// Sends each non-empty line of MODEMSET.SGL with CR and waits 5 seconds for
// "OK" after each.  result 0, or 9 after message 92 (no answer; the lines
// after it are not sent) or message 3 (MODEMSET.SGL missing; nothing sent).
void setup_modem(Context& ctx, int& result);
// Dials the access point of ctx.connection, waits for the modem's connect
// report (line_state 2400 with error correction, else 2100), wakes the
// access point with " P" and waits for "HOST NAME".  result 0 or 9 (message
// 92: no answer within 30 s; 93: busy; 90: no "HOST NAME", line left up).
void dial_access_point(Context& ctx, int& result);
// The characters "0" to "9" of text, in order, and nothing else.
std::string phone_digits(std::string_view text);

}  // namespace pmk
