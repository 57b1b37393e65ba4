// The program's start-up and its one long-lived loop.
//
// run_posmikan draws the frame, opens LOG.FIL and the serial line for the
// whole run, then repeats: show the mode selection, take a key (or the mode
// a returning mode left in mode_code), run that mode.  It returns only when
// the exit question (message 99) is answered with RET, after closing every
// file.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "shell/context.h"

namespace pmk {

// The routines the main loop enters; tests put their own in.
struct ModeEntries {
  std::function<void(Context&)> terminal;  // f･1
  std::function<void(Context&)> menu;      // f･2
  std::function<void(Context&)> local;     // f･3
  std::function<void(Context&)> settings;  // f･4
  std::function<void(Context&)> help;      // HELP
};
// The modes of the program (modes.h).
ModeEntries program_modes();

// True when the command line holds "/B" anywhere, in either case.  Options
// of this implementation ("--...") are not part of the original command line.
bool command_line_selects_alt_palette(std::span<const std::string> args);
// The key name the main loop takes from a mode code without waiting ("F1"
// for 1000-1999 ... "F5" for 9000-9999), or empty for none.
std::string mode_key(int mode_code);

// Start-up steps 3 to 10: frame, title bar, key guide, LOG.FIL, the serial
// line, mode_code and line_state.  ctx.alt_palette is set beforehand.
void start_up(Context& ctx);
// The main loop; returns when the exit is confirmed.
void main_loop(Context& ctx, const ModeEntries& modes);
// Start-up, main loop, exit with every file closed.  Returns the exit status.
int run_posmikan(Context& ctx);

}  // namespace pmk
