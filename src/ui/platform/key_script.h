// Key scripts: a key sequence written as text, played into a headless run
// (--keys) so that a script can photograph any screen.
//
// A script is a list of words separated by blanks.  A word is a key name of
// the program: RET ESC TAB BS F1 ... F10 UP DW K M HELP RUP RDW HOME, or INS
// and DEL, and SHIFT+PGUP and SHIFT+PGDN for terminal mode's scrollback
// (names are compared in upper case).  A text in double or single
// quotes types each of its characters as one key; full-width characters
// become their two Shift-JIS bytes, one key.  Example: F4 DW RET "ABC" ESC
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pmk {

// The platform form of a key name ("F4" -> NUL '>'), or empty when the name
// is not one of the script's names.
std::string key_for_script_name(std::string_view name);
// Parses a script into keys in the platform's form.  False with a message
// naming the first word that is not understood.
bool parse_key_script(std::string_view script, std::vector<std::string>& keys, std::string& error);

}  // namespace pmk
