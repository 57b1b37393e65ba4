// The four routines all traffic with the modem and the host passes through,
// the activity lamps and the traffic log LOG.FIL.
#pragma once

#include <string>
#include <string_view>

#include "shell/context.h"

namespace pmk {

// Online steps' result codes.
constexpr int kStepOk = 0, kStepTimeout = 5, kStepFailed = 9;

// Sends the bytes unchanged after the fixed pre-send pause; status 0.
void send_text(Context& ctx, std::string_view text, int& status);
// Non-empty text: waits until it occurs in the current line.  Empty text:
// reads the next whole line into text.  result 0, or 5 on time-out with the
// last text received in text.
void wait_for_text(Context& ctx, std::string& text, int timeout_seconds, int& result);
// Appends bytes to LOG.FIL and, unless log_only, shows them at the terminal cursor.
void show_received(Context& ctx, std::string_view bytes, bool log_only);
// Logs everything waiting on the line without showing it; does not wait.
void drain_receive_buffer(Context& ctx);
// Lights the receive lamp ("RD") or puts it out; only where the status row
// shows the lamps (mode codes 1000 to 2999).
void set_receive_lamp(Context& ctx, bool lit);
// Writes the received bytes still held in memory to LOG.FIL.  The routines
// above call it before every wait and before they return.  When the log
// cannot be written the failure is reported once and the rest of the run
// goes without a log (ctx.log_failure tells why, for the end of the run).
void flush_log(Context& ctx);
// The same for the way out of a fatal signal: the held bytes go to LOG.FIL
// with async-signal-safe calls only, and nothing in ctx changes (a later
// flush_log writes the same bytes to the same place again).
void write_pending_log_now(const Context& ctx);

}  // namespace pmk
