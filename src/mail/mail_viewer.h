// The mail viewer: a mail already broken into display lines, eleven lines
// at a time on text rows 5 to 15, scrolled by line (DW, UP) or by page
// (RUP, RDW).
#pragma once

#include <string>

#include "mail/display_lines.h"
#include "shell/context.h"

namespace pmk {

// Shows lines 1 to line_count (0 to 300) and returns, in key, the name of
// the key that ended the viewing: every key but "UP", "DW", "RUP" and "RDW".
void view_mail_text(Context& ctx, const DisplayLines& lines, int line_count, std::string& key);

}  // namespace pmk
