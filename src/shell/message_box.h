// The system message box: every user-facing failure and every yes/no
// question of the shell is shown here by its message number.
#pragma once

#include <string>

#include "shell/context.h"

namespace pmk {

// The stored text of a message (with its four-character "0000" prefix), or
// empty for a number without a text.
const std::string& message_text(int number);
// Shows message `number`, waits for one key and returns its name ("RET",
// "ESC", any other key name, or empty for a printable key).  The screen under
// the box is exactly as before afterwards.
std::string message_box(Context& ctx, int number);

}  // namespace pmk
