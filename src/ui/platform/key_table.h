// Which modern keys stand for the PC-9801 keys.
//
// One table serves every front end: the terminal's decoder turns byte
// sequences into a ModernKey, the window front end turns key symbols into
// one, and both look the platform key up here.  The same table writes the
// help line under the screen, so what the user reads is what the code does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pmk {

enum class ModernKey {
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  Up,
  Down,
  Left,
  Right,
  Insert,
  Delete,
  Home,
  End,
  PageUp,
  PageDown,
  Enter,
  Backspace,
  Tab,
  Escape,
  Alt1,
  Alt2,
  Alt3,
  Alt4,
  Alt5,
  Alt6,
  Alt7,
  Alt8,
  Alt9,
  Alt0,
  AltH,
  ShiftPageUp,
  ShiftPageDown,
  AltPageUp,
  AltPageDown,
  F12,
};

struct KeyBinding {
  ModernKey key;
  const char* modern;  // the key's name on a modern keyboard ("F1", "PgDn", "Alt+1")
  const char* pc98;    // the PC-9801 key it stands for ("f･1", "ROLL UP"), UTF-8
  char code;           // the special-key code after NUL, or 0 for a one-byte key
  char byte;           // the one-byte key when code is 0 (RET, BS, TAB, ESC)
  // Bindings with the same non-zero group that follow each other are shown
  // as a range in the help line ("F1-F10"); group 0 bindings are not shown.
  int group;
};

// Every binding, in the order of the help line.
const std::vector<KeyBinding>& key_bindings();
const KeyBinding* find_binding(ModernKey key);
// The platform form of a modern key: one byte, or NUL and the code.
std::string platform_key(ModernKey key);
// The help line(s) naming the modern keys for the PC-9801 keys, in ASCII
// and UTF-8 (the front end converts), each at most `width` columns; the
// entries are packed closer when they would not fit in max_lines lines.
std::vector<std::string> key_help_lines(int width, int max_lines);

}  // namespace pmk
