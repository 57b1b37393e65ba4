// Opens one of the program's optional modules (the import and printing
// parts, which link libraries the terminal never needs).
#pragma once

#include <string>

namespace pmk {

// dlopen()s NAME from beside the program, then from ../lib/posmikan, then
// by the library search path; nullptr when none loads, with the first
// loader message in `error`.
void* open_program_module(const char* name, std::string& error);

}  // namespace pmk
