// Local processing (f･3): the menu of the work done without a connection,
// and the hand-over to the companion print program.
//
// run_local_menu (declared with the other modes in shell/modes.h) shows the
// four items, five while a companion program is known, runs the chosen
// screen and comes back to the menu until ESC or a function key.
//
// The companion is named by --companion=PROGRAM.  Handing over closes every
// file, gives the terminal back and replaces this process with PROGRAM; the
// shared values go with it as POSMIKAN_* environment variables
// (companion_settings).  A PROGRAM that cannot be found clears the
// companion flag without a message, and the menu comes back.
#pragma once

#include <string>
#include <vector>

#include "shell/context.h"

namespace pmk {

// The shared values handed to the companion, as "NAME=VALUE" texts:
// POSMIKAN_COMPANION (its own name, to be given back with --companion),
// POSMIKAN_COMPANION_FLAG, POSMIKAN_MODE_CODE, POSMIKAN_ALT_PALETTE (1 for
// "/B"), POSMIKAN_TEXT_COLOURS (body, prompt and accent colour),
// POSMIKAN_INSERT_MODE, POSMIKAN_LINE_STATE and POSMIKAN_WAITING_MAILS.
std::vector<std::string> companion_settings(const Context& ctx);

// Item 5 of the local menu, when not connected.  Returns only when the
// companion could not be found (companion_flag is then 0); otherwise the
// process becomes the companion, or the program ends with the reason.
void hand_over_to_companion(Context& ctx);

}  // namespace pmk
