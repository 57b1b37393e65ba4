// The platform's keys.  A special key arrives as NUL followed by one of these
// code bytes; the key reader names them ("F1", "UP", ...).
#pragma once

#include <string>

namespace pmk::keys {

constexpr char kF1 = ';', kF2 = '<', kF3 = '=', kF4 = '>', kF5 = '?';
constexpr char kF6 = '@', kF7 = 'A', kF8 = 'B', kF9 = 'C', kF10 = 'D';
constexpr char kUp = 'H', kDown = 'P', kLeft = 'K', kRight = 'M';
constexpr char kIns = 'R', kDel = 'S', kHelp = 'O', kRollUp = 'Q', kRollDown = 'I', kHomeClr = 'G';
// Not a key of the machine: a front end takes it itself and writes the
// screen as a PNG file.  The program never sees it.
constexpr char kScreenshot = '\x7f';
// Not keys of the machine either: terminal mode moves its view back and
// forward through the scrollback with them (and sends them nowhere); every
// other screen ignores them.
constexpr char kViewBack = '\x7d', kViewForward = '\x7e';

inline std::string special(char code) { return std::string{'\0', code}; }
inline std::string function_key(int n) { return special(static_cast<char>(n <= 10 ? ';' + n - 1 : 0)); }

inline const std::string RET = "\r", ESC = "\x1b", TAB = "\t", BS = "\b";

}  // namespace pmk::keys
