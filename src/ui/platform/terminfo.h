// A thin wrapper over the terminfo database of ncurses.  The terminal
// front end asks it for the escape strings of the user's terminal; the
// wrapper keeps ncurses' <term.h>, whose macros use common words such as
// "lines" and "columns", out of every other file.
#pragma once

#include <string>

namespace pmk {

// Loads the description of `term` (nullptr: $TERM); false when unknown.
bool terminfo_load(const char* term, int fd);
// A string capability ("cup", "smcup", ...), empty when the terminal has none.
std::string terminfo_string(const char* name);
// A numeric capability ("colors"), -1 when absent.
int terminfo_number(const char* name);
// A boolean capability ("RGB" as a flag), false when absent.
bool terminfo_flag(const char* name);
// A capability with up to two parameters filled in (tparm).
std::string terminfo_param(const std::string& capability, int p1, int p2 = 0);

}  // namespace pmk
