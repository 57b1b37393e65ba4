// The four routines all traffic with the modem and the host passes through,
// the activity lamps and the traffic log LOG.FIL.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "shell/context.h"

namespace pmk {

// Online steps' result codes.  kStepLineEnded: a wait that began on a
// connection ended when the connection did (the line's own signal, or the
// modem's report where the modem speaks), without waiting out its time-out.
constexpr int kStepOk = 0, kStepTimeout = 5, kStepLineEnded = 6, kStepFailed = 9;

// The message for a wait that did not get its answer: 15 (not connected)
// when the connection ended under it, 90 (time-out) otherwise.
int failed_wait_message(int result);

// Sends the bytes unchanged after the fixed pre-send pause; status 0.
void send_text(Context& ctx, std::string_view text, int& status);
// Non-empty text: waits until it occurs in the current line.  Empty text:
// reads the next whole line into text.  result 0, or 5 on time-out with the
// last text received in text.  A wait begun on a connection ends as soon as
// the connection does, with 6 and the last text received.
void wait_for_text(Context& ctx, std::string& text, int timeout_seconds, int& result);
// Line mode for a line of fixed columns (the service's mail list): as
// wait_for_text with an empty text, except that a control byte other than CR
// and LF is stored as a blank instead of being dropped, so that every byte
// after it keeps its column.
void read_column_line(Context& ctx, std::string& text, int timeout_seconds, int& result);

// One line of the download capture as it arrives.  text holds the bytes not
// yet handed on: the whole line while it is short, the rest of a long one.
struct CaptureLine {
  std::string text;
  bool spilled = false;               // the line's front went to the spill already
  int64_t control_bytes_dropped = 0;  // added to by every read
};
// Reads one line for the download capture (mode code 2211: nothing shown or
// logged).  Unlike line mode it keeps TAB; CR and the other control bytes
// are dropped, and counted in line.control_bytes_dropped.  A line of any
// length is kept whole in bounded memory: whenever more than a few KiB of it
// are held they go to spill, in order, and line.spilled is set.  The
// time-out counts from the last byte received, so a long line that keeps
// coming is never cut.  result 0 (a line ended by LF), 5 (nothing came for
// timeout_seconds) or 6 (the connection ended; the bytes still waiting are
// left on the line); after 5 and 6 text holds the line's last part.
void read_capture_line(Context& ctx, CaptureLine& line, int timeout_seconds,
                       const std::function<void(std::string_view)>& spill, int& result);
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
