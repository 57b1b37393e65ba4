// Starting another program in place of this one: the hand-over to the
// companion print program of the local menu.
//
// find_program looks a program name up as a shell would (a name with a "/"
// as it is, any other on the PATH); exec_program replaces the process with
// it.  Both are thin: what is handed over, and when, is decided by the
// local menu.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pmk {

// The path of the executable regular file `name` stands for, or empty when
// there is none.  `path_list` is the PATH to search (colon-separated; an
// empty entry is the current directory).
std::string find_program(std::string_view name, std::string_view path_list);

// Replaces the process with the program at `path` (argv[0] = path), its
// environment the current one with every "NAME=VALUE" of `settings` set.
// File descriptors other than 0, 1 and 2 are closed in the new program.
// Returns only when the program could not be started, with the system's
// error number (errno).
int exec_program(const std::string& path, const std::vector<std::string>& settings);

}  // namespace pmk
