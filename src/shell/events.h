// Waiting for the user or the line.
//
// Loops that the original runs as busy polls check for a key or a byte
// without waiting, and when there is none call wait_for_input: it shows the
// screen as it now stands and blocks until a key or a received byte may be
// there, or the time-out passes.
#pragma once

#include <string>

#include "shell/context.h"

namespace pmk {

// Takes one key from the front end without waiting.
bool poll_key(Context& ctx, std::string& key);
// Presents the screen, then blocks until the keyboard or the line has
// something, or `timeout` seconds pass (kForever: no time-out).
void wait_for_input(Context& ctx, double timeout = kForever);
// Presents the screen, then blocks for a key only (the line is not watched).
void wait_for_key(Context& ctx, double timeout = kForever);
// Waits for one key and returns it.
std::string next_key(Context& ctx);

}  // namespace pmk
